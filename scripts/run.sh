#!/usr/bin/env bash
# Runs the hall on loopback: installs what is missing, builds, starts MariaDB
# and Redis (their data kept in run/ between runs), loads db/ on the first
# start, starts the stand-in gateway and logger, starts the hall with the
# sample configuration (Kesto/cfg.xml, with this machine's ports and
# generated passwords), shows a short session of one player, and keeps
# everything running until interrupted (Ctrl-C).
#
# Settings (environment): KESTO_RUN_DIR (default run), KESTO_RUN_BUILD
# (default build-run), KESTO_RUN_MYSQL_PORT (13306), KESTO_RUN_REDIS_PORT
# (16379), KESTO_RUN_GATEWAY_PORT (17001, for servers), KESTO_RUN_CLIENT_PORT
# (17002, for players).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

run=${KESTO_RUN_DIR:-$root/run}
build=${KESTO_RUN_BUILD:-$root/build-run}
mysql_port=${KESTO_RUN_MYSQL_PORT:-13306}
redis_port=${KESTO_RUN_REDIS_PORT:-16379}
gateway_port=${KESTO_RUN_GATEWAY_PORT:-17001}
client_port=${KESTO_RUN_CLIENT_PORT:-17002}
demo_mid=10001

say() { printf '\n== %s\n' "$*"; }

wait_for() {  # wait_for SECONDS DESCRIPTION COMMAND...
  local limit=$1 what=$2; shift 2
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $end ]; then
      echo "run: $what did not come up; see $run/logs" >&2
      return 1
    fi
    sleep 0.2
  done
}

# ---- build

scripts/install-deps.sh
say "building in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTO_TESTS=OFF -DKESTO_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target Kesto kesto-gateway kesto-logger kesto-client
kesto=$build/Kesto/Kesto
gateway_bin=$build/tools/gateway/kesto-gateway
logger_bin=$build/tools/logger/kesto-logger
client_bin=$build/tools/client/kesto-client

# ---- folders and secrets

mkdir -p "$run/mysql" "$run/redis" "$run/hall" "$run/logs" "$run/secrets"
chmod 700 "$run/secrets"
secret() {  # secret NAME: a password made on first use and kept for later runs
  local f=$run/secrets/$1
  if [ ! -s "$f" ]; then
    (umask 077; tr -dc 'A-Za-z0-9' </dev/urandom | head -c 24 >"$f")
  fi
  cat "$f"
}
db_pass=$(secret db.pass)
root_pass=$(secret db-root.pass)
redis_pass=$(secret redis.pass)

# The database names are the sample configuration's.
sample=$root/Kesto/cfg.xml
attr() { sed -n "s/.*[[:space:]]$1=\"\\([^\"]*\\)\".*/\\1/p" "$sample" | head -n 1; }
game_db=$(attr game_db)
log_db=$(attr log_db)
play_log_db=$(attr play_log_db)
office_db=$(attr office_db)
db_user=$(sed -n 's/.*<DB [^>]*user="\([^"]*\)".*/\1/p' "$sample" | head -n 1)
db_user=${db_user:-kesto}

pids=()
stopped=0
cleanup() {
  trap - INT TERM EXIT
  stopped=1
  say "stopping"
  # The hall first, the servers it uses last.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[$i]}" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "${pids[$i]}" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "${pids[$i]}" 2>/dev/null || true
  done
}
trap cleanup INT TERM EXIT

# The hall and MariaDB take their local time from this same environment
# (MariaDB with --default-time-zone=SYSTEM), so both agree on the day.

# ---- MariaDB

say "MariaDB on 127.0.0.1:$mysql_port, data in $run/mysql"
first_start=0
if [ ! -d "$run/mysql/data/mysql" ]; then
  first_start=1
  mkdir -p "$run/mysql/tmp"
  mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$run/mysql/data" --tmpdir="$run/mysql/tmp" \
    --auth-root-authentication-method=normal --skip-test-db >"$run/logs/mysql-install.log" 2>&1
fi
# Temporary tables in a folder of its own, not in a /tmp other servers share.
mkdir -p "$run/mysql/tmp"
mariadbd --no-defaults --user="$(id -un)" --datadir="$run/mysql/data" --tmpdir="$run/mysql/tmp" \
  --bind-address=127.0.0.1 --port="$mysql_port" --socket="$run/mysql/mysql.sock" \
  --pid-file="$run/mysql/mysql.pid" --log-error="$run/logs/mysql.log" \
  --skip-name-resolve --default-time-zone=SYSTEM --character-set-server=utf8mb4 \
  </dev/null >/dev/null 2>&1 &
