"""Independent readers and writers of dBase files for the plug-in's tests.

  oracle.py check-plain PATH   python3-dbf and dbfread read the memo-less table
                               the tests write, with the expected columns and values
  oracle.py check-memo PATH    dbfread reads the memo table the tests write
  oracle.py field-names PATH   prints the field names python3-dbf and then
                               dbfread read, one line each
  oracle.py write-db3 PATH     python3-dbf writes a dBase III table with a memo file,
                               a deleted record and nulls (code page 1252)
  oracle.py write-cp437 PATH   python3-dbf writes a table in code page 437
  oracle.py bench PATH ROWS    python3-dbf writes and reads back ROWS rows of the
                               benchmark's ten columns; prints the seconds taken

Exit 0 when every check holds; otherwise the differences on stderr and 1.
"""
import datetime
import sys
import time

import dbf
import dbfread

failures = []


def expect(what, got, wanted):
    if got != wanted:
        failures.append(f"{what}: got {got!r}, wanted {wanted!r}")


# The memo-less table: columns and rows as the tests write them, each number
# as wide as its type's widest value.
PLAIN_FIELDS = [("NAME", "C", 10, 0), ("QTY", "N", 11, 0), ("PRICE", "N", 24, 2),
                ("OK", "L", 1, 0), ("DAY", "D", 8, 0), ("AT", "C", 8, 0),
                ("STAMP", "N", 20, 0), ("BIG", "N", 20, 0)]
PLAIN_ROWS = [
    ("Café", 42, 3.5, True, datetime.date(2001, 12, 31), "09:30:15", 33888060832024071, -9000000000),
    ("", -7, -0.25, False, datetime.date(1999, 1, 2), "23:59:59", 33714377103719225, 0),
    (None, None, None, None, None, None, None, None),
]


def check_plain(path):
    table = dbf.Table(path, codepage="cp1252")
    table.open(dbf.READ_ONLY)
    expect("python3-dbf record count", len(table), len(PLAIN_ROWS))
    infos = [(table.field_info(n)[0], table.field_info(n)[1], table.field_info(n)[2]) for n in table.field_names]
    expect("python3-dbf field names", [n.upper() for n in table.field_names], [f[0] for f in PLAIN_FIELDS])
    expect("python3-dbf field types", [chr(s[0]) if isinstance(s[0], int) else str(s[0]) for s in infos],
           [f[1] for f in PLAIN_FIELDS])
    expect("python3-dbf widths", [s[1] for s in infos], [f[2] for f in PLAIN_FIELDS])
    for i, rec in enumerate(table):
        want = PLAIN_ROWS[i]
        # A null text is stored as a zero byte and blanks, which python3-dbf
        # shows as that zero byte.
        expect(f"python3-dbf row {i} name", rec[0].rstrip(), "\x00" if want[0] is None else want[0])
        expect(f"python3-dbf row {i} qty", rec[1], want[1])
        expect(f"python3-dbf row {i} price", rec[2], want[2])
        expect(f"python3-dbf row {i} ok", rec[3], want[3])
        expect(f"python3-dbf row {i} day", rec[4], want[4])
        expect(f"python3-dbf row {i} stamp", rec[6], want[6])
        expect(f"python3-dbf row {i} big", rec[7], want[7])
    table.close()
    # dbfread: the same values; a null text column starts with a zero byte.
    for i, rec in enumerate(dbfread.DBF(path, encoding="cp1252", char_decode_errors="strict")):
        want = PLAIN_ROWS[i]
        if want[0] is not None:
            expect(f"dbfread row {i} name", rec["NAME"], want[0])
        expect(f"dbfread row {i} qty", rec["QTY"], want[1])
        expect(f"dbfread row {i} price", rec["PRICE"], want[2])
        expect(f"dbfread row {i} ok", rec["OK"], want[3])
        expect(f"dbfread row {i} day", rec["DAY"], want[4])
        expect(f"dbfread row {i} at", rec["AT"], want[5] if want[5] is not None else "")
        expect(f"dbfread row {i} stamp", rec["STAMP"], want[6])


# The memo table: a long text (M) and a binary (G) column beside a key.
def check_memo(path):
    table = dbfread.DBF(path, encoding="cp1252")
    rows = list(table)
    expect("dbfread memo fields", [(f.name, f.type, f.length) for f in table.fields],
           [("ID", "C", 4), ("NOTE", "M", 10), ("DATA", "G", 10)])
    expect("dbfread memo row count", len(rows), 4)
    # A Null text and an empty one are no memo entry: None.
    wanted = [("one", "x" * 600, bytes(range(1, 31))), ("two", "short text", None), ("tri", None, None),
              ("fou", None, None)]
    for i, rec in enumerate(rows):
        key, note, data = wanted[i]
        expect(f"memo row {i} id", rec["ID"], key)
        # dbfread reads the stated length after the entry header, that is 8
        # bytes more than the data: compare the data's length and zeros after.
        got_note = rec["NOTE"]
        if note is None:
            expect(f"memo row {i} note", got_note, None)
        else:
            expect(f"memo row {i} note", got_note[:len(note)], note)
            expect(f"memo row {i} note tail", got_note[len(note):].strip("\x00"), "")
        got_data = rec["DATA"]
        if data is None:
            expect(f"memo row {i} data", got_data in (None, b""), True)
        else:
            expect(f"memo row {i} data", got_data[:len(data)], data)


def field_names(path):
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    print(" ".join(table.field_names))
    table.close()
    print(" ".join(f.name for f in dbfread.DBF(path).fields))


def write_db3(path):
    table = dbf.Table(path, "name C(12); qty N(6,0); price N(9,2); ok L; day D; note M",
                      dbf_type="db3", codepage="cp1252")
    table.open(dbf.READ_WRITE)
    table.append(("Café", 12, 3.5, True, datetime.date(2001, 12, 31), "long memo text " * 50))
    table.append(("Bob", -7, 0.25, False, datetime.date(1999, 1, 2), "short\r\nlines  "))
    table.append(("gone", 1, 1, True, datetime.date(2000, 1, 1), "x"))
    table.append(("Nulls", None, None, None, None, ""))
    dbf.delete(table[2])
    table.close()


def write_cp437(path):
    table = dbf.Table(path, "name C(10)", dbf_type="db3", codepage="cp437")
    table.open(dbf.READ_WRITE)
    table.append(("Çé½",))
    table.close()


def bench(path, rows):
    rows = int(rows)
    columns = ("c1 C(20); n1 N(9,0); n2 N(12,2); l1 L; d1 D; c2 C(8); n3 N(17,0); "
            "c3 C(40); n4 N(15,0); c4 C(10)")
    start = time.monotonic()
    table = dbf.Table(path, columns, dbf_type="db3", codepage="cp1252")
    table.open(dbf.READ_WRITE)
    day = datetime.date(2001, 12, 31)
    for i in range(rows):
        table.append((f"name {i}", i, i / 4, i % 2 == 0, day, "09:30:15", 33888060832024071 + i,
                      "some longer text in a column", i * 1000, "end"))
    table.close()
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    total = 0
    for rec in table:
        total += rec[1]
    table.close()
    print(f"{time.monotonic() - start:.6f}")


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    command, path = sys.argv[1], sys.argv[2]
    if command == "check-plain":
        check_plain(path)
    elif command == "check-memo":
        check_memo(path)
    elif command == "field-names":
        field_names(path)
    elif command == "write-db3":
        write_db3(path)
    elif command == "write-cp437":
        write_cp437(path)
    elif command == "bench":
        bench(path, sys.argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
