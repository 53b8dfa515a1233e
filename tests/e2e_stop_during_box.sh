#!/usr/bin/env bash
# A stop signal while a message box of the Qt front end is open, end to end in an X server of its
# own: the box must close at once and the program end with the status it would have had (0 for
# the usage box, 2 for "Data corrupted!"), after one signal, with no box left behind.
# Usage: tests/e2e_stop_during_box.sh CORVATA
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 CORVATA" >&2
  exit 64
fi
program_file=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

if [ -z "${CORVATA_STOP_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 800x600x24" env CORVATA_STOP_DISPLAY=1 bash "$0" "$@"
fi
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

work=$(mktemp -d)
program=
cleanup() {
  if [ -n "$program" ]; then kill -KILL "$program" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

boxes() { xdotool search --onlyvisible --name '^corvata$' 2>/dev/null || true; }

# Starts the program, waits for its box, sends one signal and expects the exit status within two
# seconds. With BOX_SAID set, the box is the one that follows that line of the log: the progress
# window, captioned the same, is up before it while the tree is staged and compared.
stop_during_box() {
  local name=$1 signal=$2 expected=$3
  shift 3
  find "$XDG_STATE_HOME" -name '*.log' -delete
  "$program_file" "$@" &
  program=$!
  local tries=0
  said() { [ -z "${BOX_SAID:-}" ] || grep -rqsF "$BOX_SAID" "$XDG_STATE_HOME"; }
  while { [ -z "$(boxes)" ] || ! said; } && [ $tries -lt 150 ] && kill -0 "$program" 2>/dev/null; do
    sleep 0.2
    tries=$((tries + 1))
  done
  if [ -z "$(boxes)" ]; then
    fail "$name: no box captioned corvata appeared"
    return
  fi
  kill "-$signal" "$program"
  local waited=0
  while kill -0 "$program" 2>/dev/null && [ $waited -lt 20 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$program" 2>/dev/null; then
    fail "$name: still running 2 seconds after SIG$signal"
    kill -KILL "$program"
    wait "$program" 2>/dev/null || true
    program=
    return
  fi
  local status=0
  wait "$program" || status=$?
  program=
  [ -z "$(boxes)" ] || fail "$name: a box is left on the screen"
  if [ "$status" -ne "$expected" ]; then
    fail "$name: exit status $status, expected $expected"
  else
    echo "ok: $name (exit status $status)"
  fi
}

mkdir -p "$work/src/sub" "$work/dst"
echo 1 >"$work/src/vs.txt"
echo one >"$work/src/a.txt"
echo two >"$work/src/sub/b.txt"
# A fingerprint that this tree does not have.
echo 1 >"$work/src/fgprint.txt"

for signal in TERM INT HUP; do
  stop_during_box "usage box, SIG$signal" "$signal" 0 -h
  BOX_SAID="Data corrupted!" stop_during_box "Data corrupted! box, SIG$signal" "$signal" 2 \
    -source "$work/src" -target "$work/dst" -log
done
# The lock of the staging that found the mismatch stays; nothing of the tree does.
[ -z "$(find "$work/dst" -type f ! -name .corvata-lock)" ] || fail "files were transferred"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "6 passed, 0 failed"
