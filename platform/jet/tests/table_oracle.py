"""Independent readers and writers of the files the engine's drivers write.

  table_oracle.py dbf-dump PATH     dbfread reads a dBase table (and its memo
                                    file); prints one JSON line a record
  table_oracle.py dbf-write PATH    python3-dbf writes a dBase III table with a
                                    memo file, a deleted record and nulls
                                    (code page 1252)
  table_oracle.py csv-dump PATH     Python's csv module reads a text table;
                                    prints one JSON list a line
  table_oracle.py xls-dump PATH     xlrd reads the first sheet of a workbook;
                                    prints its BIFF version, then one JSON
                                    list of cell values a row

Exit 0 on success; a failure on stderr and 1.
"""
import csv
import datetime
import json
import sys


def as_json(v):
    if isinstance(v, (datetime.date, datetime.datetime)):
        return v.isoformat()
    if isinstance(v, bytes):
        return v.hex()
    return v


def dbf_dump(path):
    import dbfread
    table = dbfread.DBF(path, encoding="cp1252", char_decode_errors="strict")
    memo = {f.name for f in table.fields if f.type in "MGB"}
    print(json.dumps([f.name for f in table.fields]))
    for rec in table:
        # dbfread takes a dBase IV memo entry's length as the length of its
        # data alone and so reads the 8 bytes after it too (zeros here).
        values = [v.rstrip("\0") if k in memo and isinstance(v, str) else v for k, v in rec.items()]
        print(json.dumps([as_json(v) for v in values], ensure_ascii=False))


def dbf_write(path):
    import dbf
    table = dbf.Table(path, "NAME C(12); QTY N(6,0); PRICE N(9,2); OK L; DAY D; NOTE M",
                      dbf_type="db3", codepage="cp1252")
    table.open(dbf.READ_WRITE)
    table.append(("Café", 42, 3.5, True, datetime.date(2001, 12, 31), "a long note " * 60))
    table.append(("gone", 1, 1.0, False, datetime.date(2000, 1, 1), "deleted"))
    table.append(("", -7, -0.25, False, datetime.date(1999, 1, 2), ""))
    table.append(("Ünïcode", None, None, None, None, "short"))
    dbf.delete(table[1])
    table.close()


def csv_dump(path):
    with open(path, newline="", encoding="cp1252") as f:
        for row in csv.reader(f):
            print(json.dumps(row, ensure_ascii=False))


def xls_dump(path):
    import xlrd
    book = xlrd.open_workbook(path)
    print(book.biff_version)
    sheet = book.sheet_by_index(0)
    for r in range(sheet.nrows):
        row = []
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                row.append(None)
            elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                row.append(bool(cell.value))
            else:
                row.append(cell.value)
        print(json.dumps(row, ensure_ascii=False))


def main():
    commands = {"dbf-dump": dbf_dump, "dbf-write": dbf_write, "csv-dump": csv_dump, "xls-dump": xls_dump}
    if len(sys.argv) != 3 or sys.argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        commands[sys.argv[1]](sys.argv[2])
    except Exception as e:  # the test shows what went wrong
        print(f"{type(e).__name__}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
