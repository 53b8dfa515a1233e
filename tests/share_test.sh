#!/usr/bin/env bash
# The source on a real network share: a Samba server of the test's own on 127.0.0.1:445 (the one
# port smbnetfs reaches), mounted with smbnetfs (FUSE). CLIENTS instances at once from the mount
# all end 0 with targets equal to the tree; one more, under strace, reads at most twice the
# tree's size from the share, and exactly once its size when CORVATA_EXPECT_READ_ONCE=1.
# Skipped (exit 77) without root, /dev/fuse, smbd or smbnetfs, or with port 445 taken. The
# server and the mount (tests/samba_share.sh) go on every way out.
# Usage: share_test.sh CORVATA_BINARY [CLIENTS] [FILES] [SIZE]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:?usage: share_test.sh CORVATA_BINARY [CLIENTS] [FILES] [SIZE]}
clients=${2:-20}
files=${3:-8}
size=${4:-20000}
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# shellcheck source=samba_share.sh
source "$here/tests/samba_share.sh"
# shellcheck source=source_read_check.sh
source "$here/tests/source_read_check.sh"
echo "nfs: skipped, this kernel has no NFS client and Debian packages no FUSE one"
prepare_share "share test"
work=$share_work share=$share_dir

# The tree, made on the server's side before the mount: random contents, the version file and
# the fingerprint file.
mkdir -p "$share/sub"
echo 1 > "$share/vs.txt"
for i in $(seq 1 "$files"); do
  head -c "$size" /dev/urandom > "$share/$([[ $((i % 2)) == 0 ]] && echo sub/)f$i"
done
"$bin" -source "$share" -target "$share" -getfingerprint

start_share fgprint.txt
source_view=$share_view

same_tree() { diff -r -x .corvata-lock -x .corvata-placed "$1" "$2" >/dev/null 2>&1; }

# One client under strace, reading through the mount.
check_source_read "$bin" "$source_view" "$share" "$work/traced" "the share"

# CLIENTS at once from the mount.
mkdir -p "$work/targets"
pids=()
for i in $(seq 1 "$clients"); do
  ( set +e; "$bin" -source "$source_view" -target "$work/targets/$i" -nomsg \
      >"$work/targets/$i.out" 2>&1
    echo $? > "$work/targets/$i.status" ) &
  pids+=($!)
done
wait "${pids[@]}"
bad=0
for i in $(seq 1 "$clients"); do
  t=$work/targets/$i
  if [[ $(cat "$t.status") != 0 ]] || ! same_tree "$share" "$t"; then
    echo "client $i ended $(cat "$t.status") or its target differs from the tree:" >&2
    cat "$t.out" >&2
    bad=$((bad + 1))
  fi
done
echo "$clients clients at once from the share: $bad failed"
((bad == 0))
