#!/usr/bin/env bash
# A first deployment without pauses (-pause 0) from a network share: FILES files of 4 KiB in 100
# directories (20,000 unless told) on a Samba server of the script's own on 127.0.0.1:445,
# mounted with smbnetfs (FUSE), copied to a local directory by corvata -pause 0 and by
# `cp -r && sync` (the same durability), each reading through the mount. No fingerprint file:
# a plain copy, file by file, on the workers. Goal: corvata at most 0.5 times `cp -r && sync`,
# its workers overlapping the server's round trips where cp waits for each in turn. Prints the
# medians, their ratio, how much 8 readers at once gain through the mount (the most any
# overlap can), and the machine's load before and after. Skipped (exit 77) where the
# share cannot be started (tests/samba_share.sh says why); the server and the mount go at the end.
# Usage: bench/share_first_deployment.sh [BUILD_DIR] [SCRATCH_PARENT]   (FILES sets the files,
# RUNS hyperfine's runs)
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
files=${FILES:-20000}
runs=${RUNS:-3}
[[ $files =~ ^[1-9][0-9]*$ ]] || { echo "FILES must be a positive whole number, not $files" >&2; exit 2; }
# shellcheck source=common.sh
source "$bench/common.sh"
# shellcheck source=../tests/samba_share.sh
source "$bench/../tests/samba_share.sh"
# The checks that may skip before anything is built.
prepare_share "share bench" 77
bench_setup share-first-deployment "${1:-$(cd "$bench/.." && pwd)/build-bench}" "${2:-/tmp}" corvata
trap 'stop_share; rm -rf "$scratch"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The tree, made on the server's side before the mount.
random_tree "$share_dir" "$files" 100 4096
sync
start_share vs.txt
echo "source: smbnetfs (FUSE) over smbd on 127.0.0.1:445, the target on the file system above"

out=$scratch/out
hyperfine --warmup 1 --runs "$runs" --export-json "$scratch/share.json" \
  --prepare "rm -rf $out; sync" \
  "sh -c 'cp -r $share_view $out && sync'" \
  "$corvata -source $share_view -target $out -pause 0 -nomsg" >/dev/null
# corvata's runs come last: the target left is its own.
diff -r "$share_dir" "$out" >/dev/null
cpsync=$(median "$scratch/share.json" 0)
ours=$(median "$scratch/share.json" 1)
echo "$files x 4 KiB from the share, warm: corvata -pause 0 ${ours} ms," \
     "cp -r && sync ${cpsync} ms ($(ratio "$ours" "$cpsync") x; goal at most 0.50 x)"
# What the mount allows at all: the same files read by one reader, and by 8 at once.
read="cd $share_view && find . -type f -print0 | xargs -0 -n 100"
hyperfine --runs "$runs" --export-json "$scratch/readers.json" \
  "sh -c '$read cat >/dev/null'" "sh -c '$read -P 8 cat >/dev/null'" >/dev/null
one=$(median "$scratch/readers.json" 0)
eight=$(median "$scratch/readers.json" 1)
echo "the mount itself, reading the files: one reader ${one} ms, 8 at once ${eight} ms" \
     "($(ratio "$eight" "$one") x)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
