#!/usr/bin/env bash
# A PostgreSQL 15 server of the tests' own, reached only through a Unix socket in its
# folder (no TCP port, so servers of other builds never clash).
#
#   pgserver.sh start STATEFILE   creates a folder in /tmp, initdb, pg_ctl start; writes the
#                                 folder (the socket directory) into STATEFILE
#   pgserver.sh stop STATEFILE    stops that server and removes its folder and STATEFILE
#   pgserver.sh pause STATEFILE   stops the server, keeping its data (a lost server)
#   pgserver.sh resume STATEFILE  starts it again on the same data
#
# A server refuses to run as root: then initdb and pg_ctl run as the user postgres, and
# the folder belongs to that user. The role orlevan_pw logs in with a password only
# (scram-sha-256); every other role is trusted on the socket.
set -euo pipefail

PGBIN="${ORLEVAN_PGBIN:-/usr/lib/postgresql/15/bin}"
command="${1:?start, stop, pause or resume}"
state="${2:?state file}"

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

server_start() {
  local dir="$1"
  (cd "$dir" && as_server_user "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
    start >/dev/null)
}

case "$command" in
start)
  # A server left behind by an interrupted run goes first.
  if [ -f "$state" ]; then "$0" stop "$state"; fi
  dir="$(mktemp -d /tmp/orlevan-pg.XXXXXX)"
  chmod 700 "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$dir"; fi
  (cd "$dir" && as_server_user "$PGBIN/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 \
    --locale=C.UTF-8 -N >"$dir/initdb.log" 2>&1) || { cat "$dir/initdb.log" >&2; exit 1; }
  as_server_user sh -c "printf '%s\n' 'local all orlevan_pw scram-sha-256' 'local all all trust' >'$dir/data/pg_hba.conf'"
  server_start "$dir" || { cat "$dir/server.log" >&2; exit 1; }
  printf '%s\n' "$dir" >"$state"
  ;;
stop)
  [ -f "$state" ] || exit 0
  dir="$(cat "$state")"
  case "$dir" in /tmp/orlevan-pg.*) ;; *) echo "unexpected server folder $dir" >&2; exit 1 ;; esac
  if [ -f "$dir/data/postmaster.pid" ]; then
    (cd "$dir" && as_server_user "$PGBIN/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null) || true
  fi
  rm -rf "$dir"
  rm -f "$state"
  ;;
pause)
  dir="$(cat "$state")"
  (cd "$dir" && as_server_user "$PGBIN/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null)
  ;;
resume)
  dir="$(cat "$state")"
  server_start "$dir"
  ;;
*)
  echo "unknown command $command" >&2
  exit 2
  ;;
esac
