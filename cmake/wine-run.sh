#!/bin/sh
# Runs a cross-built Windows program under wine64 in the Wine prefix PREFIX, which is made on
# first use. Quiet and unattended: no debug channels, no offer to install Mono or Gecko.
# Usage: wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
set -e
# Wine takes an absolute prefix only.
prefix=$(realpath -m "$1")
shift
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Debian keeps wine64 out of PATH.
wine=$(command -v wine64 || true)
if [ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64; fi
if [ -z "$wine" ]; then
  echo "wine-run.sh: wine64 is not installed" >&2
  exit 127
fi
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  # Tests start in parallel: one of them makes the prefix, the others wait for it.
  flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || "$1" wineboot -i' sh "$wine" \
    >/dev/null 2>&1
fi
exec "$wine" "$@"
