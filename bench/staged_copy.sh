#!/usr/bin/env bash
# The staged, durable copy of a fingerprinted tree: 20 files of 64 MiB aligned into an empty
# target by the program (without its pauses: -pause 0), next to `cp -r && sync` (goal <= 1.0),
# and next to the same tree without fgprint.txt and manifest, which is copied file by file
# as before staging. Then the bytes one client reads from the source (read, pread and
# copy_file_range calls on the source's descriptors, scripts/source-bytes-read.sh) next to the
# tree's size: once, where a check then a copy read it twice.
# With BEFORE=PROGRAM (a build of the program from before staging: a whole check of the tree,
# then file by file), that program's copy of the same tree and its bytes read are measured in the
# same run, as "before staging".
# Usage: bench/staged_copy.sh [BUILD_DIR] [SCRATCH_PARENT]
#   BUILD_DIR defaults to build-bench (Release when new); the trees (about 4 GB) go below
#   SCRATCH_PARENT, default /tmp. RUNS sets hyperfine's runs (default 5).
set -euo pipefail

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
runs=${RUNS:-5}
bench_setup staged-copy "${1:-$(cd "$(dirname "$0")/.." && pwd)/build-bench}" "${2:-/tmp}" \
  engine_tool corvata
ensure_packages "the read count" strace

"$tool" make-big "$scratch/signed" 20 64
echo 1 >"$scratch/signed/vs.txt"
cp -r "$scratch/signed" "$scratch/plain"
"$corvata" -source "$scratch/signed" -target "$scratch/signed" -getfingerprint
cat "$scratch"/signed/* "$scratch"/plain/* >/dev/null
out=$scratch/out
# Each run starts from no target and written-back pages; each ends with its data on the disk
# (the program syncs what it places; cp is followed by sync).
before=${BEFORE:-}
hyperfine --warmup 1 --runs "$runs" --export-json "$scratch/copy.json" \
  --prepare "rm -rf $out; sync" \
  "cp -r $scratch/signed $out && sync" \
  "$corvata -source $scratch/signed -target $out -pause 0 -nomsg" \
  "$corvata -source $scratch/plain -target $out -pause 0 -nomsg" \
  ${before:+"$before -source $scratch/signed -target $out -pause 0 -nomsg"} >/dev/null
cmp "$scratch/signed/big7.bin" "$out/big7.bin"
cp_ms=$(median "$scratch/copy.json" 0)
staged_ms=$(median "$scratch/copy.json" 1)
plain_ms=$(median "$scratch/copy.json" 2)
echo "20 x 64 MiB into an empty target, warm source: cp -r && sync ${cp_ms} ms," \
  "staged (fgprint.txt and manifest) ${staged_ms} ms, ratio $(ratio "$staged_ms" "$cp_ms")" \
  "(goal <= 1.0); file by file (no fgprint.txt) ${plain_ms} ms," \
  "staged / file by file $(ratio "$staged_ms" "$plain_ms")"
if [[ -n $before ]]; then
  before_ms=$(median "$scratch/copy.json" 3)
  echo "before staging (a check of the whole tree, then file by file): ${before_ms} ms," \
    "staged / before $(ratio "$staged_ms" "$before_ms")"
fi

rm -rf "$out"
size=$(find -L "$scratch/signed" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
read_bytes=$("$here/scripts/source-bytes-read.sh" "$corvata" "$scratch/signed" "$out" -pause 0 -nomsg)
echo "bytes read from the source by one client: $read_bytes for a tree of $size," \
  "$(ratio "$read_bytes" "$size") times its size"
if [[ -n $before ]]; then
  rm -rf "$out"
  before_bytes=$("$here/scripts/source-bytes-read.sh" "$before" "$scratch/signed" "$out" -pause 0 -nomsg)
  echo "before staging: $before_bytes bytes read, $(ratio "$before_bytes" "$size") times its size;" \
    "staged / before $(ratio "$read_bytes" "$before_bytes") (goal: one half)"
fi
