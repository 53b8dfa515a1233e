#!/usr/bin/env bash
# Builds the Windows Installer package BUILD_DIR/corvata-<version>-x64.msi from the mingw-w64
# cross build (scripts/test-windows.sh makes one in build-win) with wixl, from scripts/corvata.wxs:
# corvata.exe and its text files (README.txt, LICENSE.txt, copyright.txt, the manual page
# corvata.txt, formats.txt, deploying.txt, design.txt) into Program Files\corvata, and an empty
# trusted-keys directory beside them. A package of the same version replaces an installed one
# (the Upgrade table is made to say so with msibuild, which wixl cannot yet). Installs wixl and
# msitools (and osslsigncode) when run as root.
# Given a code-signing certificate, signs corvata.exe and then the package (Authenticode, with
# osslsigncode, by scripts/authenticode-sign.sh), from the environment:
#   CORVATA_SIGN_PKCS12=FILE                        a PKCS#12 file: the key and its certificates
#   CORVATA_SIGN_CERT=FILE CORVATA_SIGN_KEY=FILE    or a certificate (chain) and its private key
#   CORVATA_SIGN_PASSWORD_FILE=FILE, or CORVATA_SIGN_PASSWORD: the key's password, if it has one
#   CORVATA_SIGN_TIMESTAMP=URL                      an RFC 3161 time-stamping server (optional)
# Usage: scripts/package-msi.sh [BUILD_DIR]    The last line of its output is the package's path.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-win}

if ! grep -qs '^set(CMAKE_SYSTEM_NAME "Windows")$' "$build"/CMakeFiles/*/CMakeSystem.cmake; then
  echo "package-msi.sh: $build is not a configured Windows cross build" \
       "(scripts/test-windows.sh makes one)" >&2
  exit 1
fi

signing=$("$here/scripts/authenticode-sign.sh" --check) || exit 1
[[ "$signing" == none ]] && signing=

packages=(wixl msitools)
[[ -n "$signing" ]] && packages+=(osslsigncode)
# shellcheck source=packages.sh
source "$here/scripts/packages.sh"
ensure_packages "The Windows Installer package" "${packages[@]}" || exit 1

# The version has one home, the CMake project of this build.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
if [[ ! "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "package-msi.sh: no version in $build/CMakeCache.txt" >&2
  exit 1
fi
msi="$build/corvata-$version-x64.msi"
# A run that fails leaves no package behind, not even an older one.
rm -f "$msi"

# The program and the documents it is installed with (the manual page is formatted at build time).
cmake --build "$build" --target corvata corvata_docs
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/files" --strip >/dev/null

sign() { "$here/scripts/authenticode-sign.sh" "$1" "$2" | sed 's/^authenticode-sign.sh:/package-msi.sh:/'; }

if [[ -n "$signing" ]]; then
  sign "$stage/files/corvata.exe" "$stage/corvata.exe"
  mv "$stage/corvata.exe" "$stage/files/corvata.exe"
fi

# wixl takes the files' paths relative to the directory of the .wxs file.
cp "$here/scripts/corvata.wxs" "$stage/corvata.wxs"
cp "$here/ui/win32/corvata.ico" "$stage/corvata.ico"
# What the installed files take, in KiB rounded up, for Programs and Features.
size_kib=$(find "$stage/files" -type f -printf '%s\n' | awk '{ sum += $1 } END { print int((sum + 1023) / 1024) }')
wixl -a x64 -D Version="$version" -D SourceDir=files -D IconFile=corvata.ico \
  -D SizeKiB="$size_kib" -o "$stage/corvata.msi" "$stage/corvata.wxs"
# The same version again upgrades too (a package rebuilt or signed anew): the row that finds the
# versions to remove takes the package's own version in (msidbUpgradeAttributesVersionMaxInclusive,
# 512), so that it is removed rather than left beside this one. The other row, which finds a
# newer version, leaves it out, so that the same version is no downgrade.
msiinfo export "$stage/corvata.msi" Upgrade | tr -d '\r' |
  awk -F'\t' 'BEGIN { OFS = "\t" }
               NR > 3 && $7 == "WIX_UPGRADE_DETECTED" && int($5 / 512) % 2 == 0 { $5 += 512 }
               { print }' >"$stage/Upgrade.idt"
grep -q $'\t513\t\tWIX_UPGRADE_DETECTED$' "$stage/Upgrade.idt" || {
  echo "package-msi.sh: wixl made an Upgrade table of another form:" >&2
  cat "$stage/Upgrade.idt" >&2
  exit 1
}
(cd "$stage" && msibuild corvata.msi -i Upgrade.idt)
if [[ -n "$signing" ]]; then
  sign "$stage/corvata.msi" "$msi"
else
  mv "$stage/corvata.msi" "$msi"
fi
echo "$msi"
