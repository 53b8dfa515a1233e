#!/usr/bin/env bash
# The source on a real network share: a Samba server of the test's own on 127.0.0.1:445 (the one
# port smbnetfs reaches), mounted with smbnetfs (FUSE). CLIENTS instances at once from the mount
# all end 0 with targets equal to the tree; one more, under strace, reads at most twice the
# tree's size from the share, and exactly once its size when CORVATA_EXPECT_READ_ONCE=1.
# Skipped (exit 77) without root, /dev/fuse, smbd or smbnetfs, or with port 445 taken. The
# server and the mount go on every way out.
# Usage: share_test.sh CORVATA_BINARY [CLIENTS] [FILES] [SIZE]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:?usage: share_test.sh CORVATA_BINARY [CLIENTS] [FILES] [SIZE]}
clients=${2:-20}
files=${3:-8}
size=${4:-20000}
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

skip() { echo "share test skipped: $*"; exit 77; }
echo "nfs: skipped, this kernel has no NFS client and Debian packages no FUSE one"
[[ $(id -u) == 0 ]] || skip "needs root (smbd on port 445, a FUSE mount)"
[[ -c /dev/fuse ]] || skip "no /dev/fuse"
for tool in smbd smbnetfs fusermount; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done
# One such test at a time on the machine (another worktree's, say): they would share the port.
# The lock goes with this shell's end.
exec 9>/tmp/corvata-share-test.lock
flock -w 600 9 || skip "another share test held the port for ten minutes"
port_taken() { (exec 3<>/dev/tcp/127.0.0.1/445) 2>/dev/null; }
port_taken && skip "port 445 is taken on 127.0.0.1"

