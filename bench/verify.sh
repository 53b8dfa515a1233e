#!/usr/bin/env bash
# What the verified alignment costs, in one run on one file system:
#   (a) 20 files of 64 MiB copied with ReplaceByCopy, each placed file's CRC-32 taken before its
#       rename (read back after a kernel copy), against the same copy unverified (goal <= 1.1);
#   (b) a -changed re-run of the program over 20,000 unchanged files with fgprint.txt, against
#       `find SRC -type f` plus the fingerprint of the target tree (goal < 2).
# Usage: bench/verify.sh [BUILD_DIR] [SCRATCH_PARENT]
#   BUILD_DIR defaults to build-bench (configured for Release when new); the scratch trees
#   (about 1.5 GB) go below SCRATCH_PARENT, default /tmp, and are removed at the end. RUNS sets
#   hyperfine's runs.
set -euo pipefail

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
runs=${RUNS:-10}
bench_setup verify "${1:-$(cd "$(dirname "$0")/.." && pwd)/build-bench}" "${2:-/tmp}" engine_tool corvata

# (a) The copy, verified and not. Each run starts from no target and written-back pages.
"$tool" make-big "$scratch/big" 20 64
cat "$scratch"/big/* >/dev/null
copy_runs=$(( runs < 5 ? runs : 5 ))
hyperfine --warmup 1 --runs "$copy_runs" --export-json "$scratch/copy.json" \
  --prepare "rm -rf $scratch/out; sync" \
  "$tool copy $scratch/big $scratch/out" "$tool copy-verified $scratch/big $scratch/out" >/dev/null
cmp "$scratch/big/big7.bin" "$scratch/out/big7.bin"
plain_ms=$(median "$scratch/copy.json" 0)
verified_ms=$(median "$scratch/copy.json" 1)
echo "(a) copy 20 x 64 MiB:     unverified ${plain_ms} ms, verified ${verified_ms} ms, ratio $(ratio "$verified_ms" "$plain_ms") (goal <= 1.1)"
rm -rf "$scratch/big" "$scratch/out"

# (b) A -changed re-run over an unchanged tree. The target is made as a first run leaves it
# (the same contents and modification times), without its 20,000 pauses.
"$tool" make-tree "$scratch/src" 20000
echo 1 > "$scratch/src/vs.txt"
"$corvata" -source "$scratch/src" -target "$scratch/src" -getfingerprint
cp -a "$scratch/src/." "$scratch/dst"
mkdir -p "$scratch/fp"
"$corvata" -source "$scratch/src" -target "$scratch/dst" -changed
hyperfine -N --warmup 2 --runs "$runs" --export-json "$scratch/changed.json" \
  "sh -c 'find $scratch/src -type f >/dev/null && $corvata -source $scratch/dst -target $scratch/fp -getfingerprint'" \
  "$corvata -source $scratch/src -target $scratch/dst -changed" >/dev/null
peer_ms=$(median "$scratch/changed.json" 0)
changed_ms=$(median "$scratch/changed.json" 1)
echo "(b) -changed re-run, 20,000 unchanged files: find + fingerprint of the target ${peer_ms} ms, corvata -changed ${changed_ms} ms, ratio $(ratio "$changed_ms" "$peer_ms") (goal < 2)"
