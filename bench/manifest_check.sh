#!/usr/bin/env bash
# What the manifest's hash costs, on page-cached trees of 20 files of 64 MiB and of 200,000 files
# of 1 KiB (1,000 directories): -getfingerprint, and the check of a dry run with the manifest and
# with fgprint.txt alone, next to b2sum of every file on as many processes as the affinity gives
# (goal: at most 1.1 times) and next to cat of them (goal for fgprint.txt alone: at or under).
# Usage: bench/manifest_check.sh [BUILD_DIR] [TREES_DIR]
#   BUILD_DIR defaults to build-bench (configured for Release when new); the trees (2.2 GB) are
#   made once in TREES_DIR (default: a scratch directory, removed) and kept there. RUNS sets
#   hyperfine's runs (default 10; 3 for the small files' b2sum line, a process a file).
set -euo pipefail

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
runs=${RUNS:-10}
bench_setup manifest "${1:-$(cd "$(dirname "$0")/.." && pwd)/build-bench}" /tmp corvata
trees=${2:-$scratch}
mkdir -p "$trees" "$scratch/out"
n=$(nproc)

# hashed/: the tree and its manifest; crc/: the same files (hard links), fgprint.txt alone.
make_tree() {  # name kind
  local dir=$trees/$1
  [[ -f "$dir/.made" ]] && return
  rm -rf "$dir" && mkdir -p "$dir/hashed"
  python3 - "$dir/hashed" "$2" <<'PY'
import os, sys
root, kind = sys.argv[1], sys.argv[2]
if kind == "big":
    for i in range(20):
        with open(os.path.join(root, "big%02d" % i), "wb") as f:
            f.write(os.urandom(64 << 20))
else:
    for d in range(1000):
        os.makedirs(os.path.join(root, "d%04d" % d))
        for i in range(200):
            with open(os.path.join(root, "d%04d" % d, "f%03d" % i), "wb") as f:
                f.write(os.urandom(1024))
open(os.path.join(root, "vs.txt"), "w").write("1\n")
PY
  "$corvata" -source "$dir/hashed" -target "$dir/hashed" -getfingerprint -nomsg
  cp -al "$dir/hashed" "$dir/crc"
  rm "$dir/crc/fgprint.txt.manifest"
  touch "$dir/.made"
}

measure() {  # name b2sum-runs
  local dir=$trees/$1 json=$scratch/$1.json
  find "$dir" -type f -print0 | xargs -0 cat >/dev/null
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$json" \
    "$corvata -getfingerprint -source $dir/hashed -target $dir/hashed -nomsg" \
    "$corvata -source $dir/hashed -target $scratch/out -dryrun -nomsg" \
    "$corvata -source $dir/crc -target $scratch/out -dryrun -nomsg" \
    "bash -c 'find $dir/crc -type f -print0 | xargs -0 cat >/dev/null'" >/dev/null
  hyperfine -N --warmup 1 --runs "$2" --export-json "$json.b2" \
    "bash -c 'find $dir/hashed -type f -print0 | xargs -0 -P $n -n 1 b2sum -l 256 >/dev/null'" \
    >/dev/null
  local fp dry crc cat b2
  fp=$(median "$json" 0) dry=$(median "$json" 1) crc=$(median "$json" 2) cat=$(median "$json" 3)
  b2=$(median "$json.b2" 0)
  echo "$1: xargs -P $n b2sum $b2 ms, cat $cat ms"
  echo "  -getfingerprint $fp ms ($(ratio "$fp" "$b2")x b2sum, goal <= 1.1)"
  echo "  dry run with the manifest $dry ms ($(ratio "$dry" "$b2")x b2sum, goal <= 1.1)"
  echo "  dry run with fgprint.txt alone $crc ms ($(ratio "$crc" "$cat")x cat, goal <= 1.0)"
}

make_tree big big
make_tree small small
measure big "$runs"
measure small 3
