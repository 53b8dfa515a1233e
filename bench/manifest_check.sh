#!/usr/bin/env bash
# What the manifest's check costs, in one run on page-cached files: the check before the
# alignment (a dry run) of 20 files of 64 MiB against their manifest, next to sha256sum of the
# same files (goal <= 0.35: threads and the hash's fast code do the work) and next to the same
# check with the fingerprint file alone (the CRC-32 check of before).
# Usage: bench/manifest_check.sh [BUILD_DIR] [SCRATCH_PARENT]
#   BUILD_DIR defaults to build-bench (configured for Release when new); the tree (1.3 GB) goes
#   below SCRATCH_PARENT, default /tmp, and is removed at the end. RUNS sets hyperfine's runs.
set -euo pipefail

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
runs=${RUNS:-10}
bench_setup manifest "${1:-$(cd "$(dirname "$0")/.." && pwd)/build-bench}" "${2:-/tmp}" corvata

# One set of files in two trees (hard links, so one page cache): one with a manifest, one with
# the fingerprint file alone.
mkdir "$scratch/hashed"
for i in $(seq 1 20); do head -c $((64 << 20)) /dev/urandom >"$scratch/hashed/big$i"; done
"$corvata" -source "$scratch/hashed" -target "$scratch/hashed" -getfingerprint
mkdir "$scratch/crc"
for f in "$scratch"/hashed/*; do
  [[ $(basename "$f") == fgprint.txt.manifest ]] || ln "$f" "$scratch/crc/"
done
cat "$scratch"/hashed/* >/dev/null
hyperfine -N --warmup 2 --runs "$runs" --export-json "$scratch/check.json" \
  "$corvata -source $scratch/hashed -target $scratch/out -dryrun" \
  "$corvata -source $scratch/crc -target $scratch/out -dryrun" \
  "sha256sum $(echo "$scratch"/crc/big*)" >/dev/null
manifest_ms=$(median "$scratch/check.json" 0)
crc_ms=$(median "$scratch/check.json" 1)
sha_ms=$(median "$scratch/check.json" 2)
echo "check of 20 x 64 MiB: with the manifest ${manifest_ms} ms, fgprint.txt alone ${crc_ms} ms," \
     "sha256sum ${sha_ms} ms"
echo "  manifest / sha256sum $(ratio "$manifest_ms" "$sha_ms") (goal <= 0.35)," \
     "manifest / CRC check $(ratio "$manifest_ms" "$crc_ms")"
