#!/usr/bin/env bash
# Runs the system's main job end to end on embedded defaults, in a fresh root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" normal >/dev/null
export FERROLINK_ROOT=$(mktemp -d)
trap 'rm -rf "$FERROLINK_ROOT"' EXIT
echo "demo: nothing to run yet"
