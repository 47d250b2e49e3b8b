# Reads a desktop table the converters wrote with an independent reader and
# prints it as JSON lines: first the column names, then one list a row, every
# cell a text or null, so that a test compares each value as the reader sees
# it. The reader is chosen by the file's ending:
#   .mdb  mdb-export (mdbtools): quoted cells as their text, the others as
#         mdb-export prints them, an empty unquoted cell as null; binary as
#         hex, dates "YYYY-MM-DD HH:MM:SS". Usage: table_oracle.py FILE TABLE
#   .dbf  dbfread for every table, and python3-dbf as well for a table
#         without memo file (the two must agree, numbers as doubles); memo
#         and binary cells are read from the .dbt by its layout (dbfread
#         reads eight bytes too many there). Numbers as the digits the file
#         holds (whole ones without ".0"; as Python prints the double they
#         name when that is the same number), dates "YYYY-MM-DD", logicals
#         True/False, bytes as "0x" and upper-case hex.
#   .txt  Python's csv.
# Texts are decoded as Windows reads Windows-1252: strictly, except that the
# five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
# stand for the control characters of their numbers, as Windows maps them
# (Python's own cp1252 refuses them).
#   .xls  xlrd (BIFF3), the same forms as for dBase; dates
#         "YYYY-MM-DD HH:MM:SS".
import codecs
import datetime
import decimal
import encodings.cp1252
import json
import os
import struct
import subprocess
import sys


ANSI = "windows_1252_as_windows_reads_it"
_TABLE = "".join(chr(i) if ch == "\ufffe" else ch for i, ch in enumerate(encodings.cp1252.decoding_table))
_ENCODING = codecs.charmap_build(_TABLE)


def _search(name):
    if name != ANSI:
        return None
    return codecs.CodecInfo(name=ANSI, encode=lambda s, e="strict": codecs.charmap_encode(s, e, _ENCODING),
                            decode=lambda b, e="strict": codecs.charmap_decode(b, e, _TABLE))


codecs.register(_search)


def show(v):
    if v is None:
        return None
    if isinstance(v, decimal.Decimal):
        # The digits the file holds, without the zeros a column's fixed
        # places add; a number in exponent form as Python prints the double
        # it names when that is the same number.
        if v == 0:
            return "-0" if v.is_signed() else "0"
        text = str(v)
        if "E" in text:
            as_float = repr(float(v))
            return as_float if decimal.Decimal(as_float) == v else text
        if "." in text:
            text = text.rstrip("0").rstrip(".")
        return text
    if isinstance(v, bool):
        return "True" if v else "False"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if v.is_integer() and abs(v) < 1e16:
            return str(int(v))
        return repr(v)
    if isinstance(v, datetime.datetime):
        return v.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(v, datetime.date):
        return "%04d-%02d-%02d" % (v.year, v.month, v.day)
    if isinstance(v, (bytes, bytearray)):
        return "0x" + bytes(v).hex().upper()
    if isinstance(v, str):
        return v
    return str(v)


def emit(names, rows):
    print(json.dumps(list(names)))
    for row in rows:
        print(json.dumps([show(v) for v in row]))


def read_mdb(path, table):
    out = subprocess.run(["mdb-export", "-T", "%Y-%m-%d %H:%M:%S", "-D", "%Y-%m-%d %H:%M:%S", "-b", "hex",
                          path, table], check=True, stdout=subprocess.PIPE).stdout.decode("utf-8")
    rows, row, cell, quoted, inside = [], [], "", False, False

    def end_cell():
        nonlocal cell, quoted
        row.append(cell if quoted or cell else None)
        cell, quoted = "", False

    i = 0
    while i < len(out):
        c = out[i]
        if inside:
            if c == '"' and out[i + 1:i + 2] == '"':
                cell += '"'
                i += 1
            elif c == '"':
                inside = False
            else:
                cell += c
        elif c == '"':
            inside = quoted = True
        elif c == ",":
            end_cell()
        elif c == "\n":
            end_cell()
            rows.append(row)
            row = []
        else:
            cell += c
        i += 1
    print(json.dumps(rows[0]))
    for r in rows[1:]:
        print(json.dumps(r))


