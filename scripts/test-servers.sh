#!/usr/bin/env bash
# Starts (or stops) throw-away MariaDB, Redis (one without and one with a
# password) and memcached servers on free loopback ports, in a folder of their own.
#   test-servers.sh start DIR [SERVER...]  -> writes DIR/env with the KESTO_* variables
#   test-servers.sh stop DIR
#   test-servers.sh stop-one|start-one|restart-one DIR mysql|redis|redis-auth|memcached
set -euo pipefail

cmd=${1:?start|stop}
dir=${2:?folder}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

free_port() {
  python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

wait_for() {  # wait_for SECONDS DESCRIPTION COMMAND...
  local limit=$1 what=$2; shift 2
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $end ]; then
      echo "test-servers: $what did not come up" >&2
      return 1
    fi
    sleep 0.2
  done
}

start_mysql() {
  # A folder of its own for temporary tables: a server starting with /tmp
  # (another test run's, a test's private one) removes the files there.
  mkdir -p "$dir/mysql/tmp"
  mariadbd --no-defaults --user="$(id -un)" --datadir="$dir/mysql/data" --tmpdir="$dir/mysql/tmp" \
    --bind-address=127.0.0.1 --port="$KESTO_MYSQL_PORT" --socket="$dir/mysql/mysql.sock" \
    --pid-file="$dir/mysql/mysql.pid" --log-error="$dir/mysql/error.log" \
    --skip-name-resolve --default-time-zone=SYSTEM --character-set-server=utf8mb4 \
    --innodb-buffer-pool-size=64M --innodb-log-file-size=16M --max-connections=500 \
    </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/mysql/launcher.pid"
  wait_for 60 "MariaDB" mariadb --no-defaults -h127.0.0.1 -P"$KESTO_MYSQL_PORT" -uroot -e 'select 1'
}

start_redis() {  # start_redis PORT PIDNAME [PASSWORD]
  local extra=()
  [ -n "${3:-}" ] && extra=(--requirepass "$3")
  redis-server --port "$1" --bind 127.0.0.1 --save '' --appendonly no "${extra[@]}" \
    --dir "$dir" --daemonize yes --pidfile "$dir/$2.pid" --logfile "$dir/$2.log"
  wait_for 20 "Redis :$1" redis_is_ours "$@"
}

# Whether the Redis answering on the port is the one started here: another
# test's server may have taken the port first (ours then exits unwritten).
redis_is_ours() {  # redis_is_ours PORT PIDNAME [PASSWORD]
  local pid auth=()
  pid=$(cat "$dir/$2.pid" 2>/dev/null) || return 1
  [ -n "${3:-}" ] && auth=(-a "$3" --no-auth-warning)
  redis-cli -h 127.0.0.1 -p "$1" "${auth[@]}" info server | tr -d '\r' | grep -qx "process_id:$pid"
}

start_memcached() {
  memcached -u "$(id -un)" -l 127.0.0.1 -p "$KESTO_MEMCACHED_PORT" -U 0 -m 64 -d -P "$dir/memcached.pid"
  wait_for 20 "memcached" bash -c "exec 3<>/dev/tcp/127.0.0.1/$KESTO_MEMCACHED_PORT && printf 'version\\r\\n' >&3 && head -c 7 <&3 | grep -q VERSION"
}

