#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS] [TARGET...]
# scripts/fuzz.sh --build-only
# Builds the libFuzzer targets with clang (ASan+UBSan) into build-fuzz and
# runs each one (or those named) for SECONDS (default 60), starting from its
# seed corpus. New inputs go to build-fuzz/corpus/TARGET; a crash leaves its
# input in build-fuzz/crashes/TARGET and the script exits 1. Add a crash's
# input to the target's seed corpus once it is fixed, so the tests replay it.
# --build-only builds every target and runs none (scripts/test.sh does this,
# so a change that breaks the fuzz build fails the tests). The build's output
# goes to build-fuzz/build.log; the script prints its errors, if any, and
# one line for the build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
build_only=0
seconds=60
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
  [ $# -eq 0 ] || { echo "usage: $0 --build-only" >&2; exit 2; }
elif [ $# -gt 0 ]; then
  seconds=$1
  shift
fi
case "$seconds" in ''|*[!0-9]*) echo "usage: $0 [SECONDS] [TARGET...] | --build-only" >&2; exit 2 ;; esac

dir="$top/build-fuzz"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.ccache}
export CCACHE_BASEDIR=$top
export CCACHE_NOHASHDIR=1
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$dir"
log="$dir/build.log"
start=$SECONDS
# Each target compiled as one unit (fastest from cold), with line tables
# only, so a crash's stack names its lines.
if ! { CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
         "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" -DCMAKE_UNITY_BUILD=ON \
         -DFL_FUZZ=ON -DFL_BENCH=OFF "${launcher[@]}" &&
       cmake --build "$dir" --target fuzz_all -j "$(nproc)"; } >"$log" 2>&1; then
  grep -E -A6 'error|Error|FAILED' "$log" | head -n 200 >&2 || tail -n 50 "$log" >&2
  echo "fuzz: $dir: the fuzz build failed; its whole output is in $log" >&2
  exit 1
fi
echo "fuzz: $(wc -l <"$dir/fuzz_targets.txt") fuzz targets built in $dir in $((SECONDS - start)) s"
[ "$build_only" -eq 0 ] || exit 0

failed=0
while read -r name corpus; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qxF "$name"; then continue; fi
  mkdir -p "$dir/corpus/$name" "$dir/crashes/$name"
  echo "== $name for ${seconds}s"
  if ! "$dir/bin/$name" -max_total_time="$seconds" -artifact_prefix="$dir/crashes/$name/" \
       "$dir/corpus/$name" "$corpus"; then
    echo "fuzz: $name: crashed; the input is in $dir/crashes/$name" >&2
    failed=1
  fi
done <"$dir/fuzz_targets.txt"
exit $failed
