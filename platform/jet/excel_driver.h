// The Excel driver ("Excel 3.0;"): a folder is the database and each ".xls"
// worksheet file in it (biff3.h) a table, named by its file name with the
// extension ("orders.xls"), found ignoring case.
//
// The first row holds the column names; every later row that holds a cell
// (a BLANK one too) is a row of the table (a row without cells is no row). A column's type is
// read from its cells: Date when every cell is a date, Boolean when every
// cell is one, Double when every cell is a number, else Text of 255
// characters (numbers and dates then read as their texts); a column without
// cells is Text. While the database that made a table is open, the table
// keeps the columns it was made with.
//
// Writing. A new table is a worksheet with the column names in its first
// row. Added rows go below the last row: a Text or Memo value as a text
// cell (at most 255 characters, else 3163), numbers and Currency as
// numbers, a Date as a date cell (the sheet's serial: 1900-01-01 is day 1,
// and the sheet counts a day 1900-02-29 before March), a Boolean as one,
// Null as no cell, bytes as their text; a row of nothing but Nulls is one
// BLANK cell in its first column, so it stays a row (read back as a row of
// Nulls) and the rows after it keep their places. A sheet holds 16,384
// rows (past them 3001) and 256 columns (a table of more is refused with
// 3190 before anything is written). The sheet is written again under a
// temporary name and renamed into place when the table is next read or dropped, at CommitTrans and at close,
// so the old file stays whole until the new one is. Rows are never changed
// or deleted (3251); properties are not kept (3251). A file that is no
// BIFF3 or BIFF4 worksheet, or one whose records lie, gives 3274.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/jet/driver.h"

namespace fl::jet {

std::unique_ptr<Driver> OpenExcelFolder(const std::filesystem::path& folder, bool readOnly);

// Puts the sheet `fileName` that an Excel database in `scratch` (a
// base::ScratchFolder beside `folder`) holds in place of the table of that
// name in `folder`. Raises 3043 when it cannot; the old sheet stays whole.
void ReplaceExcelTable(const std::filesystem::path& scratch, const std::filesystem::path& folder,
                       std::string_view fileName);

}  // namespace fl::jet
