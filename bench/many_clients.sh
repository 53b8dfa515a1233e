#!/usr/bin/env bash
# Many clients, one share, at full size: 100 instances at once from one source into 100 targets,
# then 20 while the share is rewritten in place and 20 while a new tree is swapped in by renaming
# directories (tests/many_clients_test.sh, which the test command runs smaller). Prints each
# phase's outcome, the bytes one client reads from the source against the tree's size (goal:
# once), and the wall time of the clients at once against one alone (goal: at most 1.1 times).
# Usage: bench/many_clients.sh CORVATA_BINARY [CLIENTS] [DURING] [FILES] [SIZE]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:?usage: many_clients.sh CORVATA_BINARY [CLIENTS] [DURING] [FILES] [SIZE]}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
start=$(date +%s.%N)
bash "$here/tests/many_clients_test.sh" "$bin" "${2:-100}" "${3:-20}" "${4:-20}" "${5:-262144}" |
  tee "$out"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "many clients: %.2f s in all\n", e - s }'
awk '
  /^one client read / { read = $4; tree = $NF }
  /^one client alone: / { alone = $4 }
  / clients at once: / { many = $5; n = $1 }
  END {
    if (tree > 0) printf "bytes read by one client: %.3f times the tree (goal: 1)\n", read / tree
    if (alone > 0) printf "%d clients at once: %.3f times one alone (goal: at most 1.1)\n", n, many / alone
  }' "$out"
