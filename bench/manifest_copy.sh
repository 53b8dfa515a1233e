#!/usr/bin/env bash
# What checking each copy against the manifest costs: 20 files of 64 MiB put in place by the
# alignment's transfer (without its pauses), verified against fgprint.txt as after a check, next
# to the same transfer that also reads each copy back before its rename and compares its
# BLAKE2b-256 with the manifest's entry on the finisher's thread (goal <= 1.1).
# The same with the pause the program makes before each file, which the hashes overlap.
# Usage: bench/manifest_copy.sh [BUILD_DIR] [SCRATCH_PARENT]
#   BUILD_DIR defaults to build-bench (configured for Release when new); the scratch trees
#   (about 2.7 GB) go below SCRATCH_PARENT, default /tmp, and are removed at the end. RUNS sets
#   hyperfine's runs.
set -euo pipefail

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
runs=${RUNS:-5}
bench_setup manifest-copy "${1:-$(cd "$(dirname "$0")/.." && pwd)/build-bench}" "${2:-/tmp}" \
  engine_tool corvata

"$tool" make-big "$scratch/big" 20 64
"$corvata" -source "$scratch/big" -target "$scratch/big" -getfingerprint
cat "$scratch"/big/* >/dev/null
# Each run starts from no target and written-back pages: without the pauses, then with the
# pause before each file that the program makes, which the hashes overlap.
for kind in transfer paused; do
  hyperfine --warmup 1 --runs "$runs" --export-json "$scratch/$kind.json" \
    --prepare "rm -rf $scratch/out; sync" \
    "$tool $kind-verified $scratch/big $scratch/out" \
    "$tool $kind-listed $scratch/big $scratch/out" >/dev/null
  cmp "$scratch/big/big7.bin" "$scratch/out/big7.bin"
  plain_ms=$(median "$scratch/$kind.json" 0)
  listed_ms=$(median "$scratch/$kind.json" 1)
  echo "copy 20 x 64 MiB, verified, $([ $kind = paused ] && echo "with" || echo "without") the pauses:" \
    "without the manifest ${plain_ms} ms, with it ${listed_ms} ms," \
    "ratio $(ratio "$listed_ms" "$plain_ms") (goal <= 1.1)"
done
