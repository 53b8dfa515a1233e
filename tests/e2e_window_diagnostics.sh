#!/usr/bin/env bash
# With a display, the program shows its window, and what a console prints on standard error is
# printed there too: a file that was not aligned, an abort (a missing source), an unknown option,
# a refused update. No box is shown for them, so the program ends without anyone closing one.
# Runs in an X server of its own.
# Usage: tests/e2e_window_diagnostics.sh CORVATA
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 CORVATA" >&2
  exit 64
fi
program_file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

if [ -z "${CORVATA_DIAGNOSTICS_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 800x600x24" env CORVATA_DIAGNOSTICS_DISPLAY=1 bash "$0" "$@"
fi
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

failures=0
passed=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs the program (a box left open would hold it until the timeout) and expects its exit
# status, nothing on standard output, and standard error as a whole to match the extended
# regular expression err (its lines joined by line feeds, the last one ended by one).
expect() {
  local name=$1 status=$2 err=$3
  shift 3
  local got=0
  timeout -s KILL 30 "$program_file" "$@" >"$work/out" 2>"$work/err" || got=$?
  if [ "$got" -ne "$status" ]; then
    fail "$name: exit status $got, expected $status; standard error: $(cat "$work/err")"
  elif ! [[ "$(cat "$work/err"; echo .)" =~ ^$err$'\n'\.$ ]]; then
    fail "$name: standard error is [$(cat "$work/err")], expected [$err]"
  elif [ -s "$work/out" ]; then
    fail "$name: standard output is [$(cat "$work/out")]"
  else
    echo "ok: $name (exit status $got)"
    passed=$((passed + 1))
  fi
}

mkdir -p "$work/src" "$work/dst/b.txt"
echo 1 >"$work/src/vs.txt"
echo one >"$work/src/a.txt"
echo two >"$work/src/b.txt"  # its target is a directory: not aligned

expect "a missing source" 3 "Align error\. Source directory $work/missing not found\." \
  -source "$work/missing" -target "$work/dst"
expect "a source that is a file" 3 \
  "Align error\. Source directory $work/src/a\.txt is not a directory\." \
  -source "$work/src/a.txt" -target "$work/dst"
# The reason is in the system's words.
not_aligned="(corvata: )?$work/dst/b\.txt not aligned[^"$'\n'"]*"
expect "a file that was not aligned" 1 "$not_aligned" -source "$work/src" -target "$work/dst"
[ "$(cat "$work/dst/a.txt")" = one ] || fail "a.txt was not copied"
expect "an unknown option" 1 \
  "corvata: unknown option -Move ignored \(options are case-sensitive; see corvata --help\)\."$'\n'"$not_aligned" \
  -source "$work/src" -target "$work/dst" -Move
[ -f "$work/src/a.txt" ] || fail "-Move moved"
# A refused update copies nothing, and says why.
mkdir -p "$work/old" "$work/new"
echo 1 >"$work/old/vs.txt"
echo one >"$work/old/a.txt"
echo 5 >"$work/new/vs.txt"
expect "a refused update" 0 "Update refused: source version 1 is lower than target version 5\." \
  -source "$work/old" -target "$work/new"
[ ! -e "$work/new/a.txt" ] || fail "the refused update copied a.txt"

if [ "$failures" -ne 0 ]; then
  echo "$passed passed, $failures failed" >&2
  exit 1
fi
echo "$passed passed, 0 failed"