def memo_entry(dbt, block):
    # A dBase IV entry: FF FF 08 00, the length with these eight bytes, the data.
    with open(dbt, "rb") as f:
        f.seek(block * 512)
        head = f.read(8)
        if head[:4] != b"\xff\xff\x08\x00":
            raise ValueError("memo block %d has no dBase IV entry" % block)
        return f.read(struct.unpack("<I", head[4:])[0] - 8)


def read_dbf(path):
    import dbfread
    with open(path, "rb") as f:
        version = f.read(1)[0]
    table = dbfread.DBF(path, encoding=ANSI, char_decode_errors="strict", raw=True,
                        ignore_missing_memofile=True)
    dbt = None
    for ext in (".dbt", ".DBT"):
        if os.path.exists(path[:-4] + ext):
            dbt = path[:-4] + ext
    parser = dbfread.FieldParser(table)
    rows = []
    for record in table:
        row = []
        for field in table.fields:
            raw = record[field.name]
            if field.type in "MGB":
                digits = raw.strip(b" \x00")
                if not digits:
                    row.append(None)
                    continue
                data = memo_entry(dbt, int(digits))
                row.append(data.decode(ANSI) if field.type == "M" else data)
            elif field.type in "NF":
                digits = raw.strip(b" \x00").decode("ascii")
                row.append(decimal.Decimal(digits) if digits else None)
            else:
                v = parser.parse(field, raw)
                row.append(v.rstrip(" ") if isinstance(v, str) else v)
        rows.append(row)
    if version == 0x03:
        import dbf
        dbf.code_pages[0x00] = dbf.code_pages[0x03] = (ANSI, "Windows ANSI")
        other = dbf.Table(path)
        other.open()
        # A Null text of a forms-engine table is a zero byte and blanks,
        # which python3-dbf shows as that zero byte and dbfread as empty.
        def text(v):
            v = v.rstrip(" ")
            return "" if v == "\x00" else v
        theirs = [[text(v) if isinstance(v, str) else v for v in r] for r in other]
        other.close()
        def number(v):
            if isinstance(v, decimal.Decimal):
                return int(v) if v == v.to_integral_value() and "E" not in str(v) else float(v)
            return v
        mine = [[show(number(v)) for v in r] for r in rows]
        if [[show(number(v)) for v in r] for r in theirs] != mine:
            sys.exit("python3-dbf and dbfread read %s differently:\n%s\n%s" % (path, theirs, rows))
    emit(table.field_names, rows)


def read_txt(path):
    import csv
    import io
    with open(path, "rb") as f:
        text = f.read().decode(ANSI)
    rows = list(csv.reader(io.StringIO(text, newline="")))
    emit(rows[0], rows[1:])


def read_xls(path):
    import xlrd
    book = xlrd.open_workbook(path, encoding_override=ANSI)
    sheet = book.sheet_by_index(0)
    rows = []
    for r in range(sheet.nrows):
        row = []
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                row.append(None)
            elif cell.ctype == xlrd.XL_CELL_DATE:
                row.append(xlrd.xldate.xldate_as_datetime(cell.value, book.datemode))
            elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                row.append(bool(cell.value))
            else:
                row.append(cell.value)
        rows.append(row)
    emit([show(v) for v in rows[0]], rows[1:])


def main():
    path = sys.argv[1]
    ending = path[-4:].lower()
    if ending == ".mdb":
        read_mdb(path, sys.argv[2])
    elif ending == ".dbf":
        read_dbf(path)
    elif ending == ".txt":
        read_txt(path)
    elif ending == ".xls":
        read_xls(path)
    else:
        sys.exit("no reader for " + path)


main()
