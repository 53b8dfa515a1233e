#!/usr/bin/env bash
# Many clients, one share: instances of corvata started at once from one source into their own
# targets, as login scripts do, while an administrator updates the share now and then.
#  1. CLIENTS instances at once, all with -log and one log place: all end 0, every target equals
#     the source.
#  2. DURING instances while the source's files are rewritten in place, and DURING more while a
#     new tree is swapped in by renaming directories: an instance that ends with 0 has a target
#     that is the old tree or the new one, never a mixture.
# Usage: many_clients_test.sh CORVATA_BINARY [CLIENTS] [DURING] [FILES]
set -euo pipefail
bin=${1:?usage: many_clients_test.sh CORVATA_BINARY [CLIENTS] [DURING] [FILES]}
clients=${2:-100}
during=${3:-20}
files=${4:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_STATE_HOME=$work/state

# A tree of FILES files in two directories, the version file and its fingerprint file. The
# contents are random: two trees whose files differ by the same bytes in the same places would
# share their fingerprint (an exclusive-or of CRCs cannot tell an even number of such changes).
make_tree() {  # dir
  local dir=$1 i
  mkdir -p "$dir/sub"
  echo 1 > "$dir/vs.txt"
  for i in $(seq 1 "$files"); do
    head -c 3000 /dev/urandom > "$dir/$([[ $((i % 2)) == 0 ]] && echo sub/)f$i"
  done
  "$bin" -source "$dir" -target "$dir" -getfingerprint
}

same_tree() { diff -r "$1" "$2" >/dev/null 2>&1; }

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

# Phase 1: everyone at once from a share that does not change.
make_tree "$work/share"
targets=()
for i in $(seq 1 "$clients"); do targets+=("$work/t1/$i"); done
mkdir -p "$work/t1"
run_clients "$work/share" "${targets[@]}"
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

# Starts DURING instances, spread over the first part of a run, and updates the share with
# update while they work.
update_during() {  # phase update-function
  local phase=$1 update=$2 i targets=()
  rm -rf "$work/old" "$work/new" "$work/$phase"
  make_tree "$work/old"
  make_tree "$work/new"
  rm -rf "$work/share"
  cp -a "$work/old" "$work/share"
  mkdir -p "$work/$phase"
  for i in $(seq 1 "$during"); do targets+=("$work/$phase/$i"); done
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
  wait "$clients_pid"
  judge "$phase" "$work/old" "$work/new" "${targets[@]}"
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