work=$(mktemp -d)
smbd_pid='' smbnetfs_pid='' mounted=''
# This shell's descendants, but the subshell that asks.
descendants() {  # pid
  local p
  for p in $(pgrep -P "$1"); do
    [[ $p == "$BASHPID" ]] && continue
    echo "$p"
    descendants "$p"
  done
}
cleanup() {
  set +e
  # Clients still running (a stopped test) first, so that the mount is no longer in use; the
  # file system's own process goes after the unmount.
  local pids
  pids=$(descendants $$ | grep -vx "${smbnetfs_pid:-none}")
  # shellcheck disable=SC2086 # one id a word
  [[ -n $pids ]] && kill -KILL $pids 2>/dev/null
  if [[ -n $mounted ]]; then fusermount -u "$mounted" || fusermount -uz "$mounted"; fi
  [[ -n $smbnetfs_pid ]] && kill "$smbnetfs_pid" 2>/dev/null
  if [[ -z $smbd_pid && -s $work/run/smbd.pid ]]; then smbd_pid=$(cat "$work/run/smbd.pid"); fi
  if [[ -n $smbd_pid ]]; then
    # The server's own children (one per connection, the notify daemon) by their ids.
    kill $(pgrep -P "$smbd_pid") "$smbd_pid" 2>/dev/null
    # The port free again before the lock goes to the next such test.
    for _ in $(seq 1 50); do
      port_taken || break
      sleep 0.1
    done
  fi
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Every directory the server writes is its own, so that it leaves the system's alone and a
# server of the machine (if any) is not disturbed.
share=$work/share mount=$work/mount home=$work/home
mkdir -p "$share" "$mount" "$home/.smb" "$work"/{run,lock,state,cache,private,ncalrpc,log}
cat > "$work/smb.conf" <<EOF
[global]
  interfaces = lo
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  pid directory = $work/run
  lock directory = $work/lock
  state directory = $work/state
  cache directory = $work/cache
  private dir = $work/private
  ncalrpc dir = $work/ncalrpc
  log file = $work/log/smbd.log
  map to guest = Bad User
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
[tree]
  path = $share
  guest ok = yes
  read only = no
  force user = root
EOF
# The client library reads smb.conf beside smbnetfs.conf: its cache, too, stays here.
cat > "$home/.smb/smb.conf" <<EOF
[global]
  lock directory = $work/lock/client
  state directory = $work/state/client
  cache directory = $work/cache/client
EOF
printf 'auth "guest" ""\n' > "$home/.smb/smbnetfs.conf"
chmod 600 "$home/.smb/smbnetfs.conf"

# The tree, made on the server's side before the mount: random contents, the version file and
# the fingerprint file.
mkdir -p "$share/sub"
echo 1 > "$share/vs.txt"
for i in $(seq 1 "$files"); do
  head -c "$size" /dev/urandom > "$share/$([[ $((i % 2)) == 0 ]] && echo sub/)f$i"
done
"$bin" -source "$share" -target "$share" -getfingerprint
tree_bytes=$(find "$share" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')

# Waits up to SECONDS for a condition, tried every tenth of a second.
wait_for() {  # seconds command...
  local tries=$(($1 * 10))
  shift
  until "$@"; do
    tries=$((tries - 1))
    ((tries > 0)) || return 1
    sleep 0.1
  done
}

# In a session of its own: a server that stays in its starter's process group (no process
# group of its own, as a supervisor would run it) signals that whole group when it stops, and
# that would end this script and the test runner with it.
setsid smbd -s "$work/smb.conf" -D --no-process-group
# Up when its pid file names a live process and the port answers; the listener is its own
# where ss can tell (another test's server may have taken the port meanwhile).
smbd_up() {
  [[ -s $work/run/smbd.pid ]] && kill -0 "$(cat "$work/run/smbd.pid")" 2>/dev/null && port_taken
}
if ! wait_for 20 smbd_up; then
  if grep -q "Address already in use" "$work/log/smbd.log" 2>/dev/null; then
    skip "port 445 was taken on 127.0.0.1 while smbd started"
  fi
  cat "$work/log/smbd.log" >&2 || true
  echo "smbd does not listen on 127.0.0.1:445" >&2
  exit 1
fi
smbd_pid=$(cat "$work/run/smbd.pid")
# Servers that share the port share its connections too: every listener must be this one.
if command -v ss >/dev/null && ss -Hltnp 'sport = :445' | grep -qv "pid=$smbd_pid,"; then
  skip "another server listens on port 445 as well"
fi
# In the foreground (-f), in the background here: its id is known for the cleanup.
HOME=$home smbnetfs "$mount" -f >"$work/log/smbnetfs.log" 2>&1 &
smbnetfs_pid=$!
mounted=$mount
source_view=$mount/127.0.0.1/tree
if ! wait_for 30 test -f "$source_view/fgprint.txt"; then
  cat "$work/log/smbnetfs.log" >&2 || true
  echo "the share does not show through smbnetfs at $source_view" >&2
  exit 1
fi
echo "share up: smbd $smbd_pid on 127.0.0.1:445, smbnetfs $smbnetfs_pid on $mount"

same_tree() { diff -r "$1" "$2" >/dev/null 2>&1; }

# One client under strace, reading through the mount.
if command -v strace >/dev/null; then
  set +e
  read_bytes=$(CORVATA_TRACE_PER_FILE=${CORVATA_EXPECT_READ_ONCE:-} \
    bash "$here/scripts/source-bytes-read.sh" "$bin" "$source_view" "$work/traced" -nomsg 2>"$work/traced.err")
  status=$?
  set -e
  echo "one client read $read_bytes bytes from the share; the tree holds $tree_bytes"
  if [[ $status != 0 ]] || ! same_tree "$share" "$work/traced"; then
    echo "the traced client ended $status or its target differs from the tree" >&2
    cat "$work/traced.err" >&2
    exit 1
  fi
  if [[ ${CORVATA_EXPECT_READ_ONCE:-} == 1 ]]; then
    if ((read_bytes != tree_bytes)); then
      echo "each file of the share must be read once; bytes read per file:" >&2
      cat "$work/traced.err" >&2
      exit 1
    fi
  elif ((read_bytes < tree_bytes || read_bytes > 2 * tree_bytes)); then
    echo "a copy reads each file of the share once or twice, not $read_bytes bytes" >&2
    exit 1
  fi
elif [[ ${CORVATA_EXPECT_READ_ONCE:-} == 1 ]]; then
  echo "strace is not installed: the bytes read from the share cannot be counted" >&2
  exit 1
else
  echo "strace is not installed, the bytes read from the share are not counted"
fi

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
