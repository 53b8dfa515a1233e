#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh, lintian included) and checks it: what it
# holds and depends on, and, when run as root, that it installs with dpkg -i, that the
# installed program runs and aligns a tree, that man finds its manual page, and that dpkg -r
# takes it away again without leaving any of its files behind. Not root, the install checks
# are skipped and said so. The package is removed again however the checks end.
# Usage: scripts/test-package.sh [BUILD_DIR]   (default: build-pkg in the checkout)
# Ends with "package checks: N passed, M failed"; the exit status is 1 when one failed.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-pkg}

# shellcheck source=packages.sh
source "$here/scripts/packages.sh"
ensure_packages "The package checks" dpkg-dev man-db file || exit 1

"$here/scripts/package.sh" "$build"

passed=0
failed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*" >&2; failed=$((failed + 1)); }
finish() {
  echo "package checks: $passed passed, $failed failed"
  ((failed == 0))
}

# The version has one home, the CMake project; the package must carry that one.
version=$(sed -n 's/^project(corvata VERSION \([0-9.]*\) .*/\1/p' "$here/CMakeLists.txt")
arch=$(dpkg --print-architecture)
deb="$build/corvata_${version}_${arch}.deb"
if [[ -f "$deb" ]] && [[ "$(dpkg-deb -f "$deb" Package Version Architecture)" == \
                         "$(printf 'Package: corvata\nVersion: %s\nArchitecture: %s' "$version" "$arch")" ]]; then
  pass "the package is $(basename "$deb"): corvata, version $version, for $arch"
else
  fail "no package $(basename "$deb") with version $version in $build:" \
       "$(ls "$build"/*.deb 2>&1)"
  finish
  exit
fi

# The package's paths, without the leading "." and trailing "/" of the archive's listing.
mapfile -t paths < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' |
                     grep -v '^\.\?$')
wanted=(/usr/bin/corvata /usr/lib/corvata/plugins/corvata-qt.so /usr/share/man/man1/corvata.1.gz
        /usr/share/icons/hicolor/16x16/apps/corvata.png
        /usr/share/icons/hicolor/32x32/apps/corvata.png
        /usr/share/doc/corvata/README.md /usr/share/doc/corvata/formats.md
        /usr/share/doc/corvata/deploying.md /usr/share/doc/corvata/design.md
        /usr/share/doc/corvata/copyright
        /usr/share/doc/corvata/changelog.gz /etc/corvata/trusted-keys)
