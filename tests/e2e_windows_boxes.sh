#!/usr/bin/env bash
# The Windows program's two message boxes, end to end under Wine in an X server of their own:
# the usage box (corvata.exe -h) and the "Data corrupted!" box (a source whose fgprint.txt does
# not match). Each box is found by its caption "corvata", closed with the Enter key as a user
# would, and then the exit status must be right: 0 and 2. The progress window of the second run
# has no caption and is not taken for a box.
# Usage: tests/e2e_windows_boxes.sh CORVATA_EXE [WINEPREFIX]
#   WINEPREFIX defaults to wine/ beside CORVATA_EXE's build directory; it is made on first use.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 CORVATA_EXE [WINEPREFIX]" >&2
  exit 64
fi
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${CORVATA_BOXES_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 800x600x24" env CORVATA_BOXES_DISPLAY=1 bash "$0" "$@"
fi

prefix=$(realpath -m "${2:-$(dirname "$(dirname "$exe")")/wine}")
work=$(mktemp -d)
program=
cleanup() {
  if [ -n "$program" ]; then kill "$program" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A Unix path as the Windows program sees it: Wine's drive Z: is the root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs the program with the given arguments, waits for its box, closes it with Enter and checks
# the exit status. A box that never comes fails the case after 60 seconds (the first run also
# makes the Wine prefix).
expect_box() {
  local name=$1 expected=$2
  shift 2
  "$here/cmake/wine-run.sh" "$prefix" "$exe" "$@" &
  program=$!
  local box="" tries=0
  while [ -z "$box" ] && [ $tries -lt 300 ] && kill -0 "$program" 2>/dev/null; do
    box=$(xdotool search --onlyvisible --name '^corvata$' 2>/dev/null | head -n 1 || true)
    [ -n "$box" ] || sleep 0.2
    tries=$((tries + 1))
  done
  if [ -z "$box" ]; then
    fail "$name: no box captioned corvata appeared"
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    program=
    return
  fi
  local shown
  shown=$(xdotool search --onlyvisible --name '^corvata$' 2>/dev/null | wc -l)
  [ "$shown" -eq 1 ] || fail "$name: $shown boxes captioned corvata instead of one"
  xdotool windowfocus --sync "$box" key Return
  local status=0
  wait "$program" || status=$?
  program=
  if [ "$status" -ne "$expected" ]; then
    fail "$name: exit status $status, expected $expected"
  else
    echo "ok: $name (exit status $status)"
  fi
}

mkdir -p "$work/usage-target"
expect_box "usage box" 0 -h -source "$(windows_path "$work/src")" \
  -target "$(windows_path "$work/usage-target")"
[ -z "$(ls -A "$work/usage-target")" ] || fail "usage box: the target was written"

mkdir -p "$work/src/sub"
echo 1 >"$work/src/vs.txt"
echo one >"$work/src/a.txt"
echo two >"$work/src/sub/b.txt"
# A fingerprint that this tree does not have.
echo 1 >"$work/src/fgprint.txt"
expect_box "Data corrupted! box" 2 -source "$(windows_path "$work/src")" \
  -target "$(windows_path "$work/dst")"
[ ! -e "$work/dst" ] || [ -z "$(find "$work/dst" -type f)" ] ||
  fail "Data corrupted! box: files were transferred"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "2 passed, 0 failed"
