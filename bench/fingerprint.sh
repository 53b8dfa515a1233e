#!/usr/bin/env bash
# Measures the fingerprint: (a) the CRC-32 kernel against the byte-at-a-time table method, and
# (b) the whole-tree fingerprint against cat of the same files and against rhash, on two
# page-cached trees: 20 files of 64 MiB and 20,000 files of 4 KiB. Prints medians and ratios.
#
# Usage: bench/fingerprint.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  configured with -DCORVATA_BENCH=ON here (default: build-bench beside this script)
#   WORK_DIR   where the trees are made, about 1.4 GB (default: a temporary directory, removed)
# Needs hyperfine, rhash and python3. RUNS sets hyperfine's runs per command (default 15).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
runs=${RUNS:-15}
if [[ -n "${2:-}" ]]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVATA_BENCH=ON >/dev/null
cmake --build "$build" --target fingerprint_crc_bench fingerprint_tree >/dev/null
tree_bin=$build/bench/fingerprint_tree

echo "== machine: $(nproc) hardware threads; the program uses one a usable processor, up to 64"

echo "== (a) CRC-32 kernel: libdeflate against the table method"
"$build/bench/fingerprint_crc_bench" --benchmark_min_time=0.5 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/crc.json" 2>/dev/null
python3 - "$work/crc.json" <<'EOF'
import json, sys
rows = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    kind, size = b["run_name"].split("/")
    rows.setdefault(int(size), {})[kind] = b["bytes_per_second"] / 1e9
for size in sorted(rows):
    fast, table = rows[size]["BM_Libdeflate"], rows[size]["BM_Table"]
    print(f"  {size:>9} B buffers: libdeflate {fast:6.2f} GB/s, table {table:5.3f} GB/s, "
          f"ratio {fast / table:5.1f}x (goal >= 20x)")
EOF

make_trees() {
  if [[ ! -f "$work/big/.done" ]]; then
    rm -rf "$work/big" && mkdir -p "$work/big"
    for i in $(seq 1 20); do head -c $((64 << 20)) /dev/urandom >"$work/big/f$i"; done
    touch "$work/big/.done"
  fi
  if [[ ! -f "$work/small/.done" ]]; then
    rm -rf "$work/small" && mkdir -p "$work/small"
    for i in $(seq 1 100); do
      mkdir "$work/small/d$i"
      head -c $((200 * 4096)) /dev/urandom | split -b 4096 -a 3 - "$work/small/d$i/f"
    done
    touch "$work/small/.done"
  fi
}

# The fingerprint of a tree as rhash sees it: the exclusive-or of its per-file CRCs.
rhash_xor() {
  local x=0 crc
  while read -r crc; do x=$((x ^ 16#$crc)); done < <(rhash --printf='%C\n' -r "$1")
  echo "$x"
}

time_tree() {
  local name=$1 dir=$2 goal=$3
  find "$dir" -type f -exec cat {} + >/dev/null  # into the page cache
  local ours theirs
  ours=$("$tree_bin" "$dir")
  theirs=$(rhash_xor "$dir")
  # .done is empty: its CRC is 0, so it changes neither side.
  if [[ "$ours" != "$theirs" ]]; then
    echo "  MISMATCH: fingerprint $ours, rhash gives $theirs" >&2
    exit 1
  fi
  echo "== (b) $name: fingerprint $ours (rhash agrees)"
  hyperfine -N -w 3 -r "$runs" --export-json "$work/$name.json" \
    -n "fingerprint" "$tree_bin $dir" \
    -n "fingerprint, 2 threads" "$tree_bin $dir 2" \
    -n "fingerprint, 1 thread" "$tree_bin $dir 1" \
    -n "cat" "find $dir -type f -exec cat {} +" \
    -n "rhash" "rhash --crc32 -r $dir" >/dev/null 2>"$work/$name.log" ||
    { cat "$work/$name.log" >&2; exit 1; }
  python3 - "$work/$name.json" "$goal" <<'EOF'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
cat, rhash = results["cat"], results["rhash"]
for name, median in results.items():
    print(f"  {name:<24} median {median * 1000:8.1f} ms   {median / cat:5.2f}x cat's time"
          f"   rhash takes {rhash / median:5.2f}x as long")
print(f"  goal: {sys.argv[2]}")
EOF
}

make_trees
time_tree "20x64MiB" "$work/big" "fingerprint no slower than cat (<= 1.00x), rhash >= 2x slower"
time_tree "20000x4KiB" "$work/small" "fingerprint within 1.5x of cat's time (<= 1.50x)"
