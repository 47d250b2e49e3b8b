#!/usr/bin/env bash
# Runs the system's main job end to end on embedded defaults, in a fresh root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
echo "demo: building the project in $top/build (the first build compiles everything"
echo "demo: and takes some minutes; later runs only check that it is up to date)"
"$top/scripts/build.sh" normal
echo
export FERROLINK_ROOT=$(mktemp -d)
trap 'rm -rf "$FERROLINK_ROOT"' EXIT
# The install step lays the product into the root's system folder; the demo
# runs those files, as a user does.
echo "== flinstall: the product into $FERROLINK_ROOT/system"
"$top/build/bin/flinstall" >/dev/null
bin="$FERROLINK_ROOT/system"
echo

# A small record database made with our PDB codecs, printed back, then read
# by an independent reader (Perl Palm::PDB) and compared.
pdb="$FERROLINK_ROOT/DemoMemos.pdb"
echo "== pdbtool make"
"$bin/pdbtool" make "$pdb" "Demo Memos" DATA h3dm \
  "Buy milk" "Grüße aus Köln – 5 €" "Call the office at 9"
echo
echo "== pdbtool info"
echo "(the 78-byte header, then one line per record: its attributes, unique id,"
echo " offset in the file, size and the first bytes of its data)"
"$bin/pdbtool" info "$pdb"
echo
echo "== Palm::PDB reads the same file"
echo "(an independent reader, Perl's Palm::PDB from Debian, must find the same"
echo " header fields and the same record bytes, shown in hexadecimal)"
dump=$(perl "$top/platform/pdb/tests/pdb_dump.pl" "$pdb")
echo "$dump" | grep -E '^(name|type|creator|count|record) ?'
# hotsync_with_host NAME EVENTS: ferrohost places the controls of
# $FERROLINK_ROOT/NAME.fhs (its lines in EVENTS), then hotsync runs one HotSync.
hotsync_with_host() {
  local ready="$FERROLINK_ROOT/$1.ready"
  rm -f "$ready"
  "$bin/ferrohost" --script "$FERROLINK_ROOT/$1.fhs" --exit-after-end --timeout 120 \
    --ready-file "$ready" --output "$2" &
  local host_pid=$!
  for _ in $(seq 400); do
    [ -f "$ready" ] && break
    sleep 0.05
  done
  [ -f "$ready" ] || { echo "demo: ferrohost did not start" >&2; exit 1; }
  "$bin/hotsync" sync --user Ann --device palm
  wait "$host_pid"
}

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

# ---------------------------------------------------------------------------
# The main job: a whole HotSync driven by a host program.
#  - a handheld with a few databases (palmdev), a HotSync user, the sync agent
#    registered as the user's conduit;
#  - ferrohost places a sync control whose script reads the handheld's clock,
#    its device information, its directory and a database's information,
#    waits two seconds, deletes a database and ends the session;
#  - hotsync runs the HotSync; the control's events and the result files are
#    printed.
echo
echo "== a handheld with three databases and the forms engine's directory"
echo "(palmdev keeps a simulated handheld in \$FERROLINK_ROOT/handheld/palm; the list"
echo " shows each database's name, type and creator; QL-EE_SysHeap is the forms"
echo " engine's application directory, which its conduit checks at every HotSync)"
"$bin/palmdev" --device palm create --user Ann >/dev/null
"$bin/pdbtool" make "$FERROLINK_ROOT/QlDir.pdb" QL-EE_SysHeap DATA LBQL \
  --app-info 514C445201020000000700000000000000000000000000000000 >/dev/null
"$bin/pdbtool" make "$FERROLINK_ROOT/Memos.pdb" "DemoMemos" DATA h3dm \
  "Buy milk" "Call the office at 9" >/dev/null
"$bin/pdbtool" make "$FERROLINK_ROOT/Addr.pdb" "DemoAddresses" DATA h3dm \
  "Ann" "Bob" "Cem" >/dev/null
"$bin/pdbtool" make "$FERROLINK_ROOT/Old.pdb" "OldStuff" DATA h3dm "remove me" >/dev/null
"$bin/palmdev" --device palm import "$FERROLINK_ROOT/Memos.pdb" "$FERROLINK_ROOT/Addr.pdb" \
  "$FERROLINK_ROOT/Old.pdb" "$FERROLINK_ROOT/QlDir.pdb"
"$bin/palmdev" --device palm list | cut -f 3-5

