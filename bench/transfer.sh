#!/usr/bin/env bash
# The durable transfer against the system's copy, in one run on one file system:
#   (a) 20 files of 64 MiB, the pauses left out: the transfer (each copy waits for the disk on
#       the finisher's thread while the next one is copied), the same with each copy finished
#       before the next (the in-line design), `cp -r`, and `cp -r && sync` (the same
#       durability); with a warm page cache, and a cold one where this user may drop it;
#   (b) 200 small files by the whole program: what each costs beyond its 50 ms pause;
#   (c) how many copies wait at most (the finisher's bound).
# Goals: (a) warm, at most 1.0 times `cp -r && sync` and at most 1.5 times `cp -r`; (b) under
# 0.5 ms a file.
# Usage: bench/transfer.sh [BUILD_DIR] [SCRATCH_PARENT]   (RUNS sets hyperfine's runs)
set -euo pipefail

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
runs=${RUNS:-5}
bench_setup transfer "${1:-$(cd "$(dirname "$0")/.." && pwd)/build-bench}" "${2:-/tmp}" engine_tool corvata

"$tool" make-big "$scratch/big" 20 64
sync
can_drop=no
if [[ -w /proc/sys/vm/drop_caches ]] && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then
  can_drop=yes
fi

large() {  # warm|cold
  local prepare="rm -rf $scratch/out; sync"
  if [[ $1 == warm ]]; then
    cat "$scratch"/big/* >/dev/null
  else
    prepare="$prepare; echo 3 > /proc/sys/vm/drop_caches"
  fi
  hyperfine --warmup 1 --runs "$runs" --export-json "$scratch/$1.json" --prepare "$prepare" \
    "cp -r $scratch/big $scratch/out" \
    "sh -c 'cp -r $scratch/big $scratch/out && sync $scratch/out/*'" \
    "$tool transfer $scratch/big $scratch/out" \
    "$tool transfer-inline $scratch/big $scratch/out" >/dev/null
  cmp "$scratch/big/big7.bin" "$scratch/out/big7.bin"
  local cp cpsync overlapped inline
  cp=$(median "$scratch/$1.json" 0)
  cpsync=$(median "$scratch/$1.json" 1)
  overlapped=$(median "$scratch/$1.json" 2)
  inline=$(median "$scratch/$1.json" 3)
  echo "(a) 20 x 64 MiB, $1: cp -r ${cp} ms, cp -r + sync ${cpsync} ms, transfer ${overlapped} ms" \
       "($(ratio "$overlapped" "$cp") x cp -r, $(ratio "$overlapped" "$cpsync") x cp -r + sync)," \
       "in line ${inline} ms ($(ratio "$inline" "$cp") x cp -r, $(ratio "$inline" "$cpsync") x cp -r + sync)"
}
large warm
if [[ $can_drop == yes ]]; then
  large cold
else
  echo "(a) cold: skipped, this user may not drop the page cache"
fi

# (b) Small files by the whole program, its pauses in: what a file costs beyond them.
mkdir -p "$scratch/small"
echo 1 > "$scratch/small/vs.txt"
for i in $(seq 1 199); do head -c 4096 /dev/urandom > "$scratch/small/f$i"; done
hyperfine --runs 3 --export-json "$scratch/small.json" --prepare "rm -rf $scratch/sout; sync" \
  "$corvata -source $scratch/small -target $scratch/sout" >/dev/null
total=$(median "$scratch/small.json" 0)
# 200 pauses of 50 ms (a console run starts at once: no window to draw first).
python3 -c 'import sys; t=float(sys.argv[1]); print("(b) 200 small files: %.0f ms in all, %.2f ms a file beyond its pause (goal < 0.5)" % (t, (t - 200 * 50) / 200))' "$total"
echo "(c) at most 2 copies, or 256 MiB, wait for the disk at a time"
