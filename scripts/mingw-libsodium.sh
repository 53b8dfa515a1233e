#!/usr/bin/env bash
# Builds libsodium for the Windows cross build: static, with the mingw-w64 tool chain, from
# Debian's own source package (the same release as the Linux build's libsodium-dev), installed
# into PREFIX (include/sodium.h, lib/libsodium.a). Nothing is done when PREFIX has it already.
# As root it adds a deb-src entry for the release's main archive and installs what the build
# needs; otherwise it says what to install.
# Usage: scripts/mingw-libsodium.sh PREFIX
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:?usage: mingw-libsodium.sh PREFIX}
[[ -f "$prefix/lib/libsodium.a" && -f "$prefix/include/sodium.h" ]] && exit 0

# shellcheck source=packages.sh
source "$here/scripts/packages.sh"
ensure_packages "libsodium for Windows" dpkg-dev autoconf automake libtool make \
  g++-mingw-w64-x86-64-posix || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
if ! apt-get source -qq libsodium >/dev/null 2>&1; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "mingw-libsodium.sh: apt-get source libsodium needs a deb-src entry in apt's sources;" \
         "run this as root to add one" >&2
    exit 1
  fi
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  cat >/etc/apt/sources.list.d/corvata-deb-src.sources <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  apt-get source -qq libsodium >/dev/null
fi
cd "$(find . -maxdepth 1 -type d -name 'libsodium-*' | head -n 1)"
# autoconf's many warnings go to the log, shown only when a step fails.
log=$work/build.log
if ! { ./autogen.sh -s &&
       ./configure --host=x86_64-w64-mingw32 --disable-shared --enable-static \
         --prefix="$prefix" CC=x86_64-w64-mingw32-gcc-posix &&
       make -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))" && make install; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "mingw-libsodium.sh: the build of libsodium failed" >&2
  exit 1
fi
echo "mingw-libsodium.sh: built $prefix/lib/libsodium.a"
