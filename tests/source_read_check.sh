# shellcheck shell=bash
# Sourced by the tests of many clients: one client, under strace (scripts/source-bytes-read.sh),
# copies SOURCE into TARGET; it must end 0 with TARGET equal to TREE (what SOURCE shows), and have
# read exactly TREE's size from SOURCE with CORVATA_EXPECT_READ_ONCE=1, else between once and
# twice that. The manifest is the one file read twice: by the gate, which parses it as it reads,
# and by its copy, which must have the hash the gate took. Without strace the count fails with CORVATA_EXPECT_READ_ONCE=1 and is skipped, and
# said, otherwise. WHERE names the source in what is said ("the source", "the share"); a failure
# ends the test (exit 1).
# Usage: check_source_read CORVATA SOURCE TREE TARGET WHERE
check_source_read() {
  local bin=$1 source=$2 tree=$3 target=$4 where=$5 here tree_bytes read_bytes status
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  tree_bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  if [[ -f $tree/fgprint.txt.manifest ]]; then
    tree_bytes=$((tree_bytes + $(stat -c %s "$tree/fgprint.txt.manifest")))
  fi
  if ! command -v strace >/dev/null; then
    if [[ ${CORVATA_EXPECT_READ_ONCE:-} == 1 ]]; then
      echo "strace is not installed: the bytes read from $where cannot be counted" >&2
      exit 1
    fi
    echo "strace is not installed, the bytes read from $where are not counted"
    return 0
  fi
  set +e
  read_bytes=$(CORVATA_TRACE_PER_FILE=${CORVATA_EXPECT_READ_ONCE:-} \
    bash "$here/scripts/source-bytes-read.sh" "$bin" "$source" "$target" -nomsg 2>"$target.err")
  status=$?
  set -e
  echo "one client read $read_bytes bytes from $where; the tree holds $tree_bytes"
  if [[ $status != 0 ]] || ! diff -r -x .corvata-lock -x .corvata-placed "$tree" "$target" >/dev/null 2>&1; then
    echo "the traced client ended $status or its target differs from the tree" >&2
    cat "$target.err" >&2
    exit 1
  fi
  if [[ ${CORVATA_EXPECT_READ_ONCE:-} == 1 ]]; then
    if ((read_bytes != tree_bytes)); then
      echo "each file of $where must be read once; bytes read per file:" >&2
      cat "$target.err" >&2
      exit 1
    fi
  elif ((read_bytes < tree_bytes || read_bytes > 2 * tree_bytes)); then
    echo "a copy reads each file of $where once or twice, not $read_bytes bytes" >&2
    exit 1
  fi
}
