#!/usr/bin/env bash
# A -changed re-run over an unchanged tree with a manifest, which the record of the files placed
# (.corvata-placed) lets the program take without reading a target or asking the source about
# a file, against rsync -a's quick check of the same two trees (it stats both sides):
#   (a) the record as the first deployment left it;
#   (b) without a record (removed before each run): every target read, as before the record.
# Goal: (a) at most 1.0 times `rsync -a`. Prints the medians, their ratios, the peak resident
# memory of one run of each, and the record's size. FILES chooses the number (default 100000,
# 1 KiB each, 1,000 directories); the tree is made once under TREES and kept.
# Usage: bench/changed_record.sh [BUILD_DIR] [SCRATCH_PARENT]   (RUNS sets hyperfine's runs)
set -euo pipefail

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
runs=${RUNS:-5}
files=${FILES:-100000}
bench_setup changed-record "${1:-$(cd "$(dirname "$0")/.." && pwd)/build-bench}" "${2:-/tmp}" \
  corvata
trees=${TREES:-/work/trees}
src=$trees/changed-record-$files
mkdir -p "$trees"
if [[ ! -f $src/fgprint.txt.manifest ]]; then
  rm -rf "$src"
  random_tree "$src" "$files" 1000 1024
  "$corvata" -source "$src" -target "$src" -getfingerprint >/dev/null
fi
dst=$scratch/dst
"$corvata" -source "$src" -target "$dst" -pause 0 -nomsg >/dev/null
find "$src" "$dst" -type f -exec cat {} + >/dev/null
echo "$files files; record $(stat -c %s "$dst/.corvata-placed") bytes"

hyperfine --warmup 1 --runs "$runs" --export-json "$scratch/changed.json" \
  "$corvata -source $src -target $dst -changed -pause 0 -nomsg" \
  "rsync -a $src/ $dst/" >/dev/null
cp "$dst/.corvata-placed" "$scratch/record"
hyperfine --warmup 1 --runs "$runs" --export-json "$scratch/unrecorded.json" \
  --prepare "rm -f $dst/.corvata-placed" \
  "$corvata -source $src -target $dst -changed -pause 0 -nomsg" >/dev/null
cp "$scratch/record" "$dst/.corvata-placed"
ours=$(median "$scratch/changed.json" 0)
rsync_ms=$(median "$scratch/changed.json" 1)
unrecorded=$(median "$scratch/unrecorded.json" 0)
echo "(a) -changed with the record ${ours} ms, rsync -a ${rsync_ms} ms ($(ratio "$ours" "$rsync_ms") x)"
echo "(b) -changed without a record ${unrecorded} ms ($(ratio "$unrecorded" "$rsync_ms") x rsync -a)"
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
echo "peak RSS: -changed $(peak "$corvata" -source "$src" -target "$dst" -changed -pause 0 -nomsg) KiB," \
     "rsync -a $(peak rsync -a "$src/" "$dst/") KiB"
diff -r -x .corvata-lock -x .corvata-placed "$src" "$dst" >/dev/null