start() {
  mkdir -p "$dir/mysql"
  dir=$(cd "$dir" && pwd)
  cat >"$dir/env" <<ENV
export KESTO_SERVERS_DIR='$dir'
export KESTO_SERVERS_SCRIPT='$here/test-servers.sh'
export KESTO_MYSQL_HOST=127.0.0.1
export KESTO_MYSQL_PORT=$(free_port)
export KESTO_MYSQL_USER=kesto
export KESTO_MYSQL_PASSWORD=kesto
export KESTO_MYSQL_SOCKET='$dir/mysql/mysql.sock'
export KESTO_REDIS_HOST=127.0.0.1
export KESTO_REDIS_PORT=$(free_port)
export KESTO_REDIS_AUTH_PORT=$(free_port)
export KESTO_REDIS_PASSWORD=kesto-test-redis
export KESTO_MEMCACHED_HOST=127.0.0.1
export KESTO_MEMCACHED_PORT=$(free_port)
ENV
  . "$dir/env"

  # Which servers: all, or those named after the folder (mysql redis redis-auth memcached).
  local want=" ${servers_wanted:-mysql redis redis-auth memcached} "
  if [[ $want == *" mysql "* ]]; then
    # A start tried again after a failed one begins from an empty data folder:
    # the installer leaves a half-made one as it is. Its log is kept whole.
    rm -rf "$dir/mysql/data"
    mkdir -p "$dir/mysql/tmp"
    mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$dir/mysql/data" --tmpdir="$dir/mysql/tmp" \
      --auth-root-authentication-method=normal --skip-test-db >>"$dir/mysql/install.log" 2>&1
    start_mysql
    mariadb --no-defaults -h127.0.0.1 -P"$KESTO_MYSQL_PORT" -uroot -e "
      CREATE USER IF NOT EXISTS 'kesto'@'127.0.0.1' IDENTIFIED BY 'kesto';
      CREATE USER IF NOT EXISTS 'kesto'@'localhost' IDENTIFIED BY 'kesto';
      GRANT ALL PRIVILEGES ON *.* TO 'kesto'@'127.0.0.1' WITH GRANT OPTION;
      GRANT ALL PRIVILEGES ON *.* TO 'kesto'@'localhost' WITH GRANT OPTION;"
  fi
  [[ $want == *" redis "* ]] && start_redis "$KESTO_REDIS_PORT" redis
  [[ $want == *" redis-auth "* ]] && start_redis "$KESTO_REDIS_AUTH_PORT" redis-auth "$KESTO_REDIS_PASSWORD"
  [[ $want == *" memcached "* ]] && start_memcached
  echo "test-servers: started$want(MariaDB :$KESTO_MYSQL_PORT, Redis :$KESTO_REDIS_PORT and :$KESTO_REDIS_AUTH_PORT, memcached :$KESTO_MEMCACHED_PORT)"
}

stop_pidfile() {
  local f=$1
  [ -f "$f" ] || return 0
  local pid; pid=$(cat "$f" 2>/dev/null || true)
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$f"
}

stop_one() {
  case "$1" in
    mysql) stop_pidfile "$dir/mysql/mysql.pid"; stop_pidfile "$dir/mysql/launcher.pid" ;;
    redis|redis-auth) stop_pidfile "$dir/$1.pid" ;;
    memcached) stop_pidfile "$dir/memcached.pid" ;;
    *) echo "unknown server $1" >&2; return 2 ;;
  esac
}

start_one() {
  . "$dir/env"
  case "$1" in
    mysql) start_mysql ;;
    redis) start_redis "$KESTO_REDIS_PORT" redis ;;
    redis-auth) start_redis "$KESTO_REDIS_AUTH_PORT" redis-auth "$KESTO_REDIS_PASSWORD" ;;
    memcached) start_memcached ;;
    *) echo "unknown server $1" >&2; return 2 ;;
  esac
}

stop() {
  [ -d "$dir" ] || return 0
  for s in redis redis-auth memcached mysql; do stop_one "$s"; done
}

case "$cmd" in
  start) shift 2; servers_wanted="$*"; start ;;
  stop) stop ;;
  # Tests use these to show reconnection: test-servers.sh stop-one DIR mysql
  stop-one) stop_one "${3:?server}" ;;
  start-one) start_one "${3:?server}" ;;
  restart-one) stop_one "${3:?server}"; start_one "${3:?server}" ;;
  *) echo "usage: $0 start|stop DIR | stop-one|start-one|restart-one DIR SERVER" >&2; exit 2 ;;
esac
