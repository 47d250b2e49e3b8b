# Reads the first sheet of an Excel file with xlrd and prints each row as a
# JSON list: texts as they are, numbers as numbers, dates as
# "YYYY-MM-DD HH:MM:SS", booleans as true/false, empty cells as null.
import json
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
for r in range(sheet.nrows):
    row = []
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_EMPTY or cell.ctype == xlrd.XL_CELL_BLANK:
            row.append(None)
        elif cell.ctype == xlrd.XL_CELL_DATE:
            row.append(xlrd.xldate.xldate_as_datetime(cell.value, book.datemode).strftime("%Y-%m-%d %H:%M:%S"))
        elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
            row.append(bool(cell.value))
        elif cell.ctype == xlrd.XL_CELL_NUMBER:
            v = cell.value
            row.append(int(v) if v.is_integer() else v)
        else:
            row.append(cell.value)
    print(json.dumps(row))
