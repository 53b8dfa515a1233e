#!/usr/bin/env bash
# A tree of FILES files (5,000 unless told) in 500 directories, more than the descriptors a run
# may hold, with vs.txt, fgprint.txt and a manifest signed by a trusted key; every way of
# running it under `ulimit -n 256` (soft and hard): a staged copy into a new target, a -changed
# re-run over that target after two of its files were spoilt, a copy of the tree without its
# fingerprint files (not staged), a move of a copy of the source, a dry run and -getfingerprint.
# Each must end 0: the targets equal to their sources (the program's own .corvata-* names left
# out), the dry run naming every file and making nothing, the fingerprint files the same as
# those written without the limit, the logs of the signed runs that align saying the signature
# was checked. Every case is tried; each that fails is said with the end of its standard error.
# Skipped (77) without minisign.
# Usage: low_descriptors_test.sh CORVATA_BINARY [FILES]
set -euo pipefail
bin=${1:?usage: low_descriptors_test.sh CORVATA_BINARY [FILES]}
files=${2:-5000}
limit=256
if ! command -v minisign >/dev/null; then
  [[ -n ${CI:-} ]] && { echo "minisign is not installed" >&2; exit 1; }
  echo "skipped: minisign is not installed (apt-get install minisign)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_STATE_HOME=$work/state  # each limited run has its own, for its log
src=$work/src

# 50 directories of 9 each, the files shared among all 500, three more at the top. Random
# contents of several sizes: a file left out or swapped shows in the comparison.
python3 - "$src" "$files" <<'PY'
import os, random, sys
root, files = sys.argv[1], int(sys.argv[2])
dirs = []
for a in range(50):
    dirs.append("d%02d" % a)
    dirs += ["d%02d/s%d" % (a, b) for b in range(9)]
for d in dirs:
    os.makedirs(os.path.join(root, d))
for i in range(files):
    with open(os.path.join(root, dirs[i % len(dirs)], "f%05d" % i), "wb") as f:
        f.write(os.urandom(random.randint(1, 600)))
for name in ("top-a.txt", "top-b.bin", "top c"):
    with open(os.path.join(root, name), "wb") as f:
        f.write(os.urandom(100))
with open(os.path.join(root, "vs.txt"), "w") as f:
    f.write("1\n")
PY
"$bin" -source "$src" -target "$src" -getfingerprint
mkdir "$work/keys"
minisign -G -W -p "$work/keys/k.pub" -s "$work/keys/k.key" >/dev/null
minisign -S -s "$work/keys/k.key" -m "$src/fgprint.txt.manifest" -t "version=1 tree=low" >/dev/null
listed=$(find "$src" -type f | wc -l)

failed=0
# limited NAME ARGS...: the program under the limit, with the trusted key unless told
# (trust=no); says a failure.
limited() {
  local name=$1 status=0 key=(-trust "$work/keys/k.pub")
  shift
  [[ ${trust:-yes} == no ]] && key=()
  XDG_STATE_HOME=$work/state-$name bash -c 'ulimit -n "$0" && exec "$@"' "$limit" \
    "$bin" "$@" "${key[@]}" -nomsg -log >"$work/$name.out" 2>"$work/$name.err" || status=$?
  if ((status != 0)); then
    echo "$name under ulimit -n $limit: exit status $status" >&2
    tail -n 5 "$work/$name.err" >&2
    failed=$((failed + 1))
    return 1
  fi
}
# The run took the tree as the trusted key's.
signed() {  # name
  if ! grep -q "^The manifest is signed by trusted key .*: version=1 tree=low$" \
      "$work/state-$1/corvata.log"; then
    echo "$1: the log does not say the manifest's signature was checked" >&2
    failed=$((failed + 1))
  fi
}
same_as_source() {  # name target
  if ! diff -r -x '.corvata-*' "$src" "$2" >"$work/$1.diff" 2>&1; then
    echo "$1: the target differs from the source:" >&2
    head -n 5 "$work/$1.diff" >&2
    failed=$((failed + 1))
  fi
}

if limited copy -source "$src" -target "$work/copy" -pause 0; then
  same_as_source copy "$work/copy"
  signed copy
else  # the re-run is tried all the same, over a target copied without the limit
  rm -rf "$work/copy"
  "$bin" -source "$src" -target "$work/copy" -pause 0 -nomsg >/dev/null
fi
# Spoilt: one gone, one rewritten (another size, another time); -changed brings both back.
rm "$work/copy/d07/s3/f00074"
echo spoilt >"$work/copy/top-a.txt"
if limited changed -source "$src" -target "$work/copy" -changed -pause 0; then
  same_as_source changed "$work/copy"
  signed changed
fi
# Without fgprint.txt and the manifest nothing is checked and the copy is not staged: each file
# goes straight to its place.
cp -a "$src" "$work/unchecked"
rm "$work/unchecked"/fgprint.txt*
if trust=no limited unstaged -source "$work/unchecked" -target "$work/unstaged" -pause 0; then
  diff -r -x '.corvata-*' "$work/unchecked" "$work/unstaged" >/dev/null ||
    { echo "unstaged: the target differs from the source" >&2; failed=$((failed + 1)); }
fi
cp -a "$src" "$work/moved-from"
if limited move -source "$work/moved-from" -target "$work/moved" -move -pause 0; then
  same_as_source move "$work/moved"
  signed move
fi
if limited dryrun -source "$src" -target "$work/dry" -dryrun; then
  named=$(grep -c '^copy ' "$work/dryrun.out" || true)
  if [[ $named != "$listed" ]] || [[ -e $work/dry ]]; then
    echo "dry run: $named copy lines for $listed files, target $( [[ -e $work/dry ]] && echo made || echo absent)" >&2
    failed=$((failed + 1))
  fi
fi
mkdir "$work/fp"
if limited getfingerprint -source "$src" -target "$work/fp" -getfingerprint; then
  for f in fgprint.txt fgprint.txt.manifest; do
    cmp "$src/$f" "$work/fp/$f" || failed=$((failed + 1))
  done
fi
echo "$files files in 500 directories under ulimit -n $limit: $failed failed"
((failed == 0))
