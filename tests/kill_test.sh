#!/usr/bin/env bash
# Kills copies onto an existing target with SIGKILL at random moments and checks after each kill
# that every target file is either its old content or the new one, complete. A last run to the
# end must then leave the target equal to the source and no temporary file anywhere.
# Usage: kill_test.sh CORVATA_BINARY [KILLS]
set -euo pipefail
bin=${1:?usage: kill_test.sh CORVATA_BINARY [KILLS]}
kills=${2:-50}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src old=$work/old dst=$work/dst
mkdir -p "$src" "$old"

# A few hundred files in a few directories, most small and some large enough that kills often
# land in the middle of a copy. Old and new contents differ in size and bytes.
for i in $(seq 1 240); do
  d=$((i % 6))
  mkdir -p "$src/d$d" "$old/d$d"
  if ((i % 40 == 0)); then size=$((8 * 1024 * 1024)); else size=$(((i * 7919) % 65536 + 1)); fi
  head -c "$size" /dev/urandom > "$src/d$d/f$i"
  head -c $((size / 2 + 3)) /dev/urandom > "$old/d$d/f$i"
done
# Same version on both sides, so copies are allowed.
echo 1 > "$src/vs.txt"
echo 1 > "$old/vs.txt"
cp -a "$old" "$dst"
export -n DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM 2>/dev/null || true
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

check() {
  local bad=0 f rel
  while IFS= read -r -d '' f; do
    rel=${f#"$dst"/}
    if ! cmp -s "$f" "$src/$rel" && ! cmp -s "$f" "$old/$rel"; then
      echo "partial or mixed target file: $rel" >&2
      bad=$((bad + 1))
    fi
  done < <(find "$dst" -type f ! -name '.corvata-*' -print0)
  return $bad
}

partial=0
for k in $(seq 1 "$kills"); do
  "$bin" -source "$src" -target "$dst" -nomsg >/dev/null 2>&1 &
  pid=$!
  # Somewhere in the first seconds of the run: the pause before each file makes a full run last
  # about 12 seconds, and later moments would only repeat earlier ones.
  sleep "$(awk -v s="$RANDOM" 'BEGIN { srand(s); printf "%.3f", rand() * 4 }')"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ! check; then partial=$((partial + 1)); fi
done

"$bin" -source "$src" -target "$dst" -nomsg
status=$?
leftovers=$(find "$dst" -name '.corvata-*' ! -name .corvata-lock ! -name .corvata-placed | wc -l)
if ! diff -r -x .corvata-lock -x .corvata-placed "$src" "$dst" >/dev/null; then
  echo "target differs from source after a full run" >&2
  exit 1
fi
echo "kills: $kills, runs with a partial target file: $partial, leftover temporary files: $leftovers, last exit status: $status"
[[ $partial -eq 0 && $leftovers -eq 0 && $status -eq 0 ]]
