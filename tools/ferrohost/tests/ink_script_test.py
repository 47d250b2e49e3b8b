#!/usr/bin/python3
"""The ink and PDB-object controls placed by name, as a user runs ferrohost:
the product installed into a fresh root (which registers Kestramil.dll's
classes), then a host script that draws on the ink pad, saves a BMP, saves
the bag, loads a second pad from that bag and saves it again, and places a
PDB-object control. Then a generic late-bound host, which knows only
ProgIDs and member names (kind=object), makes the Access bridge, the ink
control and the PDB-object control and sets, reads and calls their members;
and a sync control's lines that no HotSync asked for are named and fail the
run. The BMP is read with Pillow, every line with Python's json module.

Then a host that knows only ProgIDs places every class the install step
registers: the sync control, the facade, the ink control (whose pad it
draws on and whose bag it saves), the PDB-object control and the Access
bridge, whose collection a number indexes. A class that cannot be made
names its cause, and the install step only where it mends it.

Usage: ink_script_test.py FLINSTALL JET_FIXTURES
"""
import json
import os
import subprocess
import sys
import tempfile

from PIL import Image

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)


def main():
    flinstall = os.path.abspath(sys.argv[1])
    fixtures = os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="ferrohost-ink-") as work:
        root = os.path.join(work, "root")
        subprocess.run([flinstall, "--root", root], check=True, stdout=subprocess.DEVNULL)
        run_checks(root, work)
        generic_host_checks(root, work)
        lines_left_checks(root, work)
        prog_id_checks(root, work, fixtures)
        missing_class_checks(flinstall, work)
    print("ferrohost ink script checks passed")


def ferrohost(root, work, *args, script=None, state=None):
    """Runs ferrohost as installed in `root`, in `work`, with FERROLINK_ROOT
    naming `state` (default: that root); a script is given on its standard
    input."""
    env = dict(os.environ, FERROLINK_ROOT=state or root)
    program = os.path.join(root, "system", "ferrohost")
    if script is not None:
        args = ("--script", "-") + args
    return subprocess.run([program] + list(args), input=script, env=env, cwd=work,
                          capture_output=True, text=True)


def generic_host_checks(root, work):
    """The three classes made by their ProgID and driven by name only."""
    mdb = os.path.join(work, "generic.mdb")
    script = [
        "control bridge kind=object progid=Dralven.DralvenCtl",
        "set DbCreate 1", "get DbCreate", "set MdbVersion 1", "get MdbVersion",
        "call GetDB40 " + mdb, "get .Name", "get M_error", "get M_errorStr", "call Letit",
        "control ink kind=object progid=Kestramil.Skribbel",
        "set ShowTbox True", "get ShowTbox", "set ShowPalette True", "get ShowPalette",
        "set RunTimeMenu False", "get RunTimeMenu", "set CreateColorInk True", "get CreateColorInk",
        "set DataChanged False", "get DataChanged", "call ResizeInk 40 30", "get Skribbel",
        "call SaveBitmap " + os.path.join(work, "generic.bmp"), "call EraseInk",
        "call LoadBitmap " + os.path.join(work, "generic.bmp"), "reassign Skribbel",
        "control pdb kind=object progid=Kestramil.Pdb",
        "set DbName Notes", "get DbName", "set DbType DATA", "get DbType",
        "set DbCreator h3dm", "get DbCreator", "call DBCreateNew", "call DBCLose",
        "",
    ]
    run = ferrohost(root, work, "--exit-after-end", "--timeout", "60", script="\n".join(script))
    assert run.returncode == 0, (run.returncode, run.stderr, run.stdout)
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    placed = {l["control"]: l for l in lines if l.get("event") == "placed"}
    for control, prog_id in (("bridge", "Dralven.DralvenCtl"), ("ink", "Kestramil.Skribbel"),
                             ("pdb", "Kestramil.Pdb")):
        assert placed[control]["kind"] == "object" and placed[control]["progId"] == prog_id, placed
    failed = [l for l in lines if "error" in l]
    assert not failed, failed
    values = {(l["control"], l["name"]): l.get("value", l.get("result"))
              for l in lines if l.get("call") in ("get", "call")}
    assert values[("bridge", "DbCreate")] == 1 and values[("bridge", "MdbVersion")] == 1, values
    assert values[("bridge", "GetDB40")] == {"object": "Database"}, values
    assert values[("bridge", ".Name")] == mdb and values[("bridge", "M_error")] == 0, values
    assert os.path.exists(mdb), "GetDB40 created the Access file"
    assert values[("ink", "ShowTbox")] is True and values[("ink", "ShowPalette")] is True, values
    assert values[("ink", "RunTimeMenu")] is False and values[("ink", "CreateColorInk")] is True, values
    assert values[("ink", "SaveBitmap")] is False, "the bitmap was saved"
    assert Image.open(os.path.join(work, "generic.bmp")).size == (40, 30), "ResizeInk sized the pad"
    assert values[("pdb", "DbName")] == "Notes" and values[("pdb", "DbType")] == "DATA", values
    assert values[("pdb", "DbCreator")] == "h3dm" and values[("pdb", "DBCreateNew")] == 0, values


