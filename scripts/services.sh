# Services that the tests use, sourced by scripts/test.sh (or by hand:
# `source scripts/services.sh` before running ctest or the sync benchmark).
#
# Starts a throw-away PostgreSQL 15 cluster: initdb in a temporary folder, a
# Unix socket in that folder (no TCP port), and PGHOST, PGPORT, PGUSER and
# PGDATABASE exported for the cloud tests, and tavo-cloud's roles made
# (tavo_cloud_owner, tavo_cloud_app; see the README). When run as root the cluster runs
# as the user "postgres", since PostgreSQL refuses to run as root. The
# cluster and its folder are removed when the sourcing shell exits.

tavo_services_pg_bin() {
  local dir
  if command -v initdb >/dev/null 2>&1 && command -v pg_ctl >/dev/null 2>&1; then
    dirname "$(command -v initdb)"
    return 0
  fi
  for dir in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    if [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then
      echo "$dir"
      return 0
    fi
  done
  return 1
}

tavo_services_start() {
  local bin run_as dir psql
  if ! bin=$(tavo_services_pg_bin); then
    echo "services.sh: PostgreSQL's initdb was not found (install the package postgresql)" >&2
    return 1
  fi
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tavo-pg.XXXXXX")
  run_as=()
  if [ "$(id -u)" -eq 0 ]; then
    if ! id postgres >/dev/null 2>&1; then
      echo "services.sh: running as root needs the user postgres (made by the postgresql package)" >&2
      rm -rf "$dir"
      return 1
    fi
    chown postgres: "$dir"
    chmod 700 "$dir"
    run_as=(runuser -u postgres --)
  fi
  TAVO_PG_DIR=$dir
  TAVO_PG_RUN_AS=("${run_as[@]}")
  TAVO_PG_BIN=$bin
  if ! "${run_as[@]}" "$bin/initdb" -D "$dir/data" -U tavo -A trust -E UTF8 --no-locale >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    echo "services.sh: initdb failed" >&2
    return 1
  fi
  # Only the socket in our own folder; no TCP listener.
  if ! "${run_as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c max_connections=300 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
      start >/dev/null; then
    cat "$dir/server.log" >&2
    echo "services.sh: PostgreSQL did not start" >&2
    return 1
  fi
  # tavo-cloud's two roles: the schema's owner (used at its start only) and the
  # role its requests log in as, which owns nothing and cannot pass row security.
  psql=$bin/psql
  [ -x "$psql" ] || psql=$(command -v psql) || psql=/usr/lib/postgresql/15/bin/psql
  if ! "$psql" -h "$dir" -p 5432 -U tavo -d postgres -qAtX -v ON_ERROR_STOP=1 \
      -c "CREATE ROLE tavo_cloud_owner LOGIN NOSUPERUSER CREATEDB NOCREATEROLE NOBYPASSRLS" \
      -c "CREATE ROLE tavo_cloud_app LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOBYPASSRLS" >/dev/null; then
    echo "services.sh: the roles of tavo-cloud could not be made" >&2
    tavo_services_stop
    return 1
  fi
  export PGHOST=$dir PGPORT=5432 PGUSER=tavo PGDATABASE=postgres
  export TAVO_PG_SERVICES=1
  echo "services.sh: PostgreSQL running on the socket in $dir"
}

tavo_services_stop() {
  if [ -n "${TAVO_PG_DIR:-}" ] && [ -d "$TAVO_PG_DIR" ]; then
    "${TAVO_PG_RUN_AS[@]}" "$TAVO_PG_BIN/pg_ctl" -D "$TAVO_PG_DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$TAVO_PG_DIR"
  fi
  TAVO_PG_DIR=
}

if tavo_services_start; then
  trap tavo_services_stop EXIT
else
  # The cloud tests then fail and name this script; nothing is skipped.
  unset TAVO_PG_SERVICES
fi
