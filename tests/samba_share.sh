# shellcheck shell=bash
# Sourced by the scripts that read their source from a network share: a Samba server of their
# own on 127.0.0.1:445 (the one port smbnetfs reaches), mounted with smbnetfs (FUSE).
# prepare_share NAME [STATUS]: skips (exit 77, "NAME skipped: why") without root, /dev/fuse, smbd
#   or smbnetfs, or with port 445 taken; takes the machine's one lock for that port; makes
#   share_work (gone at the end) and share_dir, the server's directory, to fill before the start.
#   A server or mount that then fails to come up ends the script with STATUS (default 1; 77
#   says "skipped" instead).
# start_share PROBE: starts the server and the mount, and waits for PROBE (a path in the tree)
#   to show through the mount at share_view.
# stop_share: the EXIT trap prepare_share sets; a caller with more to do at exit calls it from
#   its own trap.

share_skip() { echo "$share_name skipped: $*"; exit 77; }
share_port_taken() { (exec 3<>/dev/tcp/127.0.0.1/445) 2>/dev/null; }

# Waits up to SECONDS for a condition, tried every tenth of a second.
share_wait_for() {  # seconds command...
  local tries=$(($1 * 10))
  shift
  until "$@"; do
    tries=$((tries - 1))
    ((tries > 0)) || return 1
    sleep 0.1
  done
}

prepare_share() {  # name [status]
  share_name=$1 share_broken_status=${2:-1}
  [[ $(id -u) == 0 ]] || share_skip "needs root (smbd on port 445, a FUSE mount)"
  [[ -c /dev/fuse ]] || share_skip "no /dev/fuse"
  local tool
  for tool in smbd smbnetfs fusermount; do
    command -v "$tool" >/dev/null || share_skip "$tool is not installed (scripts/setup.sh installs it)"
  done
  # One such script at a time on the machine (another worktree's, say): they would share the
  # port. The lock goes with this shell's end.
  exec 9>/tmp/corvata-share-test.lock
  flock -w 600 9 || share_skip "another share test held the port for ten minutes"
  share_port_taken && share_skip "port 445 is taken on 127.0.0.1"

  share_work=$(mktemp -d)
  share_smbd_pid='' share_smbnetfs_pid='' share_mounted=''
  trap stop_share EXIT
  trap 'exit 130' INT TERM

  # Every directory the server writes is its own, so that it leaves the system's alone and a
  # server of the machine (if any) is not disturbed.
  local work=$share_work
  share_dir=$work/share share_mount=$work/mount share_home=$work/home
  mkdir -p "$share_dir" "$share_mount" "$share_home/.smb" \
    "$work"/{run,lock,state,cache,private,ncalrpc,log}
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
  path = $share_dir
  guest ok = yes
  read only = no
  force user = root
EOF
  # The client library reads smb.conf beside smbnetfs.conf: its cache, too, stays here.
  cat > "$share_home/.smb/smb.conf" <<EOF
[global]
  lock directory = $work/lock/client
  state directory = $work/state/client
  cache directory = $work/cache/client
EOF
  printf 'auth "guest" ""\n' > "$share_home/.smb/smbnetfs.conf"
  chmod 600 "$share_home/.smb/smbnetfs.conf"
}

# The server's or the mount's log, then the failure or the skip.
share_broken() {  # log message
  cat "$1" >&2 || true
  [[ $share_broken_status == 77 ]] && share_skip "$2"
  echo "$2" >&2
  exit "$share_broken_status"
}

start_share() {  # probe
  local work=$share_work
  # In a session of its own: a server that stays in its starter's process group (no process
  # group of its own, as a supervisor would run it) signals that whole group when it stops, and
  # that would end this script and the test runner with it.
  setsid smbd -s "$work/smb.conf" -D --no-process-group
  if ! share_wait_for 20 share_smbd_up; then
    if grep -q "Address already in use" "$work/log/smbd.log" 2>/dev/null; then
      share_skip "port 445 was taken on 127.0.0.1 while smbd started"
    fi
    share_broken "$work/log/smbd.log" "smbd does not listen on 127.0.0.1:445"
  fi
  share_smbd_pid=$(cat "$work/run/smbd.pid")
  # Servers that share the port share its connections too: every listener must be this one.
  if command -v ss >/dev/null && ss -Hltnp 'sport = :445' | grep -qv "pid=$share_smbd_pid,"; then
    share_skip "another server listens on port 445 as well"
  fi
  # In the foreground (-f), in the background here: its id is known for the stop.
  HOME=$share_home smbnetfs "$share_mount" -f >"$work/log/smbnetfs.log" 2>&1 &
  share_smbnetfs_pid=$!
  share_mounted=$share_mount
  share_view=$share_mount/127.0.0.1/tree
  if ! share_wait_for 30 test -f "$share_view/$1"; then
    share_broken "$work/log/smbnetfs.log" "the share does not show through smbnetfs at $share_view"
  fi
  echo "share up: smbd $share_smbd_pid on 127.0.0.1:445, smbnetfs $share_smbnetfs_pid on $share_mount"
}

# Up when its pid file names a live process and the port answers; the listener is its own
# where ss can tell (another script's server may have taken the port meanwhile).
share_smbd_up() {
  [[ -s $share_work/run/smbd.pid ]] && kill -0 "$(cat "$share_work/run/smbd.pid")" 2>/dev/null &&
    share_port_taken
}

# This shell's descendants, but the subshell that asks.
share_descendants() {  # pid
  local p
  for p in $(pgrep -P "$1"); do
    [[ $p == "$BASHPID" ]] && continue
    echo "$p"
    share_descendants "$p"
  done
}

stop_share() {
  set +e
  # Clients still running (a stopped script) first, so that the mount is no longer in use; the
  # file system's own process goes after the unmount.
  local pids
  pids=$(share_descendants $$ | grep -vx "${share_smbnetfs_pid:-none}")
  # shellcheck disable=SC2086 # one id a word
  [[ -n $pids ]] && kill -KILL $pids 2>/dev/null
  if [[ -n $share_mounted ]]; then
    fusermount -u "$share_mounted" || fusermount -uz "$share_mounted"
  fi
  [[ -n $share_smbnetfs_pid ]] && kill "$share_smbnetfs_pid" 2>/dev/null
  if [[ -z $share_smbd_pid && -s $share_work/run/smbd.pid ]]; then
    share_smbd_pid=$(cat "$share_work/run/smbd.pid")
  fi
  if [[ -n $share_smbd_pid ]]; then
    # The server's own children (one per connection, the notify daemon) by their ids.
    # shellcheck disable=SC2046 # one id a word
    kill $(pgrep -P "$share_smbd_pid") "$share_smbd_pid" 2>/dev/null
    # The port free again before the lock goes to the next such script.
    for _ in $(seq 1 50); do
      share_port_taken || break
      sleep 0.1
    done
  fi
  wait 2>/dev/null
  rm -rf "$share_work"
}