def prog_id_checks(root, work, fixtures):
    """All five classes made by ProgID alone and driven as the controls they
    are; a number indexes a collection, a quoted number names."""
    nwind = os.path.join(fixtures, "nwind.mdb")
    ink_bag = os.path.join(work, "byname-ink.bag")
    script = [
        "control sync kind=object progid=Kestramil.Ferrolink",
        "at-start set Priority 2", "at-start get Priority", "at-start size 1000 200",
        "control facade kind=object progid=Veltrane.QletFL",
        "at-start get Extendet.Priority", "at-start get QuilletVersion",
        "control ink kind=object progid=Kestramil.Skribbel",
        "set ShowTbox True", "tool 4", "drag 20 40 60 80", "reassign Skribbel", "save " + ink_bag,
        "control pdb kind=object progid=Kestramil.Pdb",
        "set DbName Notes", "get DbName", "save " + os.path.join(work, "byname-pdb.bag"),
        "control bridge kind=object progid=Dralven.DralvenCtl",
        "call GetDB40 " + nwind, "get .TableDefs", "call .Item 0", "get .Name",
        "call GetDB40 " + nwind, "get .TableDefs", 'call .Item "0"',
        "",
    ]
    run = ferrohost(root, work, "--timeout", "0", script="\n".join(script))
    assert run.returncode == 0, (run.returncode, run.stderr, run.stdout)
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    placed = {l["control"]: l for l in lines if l.get("event") == "placed"}
    system = os.path.join(root, "system")
    for control, prog_id, library in (
            ("sync", "Kestramil.Ferrolink", "Kestramil.dll"), ("facade", "Veltrane.QletFL", "Veltrane.dll"),
            ("ink", "Kestramil.Skribbel", "Kestramil.dll"), ("pdb", "Kestramil.Pdb", "Kestramil.dll"),
            ("bridge", "Dralven.DralvenCtl", "Dralven.dll")):
        assert placed[control]["progId"] == prog_id, placed
        assert placed[control]["library"] == os.path.join(system, library), placed
    assert placed["sync"]["build"] == "Kestramil" and "mailbox" in placed["sync"], placed
    assert placed["facade"]["kind"] == "facade" and placed["facade"]["build"] == "Veltrane", placed

    def calls(control, what, name=None):
        return [l for l in lines if l.get("control") == control and l.get("call") == what
                and (name is None or l.get("name") == name)]

    assert calls("sync", "get", "Priority")[0]["value"] == 2, lines
    assert calls("sync", "size")[0]["widthPixels"] == 32, lines
    assert "error" not in calls("facade", "get", "Extendet.Priority")[0], lines
    drag = calls("ink", "drag")[0]
    assert drag["drawing"] is True and drag["DataChanged"] is True, drag
    assert calls("ink", "save")[0]["keys"] > 0, lines
    with open(ink_bag, "rb") as f:
        assert b"Skribbel\t" in f.read(), "the drawing is in the bag"
    assert calls("pdb", "get", "DbName")[0]["value"] == "Notes", lines
    assert calls("pdb", "save")[0]["keys"] == 0, lines
    items = calls("bridge", "call", ".Item")
    assert items[0]["result"] == {"object": "TableDef"}, items
    assert items[1]["error"]["number"] == 3265, items
    assert calls("bridge", "get", ".Name")[0]["value"], lines
    failed = [l for l in lines if "error" in l and l not in items[1:]]
    assert not failed, failed

    # An object without a bag is neither saved nor loaded: the script is
    # refused and nothing is written.
    for what in ("save", "load"):
        bag = os.path.join(work, "bridge-%s.bag" % what)
        run = ferrohost(root, work, "--timeout", "0", "-e", "control b kind=object progid=Dralven.DralvenCtl",
                        "-e", "%s %s" % (what, bag))
        assert run.returncode == 2, (what, run.returncode, run.stderr)
        assert "keeps no bag" in run.stderr and not os.path.exists(bag), (what, run.stderr)


