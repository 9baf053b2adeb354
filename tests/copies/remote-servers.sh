#!/usr/bin/env bash
# The remote destinations' test servers, on loopback ports of their own, stopped by pid:
#   remote-servers.sh fetch                 puts s3rver (npm) and OpenSSH's sshd (Debian's package,
#                                           unpacked, never installed) into the cache folder
#   remote-servers.sh start FOLDER          starts both; FOLDER/servers.env says where they listen
#   remote-servers.sh stop FOLDER
# sshd runs with a configuration, host key and authorised key of its own.
set -euo pipefail
cmd=$1
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarvix/test-servers"
s3rver_version=3.7.1
s3rver="$cache/s3rver-$s3rver_version/node_modules/.bin/s3rver"
sshd="$cache/openssh/usr/sbin/sshd"

fetch() {
  if [ ! -x "$s3rver" ]; then
    mkdir -p "$cache/s3rver-$s3rver_version"
    npm install --no-audit --no-fund --prefix "$cache/s3rver-$s3rver_version" "s3rver@$s3rver_version" >/dev/null
  fi
  if [ ! -x "$sshd" ]; then
    local work
    work=$(mktemp -d)
    (cd "$work" && apt-get download openssh-server >/dev/null 2>&1)
    rm -rf "$cache/openssh"
    dpkg-deb -x "$work"/openssh-server_*.deb "$cache/openssh"
    rm -rf "$work"
  fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until something listens on port, or the process of pidfile has ended.
wait_for() {
  local name=$1 port=$2 pidfile=$3 log=$4
  for _ in $(seq 150); do
    if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; then return 0; fi
    if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then echo "remote-servers: $name exited:"; cat "$log"; return 1; fi
    sleep 0.1
  done
  echo "remote-servers: $name not listening after 15 s"; cat "$log"; return 1
}

start() {
  local folder=$1
  fetch
  stop "$folder"
  rm -rf "$folder"
  mkdir -p "$folder/s3" "$folder/ssh" "$folder/sftp"
  folder=$(cd "$folder" && pwd)
  # sshd reads the authorised key as the login user, who must reach it.
  chmod 755 "$folder"

  local s3port
  s3port=$(free_port)
  setsid node "$s3rver" -d "$folder/s3" -a 127.0.0.1 -p "$s3port" --configure-bucket copias \
    --configure-bucket outro </dev/null >"$folder/s3rver.log" 2>&1 &
  echo $! >"$folder/s3rver.pid"
  wait_for s3rver "$s3port" "$folder/s3rver.pid" "$folder/s3rver.log"

  local ssh=$folder/ssh user sshport
  user=$(id -un)
  ssh-keygen -q -t ed25519 -N '' -C tarvix-test-host -f "$ssh/host_ed25519"
  ssh-keygen -q -t ed25519 -N '' -C tarvix-test-client -f "$ssh/client_ed25519"
  ssh-keygen -q -t ed25519 -N '' -C tarvix-test-other -f "$ssh/other_host_ed25519"
  cp "$ssh/client_ed25519.pub" "$ssh/authorized_keys"
  sshport=$(free_port)
  cat >"$ssh/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $sshport
HostKey $ssh/host_ed25519
PidFile $ssh/sshd.pid
AuthorizedKeysFile $ssh/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
LogLevel INFO
CONFIG
  local launch=("$sshd" -D -e -f "$ssh/sshd_config")
  if [ "$(id -u)" -eq 0 ]; then
    # As root sshd wants its privilege-separation user and /run/sshd, and logs in no account whose
    # password is locked: a mount namespace of its own lends it account files and a /run with
    # those, and a login user of the test's, without touching the system's.
    user=tarvixsftp
    cp /etc/passwd "$ssh/passwd"
    cp /etc/group "$ssh/group"
    cp /etc/shadow "$ssh/shadow"
    chmod 600 "$ssh/shadow"
    echo "sshd:x:65534:65534:privilege separation:/run/sshd:/usr/sbin/nologin" >>"$ssh/passwd"
    echo "$user:x:65533:65533:SFTP test:/nonexistent:/bin/sh" >>"$ssh/passwd"
    echo "$user:x:65533:" >>"$ssh/group"
    echo "$user:NP:20000:0:99999:7:::" >>"$ssh/shadow"
    chown 65533:65533 "$folder/sftp"
    launch=(unshare --mount sh -c "mount -t tmpfs -o mode=755 tmpfs /run && mkdir -m 755 /run/sshd &&
      mount --bind '$ssh/passwd' /etc/passwd && mount --bind '$ssh/group' /etc/group &&
      mount --bind '$ssh/shadow' /etc/shadow && exec '$sshd' -D -e -f '$ssh/sshd_config'")
  fi
  chmod 700 "$folder/sftp"
  setsid "${launch[@]}" </dev/null >"$folder/sshd.log" 2>&1 &
  echo $! >"$folder/sshd.pid"
  wait_for sshd "$sshport" "$folder/sshd.pid" "$folder/sshd.log"
  cp "$ssh/client_ed25519" "$folder/client_ed25519"

  cat >"$folder/servers.env" <<ENV
S3_ENDPOINT=http://127.0.0.1:$s3port
S3_DATA=$folder/s3
SFTP_PORT=$sshport
SFTP_USER=$user
SFTP_ROOT=$folder/sftp
SFTP_KEY=$folder/client_ed25519
SFTP_HOST_KEY=$(ssh-keygen -lf "$ssh/host_ed25519.pub" | cut -d' ' -f2)
SFTP_OTHER_HOST_KEY=$(ssh-keygen -lf "$ssh/other_host_ed25519.pub" | cut -d' ' -f2)
ENV
}

stop() {
  local folder=$1 pid
  for name in s3rver sshd; do
    if [ -f "$folder/$name.pid" ]; then
      pid=$(cat "$folder/$name.pid")
      kill "$pid" 2>/dev/null || true
      rm -f "$folder/$name.pid"
    fi
  done
}

case "$cmd" in
  fetch) fetch ;;
  start) start "$2" ;;
  stop) stop "$2" ;;
  *)
    echo "usage: remote-servers.sh fetch | start FOLDER | stop FOLDER" >&2
    exit 2
    ;;
esac