echo
echo "== a HotSync user and the agent as its conduit"
echo "(hotsync prints the user's id, name and folder, then the creator the agent"
echo " FerrolinkExe.exe is registered for)"
"$bin/hotsync" users add Ann
"$bin/hotsync" conduits register --creator TAVZ --client "$bin/FerrolinkExe.exe" --name Ferrolink
# The creator a control finds recorded when it loads: it sees its agent
# registered there and leaves HotSync's registrations as they are.
"$bin/flreg" set SCorvalex Mains CRIDV9Exe TAVZ

cat >"$FERROLINK_ROOT/demo.fhs" <<'SCRIPT'
# One control; its first HSyncWantsCommand queues all of this.
control demo priority=1
C_GetPalmDateTime
C_GetPalmInfo
C_GetPalmDir 0
C_GetFileinfo DemoMemos.pdb
C_Wait 2
C_DeleteFile OldStuff.pdb
C_EndSync
SCRIPT

echo
echo "== ferrohost places its control; hotsync runs the HotSync"
echo "(hotsync reports each conduit it ran and how the HotSync ended)"
events="$FERROLINK_ROOT/events.jsonl"
hotsync_with_host demo "$events"

echo
echo "== the control's events (one JSON line each)"
cat <<'EXPLAIN'
Every line names its "control" (the name in the script) and either an "event"
the control raised or a "call" the host made; "t" is the machine's monotonic
clock in milliseconds.
  placed                  the control is on the desktop: its "mailbox" window,
                          "priority" and "build"
  HSyncStart              the agent connected: the HotSync user's name and id,
                          the user's folder and the sync type; "CancelSync" 0
                          means the host accepted the session
  HSyncWantsCommand       the control asks the host for commands; the script's
                          calls follow, each with its "result" and the
                          control's "LastError" and "LastErrorText"
  HSyncExecutingComNotify the agent is about to run a command: its
                          "ExecutingCommand" text and a "Direction" code
  HSyncCompletedCommand   a command came back: "CommandType" and
                          "CommandText", the "ReturnParameter" (a date, the
                          seconds waited or the path of a result file),
                          "ErrorState" and "ErrorText" (0 and "" when it
                          worked) and "StopWatch" (whole seconds it took)
  HSyncEnd                the session ended, with the control's last error
  exit                    ferrohost ended ("reason": end, signal or timeout)
EXPLAIN
echo
cat "$events"
grep -q '"event":"HSyncEnd"' "$events" || { echo "demo: the session did not end" >&2; exit 1; }

# What each result file of the agent holds: one line per database (TavGenDR)
# or one line in all, fields separated by "|".
explain() {
  case "$1" in
    TavGenPI.TXT) cat <<'EXPLAIN'
(the handheld, from C_GetPalmInfo: ROM version major:minor | Sync Suite
 interface version | the handheld's clock | serial number ("NA" when it has
 none) | product id | card name | ROM size in KB | RAM size in KB | card
 creation date | card number | card version |)
EXPLAIN
      ;;
    TavGenDR.TXT) cat <<'EXPLAIN'
(the RAM databases, from C_GetPalmDir 0, sorted by name ignoring case: name
 with .pdb, .prc or .pqa | creator | type | attributes | modification number)
EXPLAIN
      ;;
    TavGenFI.TXT) cat <<'EXPLAIN'
(one database, from C_GetFileinfo: name | creator | type | version | created |
 modified | last backed up (1/1/1904: never) | attributes | modification
 number | unique-id seed | app-info size | sort-info size)
EXPLAIN
      ;;
  esac
}
root_dir="$FERROLINK_ROOT/hotsync"
for f in TavGenPI.TXT TavGenDR.TXT TavGenFI.TXT; do
  echo
  echo "== $f"
  explain "$f"
  cat "$root_dir/$f"
  echo
done

echo
echo "== the handheld after the HotSync (OldStuff is gone)"
"$bin/palmdev" --device palm list | cut -f 3-5
if "$bin/palmdev" --device palm list | cut -f 3 | grep -qx OldStuff; then
  echo "demo: OldStuff is still on the handheld" >&2
  exit 1
fi
echo "demo: the HotSync ran every command of the script"

