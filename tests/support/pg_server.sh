#!/bin/sh
# A private PostgreSQL server for one test run:
#   pg_server.sh start STATE   initdb into a fresh temporary directory, start
#                              the server on a Unix socket in it, write its
#                              connection string to STATE
#   pg_server.sh stop STATE    stop it and remove the directory
# With BRINMORE_TEST_DATABASE set, or without PostgreSQL installed, start
# does nothing (the tests then use that database, or say they skip), unless
# BRINMORE_REQUIRE_TEST_DATABASE is set: then a missing server fails.
# The server refuses to run as root: as root it runs as nobody.
set -eu
what=$1
state=$2

find_bin() {
  command -v "$1" 2>/dev/null && return
  for d in /usr/lib/postgresql/*/bin; do
    [ -x "$d/$1" ] && { echo "$d/$1"; return; }
  done
  return 1
}

as_server_user() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    "$@"
  fi
}

case "$what" in
  start)
    rm -f "$state"
    if [ -n "${BRINMORE_TEST_DATABASE:-}" ]; then
      echo "tests use BRINMORE_TEST_DATABASE"
      exit 0
    fi
    if ! initdb=$(find_bin initdb) || ! pg_ctl=$(find_bin pg_ctl); then
      echo "PostgreSQL is not installed: the tests on a database server are skipped"
      [ -z "${BRINMORE_REQUIRE_TEST_DATABASE:-}" ] || exit 1
      exit 0
    fi
    dir=$(mktemp -d /tmp/brinmore-pg.XXXXXX)
    chmod 755 "$dir"
    [ "$(id -u)" = 0 ] && chown nobody:nogroup "$dir"
    as_server_user "$initdb" -D "$dir/data" -U brinmore -A trust -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log"; exit 1; }
    as_server_user "$pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-k $dir -c listen_addresses= -c max_connections=400 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
      start >/dev/null || { cat "$dir/server.log"; exit 1; }
    echo "host=$dir dbname=postgres user=brinmore" >"$state"
    echo "$dir" >"$state.dir"
    echo "PostgreSQL test server in $dir"
    ;;
  stop)
    if [ -f "$state.dir" ]; then
      dir=$(cat "$state.dir")
      pg_ctl=$(find_bin pg_ctl)
      as_server_user "$pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
      rm -rf "$dir"
    fi
    rm -f "$state" "$state.dir"
    ;;
esac