pids+=($!)
if [ $first_start -eq 1 ]; then
  admin=(mariadb --no-defaults --socket="$run/mysql/mysql.sock" -uroot)
  wait_for 60 "MariaDB" "${admin[@]}" -e 'select 1'
  say "first start: loading db/"
  dbs=("$game_db" "$log_db" "$play_log_db" "$office_db" velmar_pk game_velmar_log record_log datacenter)
  for d in "${dbs[@]}"; do
    "${admin[@]}" -e "CREATE DATABASE IF NOT EXISTS \`$d\`;
      CREATE USER IF NOT EXISTS '$db_user'@'127.0.0.1' IDENTIFIED BY '$db_pass';
      CREATE USER IF NOT EXISTS '$db_user'@'localhost' IDENTIFIED BY '$db_pass';
      GRANT ALL PRIVILEGES ON \`$d\`.* TO '$db_user'@'127.0.0.1';
      GRANT ALL PRIVILEGES ON \`$d\`.* TO '$db_user'@'localhost';"
  done
  for f in db/[0-9][0-9]_*.sql; do
    name=$(basename "$f" .sql); name=${name#[0-9][0-9]_}
    case "$name" in
      game) d=$game_db ;; log) d=$log_db ;; play_log) d=$play_log_db ;; office) d=$office_db ;; *) d=$name ;;
    esac
    echo "  $f -> $d"
    "${admin[@]}" "$d" <"$f"
  done
  # No administrator without a password stays behind.
  "${admin[@]}" -e "ALTER USER 'root'@'localhost' IDENTIFIED BY '$root_pass';
    DROP USER IF EXISTS 'root'@'127.0.0.1'; DROP USER IF EXISTS 'root'@'::1';
    DROP USER IF EXISTS 'root'@'$(hostname)';"
fi
mysql_cmd=(env MYSQL_PWD="$db_pass" mariadb --no-defaults -h127.0.0.1 -P"$mysql_port" -u"$db_user" "$game_db")
wait_for 60 "MariaDB" "${mysql_cmd[@]}" -e 'select 1'

# ---- Redis

say "Redis on 127.0.0.1:$redis_port, data in $run/redis"
printf 'requirepass %s\n' "$redis_pass" >"$run/secrets/redis.conf"
redis-server "$run/secrets/redis.conf" --port "$redis_port" --bind 127.0.0.1 --dir "$run/redis" \
  --appendonly yes --logfile "$run/logs/redis.log" --daemonize no </dev/null >/dev/null 2>&1 &
pids+=($!)
wait_for 20 "Redis" env REDISCLI_AUTH="$redis_pass" redis-cli -p "$redis_port" ping

# ---- stand-ins

say "stand-in gateway: servers on 127.0.0.1:$gateway_port, players on 127.0.0.1:$client_port"
"$gateway_bin" --server_port="$gateway_port" --client_port="$client_port" --redis_host=127.0.0.1 \
  --redis_port="$redis_port" --redis_password_file="$run/secrets/redis.pass" \
  >"$run/logs/gateway.log" 2>&1 &
pids+=($!)
wait_for 20 "the stand-in gateway" grep -q "server_port=" "$run/logs/gateway.log"

say "stand-in logger server (statements run in $log_db)"
"$logger_bin" --redis_host=127.0.0.1 --redis_port="$redis_port" \
  --redis_password_file="$run/secrets/redis.pass" --db_host=127.0.0.1 --db_port="$mysql_port" \
  --db_user="$db_user" --db_password_file="$run/secrets/db.pass" --db_name="$log_db" \
  >"$run/logs/logger.log" 2>&1 &
pids+=($!)

# ---- the hall

say "the hall, working folder $run/hall"
(umask 077; sed -e "s/\(<DB [^>]*\)port=\"[0-9]*\"/\1port=\"$mysql_port\"/" \
  -e "s/passwd=\"[^\"]*\"/passwd=\"$db_pass\"/" \
  -e "s/\(<redis [^>]*\)port=\"[0-9]*\"/\1port=\"$redis_port\"/" \
  -e "s/\(<redis [^>]*\)password=\"[^\"]*\"/\1password=\"$redis_pass\"/" \
  "$sample" >"$run/hall/cfg.xml")
second=$(sed -n 's/.*<cfg path="\([^"]*\)".*/\1/p' "$sample" | head -n 1)
cp "$root/Kesto/$second" "$run/hall/$second"
rm -f "$run/hall/Kesto.INFO"
(cd "$run/hall" && exec "$kesto" >"$run/logs/hall.out" 2>&1) &
hall_pid=$!
pids+=($hall_pid)
wait_for 30 "the hall's registration at the gateway" grep -q "cmd:2008" "$run/hall/Kesto.INFO"
echo "hall running, pid $hall_pid; its log: $run/hall/Kesto.INFO"

# ---- a short session

sql() { "${mysql_cmd[@]}" -t -e "$1"; }
sql "INSERT IGNORE INTO \`user\`(\`Id\`,\`Nike\`,\`user_type\`,\`NumsCard2\`,\`parent_country\`)
     VALUES($demo_mid,'demo',3,100,'Malaysia');"

say "player $demo_mid connects and logs in: the gateway tells the hall (command 2)"
"$client_bin" --gateway=127.0.0.1:"$client_port" --mid=$demo_mid --replies=0 --wait_ms=1500 >/dev/null &
client=$!
sleep 0.8
sql "SELECT \`Id\`, \`Nike\`, \`linestate\` FROM \`user\` WHERE \`Id\` = $demo_mid;"
wait $client || true
say "the player's connection closes: the gateway tells the hall (command 2002)"
sleep 0.5
sql "SELECT \`Id\`, \`linestate\`, FROM_UNIXTIME(\`LastLogoutTime\`) AS last_logout FROM \`user\` WHERE \`Id\` = $demo_mid;"

say "player $demo_mid asks for its user data (1144) and gets its user type and rights (1145);
   the pushes of the login come first, marked push"
"$client_bin" --gateway=127.0.0.1:"$client_port" --mid=$demo_mid \
  --request=proto.CProtoReqUserData --text="m_id: $demo_mid"

say "the hall keeps running; stop everything with Ctrl-C"
echo "  talk to it: $client_bin --gateway=127.0.0.1:$client_port --mid=$demo_mid --request=proto.CProtoReqUserData --text='m_id: $demo_mid'"
set +e
wait $hall_pid
status=$?
set -e
[ $stopped -eq 1 ] && exit 0
echo "the hall ended by itself with status $status; see $run/hall/Kesto.INFO" >&2
exit 1
