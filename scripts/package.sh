#!/usr/bin/env bash
# Builds the Debian package from a clean Release build and checks it with lintian:
# BUILD_DIR/corvata_<version>_<architecture>.deb. Installs what it needs when run as root;
# otherwise says which packages to install. Fails when the build fails or lintian reports an
# error; lintian's warnings and notes are printed, not fatal.
# Usage: scripts/package.sh [BUILD_DIR]   (default: build-pkg in the checkout). BUILD_DIR is
#   deleted first when it is a build directory of this checkout; any other non-empty directory
#   is refused.
# The last line of its output is the path of the package.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-pkg}

# dpkg-dev: dpkg-shlibdeps, which computes the package's dependencies, and dpkg-buildflags.
packages=(cmake ninja-build g++ pkg-config libdeflate-dev libsodium-dev qt6-base-dev dpkg-dev lintian file)
# shellcheck source=packages.sh
source "$here/scripts/packages.sh"
ensure_packages "The Debian package" "${packages[@]}" || exit 1

# From a clean build, so that nothing left over from an earlier configuration (tests, other
# flags, a file no rule installs any more) ends up in the package.
if [[ -e "$build" ]]; then
  if [[ -f "$build/CMakeCache.txt" ]] &&
     grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$here" "$build/CMakeCache.txt"; then
    rm -rf "$build"
  elif [[ -n "$(ls -A "$build")" ]]; then
    echo "package.sh: $build is not a build directory of $here; not deleting it" >&2
    exit 1
  fi
fi

# The change log's date and the files' times in the package: the last commit's, so that the
# same sources give the same package.
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]] && git -C "$here" rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

# Debian's compiler and linker flags, hardening included (fortified functions, stack
# protector, read-only relocations bound at start-up); the Release build type adds -O3.
cd "$here"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVATA_TESTS=OFF
cmake --build "$build"
(cd "$build" && cpack -G DEB)

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="$build/corvata_${version}_$(dpkg --print-architecture).deb"
if [[ ! -f "$deb" ]]; then
  echo "package.sh: cpack did not make $deb" >&2
  exit 1
fi

echo "== lintian $(basename "$deb")"
# --fail-on error: errors fail the package; warnings, notes (I:) and pedantic remarks (P:) are
# shown so that they can be judged.
lintian --fail-on error --display-info --pedantic "$deb"
echo "package.sh: lintian found no errors"
echo "$deb"
