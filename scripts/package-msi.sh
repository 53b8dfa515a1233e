#!/usr/bin/env bash
# Builds the Windows Installer package BUILD_DIR/corvata-<version>-x64.msi from the mingw-w64
# cross build (scripts/test-windows.sh makes one in build-win) with wixl, from scripts/corvata.wxs:
# corvata.exe and its text files (README.txt, LICENSE.txt, copyright.txt, the manual page
# corvata.txt, formats.txt, deploying.txt, design.txt) into Program Files\corvata, and an empty
# trusted-keys directory beside them. Installs wixl (and osslsigncode) when run as root.
# Given a code-signing certificate, signs corvata.exe and then the package (Authenticode, with
# osslsigncode), from the environment:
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

signing=
if [[ -n "${CORVATA_SIGN_PKCS12:-}" ]]; then
  signing=pkcs12
elif [[ -n "${CORVATA_SIGN_CERT:-}" || -n "${CORVATA_SIGN_KEY:-}" ]]; then
  if [[ -z "${CORVATA_SIGN_CERT:-}" || -z "${CORVATA_SIGN_KEY:-}" ]]; then
    echo "package-msi.sh: CORVATA_SIGN_CERT and CORVATA_SIGN_KEY go together" >&2
    exit 1
  fi
  signing=pem
fi
for file in "${CORVATA_SIGN_PKCS12:-}" "${CORVATA_SIGN_CERT:-}" "${CORVATA_SIGN_KEY:-}" \
            "${CORVATA_SIGN_PASSWORD_FILE:-}"; do
  if [[ -n "$file" && ! -r "$file" ]]; then
    echo "package-msi.sh: cannot read $file" >&2
    exit 1
  fi
done

packages=(wixl)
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

# sign IN OUT: an Authenticode signature, SHA-256. The password goes to osslsigncode on its
# standard input, never on a command line that others can see or a log.
sign() {
  local args=(sign -h sha256 -n corvata)
  if [[ "$signing" == pkcs12 ]]; then
    args+=(-pkcs12 "$CORVATA_SIGN_PKCS12")
  else
    args+=(-certs "$CORVATA_SIGN_CERT" -key "$CORVATA_SIGN_KEY")
  fi
  [[ -n "${CORVATA_SIGN_TIMESTAMP:-}" ]] && args+=(-ts "$CORVATA_SIGN_TIMESTAMP")
  if [[ -n "${CORVATA_SIGN_PASSWORD_FILE:-}" ]]; then
    args+=(-readpass "$CORVATA_SIGN_PASSWORD_FILE")
    osslsigncode "${args[@]}" -in "$1" -out "$2" >/dev/null
  elif [[ -n "${CORVATA_SIGN_PASSWORD+set}" ]]; then
    printf '%s' "$CORVATA_SIGN_PASSWORD" |
      osslsigncode "${args[@]}" -readpass - -in "$1" -out "$2" >/dev/null
  else
    osslsigncode "${args[@]}" -in "$1" -out "$2" >/dev/null
  fi
  echo "package-msi.sh: signed $(basename "$2")"
}

if [[ -n "$signing" ]]; then
  sign "$stage/files/corvata.exe" "$stage/corvata.exe"
  mv "$stage/corvata.exe" "$stage/files/corvata.exe"
fi

# wixl takes the files' paths relative to the directory of the .wxs file.
cp "$here/scripts/corvata.wxs" "$stage/corvata.wxs"
wixl -a x64 -D Version="$version" -D SourceDir=files -o "$stage/corvata.msi" "$stage/corvata.wxs"
if [[ -n "$signing" ]]; then
  sign "$stage/corvata.msi" "$msi"
else
  mv "$stage/corvata.msi" "$msi"
fi
echo "$msi"