# ---------------------------------------------------------------------------
# Moving whole databases: a second HotSync sends a database to the handheld
# and fetches one back.
echo
echo "== a second HotSync sends a database and fetches one back"
echo "(the control sends DemoNotes compressed: the agent packs it through"
echo " BrisselX.dll, writes it to the handheld as a transfer database and the"
echo " companion application Brissel, which the agent installed at the first"
echo " HotSync, unpacks it at once; then the control fetches DemoMemos through"
echo " the companion's compressed quick read into fetched/DemoMemos.pdb)"
"$bin/pdbtool" make "$FERROLINK_ROOT/Notes.pdb" "DemoNotes" DATA h3dm \
  "Sent from the desktop" "Second note" >/dev/null
mkdir -p "$FERROLINK_ROOT/fetched"
cat >"$FERROLINK_ROOT/move.fhs" <<SCRIPT
control mover priority=1
set QuickSend 1
C_SendFileToPalm $FERROLINK_ROOT/Notes.pdb
set QuickGet 0
C_GetFileFromPalm $FERROLINK_ROOT/fetched/DemoMemos.pdb
C_EndSync
SCRIPT
moves="$FERROLINK_ROOT/moves.jsonl"
hotsync_with_host move "$moves"
echo
echo "== the two completed commands (CommandType 8: a file sent, 3: a file fetched)"
grep '"event":"HSyncCompletedCommand"' "$moves"
if [ "$(grep -c '"event":"HSyncCompletedCommand".*"ErrorState":0,' "$moves")" != 2 ]; then
  echo "demo: a transfer failed" >&2
  exit 1
fi
echo
echo "== the handheld now holds DemoNotes"
"$bin/palmdev" --device palm list | cut -f 3-5
"$bin/palmdev" --device palm list | cut -f 3 | grep -qx DemoNotes ||
  { echo "demo: DemoNotes did not arrive" >&2; exit 1; }
echo
echo "== Palm::PDB reads the fetched DemoMemos"
dump=$(perl "$top/platform/pdb/tests/pdb_dump.pl" "$FERROLINK_ROOT/fetched/DemoMemos.pdb")
echo "$dump" | grep -E '^(name|type|creator|count)='
expect "name=DemoMemos"
expect "count=2"
echo "demo: the database was sent and fetched back"
# The forms engine: a dBase table goes to the handheld as a table PDB and
# comes back as a table. A host (qlqueue) queues the command through the
# installed QletUt40.dll and holds it until the HotSync's session ends;
# hotsync runs the conduit QletCn40.dll, which binds the Sync Manager
# libraries from HotSync Manager's folder.
echo
echo "== the forms engine: a dBase table to the handheld and back"
echo "(the forms engine's desktop side: a host program, qlqueue, queues a command"
echo " for the forms engine's own conduit QletCn40.dll through the utility library"
echo " QletUt40.dll and holds it until a HotSync; the conduit then runs it with its"
echo " plug-ins: the dBase plug-in reads or writes the table, the device-data"
echo " plug-in writes or reads the table PDB on the handheld. Two HotSyncs: command"
echo " type 3 installs the table on the handheld, type 4 uploads it back)"
quillet_qddi="$FERROLINK_ROOT/quillet/Bin/QDDI/Qddi_PalmDB.dll"
if [ ! -f "$quillet_qddi" ]; then
  echo "demo: $quillet_qddi is not installed" >&2
  exit 1
fi
forms="$FERROLINK_ROOT/forms"
mkdir -p "$forms"
/usr/bin/python3 - "$forms/orders.dbf" <<'PY'
import datetime, sys
import dbf
t = dbf.Table(sys.argv[1], "NAME C(20); QTY N(5,0); DUE D", codepage="cp1252")
t.open(dbf.READ_WRITE)
t.append(("Pencils", 12, datetime.date(2026, 3, 14)))
t.append(("Paper", 500, datetime.date(2026, 4, 1)))
t.close()
PY
# qlqueue's own lines (the command queued, how the HotSync ended for it)
# are shown after the HotSync's log: "queued 3 FILE" is the command of type
# 3 (install the table on the handheld), "queued 4 FILE" type 4 (upload it).
run_forms_hotsync() {
  rm -f "$forms/host.ready"
  "$bin/qlqueue" add "$1" "$forms/orders.dbf" --wait --ready-file "$forms/host.ready" \
    >"$forms/qlqueue.out" &
  host=$!
  for _ in $(seq 200); do [ -f "$forms/host.ready" ] && break; sleep 0.05; done
  sleep 0.3
  "$bin/hotsync" sync --user Ann --device palm | grep -E "Log:|Quillet"
  local status=0
  wait "$host" || status=$?
  cat "$forms/qlqueue.out"
  return "$status"
}
echo "-- HotSync 1: \"queued 3 <table>\" below is command type 3, the table to the handheld"
run_forms_hotsync 3
echo "-- on the handheld:"
"$bin/palmdev" --device palm list | cut -f 3-5 | grep ELBQL0401_ORDERS
echo "-- the table PDB beside the table:"
"$bin/pdbtool" info "$forms/ELBQL0401_ORDERS.PDB" | head -20
rm "$forms/orders.dbf"
echo "-- HotSync 2: \"queued 4 <table>\" below is command type 4, the table back from the handheld"
run_forms_hotsync 4
echo "-- the table back from the handheld:"
/usr/bin/python3 - "$forms/orders.dbf" <<'PY'
import sys
import dbf
t = dbf.Table(sys.argv[1], codepage="cp1252")
t.open()
for r in t:
    print(" | ".join(str(v).strip() for v in r))
