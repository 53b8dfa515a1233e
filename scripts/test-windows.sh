#!/usr/bin/env bash
# Cross-builds the Windows program (corvata.exe) and its tests with mingw-w64 and runs them under
# Wine: the unit tests as they are, the tests of the windowed program in an X server of their own
# (xvfb-run). Installs what it needs when run as root; otherwise says which packages to install.
# Without Wine, or without the cross compiler, it says that it skipped and exits with 0.
# Usage: scripts/test-windows.sh [BUILD_DIR]    (BUILD_DIR defaults to build-win in the checkout)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-win}
jobs=$(nproc)

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 xvfb xauth
          xdotool imagemagick)
# shellcheck source=packages.sh
source "$here/scripts/packages.sh"
# Without them the tests below are skipped, and said so.
ensure_packages "The Windows build and its tests" "${packages[@]}" || true

# Debian keeps wine64 out of PATH.
if ! command -v wine64 >/dev/null 2>&1 && [[ ! -x /usr/lib/wine/wine64 ]]; then
  echo "test-windows.sh: SKIPPED: wine64 is not installed, so the Windows tests cannot run."
  exit 0
fi
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
  echo "test-windows.sh: SKIPPED: the mingw-w64 cross compiler (g++-mingw-w64-x86-64-posix) is" \
       "not installed."
  exit 0
fi

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake"
fi
cmake --build "$build"

# The Wine prefix (BUILD_DIR/wine) is made once, before the tests start in parallel.
"$here/cmake/wine-run.sh" "$build/wine" cmd /c exit 0 >/dev/null 2>&1 || true

cd "$build"
# The tests that open windows each start an X server (xvfb-run -a), and servers started at the
# same moment can take the same display number; all windows of one Wine prefix also share one
# desktop. They run one after the other, after the rest has run in parallel.
windowed='^(corvata_ui_win32_tests|e2e_windows_boxes|corvata_e2e_windows_tests)$'
status=0
ctest --output-on-failure -j "$jobs" -E "$windowed" || status=$?
ctest --output-on-failure -R "$windowed" || status=$?
exit "$status"
