#!/usr/bin/env bash
# Peak resident memory of -getfingerprint and of a dry run with a manifest (the manifest's check
# and the alignment's listing) over trees of small files in 1,000 directories, less the peak of
# the same run over an empty tree, in bytes a file: the goal is at most 100 bytes a file beyond
# the bytes of the file's relative path. The trees are made once and kept in WORK_DIR.
# Usage: bench/memory.sh [CORVATA_BINARY] [WORK_DIR]   (FILES: the tree sizes, default
#        "200000 1000000")
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/packages.sh
source "$here/scripts/packages.sh"
ensure_packages "the memory benchmark" time python3
bin=$(realpath "${1:-build/app/corvata}")
work=${2:-$(mktemp -d)}
sizes=${FILES:-200000 1000000}
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
make_tree() {  # dir files
  local dir=$1 files=$2
  # The mark is beside the tree: inside, it would be a file the manifest does not list.
  [[ -f "$dir.made" ]] && return
  rm -rf "$dir"; mkdir -p "$dir"
  python3 - "$dir" "$files" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
per = max(1, files // 1000)
for i in range(files):
    d = os.path.join(root, "d%04d" % (i // per))
    if i % per == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%07d.txt" % i), "wb") as f:
        f.write(b"%d\n" % i)
with open(os.path.join(root, "vs.txt"), "w") as f:
    f.write("1\n")
PY
  "$bin" -source "$dir" -target "$dir" -getfingerprint -nomsg
  touch "$dir.made"
}
# The program's own high-water mark in KiB (GNU time): a child of a larger process would carry
# its parent's pages from before its exec into the figure.
peak_fingerprint() { /usr/bin/time -f %M "$bin" -source "$1" -target "$work/fingerprint-out" -getfingerprint -nomsg 2>&1 >/dev/null | tail -n 1; }
peak_dry_run() { /usr/bin/time -f %M "$bin" -source "$1" -target "$work/out" -dryrun -nomsg 2>&1 >/dev/null | tail -n 1; }
# The bytes of the relative paths the manifest lists, over the files.
path_bytes() { awk 'NR > 4 { n++; b += length($4) } END { printf "%.0f", b / n }' "$1/fgprint.txt.manifest"; }
mkdir -p "$work/out" "$work/fingerprint-out"
make_tree "$work/empty" 0
empty_fp=$(peak_fingerprint "$work/empty")
empty_dry=$(peak_dry_run "$work/empty")
echo "empty tree: -getfingerprint $empty_fp KiB, dry run $empty_dry KiB"
for n in $sizes; do
  make_tree "$work/tree-$n" "$n"
  fp=$(peak_fingerprint "$work/tree-$n")
  dry=$(peak_dry_run "$work/tree-$n")
  echo "$n files (paths of $(path_bytes "$work/tree-$n") bytes):" \
       "-getfingerprint $((fp / 1024)) MiB, $(((fp - empty_fp) * 1024 / n)) bytes a file;" \
       "dry run $((dry / 1024)) MiB, $(((dry - empty_dry) * 1024 / n)) bytes a file" \
       "(goal: at most 100 beyond the path's)"
done
