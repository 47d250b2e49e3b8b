// Access files stored as real Jet pages, written by this system
// (jet_writer.h). While such a database is open for writing, its tables
// live in a private working copy: a temporary SQLite database that SQLite
// removes from the disk as it opens it (so a process that is killed leaves
// nothing behind), holding each table's rows already in their stored Jet
// form (jet_rows.h) and its long values beside them, and the table
// definitions in memory. Close writes the whole Jet file from that copy,
// row by row, unnamed in the file's folder, and gives it the file's name
// when whole, so a failure keeps the old file whole. Nothing reaches the
// file before Close: a process that ends without it leaves the file as last
// closed.
//
// Each row is encoded once, when it is added or changed: a row that would
// not fit one page (about 2 KB in Jet 3, 4 KB in Jet 4) is refused then
// (3047 "Record is too large."), and Close copies the stored rows into the
// file's pages. Jet 3 text keeps only what Windows-1252 holds (AnsiCodec:
// "?" for the rest); the values so written are counted, and once Close
// has written the file they are said in one warning of the file
// (Driver::WarnReplaced). A table holds at most 255 fields (3190).
//
// Memory: the working copy keeps a few MB of SQLite pages; Close holds a
// few Jet pages: neither grows with the number of rows.
//
// Opening reads a file through libmdb (access_mdb.h), streamed into the
// working copy, only when it is ours (the mark of jet_writer.h); a read-only
// open reads it in place. A file Access wrote never comes here.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/jet/driver.h"

namespace fl::jet {

// A new database of generation 3 or 4 open for writing (3204 when a file is
// there, the folder's errors as JetWriter's). Its empty file is written now;
// or, `atClose`, it appears whole, with every table made before, at the
// first Close, and never when it is discarded (Driver::Discard) or its
// process ends first.
std::unique_ptr<Driver> CreateAccessJet(const std::filesystem::path& file, int generation,
                                        std::string_view locale, bool atClose = false);
// Opens one of our Jet files (3343 when libmdb cannot read it).
std::unique_ptr<Driver> OpenAccessJet(const std::filesystem::path& file, int generation, bool readOnly);

}  // namespace fl::jet
