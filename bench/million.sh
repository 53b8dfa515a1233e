#!/usr/bin/env bash
# A tree of FILES files of 1 KiB (1,000,000 unless told) in FILES/1000 directories, with vs.txt,
# fgprint.txt and a manifest, made once and kept outside the checkout (in WORK), and what the
# whole program does with it next to what the system's tools do with the same, in one run, with
# a warm page cache (this user cannot be trusted to drop it). Each time is the median of RUNS
# runs (5 unless told), printed beside its peer's with their ratio:
#   -getfingerprint            vs find -print0 | xargs -0 -P N -n 1 b2sum -l 256 (N: the affinity),
#                                 and the same with -n 1000
#   dry run, fgprint.txt alone vs cat of the files (a copy of the tree without the manifest)
#   first deployment, staged   vs cp -r SRC DST && sync (a fresh target each time), all
#                                 processors and then two (taskset -c 0,1)
#   -changed over an unchanged target vs rsync -a SRC/ DST/ (its quick check, on its own copy)
# Then, one run each, the peak resident memory (GNU time's %M) of each way of running, less that
# of the same over an empty tree, in bytes a file and beyond the mean relative path, and the most
# descriptors each run held at once (its /proc/PID/fd counted every millisecond or so from its
# start: a peak shorter than that can be missed).
# Usage: bench/million.sh [CORVATA_BINARY]   (FILES, RUNS, WORK: where the trees are kept, by
#   default /work/trees where it is writable, else $XDG_CACHE_HOME/corvata-bench; PARTS: some of
#   "hash check deploy deploy2 changed memory", all unless told: a million takes over an hour)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/packages.sh
source "$here/scripts/packages.sh"
ensure_packages "the million-files benchmark" hyperfine python3 rsync time coreutils findutils \
  util-linux
# shellcheck source=common.sh
source "$here/bench/common.sh"  # median, ratio

