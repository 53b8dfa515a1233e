#!/usr/bin/env bash
# The window toolkit is a module that only a windowed run loads:
#  1. a console run maps no Qt library (/proc/PID/maps while it aligns);
#  2. the program without its module beside it runs in console mode even with a display named;
#  3. a run under Xvfb loads the module and shows its window (skipped where xvfb-run is missing).
# Usage: desktop_module_test.sh CORVATA_BINARY
set -euo pipefail
bin=$(realpath "${1:?usage: desktop_module_test.sh CORVATA_BINARY}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
src=$work/src
mkdir -p "$src"
echo 1 > "$src/vs.txt"
for i in $(seq 1 12); do echo "file $i" > "$src/f$i"; done
failed=0

# Reads the maps of a run of about 0.6 s (12 pauses of 50 ms) while it aligns; prints the number
# of Qt libraries mapped.
qt_mapped_while_running() {  # target, then the environment before the program
  local target=$1 pid count=0
  shift
  env "$@" "$bin" -source "$src" -target "$target" >/dev/null 2>&1 &
  pid=$!
  sleep 0.3
  count=$(grep -c 'libQt6' "/proc/$pid/maps" 2>/dev/null || true)
  wait "$pid" || { echo "the run under '$*' failed" >&2; failed=$((failed + 1)); }
  echo "${count:-0}"
}

n=$(qt_mapped_while_running "$work/t1" XDG_STATE_HOME="$work")
if [[ $n != 0 ]]; then
  echo "a console run maps $n Qt libraries" >&2
  failed=$((failed + 1))
fi
echo "console run: $n Qt libraries mapped"

mkdir -p "$work/alone"
cp "$bin" "$work/alone/corvata"
out=$(DISPLAY=:97 timeout 20 "$work/alone/corvata" -h) || { echo "without its module: exit $?" >&2; failed=$((failed + 1)); }
if [[ $out != Usare:* ]]; then
  echo "without its module the usage text did not come on standard output" >&2
  failed=$((failed + 1))
fi
echo "without its module: the usage text on standard output"

if command -v xvfb-run >/dev/null; then
  n=$(xvfb-run -a bash -c "$(declare -f qt_mapped_while_running); bin=$bin src=$src failed=0; qt_mapped_while_running $work/t2 DISPLAY=\$DISPLAY XDG_STATE_HOME=$work")
  if [[ $n == 0 ]]; then
    echo "a windowed run maps no Qt library: the module was not loaded" >&2
    failed=$((failed + 1))
  fi
  diff -r -x .corvata-lock -x .corvata-placed "$src" "$work/t2" >/dev/null || { echo "the windowed run did not align" >&2; failed=$((failed + 1)); }
  echo "windowed run under Xvfb: $n Qt libraries mapped"
else
  echo "windowed run: skipped, xvfb-run is missing"
fi
((failed == 0))
