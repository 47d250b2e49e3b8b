#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS] [TARGET...]
# Builds the libFuzzer targets with clang into build-fuzz and runs each one
# (or those named) for SECONDS (default 60), starting from its seed corpus.
# New inputs go to build-fuzz/corpus/TARGET; a crash leaves its input in
# build-fuzz/crashes/TARGET and the script exits 1. Add a crash's input to the
# target's seed corpus once it is fixed, so the tests replay it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
seconds=${1:-60}
shift || true
case "$seconds" in ''|*[!0-9]*) echo "usage: $0 [SECONDS] [TARGET...]" >&2; exit 2 ;; esac

dir="$top/build-fuzz"
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.ccache}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" -DFL_FUZZ=ON -DFL_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$dir" --target fuzz_all -j "$(nproc)"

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
