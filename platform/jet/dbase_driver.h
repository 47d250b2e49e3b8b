// The dBase driver ("Dbase 5.0;"): a folder is the database and each ".dbf"
// file in it a table, named by its file name without the extension
// ("cust.dbf" is the table "cust").
// Tables and their ".dbt" memo files are found ignoring case and read and
// written through the dBase codec (dbf/dbf_codec.h).
//
// Types as the driver reports them: C -> Text of the column's width,
// N and F -> Double, D -> Date, L -> Boolean, M -> Memo, G and B -> OLE
// Object; any other letter -> Text of the column's width, its bytes as they
// are. Blank cells and memo block 0 read as Null; a memo cell whose entry
// the memo file does not hold is an error of the read (3274), never a guess.
// Deleted records are skipped.
//
// A table it creates is dBase III (version 3) without memo columns and
// dBase IV (0x8B) with them, code page byte 3 (Windows ANSI): Text(n) ->
// C n, Memo -> M 10, OLE Object and Binary -> G 10, Boolean -> L 1, Date ->
// D 8 (the time of day is not kept), Byte -> N 3, Integer -> N 6, Long ->
// N 11, Currency -> N 20.4, Single and Double -> N 20.6. A field name is cut
// to its first 10 bytes in Windows-1252; two names alike after the cut are
// refused (3191). A number that does not fit its column is refused (3163);
// nothing is ever written as asterisks.
//
// Writing. Rows added to a table are gathered into new copies of the table
// and its memo file under temporary names and renamed into place when the
// table is next read, changed or dropped, at CommitTrans and when the
// database is closed (a failure then raises 3043 naming the cause). The
// memo file is renamed first, so a table never points at an entry its memo
// file lacks. A change or deletion of a row rewrites the table the same way
// (a deleted row keeps its place, marked "*"). Until a rename the old files
// are untouched: a write that fails leaves the old table whole.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/jet/driver.h"

namespace fl::jet {

std::unique_ptr<Driver> OpenDbaseFolder(const std::filesystem::path& folder, bool readOnly);

}  // namespace fl::jet
