#!/bin/sh
# A throwaway PostgreSQL cluster from Debian's packages for tests and benchmarks: initdb into
# a fresh temporary folder, listening on a free loopback port only, as an unprivileged user
# (postgres refuses to run as root; under root the cluster belongs to the "postgres" user).
#
#   throwaway-postgres.sh start STATE    starts a cluster; STATE (a file) records it
#   throwaway-postgres.sh restart STATE  pg_ctl restart -m fast, waiting until it is back
#   throwaway-postgres.sh halt STATE     stops the server, keeping the cluster
#   throwaway-postgres.sh resume STATE   starts a halted cluster again on the same port
#   throwaway-postgres.sh stop STATE     stops it and removes its folder and STATE
#   throwaway-postgres.sh run CMD...     starts one, runs CMD with VT_TEST_POSTGRES_STATE set,
#                                        stops it; exits with CMD's status
#
# STATE holds two lines: the data folder and a libpq URI of the "postgres" database.
set -eu

bindir=${PG_BINDIR:-}
if [ -z "$bindir" ]; then
  for v in 15 16 17 14 13; do
    if [ -x "/usr/lib/postgresql/$v/bin/initdb" ]; then
      bindir=/usr/lib/postgresql/$v/bin
      break
    fi
  done
fi
if [ -z "$bindir" ]; then
  echo "throwaway-postgres: no PostgreSQL server found (install postgresql-15)" >&2
  exit 3
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

pg_ctl_owner() { # DATA ARGS...
  data=$1
  shift
  as_owner "$bindir/pg_ctl" -D "$data" -l "$data/../server.log" -t 60 "$@"
}

start() {
  state=$1
  top=$(mktemp -d "${TMPDIR:-/tmp}/vt-postgres-XXXXXX")
  chmod 0755 "$top"
  if [ "$(id -u)" -eq 0 ]; then chown postgres "$top"; fi
  as_owner "$bindir/initdb" -D "$top/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 \
    --no-sync >"$top/initdb.log" 2>&1 || {
    cat "$top/initdb.log" >&2
    rm -rf "$top"
    exit 1
  }
  echo "include 'throwaway.conf'" >>"$top/data/postgresql.conf"
  # A port picked at random among the unprivileged ones; taken ones fail to start, so retry.
  tries=0
  while :; do
    port=$(( $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 30000 + 20000 ))
    printf "port = %s\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = '%s'\n%s\n" \
      "$port" "$top" "max_connections = 500" >"$top/data/throwaway.conf"
    if pg_ctl_owner "$top/data" -w start >/dev/null 2>&1; then
      break
    fi
    tries=$((tries + 1))
    if [ $tries -ge 20 ]; then
      echo "throwaway-postgres: could not start a cluster:" >&2
      cat "$top/server.log" >&2 || true
      rm -rf "$top"
      exit 1
    fi
  done
  printf '%s\n%s\n' "$top/data" "postgresql://postgres@127.0.0.1:$port/postgres" >"$state"
}

data_of() { sed -n 1p "$1"; }

case ${1:-} in
start)
  start "$2"
  ;;
restart)
  pg_ctl_owner "$(data_of "$2")" -w -m fast restart >/dev/null
  ;;
halt)
  pg_ctl_owner "$(data_of "$2")" -w -m fast stop >/dev/null
  ;;
resume)
  # The port of a server just stopped can stay busy for a moment on a loaded machine.
  tries=0
  until pg_ctl_owner "$(data_of "$2")" -w start >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -ge 10 ]; then
      cat "$(dirname "$(data_of "$2")")/server.log" >&2 || true
      exit 1
    fi
    sleep 1
  done
  ;;
stop)
  data=$(data_of "$2")
  pg_ctl_owner "$data" -w -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$(dirname "$data")" "$2"
  ;;
run)
  shift
  state=$(mktemp "${TMPDIR:-/tmp}/vt-postgres-state-XXXXXX")
  start "$state"
  status=0
  VT_TEST_POSTGRES_STATE=$state "$@" || status=$?
  "$0" stop "$state"
  exit $status
  ;;
*)
  echo "usage: $0 start STATE | restart STATE | stop STATE | run CMD..." >&2
  exit 2
  ;;
esac
