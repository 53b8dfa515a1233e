#!/usr/bin/env bash
# Photographs the Windows program's progress window under Xvfb and Wine: cross-builds
# corvata.exe, aligns a generated tree big enough that the window stays open for a few seconds,
# takes a picture of the screen while the dots grow, then opens the About box from the window's
# system menu (a right click, then its last entry) and takes a second one.
# Usage: scripts/screenshot-windows.sh [BUILD_DIR] [OUTPUT_DIR]   (defaults: build-windows/,
#   BUILD_DIR). BUILD_DIR is a cross build (mingw-w64 toolchain), configured here when it is new.
# Writes OUTPUT_DIR/screenshot-windows-progress.png and OUTPUT_DIR/screenshot-windows-about.png.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-windows}
out=${2:-$build}
CORVATA_EXTRA_PACKAGES="g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 xvfb xauth imagemagick xdotool" \
  "$here/scripts/setup.sh" "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake"
mkdir -p "$out"
out=$(cd "$out" && pwd)
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/source"
echo 1 >"$work/source/vs.txt"
# Each file takes at least 50 ms: 120 files keep the window open for six seconds.
for i in $(seq 1 120); do echo "file $i" >"$work/source/file-$i.txt"; done

# Wine's drive Z: is the root of the Unix file system.
export SOURCE="Z:${work//\//\\}\\source" TARGET="Z:${work//\//\\}\\target"
# A Wine prefix of the pictures' own, in which Wine draws the captions itself: the X server has
# no window manager to draw them.
prefix="$build/wine-screenshot"
if [ ! -f "$prefix/system.reg" ]; then
  "$here/cmake/wine-run.sh" "$prefix" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated \
    /d N /f >/dev/null
fi
export RUN="$here/cmake/wine-run.sh" PREFIX="$prefix" EXE="$build/app/corvata.exe"
export WORK="$work" OUT="$out"
xvfb-run -a -s "-screen 0 480x270x24" bash -c '
  set -euo pipefail
  convert -size 480x270 xc:"#3a6ea5" "$WORK/desktop.png"
  "$RUN" "$PREFIX" "$EXE" -source "$SOURCE" -target "$TARGET" &
  program=$!
  # The first run also makes the Wine prefix: wait for the window rather than a fixed time.
  window=
  for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --class corvata.exe 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.2
  done
  if [ -z "$window" ]; then
    echo "the progress window did not appear" >&2
    kill "$program" || true
    exit 1
  fi
  # A desktop colour, so that the window'"'"'s border shows; set once Wine has started, which
  # paints the screen black when it does.
  display -window root "$WORK/desktop.png" || true  # sets the background, then reports 1
  sleep 2.2
  import -window root "$OUT/screenshot-windows-progress.png"
  # A right click on the window, which is centred, opens its system menu; the About entry is
  # the last one.
  xdotool mousemove 240 135 click 3
  sleep 0.5
  xdotool key Up Return
  sleep 1
  import -window root "$OUT/screenshot-windows-about.png"
  xdotool key Return
  status=0
  wait "$program" || status=$?
  echo "corvata.exe ended with exit status $status"
'
echo "Wrote $out/screenshot-windows-progress.png and $out/screenshot-windows-about.png"
