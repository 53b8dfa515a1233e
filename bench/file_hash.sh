#!/usr/bin/env bash
# Measures the hashes the manifest could use, SHA-256 and BLAKE2b-256 (libsodium's and the
# program's own, fingerprint/blake2b.h), on one
# page-cached file of 64 MiB of random bytes, next to sha256sum and b2sum of the same file.
# Usage: bench/file_hash.sh [BUILD_DIR]    (RUNS: passes per hash, default 11)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
runs=${RUNS:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVATA_BENCH=ON \
    -DCORVATA_TESTS=OFF -DCORVATA_QT=OFF >/dev/null
fi
cmake --build "$build" --target file_hash_bench >/dev/null

head -c $((64 << 20)) /dev/urandom >"$work/f"
cat "$work/f" >/dev/null
echo "== 64 MiB, $runs passes each, libsodium $(pkg-config --modversion libsodium)"
"$build/bench/file_hash_bench" "$work/f" "$runs"
for tool in sha256sum b2sum; do
  start=$(date +%s%N)
  "$tool" "$work/f" >/dev/null
  echo "$tool (one pass) $(( ($(date +%s%N) - start) / 1000000 )) ms"
done
