#!/bin/sh
# A private mail transport and SMTP server for one test run:
#   mail_server.sh start STATE   start the SMTP server on 127.0.0.1 in a fresh
#                                temporary directory, write an msmtp
#                                configuration of its own and a sendmail
#                                program that runs msmtp with it, and write
#                                "DIR PORT" to STATE
#   mail_server.sh stop STATE    stop the server and remove the directory
# DIR/sendmail is the sendmail of the test run (msmtp, never configured by
# the machine's files); DIR/inbox/<domain>/ holds what the server received.
# Without msmtp or python3-aiosmtpd, start does nothing (the tests say they
# skip), unless BRINMORE_REQUIRE_TEST_MAIL is set: then it fails.
set -eu
what=$1
state=$2
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

case "$what" in
  start)
    rm -f "$state"
    if ! [ -x /usr/bin/msmtp ] || ! "$python" -c 'import aiosmtpd' 2>/dev/null; then
      echo "msmtp or python3-aiosmtpd is not installed: the tests with a mail server are skipped"
      [ -z "${BRINMORE_REQUIRE_TEST_MAIL:-}" ] || exit 1
      exit 0
    fi
    dir=$(mktemp -d /tmp/brinmore-mail.XXXXXX)
    mkdir "$dir/inbox"
    "$python" "$here/smtp_server.py" "$dir/inbox" "$dir/port" >"$dir/server.log" 2>&1 &
    echo $! >"$dir/pid"
    i=0
    while ! [ -s "$dir/port" ]; do
      i=$((i + 1))
      if [ $i -gt 300 ] || ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
        cat "$dir/server.log"
        exit 1
      fi
      sleep 0.1
    done
    port=$(cat "$dir/port")
    cat >"$dir/msmtprc" <<CONF
defaults
auth off
tls off
syslog off
logfile $dir/msmtp.log

account test
host 127.0.0.1
port $port
from brinmore-test@localhost

account default : test
CONF
    chmod 600 "$dir/msmtprc"
    printf '#!/bin/sh\nexec /usr/bin/msmtp -C %s "$@"\n' "$dir/msmtprc" >"$dir/sendmail"
    chmod 755 "$dir/sendmail"
    echo "$dir $port" >"$state"
    echo "SMTP test server on 127.0.0.1:$port, inbox $dir/inbox"
    ;;
  stop)
    if [ -f "$state" ]; then
      dir=$(cut -d' ' -f1 "$state")
      if [ -f "$dir/pid" ]; then
        # Each message is on disk whole once it was taken: nothing to flush.
        kill -9 "$(cat "$dir/pid")" 2>/dev/null || true
      fi
      case "$dir" in /tmp/brinmore-mail.*) rm -rf "$dir" ;; esac
    fi
    rm -f "$state"
    ;;
esac
