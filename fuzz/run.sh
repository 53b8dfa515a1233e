#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# each for the given number of seconds (default 30). Findings are written to fuzz/findings/ and
# make the script fail.
# Usage: fuzz/run.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=${2:-$here/build-fuzz}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVATA_FUZZ=ON -DCORVATA_SANITIZE=ON -DCORVATA_TESTS=OFF -DCORVATA_QT=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link"
fi
cmake --build "$build" --target fuzz_options fuzz_numbers fuzz_paths fuzz_manifest fuzz_signed

mkdir -p "$here/fuzz/findings"
status=0
for target in options numbers paths manifest signed; do
  corpus="$build/corpus-$target"
  mkdir -p "$corpus"
  cp -n "$here/fuzz/seeds/$target"/* "$corpus/" 2>/dev/null || true
  echo "== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -artifact_prefix="$here/fuzz/findings/$target-" -print_final_stats=1 "$corpus" \
      2> "$build/fuzz-$target.log"; then
    status=1
    tail -40 "$build/fuzz-$target.log"
  fi
  grep -E '^stat::number_of_executed_units|Done [0-9]+ runs' "$build/fuzz-$target.log" || true
done
exit $status
