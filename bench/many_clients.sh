#!/usr/bin/env bash
# Many clients, one share, at full size: 100 instances at once from one source into 100 targets,
# then 20 while the share is rewritten in place and 20 while a new tree is swapped in by renaming
# directories (tests/many_clients_test.sh, which the test command runs smaller). Prints each
# phase's outcome and the time the whole takes.
# Usage: bench/many_clients.sh CORVATA_BINARY [CLIENTS] [DURING] [FILES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:?usage: many_clients.sh CORVATA_BINARY [CLIENTS] [DURING] [FILES]}
start=$(date +%s.%N)
bash "$here/tests/many_clients_test.sh" "$bin" "${2:-100}" "${3:-20}" "${4:-20}"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "many clients: %.2f s in all\n", e - s }'
