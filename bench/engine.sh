#!/usr/bin/env bash
# The engine's speed against the system's own tools, in one run on one file system:
#   (a) ListFiles over a page-cached tree of 20,000 files against `find DIR -type f`;
#   (b) 20 files of 64 MiB copied with ReplaceByCopy against `cp -r`, and against `cp -r`
#       followed by a sync of the copies (the same durability);
#   (c) what the transfer (Transfer::Run) costs per file beyond its 50 ms pause.
# Usage: bench/engine.sh [BUILD_DIR] [SCRATCH_PARENT]
#   BUILD_DIR defaults to build-bench in the source tree (a new one is configured for Release,
#   an existing one keeps its settings); the scratch trees (about 2.6 GB) go below
#   SCRATCH_PARENT, default /tmp, and are removed at the end. RUNS sets hyperfine's runs.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
parent=${2:-/tmp}
runs=${RUNS:-10}

if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -DCORVATA_BENCH=ON >/dev/null  # keep the dir's own settings
else
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVATA_BENCH=ON \
    -DCORVATA_TESTS=OFF -DCORVATA_QT=OFF >/dev/null
fi
cmake --build "$build" --target engine_tool engine_transfer_bench >/dev/null
tool=$build/bench/engine_tool

scratch=$(mktemp -d "$parent/corvata-engine-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

median() {  # the median of command $2 in hyperfine's JSON file $1, in milliseconds
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]; print("%.2f" % (r["median"]*1000))' "$1" "$2"
}
ratio() { python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }

echo "file system: $(stat -f -c %T "$scratch"), kernel $(uname -r), $(nproc) CPUs"

# (a) Listing.
"$tool" make-tree "$scratch/tree" 20000
find "$scratch/tree" -type f >/dev/null  # into the page cache
[ "$("$tool" list "$scratch/tree" | wc -l)" = 20000 ] || { echo "listing is incomplete" >&2; exit 1; }
hyperfine -N --warmup 3 --runs "$runs" --export-json "$scratch/list.json" \
  "find $scratch/tree -type f" "$tool list $scratch/tree" >/dev/null
find_ms=$(median "$scratch/list.json" 0)
list_ms=$(median "$scratch/list.json" 1)
echo "(a) list 20,000 files:   find ${find_ms} ms, ListFiles ${list_ms} ms, ratio $(ratio "$list_ms" "$find_ms") (goal <= 1.5)"

# (b) Copying. Each run starts from no target and from written-back pages.
"$tool" make-big "$scratch/big" 20 64
cat "$scratch"/big/* >/dev/null
echo x >"$scratch/probe"
if cp --reflink=always "$scratch/probe" "$scratch/probe2" 2>/dev/null; then
  reflink="reflink available: both copies share extents"
else
  reflink="no reflink on this file system: both copy in the kernel (copy_file_range)"
fi
copy_runs=$(( runs < 5 ? runs : 5 ))
hyperfine --warmup 1 --runs "$copy_runs" --export-json "$scratch/copy.json" \
  --prepare "rm -rf $scratch/out; sync" \
  "cp -r $scratch/big $scratch/out" "$tool copy $scratch/big $scratch/out" \
  "sh -c 'cp -r $scratch/big $scratch/out && sync $scratch/out/*'" >/dev/null
cmp "$scratch/big/big7.bin" "$scratch/out/big7.bin"
cp_ms=$(median "$scratch/copy.json" 0)
copy_ms=$(median "$scratch/copy.json" 1)
cpsync_ms=$(median "$scratch/copy.json" 2)
# Each copy reaches the disk before it takes the target's name; cp -r leaves its data in the
# page cache, so the peer with the same promise is cp -r followed by a sync of the files.
echo "(b) copy 20 x 64 MiB:    cp -r ${cp_ms} ms, cp -r + sync ${cpsync_ms} ms, ReplaceByCopy ${copy_ms} ms; ratio $(ratio "$copy_ms" "$cp_ms") to cp -r, $(ratio "$copy_ms" "$cpsync_ms") to cp -r + sync; $reflink"

# (c) Per-file cost of the transfer, the pause left out.
CORVATA_BENCH_DIR=$scratch "$build/bench/engine_transfer_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$scratch/transfer.json"
python3 - "$scratch/transfer.json" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        name = b["run_name"].split("/")[0].replace("BM_", "")
        print("(c) %-24s %.1f us per file (median of 5; goal for Transfer::Run < 2000 us)"
              % (name + ":", b["per_file"] * 1e6))
PY
