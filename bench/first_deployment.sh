#!/usr/bin/env bash
# A first deployment without pauses (-pause 0: the copies made on several workers) against the
# system's copy, by the whole program, in one run on one file system:
#   (a) 20,000 files of 4 KiB in 100 directories: corvata -pause 0, `cp -r`, and `cp -r && sync`
#       (the same durability), with a warm page cache, and a cold one (dropped before each run)
#       where this user may drop it;
#   (b) 20 files of 64 MiB: corvata -pause 0 and `cp -r && sync`, warm and cold the same way;
#   (c) the two ways of making the workers' copies durable, on both trees, warm: an fdatasync
#       of each copy on its worker, against one syncfs before a batch's renames and one after
#       (engine_tool workers-fdatasync, workers-syncfs; the program uses syncfs where there is one).
# Goals: corvata at most 1.0 times `cp -r && sync` in (a) and (b); (a) also says the figure next
# to `cp -r`, which leaves the data to the page cache. Prints the medians, their ratios and the
# machine's load before and after.
# Usage: bench/first_deployment.sh [BUILD_DIR] [SCRATCH_PARENT]   (RUNS sets hyperfine's runs)
set -euo pipefail

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
runs=${RUNS:-3}
bench_setup first-deployment "${1:-$(cd "$(dirname "$0")/.." && pwd)/build-bench}" "${2:-/tmp}" \
  corvata engine_tool
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$scratch/small" "$scratch/big" <<'PY'
import os, sys
small, big = sys.argv[1], sys.argv[2]
for i in range(20000):
    d = os.path.join(small, "d%02d" % (i % 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d" % i), "wb") as f:
        f.write(os.urandom(4096))
os.makedirs(big)
block = os.urandom(1 << 20)
for i in range(20):
    with open(os.path.join(big, "big%02d.bin" % i), "wb") as f:
        for _ in range(64):
            f.write(block)
for tree in (small, big):
    with open(os.path.join(tree, "vs.txt"), "w") as f:
        f.write("1\n")
PY
sync
can_drop=no
if [[ -w /proc/sys/vm/drop_caches ]] && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then
  can_drop=yes
fi

# compare NAME TREE warm|cold WITH_PLAIN_CP
compare() {
  local name=$1 tree=$2 cache=$3 plain=$4 out=$scratch/out
  local prepare="rm -rf $out; sync"
  if [[ $cache == warm ]]; then
    find "$tree" -type f -exec cat {} + >/dev/null
  else
    prepare="$prepare; echo 3 > /proc/sys/vm/drop_caches"
  fi
  local commands=("$corvata -source $tree -target $out -pause 0 -nomsg"
                  "sh -c 'cp -r $tree $out && sync'")
  [[ $plain == yes ]] && commands+=("cp -r $tree $out")
  hyperfine --warmup 1 --runs "$runs" --export-json "$scratch/$name-$cache.json" \
    --prepare "$prepare" "${commands[@]}" >/dev/null
  diff -r "$tree" "$out" >/dev/null
  local ours cpsync line
  ours=$(median "$scratch/$name-$cache.json" 0)
  cpsync=$(median "$scratch/$name-$cache.json" 1)
  line="$name, $cache: corvata -pause 0 ${ours} ms, cp -r && sync ${cpsync} ms"
  line="$line ($(ratio "$ours" "$cpsync") x)"
  if [[ $plain == yes ]]; then
    local cp
    cp=$(median "$scratch/$name-$cache.json" 2)
    line="$line, cp -r ${cp} ms ($(ratio "$ours" "$cp") x)"
  fi
  echo "$line"
}

for cache in warm cold; do
  if [[ $cache == cold && $can_drop == no ]]; then
    echo "cold: skipped, this user may not drop the page cache"
    continue
  fi
  compare "(a) 20000 x 4 KiB" "$scratch/small" "$cache" yes
  compare "(b) 20 x 64 MiB" "$scratch/big" "$cache" no
done
for tree in small big; do
  find "$scratch/$tree" -type f -exec cat {} + >/dev/null
  hyperfine --warmup 1 --runs "$runs" --export-json "$scratch/durable-$tree.json" \
    --prepare "rm -rf $scratch/out; sync" \
    "$tool workers-fdatasync $scratch/$tree $scratch/out" \
    "$tool workers-syncfs $scratch/$tree $scratch/out" >/dev/null
  per_file=$(median "$scratch/durable-$tree.json" 0)
  together=$(median "$scratch/durable-$tree.json" 1)
  echo "(c) $tree, warm: fdatasync on each worker ${per_file} ms, syncfs per batch ${together} ms" \
       "($(ratio "$together" "$per_file") x)"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
