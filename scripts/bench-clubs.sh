#!/usr/bin/env bash
# Builds the benchmarks (Release), starts a private MariaDB on a free loopback
# port, and runs bench_clubs: club requests on generated services of 100 and
# 100,000 clubs (1,000,000 members), then a mixed load of 520 players, and
# prints the figures and the goals' ratios. A full run takes about 3 minutes: on
# each service a window for 1144 and two for each of five club requests (without
# and with the probe), after a short warm-up pass; generating and loading the
# large service; 2 x 20 s for the mixed load (paced, then in a closed loop).
#
# Settings (environment): KESTO_BENCH_BUILD (default build-rel),
# KESTO_BENCH_LARGE_CLUBS (100000; e.g. 10000 for a quick run),
# KESTO_BENCH_WINDOW_MS (3000 per window), KESTO_BENCH_MIX_MS (20000),
# KESTO_BENCH_GATEWAY_THREADS (3), KESTO_BENCH_PROBE_OWN_GATEWAY (1: the probe
# logs in through a second gateway; 0: through the players' one).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

build=${KESTO_BENCH_BUILD:-$root/build-rel}
jobs=$(( $(nproc) > 4 ? 4 : $(nproc) ))
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTO_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target Kesto kesto-logger bench_clubs

# The servers and the hall must agree on local time: one zone for both.
export TZ=${TZ:-UTC}

servers=$(mktemp -d /tmp/kesto-bench-servers.XXXXXX)
cleanup() { "$root/scripts/test-servers.sh" stop "$servers" || true; rm -rf "$servers"; }
trap cleanup EXIT
"$root/scripts/test-servers.sh" start "$servers" mysql
. "$servers/env"

# From the build folder: the benchmark finds db/ beside it (a cached build
# knows its sources by paths relative to that folder).
cd "$build"
./bench/bench_clubs
