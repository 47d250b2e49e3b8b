// The dBase driver ("Dbase 5.0;"): a folder is the database and each ".dbf"
// file in it a table, named by its file name without the extension
// ("cust.dbf" is the table "cust").
// Tables and their ".dbt" memo files are found ignoring case and read and
// written through the dBase codec (dbf/dbf_codec.h).
//
// Types as the driver reports them: C -> Text of the column's width,
// N and F -> Double (a number of more digits than a double gives back,
// "9007199254740993" in an N 20,0 column, keeps its digits beside the
// double: value.h); D -> Date, L -> Boolean, M -> Memo,
// G and B -> OLE Object; any other letter -> Text of the column's width, its
// bytes as they are. Blank cells, memo block 0 and a memo entry that starts
// with a zero byte read as Null; a memo cell whose entry the memo file does
// not hold is an error of the read (3274), never a guess. Deleted records
// are skipped. Rows are read as they are asked for (OpenRows), through one
// window of the table and one of its memo file; a table whose header counts
// more records than the file holds gives the records present, and a warning
// that names the file and both counts (Database::Warnings).
//
// A table it creates is dBase III (version 3) without memo columns and
// dBase IV (0x8B) with them, code page byte 3 (Windows ANSI): Text(n) ->
// C n, Memo -> M 10, OLE Object and Binary -> G 10, Boolean -> L 1, Date ->
// D 8 (the time of day is not kept), Byte -> N 3, Integer -> N 6, Long ->
// N 11, Currency -> N 20.4, Single and Double -> N 20.6; at most 255
// columns (else 3190). A field name is cut to its first 10 bytes in
// Windows-1252; two names alike after the cut are refused (3191: a writer
// that derives names from longer ones makes them unique first, with
// dbf::UniqueFieldNames). A number that does not fit its column is refused
// (3163); nothing is ever written as asterisks. Currency, a whole number
// given as text and a Double's kept digits are written digit for digit,
// other numbers through a double.
//
// Writing. Rows added to a table are gathered into new copies of the table
// and its memo file under temporary names and put in place when the table
// is next read, changed or dropped, at CommitTrans and when the database is
// closed (a failure then raises 3043 naming the cause). The table and its
// memo file are replaced in one commit (dbf::CommitTable): a reader finds
// the whole old table or the whole new one, whenever a writer stops. A
// change or deletion of a row rewrites the table the same way (a deleted
// row keeps its place, marked "*"). Until the commit the old files are
// untouched: a write that fails leaves the old table whole.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/jet/driver.h"

namespace fl::jet {

std::unique_ptr<Driver> OpenDbaseFolder(const std::filesystem::path& folder, bool readOnly);

// Puts the table `tableName` that a dBase database in `scratch` (a
// base::ScratchFolder beside `target`) holds, with its memo file, in place
// of the table file `target` and its memo file, in one commit. Raises 3043
// when it cannot; the old table stays whole then.
void ReplaceDbaseTable(const std::filesystem::path& scratch, std::string_view tableName,
                       const std::filesystem::path& target);

}  // namespace fl::jet
