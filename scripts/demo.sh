#!/usr/bin/env bash
# Runs the system's main job end to end on embedded defaults, in a fresh root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" normal >/dev/null
export FERROLINK_ROOT=$(mktemp -d)
trap 'rm -rf "$FERROLINK_ROOT"' EXIT
bin="$top/build/bin"

# A small record database made with our PDB codecs, printed back, then read
# by an independent reader (Perl Palm::PDB) and compared.
pdb="$FERROLINK_ROOT/DemoMemos.pdb"
echo "== pdbtool make"
"$bin/pdbtool" make "$pdb" "Demo Memos" DATA h3dm \
  "Buy milk" "Grüße aus Köln – 5 €" "Call the office at 9"
echo
echo "== pdbtool info"
"$bin/pdbtool" info "$pdb"
echo
echo "== Palm::PDB reads the same file"
dump=$(perl "$top/converters/pdb/tests/pdb_dump.pl" "$pdb")
echo "$dump" | grep -E '^(name|type|creator|count|record) ?'
expect() {
  if ! grep -qxF -- "$1" <<<"$dump"; then
    echo "demo: Palm::PDB disagrees: expected \"$1\"" >&2
    exit 1
  fi
}
expect "name=Demo Memos"
expect "type=DATA"
expect "creator=h3dm"
expect "count=3"
# "Grüße aus Köln – 5 €" in Windows-1252.
expect "record 1 attr=0x00 id=2 len=20 data=4772fcdf6520617573204bf66c6e209620352080"
echo "demo: PDB round trip agrees with Palm::PDB"
