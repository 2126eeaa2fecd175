#!/usr/bin/env bash
# Installs what is missing, builds the tests (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, libFuzzer targets, warnings in the project's own
# code as errors), starts throw-away MariaDB, Redis and memcached servers on
# loopback, runs every test and stops the servers. KESTO_TIDY=1 also runs
# scripts/tidy.sh beside the tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh

build=${KESTO_TEST_BUILD:-$root/build-test}
jobs=$(nproc)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
  -DKESTO_SANITIZE=ON -DKESTO_FUZZ=ON -DKESTO_TESTS=ON -DKESTO_BENCH=ON -DKESTO_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"

# With KESTO_TIDY=1 (CI sets it) clang-tidy checks the sources while the tests
# run, yielding the CPU to them (nice); its findings fail the run after the
# tests. Units unchanged since a clean run are skipped (scripts/tidy.sh).
# KESTO_TIDY_PATHS picks the units (a regex of paths); by default what the
# service runs and the tools and benchmarks beside it: at about 11 s of
# parsing a unit, the tests' 130 units would add some 25 CPU-minutes to a run
# on a fresh machine. scripts/tidy.sh with no argument checks the tests too.
tidy_pid=
if [ "${KESTO_TIDY:-0}" = 1 ]; then
  KESTO_TEST_BUILD=$build nice -n 10 scripts/tidy.sh "${KESTO_TIDY_PATHS:-^(Kesto|Common|libbrenlox2|tools|bench)/}" \
    >"$build/tidy.log" 2>&1 &
  tidy_pid=$!
fi

# The servers and the hall must agree on local time: one zone for both.
export TZ=${TZ:-UTC}

servers=$(mktemp -d /tmp/kesto-servers.XXXXXX)
cleanup() {
  # A server that crashed under a test fails the tests after it: say why.
  if grep -q "got signal" "$servers/mysql/error.log" 2>/dev/null; then
    echo "test.sh: the test MariaDB crashed; its error log ends:" >&2
    tail -n 80 "$servers/mysql/error.log" >&2
  fi
  "$root/scripts/test-servers.sh" stop "$servers" || true
  rm -rf "$servers"
}
trap cleanup EXIT
"$root/scripts/test-servers.sh" start "$servers"
. "$servers/env"

# A sanitizer report ends the test that raised it with a failure.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cd "$build"
status=0
ctest -j "$jobs" --output-on-failure --timeout 600 "$@" || status=$?
if [ -n "$tidy_pid" ]; then
  tidy_status=0
  wait "$tidy_pid" || tidy_status=$?
  cat "$build/tidy.log"
  [ "$tidy_status" -eq 0 ] || status=1
fi
exit $status
