#!/usr/bin/env bash
# Peak resident memory of listing and fingerprinting large trees (corvata -getfingerprint): a
# tree of N files in N/10 directories, for two sizes, so that the growth per path shows.
# Usage: bench/memory.sh [CORVATA_BINARY] [WORK_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/packages.sh
source "$here/scripts/packages.sh"
ensure_packages "the memory benchmark" time python3
bin=$(realpath "${1:-build/app/corvata}")
work=${2:-$(mktemp -d)}
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
make_tree() {  # dir files
  local dir=$1 files=$2
  [[ -f "$dir/.made-$files" ]] && return
  rm -rf "$dir"; mkdir -p "$dir"
  python3 - "$dir" "$files" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
for i in range(files):
    d = os.path.join(root, "dir%05d" % (i // 10))
    if i % 10 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file-with-a-longish-name-%06d.txt" % i), "wb") as f:
        f.write(b"%d\n" % i)
PY
  touch "$dir/.made-$files"
}
peak() {  # dir -> peak RSS in KiB of the program alone
  # GNU time reports the program's own high-water mark; a child of a larger process (python's
  # subprocess) would carry its parent's pages from before its exec into the figure.
  /usr/bin/time -f %M "$bin" -source "$1" -target "$work/out" -getfingerprint 2>&1 >/dev/null | tail -n 1
}
mkdir -p "$work/out"
for n in 10000 20000 100000; do
  make_tree "$work/tree-$n" "$n"
  kib=$(peak "$work/tree-$n")
  goal=""
  # A console run maps no window toolkit: 20,000 files fit in well under 8 MB.
  [[ $n == 20000 ]] && goal=" (goal for 20,000 files: under 8 MiB)"
  echo "$n files in $((n / 10)) directories: peak resident memory $((kib / 1024)) MiB ($kib KiB)$goal"
done
