#!/usr/bin/env bash
# Photographs the real progress window under Xvfb: aligns a generated tree big enough that the
# window stays open for a few seconds, takes a picture of the screen while the dots grow, then
# opens the About box from the window's context menu and takes a second one.
# Usage: scripts/screenshot.sh [BUILD_DIR] [OUTPUT_DIR]   (defaults: build/, BUILD_DIR)
# Writes OUTPUT_DIR/screenshot-progress.png and OUTPUT_DIR/screenshot-about.png.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=${2:-$build}
CORVATA_EXTRA_PACKAGES="xvfb xauth imagemagick xdotool" "$here/scripts/setup.sh" "$build"
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/source"
echo 1 >"$work/source/vs.txt"
# Each file takes at least 50 ms: 120 files keep the window open for six seconds.
for i in $(seq 1 120); do echo "file $i" >"$work/source/file-$i.txt"; done

export CORVATA="$build/app/corvata" WORK="$work" OUT="$out"
xvfb-run -a -s "-screen 0 480x270x24" bash -c '
  set -euo pipefail
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
  export XDG_RUNTIME_DIR=$WORK/runtime && mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  # A desktop colour, so that the window'"'"'s black border shows.
  convert -size 480x270 xc:"#3a6ea5" "$WORK/desktop.png"
  display -window root "$WORK/desktop.png" || true  # sets the background, then reports 1
  "$CORVATA" -source "$WORK/source" -target "$WORK/target" &
  program=$!
  sleep 2.2
  import -window root "$OUT/screenshot-progress.png"
  # The About entry is in the context menu: a right click in the middle of the screen, where
  # the window is centred, then the first entry.
  xdotool mousemove 240 135 click 3
  sleep 0.5
  xdotool key Down Return
  sleep 1
  import -window root "$OUT/screenshot-about.png"
  xdotool key Return
  wait "$program"
  echo "corvata ended with exit status $?"
'
echo "Wrote $out/screenshot-progress.png and $out/screenshot-about.png"
