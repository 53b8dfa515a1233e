#!/usr/bin/env bash
# Prints the bytes one corvata run reads from its source directory: the run goes under strace,
# and the return values of read, pread64, readv, preadv, preadv2 and copy_file_range (its input)
# are summed over the descriptors that strace -y shows under SOURCE. Each thread has its own
# trace file (-ff). Only the number goes to standard output; the program's output goes to
# standard error, and the script ends with the program's exit status.
# Usage: source-bytes-read.sh CORVATA SOURCE TARGET [more corvata arguments...]
# CORVATA_TRACE_KEEP=DIR keeps the trace files there; CORVATA_TRACE_PER_FILE=1 also writes the
# bytes read from each source file to standard error.
set -euo pipefail
bin=${1:?usage: source-bytes-read.sh CORVATA SOURCE TARGET [args...]}
source_dir=${2:?usage: source-bytes-read.sh CORVATA SOURCE TARGET [args...]}
target_dir=${3:?usage: source-bytes-read.sh CORVATA SOURCE TARGET [args...]}
shift 3
command -v strace >/dev/null || { echo "source-bytes-read: strace is not installed" >&2; exit 125; }

# strace shows the descriptor's path as the kernel has it: resolved, with unusual characters
# escaped. Such a path could not be matched here, so it is refused rather than miscounted.
real=$(realpath -- "$source_dir")
if [[ ! $real =~ ^[A-Za-z0-9._/+-]+$ ]]; then
  echo "source-bytes-read: the source's path $real has characters strace would escape" >&2
  exit 125
fi

traces=${CORVATA_TRACE_KEEP:-$(mktemp -d)}
mkdir -p "$traces"
[[ -n ${CORVATA_TRACE_KEEP:-} ]] || trap 'rm -rf "$traces"' EXIT

set +e
# -s 0: no buffer contents in the trace, so nothing read can look like a descriptor or a result.
# A sanitizer build's leak check cannot run under a tracer (it stops the threads with ptrace
# itself) and would fail the run: it is left off here, the last setting winning.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  strace -ff -y -s 0 -o "$traces/trace" \
    -e trace=read,pread64,readv,preadv,preadv2,copy_file_range,ioctl \
    "$bin" -source "$source_dir" -target "$target_dir" "$@" >&2
status=$?
set -e

# A line is NAME(FD<PATH>, ...) = RESULT; calls that failed (= -1 ...) or never returned (a killed
# run) add nothing. A clone (FICLONE, which the program tries first where source and target share
# a file system) reads nothing: a clone that worked is said on standard error. strace shows its
# source only as a number, so any clone of the run is said.
cat "$traces"/trace.* | awk -v dir="$real/" -v each="${CORVATA_TRACE_PER_FILE:-}" '
  function under(path) { return substr(path, 1, length(dir)) == dir }
  {
    if (!match($0, / = [0-9]+$/)) next
    result = substr($0, RSTART + 3) + 0
    name = $0; sub(/\(.*/, "", name)
    if (name == "ioctl") {
      if ($0 ~ /FICLONE/) clones++
      next
    }
    if (!match($0, /^[a-z0-9_]+\([0-9]+<[^>]*>/)) next
    path = substr($0, RSTART, RLENGTH); sub(/^[^<]*</, "", path); sub(/>$/, "", path)
    if (under(path)) { bytes += result; per[substr(path, length(dir) + 1)] += result }
  }
  END {
    if (each) for (p in per) printf "%12.0f %s\n", per[p], p > "/dev/stderr"
    if (clones) printf "source-bytes-read: %d files cloned (FICLONE), their bytes not counted\n", clones > "/dev/stderr"
    printf "%.0f\n", bytes
  }'
exit "$status"
