#!/usr/bin/env bash
# scripts/build.sh [normal|asan|dev]: configures and builds one build tree.
#   normal  build/       optimised, each target compiled as one unit (what
#                        the demo and the tests run)
#   asan    build-asan/  ASan+UBSan, each target compiled as one unit
#   dev     build-dev/   optimised like normal, compiled file by file: the
#                        quick loop for editing (a one-file edit recompiles
#                        that file and relinks its own library); the tests
#                        at -O1, which compiles them in about half the time
# The build's own output goes to BUILD_TREE/build.log; the script prints the
# compiler's errors and warnings, if any, and one line for the build. On a
# terminal it also keeps one line of progress (steps done of all, and the
# share) while the build runs, replaced by that last line.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-normal}
release=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
case "$kind" in
  normal) dir="$top/build";      flags=("${release[@]}" -DCMAKE_UNITY_BUILD=ON) ;;
  asan)   dir="$top/build-asan"; flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" -DFL_SANITIZE=ON -DFL_BENCH=OFF -DCMAKE_UNITY_BUILD=ON) ;;
  dev)    dir="$top/build-dev";  flags=("${release[@]}" -DCMAKE_UNITY_BUILD=OFF -DFL_TEST_CXX_FLAGS=-O1) ;;
  -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "usage: $0 [normal|asan|dev]" >&2; exit 2 ;;
esac
# Compile through ccache with its cache under $HOME, so a machine's later runs
# (and other checkouts of the tree) reuse what was compiled before.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.ccache}
export CCACHE_BASEDIR=$top
export CCACHE_NOHASHDIR=1
# The test programs share a precompiled header; ccache caches compiles that
# use it only with these sloppiness settings.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$dir"
log="$dir/build.log"
start=$SECONDS
# The progress line goes to the terminal, when there is one, and nowhere else.
progress=/dev/null
if [ -t 2 ]; then progress=/dev/stderr; elif [ -t 1 ]; then progress=/dev/stdout; fi
# Copies the build's output into the log and shows ninja's "[DONE/ALL]" as
# one line that moves.
show_progress() {
  local line shown=""
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
      local now="${BASH_REMATCH[1]}/${BASH_REMATCH[2]} steps ($((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))%)"
      if [ "$now" != "$shown" ]; then
        printf '\rbuild: %s tree: %s\033[K' "$kind" "$now" >"$progress"
        shown=$now
      fi
    fi
  done
  if [ -n "$shown" ]; then printf '\r\033[K' >"$progress"; fi
}
: >"$log"
if ! { cmake -S "$top" -B "$dir" -G Ninja "${flags[@]}" "${launcher[@]}" >>"$log" 2>&1 &&
       cmake --build "$dir" -j "$(nproc)" 2>&1 | show_progress; }; then
  grep -E -A6 'error|Error|FAILED' "$log" | head -n 200 >&2 || tail -n 50 "$log" >&2
  echo "build: $dir: the build failed; its whole output is in $log" >&2
  exit 1
fi
warnings=$(grep -c 'warning:' "$log" || true)
if [ "$warnings" -gt 0 ]; then
  grep -E -A4 'warning:' "$log" >&2
fi
echo "build: $kind tree $dir built in $((SECONDS - start)) s ($warnings compiler warnings)"