def missing_class_checks(flinstall, work):
    """A class that cannot be made says why; the install step is named only
    where running it mends the cause: a product class not registered, or
    its library gone. A class of no one's install gets no such hint."""
    root = os.path.join(work, "mended")
    subprocess.run([flinstall, "--root", root], check=True, stdout=subprocess.DEVNULL)
    kestramil = os.path.join(root, "system", "Kestramil.dll")
    os.rename(kestramil, kestramil + ".away")
    try:
        for line in ("control i kind=ink", "control s kind=object progid=Kestramil.Ferrolink"):
            run = ferrohost(root, work, "--timeout", "0", "-e", line)
            assert run.returncode == 1, (line, run.returncode, run.stderr)
            assert kestramil + ", is missing" in run.stderr, (line, run.stderr)
            assert "run flinstall for the root" in run.stderr, (line, run.stderr)
    finally:
        os.rename(kestramil + ".away", kestramil)
    # A library the rule of code refuses is named with its cause; running the
    # install step again would not change who may write it.
    mode = os.stat(kestramil).st_mode & 0o777
    os.chmod(kestramil, 0o666)
    try:
        run = ferrohost(root, work, "--timeout", "0", "-e", "control i kind=ink")
        assert run.returncode == 1, (run.returncode, run.stderr)
        assert "writable by others" in run.stderr and "flinstall" not in run.stderr, run.stderr
    finally:
        os.chmod(kestramil, mode)
    run = ferrohost(root, work, "--timeout", "0", "-e", "control o kind=object progid=Nobody.Class")
    assert run.returncode == 1, (run.returncode, run.stderr)
    assert "is not registered" in run.stderr and "flinstall" not in run.stderr, run.stderr


def lines_left_checks(root, work):
    """A sync control's lines outside a HotSync never run: each is named and
    the run fails; those after at-start run at once."""
    run = ferrohost(root, work, "--timeout", "0", "-e", "set Priority 2", "-e", "at-start get Priority")
    assert run.returncode == 1, (run.returncode, run.stderr)
    assert "ferrohost: control main, line 1: set Priority 2: never ran\n" in run.stderr, run.stderr
    assert "at-start" in run.stderr, run.stderr
    got = [json.loads(line) for line in run.stdout.splitlines()]
    assert any(l.get("call") == "get" and l.get("value") == 0 for l in got), got
    # In a root the install step has not filled, a class names what to do.
    run = ferrohost(root, work, "--timeout", "0", "-e", "control o kind=object progid=Kestramil.Pdb",
                    state=os.path.join(work, "empty-root"))
    assert run.returncode == 1, (run.returncode, run.stderr)
    assert "is not registered" in run.stderr and "run flinstall for the root" in run.stderr, run.stderr


