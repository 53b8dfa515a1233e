#!/usr/bin/env bash
# How long a stop request takes to end a run: SIGINT sent during a transfer of many files, and
# of one large file, measured from the signal to the exit. Also Ctrl-C typed into a terminal.
# Usage: bench/interrupt.sh [CORVATA_BINARY] [RUNS]
set -euo pipefail
bin=$(realpath "${1:-build/app/corvata}")
runs=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p "$work/small/src" "$work/large/src" "$work/state"
echo 1 > "$work/small/src/vs.txt"; echo 1 > "$work/large/src/vs.txt"
for i in $(seq 1 200); do head -c 4096 /dev/urandom > "$work/small/src/f$i"; done
head -c $((1024 * 1024 * 1024)) /dev/zero > "$work/large/src/big"

measure() {  # tree -> delay in ms of each run, one per line
  local tree=$1
  for _ in $(seq 1 "$runs"); do
    rm -rf "$work/$tree/dst"
    XDG_STATE_HOME="$work/state" "$bin" -source "$work/$tree/src" -target "$work/$tree/dst" -log 2>/dev/null &
    local pid=$!
    sleep 0.5
    local t0; t0=$(date +%s%N)
    kill -INT "$pid"
    local status=0; wait "$pid" || status=$?
    local t1; t1=$(date +%s%N)
    echo "$(( (t1 - t0) / 1000000 )) $status $(find "$work/$tree/dst" -name '.corvata-*' | wc -l)"
  done
}
report() {
  local name=$1; shift
  sort -n | awk -v name="$name" '{ d[NR] = $1; s[$2]++; t += $3 }
    END { printf "%s: median %d ms (min %d, max %d) over %d runs; exit statuses:", name, d[int((NR + 1) / 2)], d[1], d[NR], NR;
          for (k in s) printf " %s x%d", k, s[k]; printf "; temporary files left: %d\n", t }'
}
measure small | report "200 small files, SIGINT between files"
measure large | report "one 1 GiB file, SIGINT during its copy"
grep -h "Align error" "$work/state/corvata.log" | head -1

if command -v tmux >/dev/null; then
  rm -rf "$work/small/dst"
  tmux new-session -d -s corvata-int -x 120 -y 20 \
    "XDG_STATE_HOME=$work/state $bin -source $work/small/src -target $work/small/dst -log; echo exit=\$? > $work/tmux-status; sleep 5"
  sleep 1
  tmux send-keys -t corvata-int C-c
  for _ in $(seq 1 50); do [[ -f $work/tmux-status ]] && break; sleep 0.1; done
  echo "Ctrl-C in a terminal (tmux): $(cat "$work/tmux-status" 2>/dev/null || echo 'no exit')"
  tmux kill-session -t corvata-int 2>/dev/null || true
fi
