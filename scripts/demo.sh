#!/usr/bin/env bash
# Aligns the example tree demo/source into a fresh temporary target, in console mode and with
# a log, then shows the source tree, the target tree, the exit status and the log.
# Usage: scripts/demo.sh [BUILD_DIR]   (default: build/, set up and built when needed)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
"$here/scripts/setup.sh" "$build"
corvata=$build/app/corvata

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source_dir=$here/demo/source
target_dir=$work/target
export XDG_STATE_HOME=$work/state

show_tree() {
  (cd "$1" && find . -type f | sort | sed 's|^\./|  |')
}

echo "Source tree $source_dir:"
show_tree "$source_dir"
echo
echo "Running: corvata -source $source_dir -target $target_dir -log"
status=0
# Console mode: the demo never opens a window, even on a desktop.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  "$corvata" -source "$source_dir" -target "$target_dir" -log || status=$?
echo "Exit status: $status"
echo
echo "Target tree $target_dir:"
show_tree "$target_dir"
echo
echo "Log $XDG_STATE_HOME/corvata.log:"
sed 's/^/  /' "$XDG_STATE_HOME/corvata.log"