def run_checks(root, work):
    def path(name):
        return os.path.join(work, name)

    script = "\n".join([
        "control pad kind=ink",
        "set ShowTbox True",
        "tool 1",
        "drag 10 10 50 10",
        "tool 4",
        "drag 20 40 60 80",
        "call SaveBitmap %s" % path("pad.bmp"),
        "call SaveBitmap %s" % path("nowhere/pad.bmp"),
        "reassign Skribbel",
        "save %s" % path("pad.bag"),
        "control again kind=ink",
        "load %s" % path("pad.bag"),
        "get DataChanged",
        "call SaveBitmap %s" % path("again.bmp"),
        "save %s" % path("again.bag"),
        "load %s" % path("missing.bag"),
        "control box kind=pdb",
        "set DbName Memos",
        "get DbName",
        "call RecCount",
        "call OpenPdbFile x.pdb",
        "save %s" % path("pdb.bag"),
        "",
    ])
    with open(path("ink.fhs"), "w") as f:
        f.write(script)
    env = dict(os.environ, FERROLINK_ROOT=root)
    ferrohost = os.path.join(root, "system", "ferrohost")
    run = subprocess.run([ferrohost, "--script", path("ink.fhs"), "--exit-after-end",
                          "--timeout", "60"], env=env, capture_output=True, text=True)
    assert run.returncode == 0, (run.returncode, run.stderr)
    lines = [json.loads(line) for line in run.stdout.splitlines()]

    def line(control, **match):
        for l in lines:
            if l.get("control") == control and all(l.get(k) == v for k, v in match.items()):
                return l
        raise AssertionError("no line %s %s in\n%s" % (control, match, run.stdout))

    placed = line("pad", event="placed")
    assert placed["kind"] == "ink" and placed["progId"] == "Kestramil.Skribbel", placed
    assert placed["library"] == os.path.join(root, "system", "Kestramil.dll"), placed
    drag = line("pad", call="drag")
    assert drag["drawing"] is True and drag["DataChanged"] is True, drag
    assert line("pad", call="call", name="SaveBitmap")["result"] is False
    failed = [l for l in lines if l.get("call") == "call" and l.get("result") is True]
    assert [l["args"] for l in failed] == [[path("nowhere/pad.bmp")]], failed

    # The saved BMP is the drawing: the line and the box outline.
    saved = Image.open(path("pad.bmp")).convert("RGB")
    assert saved.size == (160, 160), saved.size
    checks = {
        "line": saved.getpixel((30, 10)) == BLACK, "above the line": saved.getpixel((30, 14)) == WHITE,
        "box left": saved.getpixel((20, 60)) == BLACK, "box bottom": saved.getpixel((40, 80)) == BLACK,
        "box inside": saved.getpixel((40, 60)) == WHITE,
    }
    assert all(checks.values()), checks

    # The bag keeps the drawing once Skribbel was written back; a control
    # read from it shows a white pad (reading a bag decodes nothing) and
    # saves the same bag again.
    with open(path("pad.bag"), "rb") as f:
        bag = f.read()
    assert b"Skribbel\t" in bag and b"ShowTbox\t" in bag, bag[:200]
    with open(path("again.bag"), "rb") as f:
        assert f.read() == bag, "the bag read and saved again is the same"
    assert line("again", call="get", name="DataChanged")["value"] is False
    again = Image.open(path("again.bmp")).convert("RGB")
    assert set(again.getdata()) == {WHITE}, "a pad read from a bag is white"
    loads = [l for l in lines if l.get("control") == "again" and l.get("call") == "load"]
    assert ["error" in l for l in loads] == [False, True], loads

    # The PDB-object control: its box, its strings, its one error.
    assert line("box", event="placed")["width"] == 480
    box = line("box", event="msgbox")
    assert box["text"] == "This Control (Pdb Object)  is Not Yet available", box
    assert line("box", call="get", name="DbName")["value"] == "Memos"
    assert line("box", call="call", name="RecCount")["error"] == {
        "number": -1, "source": "Pdb Object", "description": "Database Not Open"}
    assert line("box", call="call", name="OpenPdbFile")["result"] == 0
    assert line("box", call="save")["keys"] == 0
    assert lines[-1] == {"event": "exit", "reason": "end"}, lines[-1]


if __name__ == "__main__":
    main()
