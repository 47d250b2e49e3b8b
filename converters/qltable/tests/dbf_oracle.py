# Reads a dBase table with an independent reader and prints its columns and
# rows as JSON lines: python3-dbf for tables without memo files, dbfread for
# tables with dBase IV memo files (python3-dbf does not read those).
import json
import sys


def text(v):
    if v is None:
        return None
    # dbfread takes a dBase IV memo entry's length as the data's alone and
    # reads the 8 bytes behind it (zeros here), so they are dropped.
    if isinstance(v, bytes):
        return v.rstrip(b"\x00").decode("cp1252")
    if hasattr(v, "isoformat"):
        return v.isoformat()
    if isinstance(v, bool):
        return v
    if isinstance(v, float) and v.is_integer():
        return int(v)
    if isinstance(v, str):
        return v.rstrip(" \x00")
    return v


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        version = f.read(1)[0]
    if version == 0x03:
        import dbf
        table = dbf.Table(path, codepage="cp1252")
        table.open()
        print(json.dumps({"reader": "dbf", "fields": [f for f in table.field_names]}))
        for record in table:
            print(json.dumps([text(v) for v in record]))
        table.close()
    else:
        import dbfread
        table = dbfread.DBF(path, encoding="cp1252", raw=False, char_decode_errors="strict")
        print(json.dumps({"reader": "dbfread", "fields": table.field_names}))
        for record in table:
            print(json.dumps([text(v) for v in record.values()]))


main()
