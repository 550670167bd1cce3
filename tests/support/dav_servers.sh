#!/bin/sh
# Two private CardDAV/CalDAV servers for one test run, Radicale and Xandikos,
# each on 127.0.0.1 with a throw-away store and a user with a password:
#   dav_servers.sh start STATE   start both in a fresh temporary directory and
#                                write to STATE one line per server:
#                                "NAME URL USER PASSWORD DIR"
#   dav_servers.sh stop STATE    stop them and remove the directory
# Without radicale or xandikos installed, start does nothing (the tests say
# they skip), unless BRINMORE_REQUIRE_TEST_DAV is set: then it fails.
set -eu
what=$1
state=$2
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

free_port() {
  "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {  # URL PIDFILE LOG
  i=0
  while ! "$python" - "$1" <<'PY' 2>/dev/null
import sys, urllib.request, urllib.error
try:
    urllib.request.urlopen(sys.argv[1], timeout=1)
except urllib.error.HTTPError:
    pass  # any answer: it listens
PY
  do
    i=$((i + 1))
    if [ $i -gt 300 ] || ! kill -0 "$(cat "$2")" 2>/dev/null; then
      cat "$3"
      exit 1
    fi
    sleep 0.1
  done
}

stop() {
  if [ -f "$state" ]; then
    dir=$(head -n1 "$state" | cut -d' ' -f5)
    for name in radicale xandikos; do
      [ -f "$dir/$name.pid" ] && kill "$(cat "$dir/$name.pid")" 2>/dev/null || true
    done
    case "$dir" in /tmp/brinmore-dav.*) rm -rf "$dir" ;; esac
  fi
  rm -f "$state" "$state.tmp"
}

case "$what" in
  start)
    # Those of a run that ended without stopping them go first.
    stop
    if ! "$python" -c 'import radicale, xandikos, aiohttp' 2>/dev/null; then
      echo "radicale or xandikos is not installed: the tests with CardDAV servers are skipped"
      [ -z "${BRINMORE_REQUIRE_TEST_DAV:-}" ] || exit 1
      exit 0
    fi
    dir=$(mktemp -d /tmp/brinmore-dav.XXXXXX)
    user=tester
    password=$("$python" -c 'import secrets; print(secrets.token_hex(12))')

    # Radicale: its users in a file of plain passwords, only the owner's
    # collections for each.
    port=$(free_port)
    mkdir -p "$dir/radicale"
    printf '%s:%s\n' "$user" "$password" >"$dir/radicale.users"
    cat >"$dir/radicale.conf" <<CONF
[server]
hosts = 127.0.0.1:$port
max_content_length = 100000000
timeout = 120
[auth]
type = htpasswd
htpasswd_filename = $dir/radicale.users
htpasswd_encryption = plain
delay = 0
[rights]
type = owner_only
[storage]
filesystem_folder = $dir/radicale
[logging]
level = warning
CONF
    "$python" -m radicale --config "$dir/radicale.conf" >"$dir/radicale.log" 2>&1 &
    echo $! >"$dir/radicale.pid"
    wait_for "http://127.0.0.1:$port/" "$dir/radicale.pid" "$dir/radicale.log"
    # The user's own collection, which Radicale makes at the user's first
    # request, before any test makes an address book in it.
    "$python" - "http://127.0.0.1:$port/$user/" "$user" "$password" <<'PY'
import base64, sys, urllib.request
url, user, password = sys.argv[1:4]
auth = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
request = urllib.request.Request(url, method="PROPFIND", headers={"Authorization": "Basic " + auth, "Depth": "0"})
urllib.request.urlopen(request, timeout=10).read()
PY
    echo "radicale http://127.0.0.1:$port/ $user $password $dir" >"$state.tmp"

    "$python" "$here/xandikos_server.py" "$dir/xandikos" "$user" "$password" "$dir/xandikos.port" \
      >"$dir/xandikos.log" 2>&1 &
    echo $! >"$dir/xandikos.pid"
    i=0
    while ! [ -s "$dir/xandikos.port" ]; do
      i=$((i + 1))
      if [ $i -gt 300 ] || ! kill -0 "$(cat "$dir/xandikos.pid")" 2>/dev/null; then
        cat "$dir/xandikos.log"
        exit 1
      fi
      sleep 0.1
    done
    xport=$(cat "$dir/xandikos.port")
    echo "xandikos http://127.0.0.1:$xport/ $user $password $dir" >>"$state.tmp"
    mv "$state.tmp" "$state"
    echo "CardDAV test servers: Radicale on 127.0.0.1:$port, Xandikos on 127.0.0.1:$xport"
    ;;
  stop)
    stop
    ;;
esac