declare -A in_package=()
outside=()
for path in "${paths[@]}"; do
  in_package[$path]=1
  # Beside /usr only the administrator's directory of trusted keys, which comes empty.
  case "$path" in
    /usr | /usr/* | /etc | /etc/corvata | /etc/corvata/trusted-keys) ;;
    *) outside+=("$path") ;;
  esac
done
missing=()
for path in "${wanted[@]}"; do
  if [[ -z "${in_package[$path]:-}" ]]; then missing+=("$path"); fi
done
if ((${#missing[@]} == 0 && ${#outside[@]} == 0)); then
  pass "the package holds the program, its window module, its manual page, icons and documents, all under /usr, and an empty /etc/corvata/trusted-keys"
else
  fail "the package lacks: ${missing[*]:-nothing}; outside /usr and the key directory: ${outside[*]:-nothing}"
fi

work=$(mktemp -d)
installed=
cleanup() {
  # Whatever happened, the machine is left without the package.
  if [[ -n "$installed" ]] && dpkg-query -W -f='${Status}' corvata 2>/dev/null |
                              grep -qv 'not-installed'; then
    dpkg --purge corvata >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The program and the manual page as they are in the package, unpacked without installing.
dpkg-deb -x "$deb" "$work/unpacked"
title=$(gzip -dc "$work/unpacked/usr/share/man/man1/corvata.1.gz" | sed -n '/^\.TH /p' || true)
if [[ "$(file -b "$work/unpacked/usr/bin/corvata")" == ELF*", stripped" ]] &&
   [[ "$title" == ".TH CORVATA 1 "*"\"corvata $version\""* ]]; then
  pass "the program is stripped; the manual page is compressed and says version $version"
else
  fail "the program is not stripped, or the manual page is not compressed or lacks version $version"
fi

# Depends comes from dpkg-shlibdeps: the libraries the program and its window module link, Qt's
# (the module's) among them.
depends=$(dpkg-deb -f "$deb" Depends)
if grep -q 'libqt6widgets6 (>= ' <<<"$depends" && grep -q 'libc6 (>= ' <<<"$depends"; then
  pass "Depends is computed from the program: $depends"
else
  fail "Depends lacks the program's libraries: '$depends'"
fi

# The copyright file: machine-readable, corvata's own files under the Apache License 2.0, whose
# text Debian has in common-licenses. lintian has checked its syntax.
copyright="$work/unpacked/usr/share/doc/corvata/copyright"
if cmp -s "$copyright" "$here/doc/copyright" &&
   [[ "$(head -n 1 "$copyright")" == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] &&
   [[ "$(sed -n '/^Files: \*$/,/^$/p' "$copyright" | grep '^License:')" == "License: Apache-2.0" ]] &&
   grep -qx ' found in /usr/share/common-licenses/Apache-2.0.' "$copyright" &&
   cmp -s /usr/share/common-licenses/Apache-2.0 "$here/LICENSE"; then
  pass "the copyright file is machine-readable and puts corvata under the Apache License 2.0, the text of LICENSE"
else
  fail "the copyright file in the package is not doc/copyright with Files: * under Apache-2.0," \
       "or LICENSE is not Debian's Apache-2.0 text"
fi

# The documents as they are in the checkout, readable as they are (not compressed).
differing=()
for document in README.md doc/formats.md doc/deploying.md doc/design.md; do
  if ! cmp -s "$here/$document" "$work/unpacked/usr/share/doc/corvata/$(basename "$document")"; then
    differing+=("$document")
  fi
done
if ((${#differing[@]} == 0)); then
  pass "/usr/share/doc/corvata holds README.md, formats.md, deploying.md and design.md as the checkout has them"
else
  fail "the package's documents differ from the checkout's: ${differing[*]}"
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "test-package.sh: SKIPPED installing the package: dpkg -i and dpkg -r need root, and" \
       "this runs as $(id -un)."
  finish
  exit
fi
if dpkg-query -W -f='${Status}' corvata 2>/dev/null | grep -qv 'not-installed'; then
  echo "test-package.sh: SKIPPED installing the package: corvata is installed on this machine" \
       "already, and the test would remove it."
  finish
  exit
fi
present=()
for path in "${paths[@]}"; do
  if [[ -e "$path" && ! -d "$path" ]]; then present+=("$path"); fi
done
if ((${#present[@]})); then
  echo "test-package.sh: SKIPPED installing the package: ${present[*]} exist and belong to no" \
       "installed corvata; dpkg -i would overwrite them."
  finish
  exit
fi

# Every path the package could make, and whether it was there before: dpkg -r must take away
# exactly those that were not.
declare -A existed_before=([/.]=1)
for path in "${paths[@]}"; do
  if [[ -e "$path" ]]; then existed_before[$path]=1; fi
done

echo "== dpkg -i $(basename "$deb")"
installed=yes
# Some images tell dpkg to leave out manual pages and documents; the package's own are
# wanted here, since man must find the page.
if dpkg --path-include='/usr/share/man/man1/corvata.1.gz' \
        --path-include='/usr/share/doc/corvata/*' -i "$deb" &&
   dpkg-query -W -f='${Status}' corvata | grep -qx 'install ok installed'; then
  pass "dpkg -i installed the package"
else
  fail "dpkg -i did not install the package"
  finish
  exit
fi
echo "dpkg -L corvata:"
dpkg -L corvata | sed 's/^/  /'
mapfile -t listed < <(dpkg -L corvata)

# The installed program, by its path (a corvata in /usr/local/bin would come first on PATH),
# in console mode.
console() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_STATE_HOME="$work/state" "$@"; }
corvata=/usr/bin/corvata
if [[ ! -x "$corvata" ]]; then
  fail "dpkg -i did not install $corvata"
else
  # "It runs": corvata --version, from the one version of the project.
  status=0
  out=$(console "$corvata" --version 2>&1) || status=$?
  if ((status == 0)) && [[ "$(head -n 1 <<<"$out")" == "corvata $version" ]]; then
    pass "corvata --version says: corvata $version"
  else
    fail "corvata --version: exit status $status, says '$(head -n 1 <<<"$out")'; the package is $version"
  fi

  # A windowed run of the installed program finds its window module in /usr/lib/corvata/plugins.
  if command -v xvfb-run >/dev/null; then
    mkdir -p "$work/wsrc"
    echo 1 >"$work/wsrc/vs.txt"
    for i in 1 2 3 4 5 6 7 8; do echo "$i" >"$work/wsrc/f$i"; done
    mapped=$(xvfb-run -a sh -c "XDG_STATE_HOME=$work/state $corvata -source $work/wsrc -target $work/wdst & pid=\$!; sleep 0.25; grep -c /usr/lib/corvata/plugins/corvata-qt.so /proc/\$pid/maps; wait \$pid" 2>/dev/null || true)
    if [[ "${mapped:-0}" != 0 ]] && diff -r -x .corvata-lock -x .corvata-placed "$work/wsrc" "$work/wdst" >/dev/null; then
      pass "a windowed run of the installed program loads /usr/lib/corvata/plugins/corvata-qt.so and aligns"
    else
      fail "a windowed run of the installed program did not load its window module or did not align"
    fi
  fi

  # A small alignment by the installed program.
  mkdir -p "$work/src/sub" "$work/dst"
  echo 1 >"$work/src/vs.txt"
  echo "alpha" >"$work/src/a.txt"
  printf 'beta\n\0binary\n' >"$work/src/sub/b.dat"
  echo "old alpha" >"$work/dst/a.txt"
  status=0
  console "$corvata" -source "$work/src" -target "$work/dst" || status=$?
  if ((status == 0)) && diff -r -x .corvata-lock -x .corvata-placed "$work/src" "$work/dst" >/dev/null; then
    pass "the installed corvata aligned a tree: exit status 0, the target equals the source"
  else
    fail "the installed corvata: exit status $status; differences:" \
         "$(diff -r -x .corvata-lock -x .corvata-placed "$work/src" "$work/dst" 2>&1 || true)"
  fi
fi

# The key directory is root's alone, and empty: the program trusts what is put there.
keys=/etc/corvata/trusted-keys
if [[ -d "$keys" && "$(stat -c '%U:%G %a' "$keys")" == "root:root 755" && -z "$(ls -A "$keys")" ]]; then
  pass "dpkg -i made $keys, empty, root's, 755"
else
  fail "$keys after dpkg -i: $(stat -c '%U:%G %a' "$keys" 2>&1) $(ls -A "$keys" 2>&1 | head -3)"
fi

# Anyone who may write the key directory, or the one above it, could have emptied or removed it:
# every run is refused, keys or none, until only root can again.
if [[ -n "${corvata:-}" && -d "$work/src" ]]; then
  for loose in "$keys" /etc/corvata; do
    chmod 777 "$loose"
    if [[ "$loose" == /etc/corvata ]]; then mv "$keys" "$keys.away"; fi
    status=0
    said=$(console "$corvata" -source "$work/src" -target "$work/dst3" 2>&1 >/dev/null) || status=$?
    if [[ "$loose" == /etc/corvata ]]; then mv "$keys.away" "$keys"; fi
    chmod 755 "$loose"
    if ((status == 2)) && [[ "$said" == *"Key directory $keys cannot be trusted: someone other than this user and the administrators can write"* && ! -e "$work/dst3" ]]; then
      pass "with $loose mode 777 the installed corvata refuses every tree: exit status 2, and says why"
    else
      fail "with $loose mode 777: exit status $status, said: $said"
    fi
  done
fi

page=$(man -w corvata 2>/dev/null || true)
shown=$(MANWIDTH=80 man -P cat corvata 2>/dev/null || true)
if [[ "$page" == /usr/share/man/man1/corvata.1.gz &&
      "$shown" == *"corvata - bring a target directory tree up to date from a source tree"* ]]; then
  pass "man corvata finds and shows $page"
else
  fail "man corvata: found '$page'"
fi

echo "== dpkg -r corvata"
dpkg -r corvata
left=()
for path in "${listed[@]}"; do
  if [[ -e "$path" && -z "${existed_before[$path]:-}" ]]; then left+=("$path"); fi
done
if dpkg-query -W -f='${Status}' corvata 2>/dev/null | grep -qv 'not-installed'; then
  fail "after dpkg -r the package is still '$(dpkg-query -W -f='${Status}' corvata)'"
elif ((${#left[@]})); then
  fail "dpkg -r left behind: ${left[*]}"
else
  pass "dpkg -r removed the package and every file and directory it had made"
fi
installed=
finish
