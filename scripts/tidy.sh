#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the project's own sources of a
# configured and built tree, in parallel; fails on any finding.
#   scripts/tidy.sh [regex of paths to check, default all]
# KESTO_TEST_BUILD picks the tree (default build-test, as scripts/test.sh
# leaves it); KESTO_TIDY_JOBS the number of parallel runs (default nproc);
# KESTO_TIDY_CACHE the folder that remembers units found clean (default
# ~/.cache/kesto-tidy; empty for none).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTO_TEST_BUILD:-$root/build-test}

if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json; build the tree first (scripts/test.sh)" >&2
  exit 2
fi
exec python3 "$root/scripts/tidy-run.py" --root "$root" --build "$build" \
  --jobs "${KESTO_TIDY_JOBS:-$(nproc)}" --cache "${KESTO_TIDY_CACHE-$HOME/.cache/kesto-tidy}" "$@"
