#!/usr/bin/env bash
# Builds the project twice (normal, and with ASan+UBSan) and runs every test in
# both, then builds the libFuzzer targets with clang (scripts/fuzz.sh
# --build-only) so that a change that breaks the fuzz build fails here too.
# Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

jobs=$(nproc)
# Many tests wait on other processes (hotsync, the agent, a host), so twice as
# many tests as processors keep the processors busy.
test_jobs=$((jobs * 2))
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

"$top/scripts/build.sh" asan
echo "== tests (ASan+UBSan)"
(cd "$top/build-asan" && ctest --output-on-failure -j "$test_jobs" --timeout 600)

"$top/scripts/build.sh" normal
echo "== tests"
(cd "$top/build" && ctest --output-on-failure -j "$test_jobs" --timeout 600)

echo "== the fuzz targets (clang, ASan+UBSan)"
"$top/scripts/fuzz.sh" --build-only
