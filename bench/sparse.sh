#!/usr/bin/env bash
# A sparse file through the whole program: a 256 MiB file holding one byte of data (the rest a
# hole) copied by `corvata -source S -target T` in console mode, against `cp --sparse=always`
# and plain `cp`. Reports the room each copy takes on the disk (goal for corvata: under 4 MiB)
# and the time of each (corvata's includes its 50 ms pause before each of the two files it
# copies, the version file and the sparse one).
# Usage: bench/sparse.sh [BUILD_DIR] [SCRATCH_PARENT]
#   BUILD_DIR defaults to build-bench in the source tree (a new one is configured for Release,
#   an existing one keeps its settings); the scratch trees go below SCRATCH_PARENT, default
#   /tmp, and are removed at the end. RUNS sets hyperfine's runs.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
parent=${2:-/tmp}
runs=${RUNS:-10}

if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" >/dev/null  # keep the dir's own settings
else
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVATA_TESTS=OFF \
    -DCORVATA_QT=OFF >/dev/null
fi
cmake --build "$build" --target corvata >/dev/null
corvata=$build/app/corvata

scratch=$(mktemp -d "$parent/corvata-sparse-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

median() {  # the median of command $2 in hyperfine's JSON file $1, in milliseconds
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]; print("%.1f" % (r["median"]*1000))' "$1" "$2"
}
allocated() { echo $(( $(stat -c '%b * %B' "$1") )); }  # bytes the file takes on the disk
kib() { python3 -c 'import sys; print("%.0f KiB" % (int(sys.argv[1]) / 1024))' "$1"; }

echo "file system: $(stat -f -c %T "$scratch"), kernel $(uname -r)"

mkdir -p "$scratch/src"
echo 1 >"$scratch/src/vs.txt"  # a copy needs a version file above the source
truncate -s 256M "$scratch/src/sparse.bin"
printf x | dd of="$scratch/src/sparse.bin" bs=1 seek=$((128 << 20)) conv=notrunc status=none
echo "source: $(stat -c %s "$scratch/src/sparse.bin") bytes, $(kib "$(allocated "$scratch/src/sparse.bin")") on disk"

console="env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"
$console "$corvata" -source "$scratch/src" -target "$scratch/corvata"
cmp "$scratch/src/sparse.bin" "$scratch/corvata/sparse.bin"
cp --sparse=always "$scratch/src/sparse.bin" "$scratch/cp-sparse.bin"
cp "$scratch/src/sparse.bin" "$scratch/cp.bin"
echo "on disk after the copy: corvata $(kib "$(allocated "$scratch/corvata/sparse.bin")") (goal < 4096 KiB)," \
  "cp --sparse=always $(kib "$(allocated "$scratch/cp-sparse.bin")"), cp $(kib "$(allocated "$scratch/cp.bin")")"

hyperfine -N --warmup 1 --runs "$runs" --export-json "$scratch/time.json" \
  --prepare "rm -rf $scratch/corvata $scratch/cp-sparse.bin $scratch/cp.bin" \
  "$console $corvata -source $scratch/src -target $scratch/corvata" \
  "cp --sparse=always $scratch/src/sparse.bin $scratch/cp-sparse.bin" \
  "cp $scratch/src/sparse.bin $scratch/cp.bin" >/dev/null
echo "time (median of $runs): corvata $(median "$scratch/time.json" 0) ms (100 ms of it the two pauses)," \
  "cp --sparse=always $(median "$scratch/time.json" 1) ms, cp $(median "$scratch/time.json" 2) ms"
