#!/usr/bin/env bash
# A -changed re-run over an unchanged target from a network share: FILES files of 1 KiB in
# FILES/50 directories (5,000 unless told) with vs.txt, fgprint.txt and a manifest, on a Samba
# server of the script's own on 127.0.0.1:445 mounted with smbnetfs (FUSE), aligned once into a
# local target; then corvata -changed over that target next to `rsync -a SHARE/ COPY/` over
# rsync's own copy (its quick check: the size and time of every file through the mount). Goal:
# corvata at most 0.2 times rsync: with a manifest the share need not be asked about each file.
# Then what the mount charges for the names alone next to the names with their sizes (find,
# and find -printf %s). Medians of RUNS runs (5 unless told), warm; the machine's load before
# and after. Skipped (exit 77) where the share cannot be started (tests/samba_share.sh says why).
# Usage: bench/share_changed.sh [BUILD_DIR] [SCRATCH_PARENT]   (FILES, RUNS)
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
files=${FILES:-5000}
runs=${RUNS:-5}
[[ $files =~ ^[1-9][0-9]*$ ]] || { echo "FILES must be a positive whole number, not $files" >&2; exit 2; }
# shellcheck source=common.sh
source "$bench/common.sh"
# shellcheck source=../tests/samba_share.sh
source "$bench/../tests/samba_share.sh"
# The checks that may skip before anything is built.
prepare_share "share -changed bench" 77
bench_setup share-changed "${1:-$(cd "$bench/.." && pwd)/build-bench}" "${2:-/tmp}" corvata
ensure_packages "the share -changed benchmark" rsync findutils
trap 'stop_share; rm -rf "$scratch"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The tree and its fingerprint files, made on the server's side before the mount.
random_tree "$share_dir" "$files" $((files / 50)) 1024
"$corvata" -source "$share_dir" -target "$share_dir" -getfingerprint
sync
start_share fgprint.txt.manifest
echo "source: $files files of 1 KiB in $((files / 50 > 0 ? files / 50 : 1)) directories, smbnetfs" \
     "(FUSE) over smbd on 127.0.0.1:445; the targets on the file system above"

out=$scratch/out rsynced=$scratch/rsynced
"$corvata" -source "$share_view" -target "$out" -pause 0 -nomsg
rsync -a "$share_view/" "$rsynced/"
hyperfine --warmup 1 --runs "$runs" --export-json "$scratch/changed.json" \
  "$corvata -source $share_view -target $out -changed -pause 0 -nomsg" \
  "rsync -a $share_view/ $rsynced/" >/dev/null
diff -r -x '.corvata-*' "$share_dir" "$out" >/dev/null
ours=$(median "$scratch/changed.json" 0)
theirs=$(median "$scratch/changed.json" 1)
echo "-changed over the unchanged target, with the manifest: corvata ${ours} ms," \
     "rsync -a quick check ${theirs} ms ($(ratio "$ours" "$theirs") x; goal at most 0.20 x)"
# What asking about each file costs through the mount: the names alone, then with their sizes.
hyperfine --warmup 1 --runs "$runs" --export-json "$scratch/listing.json" \
  "find $share_view >/dev/null" "find $share_view -printf '%s %P\n' >/dev/null" >/dev/null
names=$(median "$scratch/listing.json" 0)
sizes=$(median "$scratch/listing.json" 1)
echo "the mount itself: the names ${names} ms, the names with their sizes ${sizes} ms" \
     "($(ratio "$sizes" "$names") x)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
