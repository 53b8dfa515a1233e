#!/usr/bin/env bash
# Installs what corvata needs to build and test (Debian packages), then configures and builds it.
# Usage: scripts/setup.sh BUILD_DIR [extra cmake arguments...]
# Run again at any time: present packages are not installed twice and the build is incremental.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: setup.sh BUILD_DIR [cmake args...]}
shift

# acl: setfacl, with which the tests give a file an access list.
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libdeflate-dev libsodium-dev minisign qt6-base-dev xvfb xauth xdotool
          acl)
# Extra packages a caller may ask for (benchmarks, screenshots), by name.
if [[ -n "${CORVATA_EXTRA_PACKAGES:-}" ]]; then
  read -r -a extra <<<"$CORVATA_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

# shellcheck source=packages.sh
source "$here/scripts/packages.sh"
ensure_packages corvata "${packages[@]}" || exit 1

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
elif (($#)); then
  cmake -S "$here" -B "$build" "$@"
fi
cmake --build "$build"
