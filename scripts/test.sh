#!/usr/bin/env bash
# Sets everything up and runs every test: the normal build, then its Debian package (built,
# checked, and as root installed and removed again), then the same tests once more in a build
# with AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for a short while
# under the same sanitizers, then the Windows program, its tests, its zip and its MSI under Wine.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
fuzz_seconds=${CORVATA_FUZZ_SECONDS:-30}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# The fuzz targets need clang and its fuzzing runtime; the tests with many clients count the
# bytes read from the source with strace, and one serves the source from Samba (smbd) mounted
# with smbnetfs over FUSE.
export CORVATA_EXTRA_PACKAGES="${CORVATA_EXTRA_PACKAGES:-} clang libclang-rt-14-dev samba smbnetfs strace fuse3"

run_ctest() {  # build dir, log name
  (cd "$1" && ctest --output-on-failure -j "$jobs") | tee "$logs/$2"
  return "${PIPESTATUS[0]}"
}

# The layering of the sources, before anything is built: a violation fails the run at once.
"$here/scripts/check_layers.sh" "$here"
# The README stays a front page; behaviour goes to the manual page and doc/.
readme_lines=$(wc -l <"$here/README.md")
if ((readme_lines > 250)); then
  echo "README.md has $readme_lines lines (at most 250: the rest goes to doc/corvata.1 and doc/)"
  exit 1
fi

"$here/scripts/setup.sh" "$here/build"
run_ctest "$here/build" normal

# The Debian package from a clean Release build, checked by lintian, then (as root) installed,
# run, and removed again.
echo "== the Debian package: build, lintian, and as root dpkg -i, run, man, dpkg -r"
"$here/scripts/test-package.sh" "$here/build-pkg" | tee "$logs/package"

"$here/scripts/setup.sh" "$here/build-asan" -DCORVATA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}
run_ctest "$here/build-asan" asan

echo "== fuzzing each target for ${fuzz_seconds}s under ASan and UBSan"
"$here/fuzz/run.sh" "$fuzz_seconds" "$here/build-fuzz"
fuzzed=4

# The Windows program, cross-built and tested under Wine: set up when run as root, skipped (and
# said so) where Wine or the cross compiler is missing.
echo "== the Windows build under Wine"
"$here/scripts/test-windows.sh" "$here/build-win" | tee "$logs/windows"

passed=$(grep -ho 'tests failed out of [0-9]*' "$logs/normal" "$logs/asan" "$logs/windows" |
         awk '{ s += $NF } END { print s }')
# The package and zip checks each print "package checks: N passed, M failed"; a failed one has
# stopped the run already.
packaged=$(grep -ho '^package checks: [0-9]* passed' "$logs/package" "$logs/windows" |
           awk '{ s += $3 } END { print s + 0 }')
echo "summary: $((passed + fuzzed + packaged)) passed, 0 failed"