t.close()
PY
echo "demo: the table went to the handheld and came back"

# ---------------------------------------------------------------------------
# One real table's journey: a table of an Access file goes to the handheld
# as an AppForge database in a HotSync and comes back into a dBase table.
echo
echo "== a table's journey: Access to the handheld and back into dBase"
journey="$FERROLINK_ROOT/journey"
mkdir -p "$journey/back"
jet_fixtures=$(realpath -m "$top/../shared/fixtures/jet")  # printed without "/../"
if [ -f "$jet_fixtures/nwind.mdb" ]; then
  echo "(the table Shippers of nwind.mdb, an Access 97 file written by Access, copied"
  echo " from $jet_fixtures)"
  cp "$jet_fixtures/nwind.mdb" "$journey/nwind.mdb"
  chmod u+w "$journey/nwind.mdb"
else
  echo "(no $jet_fixtures/nwind.mdb here: the demo makes a small Access file"
  echo " nwind.mdb with a table Shippers of its own, from a dBase table through"
  echo " an AppForge file)"
  /usr/bin/python3 - "$journey/ships.dbf" <<'PY'
import sys
import dbf
t = dbf.Table(sys.argv[1], "SHIPPERID N(5,0); COMPANY C(40); PHONE C(24)", codepage="cp1252")
t.open(dbf.READ_WRITE)
t.append((1, "Speedy Express", "(503) 555-9831"))
t.append((2, "United Package", "(503) 555-3199"))
t.append((3, "Federal Shipping", "(503) 555-9931"))
t.close()
PY
  "$bin/flconvert" --quiet --format appforge "$journey/ships.dbf" "$journey/Shippers.pdb"
  "$bin/flconvert" --quiet "$journey/Shippers.pdb" "$journey/nwind.mdb"
  rm "$journey/ships.dbf" "$journey/Shippers.pdb"
fi
echo "-- the table on the desktop (fltable):"
"$bin/fltable" rows "$journey/nwind.mdb" Shippers
cat >"$FERROLINK_ROOT/journey.fhs" <<SCRIPT
control traveller priority=1
set QuickSend 1
call CopyAppForgeTableToPalmPilot $journey/nwind.mdb Shippers
call GetAppForgeTableFromPalmPilot $journey/back/Shippers.dbf Shippers
C_EndSync
SCRIPT
echo
echo "(the control converts the table into the AppForge database Shippers at once"
echo " and queues it; the agent sends it, then fetches it back, and the control"
echo " converts what arrived into the dBase table journey/back/Shippers.dbf)"
trips="$FERROLINK_ROOT/journey.jsonl"
hotsync_with_host journey "$trips"
echo
echo "== the two completed commands (CommandType 15: a table sent as an AppForge"
echo "   database, 16: an AppForge database fetched into a table)"
grep '"event":"HSyncCompletedCommand"' "$trips"
if [ "$(grep -c '"event":"HSyncCompletedCommand".*"ErrorState":0,' "$trips")" != 2 ]; then
  echo "demo: the table's journey failed" >&2
  exit 1
fi
echo
echo "== the handheld holds Shippers"
"$bin/palmdev" --device palm list | cut -f 3-5,8 | grep -E "^(name|Shippers)"
echo
echo "== the table back on the desktop, a dBase file (fltable; dBase names have"
echo "   at most ten characters)"
"$bin/fltable" --dbase rows "$journey/back" Shippers
"$bin/fltable" --dbase rows "$journey/back" Shippers | grep -q '"Federal Shipping"' ||
  { echo "demo: the table did not come back" >&2; exit 1; }
echo "demo: the table went to the handheld and came back"