files=${FILES:-1000000}
runs=${RUNS:-5}
parts=${PARTS:-hash check deploy deploy2 changed memory}
[[ $files =~ ^[1-9][0-9]*$ ]] || { echo "FILES must be a positive whole number, not $files" >&2; exit 2; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive whole number, not $runs" >&2; exit 2; }
default_bin=$here/build-bench/app/corvata
[[ -x $default_bin ]] || default_bin=$here/build/app/corvata
bin=$(realpath "${1:-$default_bin}")
[[ -x $bin ]] || { echo "no program at $bin (build it, or name it)" >&2; exit 2; }
if [[ -z ${WORK:-} ]]; then
  if [[ -d /work/trees && -w /work/trees ]]; then WORK=/work/trees
  else WORK=${XDG_CACHE_HOME:-$HOME/.cache}/corvata-bench; fi
fi
mkdir -p "$WORK"
WORK=$(realpath "$WORK")
case $WORK/ in "$here"/*) echo "WORK ($WORK) must lie outside the checkout" >&2; exit 2 ;; esac
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_STATE_HOME=$WORK/state  # a -log never lands in the user's own
procs=$(nproc)

# The kept trees: src (with the manifest), crc (fgprint.txt alone), plain (vs.txt alone), and
# the same three empty. crc and plain are hard links to src's files: one page cache for all.
trees=$WORK/million-$files
src=$trees/src crc=$trees/crc plain=$trees/plain
empty=$trees/empty empty_crc=$trees/empty-crc empty_plain=$trees/empty-plain
make_trees() {
  rm -rf "$trees"
  mkdir -p "$src" "$empty"
  echo "making $files files in $trees (once; kept for the next runs)"
  random_tree "$src" "$files" $((files / 1000)) 1024
  echo 1 >"$empty/vs.txt"
  fingerprint_trees
  touch "$trees/.made"
}
fingerprint_trees() {  # the program's own fingerprint files, and the copies without some of them
  local t
  for t in "$src" "$empty"; do "$bin" -source "$t" -target "$t" -getfingerprint; done
  rm -rf "$crc" "$plain" "$empty_crc" "$empty_plain"
  cp -al "$src" "$crc" && rm "$crc/fgprint.txt.manifest"
  cp -al "$src" "$plain" && rm "$plain"/fgprint.txt*
  cp -a "$empty" "$empty_crc" && rm "$empty_crc/fgprint.txt.manifest"
  cp -a "$empty" "$empty_plain" && rm "$empty_plain"/fgprint.txt*
}
[[ -f $trees/.made ]] || make_trees
# A program whose manifest differs from the kept one's (another version) writes them anew.
if ! "$bin" -source "$src" -target "$trees/none" -dryrun -nomsg >/dev/null 2>&1; then
  echo "the kept fingerprint files do not check with this program: written anew"
  fingerprint_trees
fi
scratch=$(mktemp -d "$WORK/million-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/fp"
find "$src" -type f -print0 | xargs -0 cat >/dev/null  # warm
path_mean=$(find "$src" -type f -printf '%P\n' | awk '{ n += length($0) } END { printf "%.1f", n / NR }')
echo "$files files of 1 KiB in $(find "$src" -mindepth 1 -type d | wc -l) directories at $src"
echo "program $bin; file system $(stat -f -c %T "$scratch"), kernel $(uname -r)," \
     "$procs processors in the affinity; warm page cache; medians of $runs runs"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# compare LABEL GOAL PREPARE OURS THEIRS PEER [WARMUP]: the medians of both commands, their
# ratio and the goal.
compare() {
  local label=$1 goal=$2 prepare=$3 json=$scratch/compare.json
  local args=(--warmup "${7:-1}" --runs "$runs" --export-json "$json")
  [[ -n $prepare ]] && args+=(--prepare "$prepare")
  hyperfine "${args[@]}" "$4" "$5" >/dev/null
  local ours theirs
  ours=$(median "$json" 0)
  theirs=$(median "$json" 1)
  printf '%-44s corvata %10s ms   %-40s %10s ms   %5s x%s\n' "$label" "$ours" "$6" \
    "$theirs" "$(ratio "$ours" "$theirs")" "${goal:+ (goal <= $goal x)}"
}
# Every command below must succeed: hyperfine stops at a failure, and the targets are compared.
same_tree() { diff -r -x '.corvata-*' "$1" "$2" >/dev/null || { echo "$2 differs from $1" >&2; exit 1; }; }

# measure COMMAND...: runs it once under GNU time, counting its descriptors from the moment it
# starts (the counter is up before it starts it); leaves peak_kib and peak_fds.
measure() {
  local status=0
  python3 - "$scratch" "$@" <<'PY' || status=$?
import os, subprocess, sys, time
scratch, command = sys.argv[1], sys.argv[2:]
with open(os.devnull, "w") as out, open(scratch + "/err.out", "w") as err:
    timer = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", scratch + "/time.out"] + command,
                             stdout=out, stderr=err)
child = None
while child is None and timer.poll() is None:  # GNU time's one child, the program
    try:
        ids = open("/proc/%d/task/%d/children" % (timer.pid, timer.pid)).read().split()
    except OSError:
        break
    child = ids[0] if ids else None
most = 0
while child is not None:
    try:
        most = max(most, len(os.listdir("/proc/%s/fd" % child)))
        state = open("/proc/%s/stat" % child).read().rsplit(") ", 1)[1][0]
    except OSError:
        break  # gone
    if state == "Z":
        break
    time.sleep(0.001)
open(scratch + "/fds.out", "w").write("%d\n" % most)
sys.exit(timer.wait())
PY
  if ((status != 0)); then
    echo "failed ($status): $*" >&2
    cat "$scratch/err.out" >&2
    exit 1
  fi
  peak_kib=$(tail -n 1 "$scratch/time.out")
  peak_fds=$(cat "$scratch/fds.out")
}

# memory LABEL FULL_ARGS EMPTY_ARGS [PREPARE]: the run over the tree and over the empty tree.
memory() {
  local label=$1 full=$2 none=$3 prepare=${4:-:}
  eval "$prepare"
  # shellcheck disable=SC2086 # the arguments, one a word
  measure "$bin" $full
  local kib=$peak_kib fds=$peak_fds
  eval "$prepare"
  # shellcheck disable=SC2086
  measure "$bin" $none
  local per_file
  per_file=$(python3 -c 'import sys; print("%.1f" % ((int(sys.argv[1]) - int(sys.argv[2])) * 1024 / int(sys.argv[3])))' \
    "$kib" "$peak_kib" "$files")
  printf '%-44s peak %8s KiB, empty tree %6s KiB: %7s B a file, %7s B beyond the path;' \
    "$label" "$kib" "$peak_kib" "$per_file" "$(awk -v a="$per_file" -v b="$path_mean" 'BEGIN { printf "%.1f", a - b }')"
  printf ' descriptors at most %s (empty tree %s)\n' "$fds" "$peak_fds"
}
dst=$scratch/dst
# The target the -changed runs find unchanged: a first deployment by the program, made once.
changed_target() {
  [[ -d $scratch/changed ]] || "$bin" -source "$src" -target "$scratch/changed" -pause 0 -nomsg
}
want() { [[ " $parts " == *" $1 "* ]]; }

if want hash; then
  compare "-getfingerprint" 1.1 "" \
    "$bin -source $src -target $scratch/fp -getfingerprint" \
    "find $src -type f -print0 | xargs -0 -P $procs -n 1 b2sum -l 256 >/dev/null" \
    "xargs -P $procs -n 1 b2sum -l 256" 0  # read-only, the cache warmed above
  # One b2sum a file spends most of its time starting processes; in batches of 1,000 it hashes.
  compare "-getfingerprint" "" "" \
    "$bin -source $src -target $scratch/fp -getfingerprint" \
    "find $src -type f -print0 | xargs -0 -P $procs -n 1000 b2sum -l 256 >/dev/null" \
    "xargs -P $procs -n 1000 b2sum -l 256" 0
  cmp "$src/fgprint.txt.manifest" "$scratch/fp/fgprint.txt.manifest"
fi
if want check; then
  compare "dry run, fgprint.txt alone" 1.0 "" \
    "$bin -source $crc -target $scratch/none -dryrun -nomsg >/dev/null" \
    "find $crc -type f -print0 | xargs -0 cat >/dev/null" "cat of the files"
fi
if want deploy; then
  compare "first deployment staged, -pause 0" 1.0 "rm -rf $dst; sync" \
    "$bin -source $src -target $dst -pause 0 -nomsg" \
    "cp -r $src $dst && sync" "cp -r && sync"
  same_tree "$src" "$dst"
fi
if want deploy2; then
  compare "the same on 2 processors (taskset -c 0,1)" 1.0 "rm -rf $dst; sync" \
    "taskset -c 0,1 $bin -source $src -target $dst -pause 0 -nomsg" \
    "taskset -c 0,1 sh -c 'cp -r $src $dst && sync'" "cp -r && sync on 2"
  same_tree "$src" "$dst"
fi
if want changed; then
  changed_target
  rsync -a "$src/" "$scratch/rsynced/"
  compare "-changed, unchanged target" 1.0 "" \
    "$bin -source $src -target $scratch/changed -changed -pause 0 -nomsg" \
    "rsync -a $src/ $scratch/rsynced/" "rsync -a quick check"
  same_tree "$src" "$scratch/changed"
fi
if want memory; then
  echo "memory (goal: at most 100 B a file beyond the mean relative path of $path_mean B) and" \
       "descriptors, one run each:"
  memory "-getfingerprint" "-source $src -target $scratch/fp -getfingerprint" \
    "-source $empty -target $scratch/fp -getfingerprint"
  memory "dry run, with the manifest" "-source $src -target $scratch/none -dryrun -nomsg" \
    "-source $empty -target $scratch/none -dryrun -nomsg"
  memory "dry run, fgprint.txt alone" "-source $crc -target $scratch/none -dryrun -nomsg" \
    "-source $empty_crc -target $scratch/none -dryrun -nomsg"
  memory "staged copy, -pause 0" "-source $src -target $dst -pause 0 -nomsg" \
    "-source $empty -target $dst -pause 0 -nomsg" "rm -rf $dst"
  memory "copy without fgprint.txt, -pause 0" "-source $plain -target $dst -pause 0 -nomsg" \
    "-source $empty_plain -target $dst -pause 0 -nomsg" "rm -rf $dst"
  changed_target
  "$bin" -source "$empty" -target "$scratch/empty-changed" -pause 0 -nomsg
  memory "-changed, unchanged target" "-source $src -target $scratch/changed -changed -pause 0 -nomsg" \
    "-source $empty -target $scratch/empty-changed -changed -pause 0 -nomsg"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
