#!/usr/bin/env bash
# Many clients, one share: instances of corvata started at once from one source into their own
# targets, as login scripts do, while an administrator updates the share now and then.
#  1. One instance alone under strace: the bytes it reads from the source, at most twice the
#     tree's size (a check of the fingerprint, then the copy), and exactly once its size when
#     CORVATA_EXPECT_READ_ONCE=1. Then CLIENTS instances at once, all with -log and one log
#     place: all end 0, every target equals the source. Both wall times are printed.
#  2. DURING instances while the source's files are rewritten in place, and DURING more while a
#     new tree is swapped in by renaming directories: an instance that ends with 0 has a target
#     that is the old tree or the new one, never a mixture. A quarter of them start from the old
#     tree once the update is done, are killed (SIGKILL) at a random moment and run again: each
#     is then left with the old tree or the new one.
# Usage: many_clients_test.sh CORVATA_BINARY [CLIENTS] [DURING] [FILES] [SIZE]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:?usage: many_clients_test.sh CORVATA_BINARY [CLIENTS] [DURING] [FILES] [SIZE]}
clients=${2:-100}
during=${3:-20}
files=${4:-8}
size=${5:-3000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_STATE_HOME=$work/state
# shellcheck source=source_read_check.sh
source "$here/tests/source_read_check.sh"

# A tree of FILES files in two directories, the version file and its fingerprint file. The
# contents are random: two trees whose files differ by the same bytes in the same places would
# share their fingerprint (an exclusive-or of CRCs cannot tell an even number of such changes).
make_tree() {  # dir
  local dir=$1 i
  mkdir -p "$dir/sub"
  echo 1 > "$dir/vs.txt"
  for i in $(seq 1 "$files"); do
    head -c "$size" /dev/urandom > "$dir/$([[ $((i % 2)) == 0 ]] && echo sub/)f$i"
  done
  "$bin" -source "$dir" -target "$dir" -getfingerprint
}

same_tree() { diff -r -x .corvata-lock -x .corvata-placed "$1" "$2" >/dev/null 2>&1; }
# The same, leaving out the program's own hidden files (staged copies, the journal, the lock).
same_tree_seen() { diff -r -x '.corvata-*' "$1" "$2" >/dev/null 2>&1; }

# Runs the instances named by their target directories in the background; waits for all and
# leaves each exit status in TARGET.status.
run_clients() {  # source target...
  local source=$1 target pids=()
  shift
  for target in "$@"; do
    ( set +e; "$bin" -source "$source" -target "$target" -log -nomsg >/dev/null 2>&1
      echo $? > "$target.status" ) &
    pids+=($!)
  done
  wait "${pids[@]}"
}

now() { date +%s.%N; }
seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", e - s }'; }

# Phase 1: one alone, its reads of the source counted; then everyone at once from a share that
# does not change.
make_tree "$work/share"
check_source_read "$bin" "$work/share" "$work/share" "$work/traced" "the source"
start=$(now)
"$bin" -source "$work/share" -target "$work/alone" -nomsg >/dev/null 2>&1
end=$(now)
same_tree "$work/share" "$work/alone" || { echo "phase 1: the client alone failed" >&2; exit 1; }
echo "one client alone: $(seconds "$start" "$end") s"
targets=()
for i in $(seq 1 "$clients"); do targets+=("$work/t1/$i"); done
mkdir -p "$work/t1"
start=$(now)
run_clients "$work/share" "${targets[@]}"
end=$(now)
echo "$clients clients at once: $(seconds "$start" "$end") s"
bad=0
for t in "${targets[@]}"; do
  if [[ $(cat "$t.status") != 0 ]] || ! same_tree "$work/share" "$t"; then
    echo "phase 1: $t ended $(cat "$t.status") or differs from the source" >&2
    bad=$((bad + 1))
  fi
done
[[ -s $XDG_STATE_HOME/corvata.log ]] || { echo "phase 1: no log written" >&2; bad=$((bad + 1)); }
echo "phase 1: $clients instances at once, $bad failed"
((bad == 0))

# Judges the instances of one update: 0 with a target that is neither tree is the one outcome
# that must never happen. Counts the outcomes.
judge() {  # phase old new target...
  local phase=$1 old=$2 new=$3 t status ok=0 other=0 wrong=0
  shift 3
  for t in "$@"; do
    status=$(cat "$t.status")
    if [[ $status != 0 ]]; then
      other=$((other + 1))
    elif same_tree "$old" "$t" || same_tree "$new" "$t"; then
      ok=$((ok + 1))
    else
      echo "$phase: $t ended 0 but holds neither the old tree nor the new one" >&2
      diff -rq "$old" "$t" >&2 || true
      diff -rq "$new" "$t" >&2 || true
      wrong=$((wrong + 1))
    fi
  done
  echo "$phase: $# instances, $ok ended 0 with a whole tree, $other ended otherwise, $wrong ended 0 with a mixture"
  ((wrong == 0))
}

# Starts one instance and kills it (SIGKILL) at a random moment of its first part; leaves
# TARGET.landed when it was still running then.
kill_client() {  # source target
  local pid
  "$bin" -source "$1" -target "$2" -nomsg >/dev/null 2>&1 &
  pid=$!
  sleep "$(awk -v s="$RANDOM" -v f="$files" 'BEGIN { srand(s); printf "%.3f", rand() * f * 0.05 * 0.8 }')"
  if kill -KILL "$pid" 2>/dev/null; then touch "$2.landed"; fi
  wait "$pid" 2>/dev/null || true
}

# Starts DURING instances, spread over the first part of a run, and updates the share with
# update while they work. Every fourth starts from a copy of the old tree once the update is
# done, is killed, and is run again.
update_during() {  # phase update-function
  local phase=$1 update=$2 i t targets=() killed=()
  rm -rf "$work/old" "$work/new" "$work/${phase:?}"
  make_tree "$work/old"
  make_tree "$work/new"
  rm -rf "$work/share"
  cp -a "$work/old" "$work/share"
  mkdir -p "$work/$phase"
  for i in $(seq 1 "$during"); do
    if ((i % 4 == 0)); then
      # Not cp -a: new times make every file one to copy.
      cp -r "$work/old" "$work/$phase/$i"
      killed+=("$work/$phase/$i")
    else
      targets+=("$work/$phase/$i")
    fi
  done
  (
    for t in "${targets[@]}"; do
      sleep "0.00$((RANDOM % 10))"
      run_clients "$work/share" "$t" &
    done
    wait
  ) &
  local clients_pid=$!
  # About a third into the first runs: each pauses 50 ms before every file.
  sleep "$(awk -v f="$files" 'BEGIN { printf "%.3f", f * 0.05 / 3 }')"
  "$update"
  # The killed ones start once the share holds the new tree, so that their kill falls among
  # the replacements of old files; the others still run. Their standard error is dropped too:
  # the shell's note of each kill is no failure.
  local killed_pid
  (
    for t in "${killed[@]}"; do kill_client "$work/share" "$t" & done
    wait
  ) 2>/dev/null &
  killed_pid=$!
  wait "$clients_pid" "$killed_pid"
  judge "$phase" "$work/old" "$work/new" "${targets[@]}"
  ((${#killed[@]})) || return 0
  local whole=0 mixed=0 landed=0 before=0
  # How many a kill left mixed (said, not judged: a run that replaces file by file does, and a
  # run killed during its renames leaves its journal for the next run to finish). The staged
  # files and the journal a killed run leaves are hidden and no part of either tree.
  for t in "${killed[@]}"; do
    same_tree_seen "$work/old" "$t" || same_tree_seen "$work/new" "$t" || before=$((before + 1))
  done
  run_clients "$work/share" "${killed[@]}"
  for t in "${killed[@]}"; do
    [[ -e $t.landed ]] && landed=$((landed + 1))
    if same_tree "$work/old" "$t" || same_tree "$work/new" "$t"; then
      whole=$((whole + 1))
    else
      echo "$phase: $t, killed and run again (ended $(cat "$t.status")), holds a mixture" >&2
      diff -rq "$work/old" "$t" >&2 || true
      diff -rq "$work/new" "$t" >&2 || true
      mixed=$((mixed + 1))
    fi
  done
  echo "$phase: ${#killed[@]} killed ($landed while running, $before left mixed) and run again: $whole whole, $mixed mixed"
  ((mixed == 0))
}

rewrite_in_place() {
  local f
  # File by file, as a copy onto the share does; the fingerprint file last.
  (cd "$work/new" && find . -type f ! -name fgprint.txt) | while read -r f; do
    cat "$work/new/$f" > "$work/share/$f"
    sleep 0.01
  done
  cat "$work/new/fgprint.txt" > "$work/share/fgprint.txt"
}

swap_by_rename() {
  cp -a "$work/new" "$work/share.new"
  mv "$work/share" "$work/share.old"
  sleep 0.02
  mv "$work/share.new" "$work/share"
}

update_during rewritten rewrite_in_place
update_during swapped swap_by_rename
