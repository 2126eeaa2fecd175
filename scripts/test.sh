#!/usr/bin/env bash
# Installs what is missing, builds the tests (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, libFuzzer targets, warnings in the project's own
# code as errors), starts throw-away MariaDB, Redis and memcached servers on
# loopback, runs every test and stops the servers.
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

# The servers and the hall must agree on local time: one zone for both.
export TZ=${TZ:-UTC}

servers=$(mktemp -d /tmp/kesto-servers.XXXXXX)
cleanup() { "$root/scripts/test-servers.sh" stop "$servers" || true; rm -rf "$servers"; }
trap cleanup EXIT
"$root/scripts/test-servers.sh" start "$servers"
. "$servers/env"

# A sanitizer report ends the test that raised it with a failure.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cd "$build"
ctest -j "$jobs" --output-on-failure --timeout 600 "$@"
