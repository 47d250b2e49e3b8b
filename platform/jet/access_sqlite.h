// The SQLite form of Access files: the stored form of the files this system
// wrote before it wrote Jet pages, still opened for reading and writing.
// `sqlite3` reads it as follows.
//
// Marker. The header's application id (PRAGMA application_id) is 0x464A5433
// ("FJT3") for a Jet 3 (Access 97) file and 0x464A5434 ("FJT4") for a Jet 4
// (Access 2000) file; the header's user version (PRAGMA user_version) is the
// layout version, 1. A file without both is not ours (file_kind.h).
//
// Catalog (names hold a ".", which a Jet name never does, so they cannot
// meet a user's table):
//   "jet.tables"(key TEXT PRIMARY KEY, name TEXT, ordinal INTEGER)
//       one row per table; key = the name in lower case without trailing
//       blanks, name = the name as given.
//   "jet.fields"(table_key TEXT, ordinal INTEGER, name TEXT, type INTEGER,
//                size INTEGER, required INTEGER, allow_zero_length INTEGER)
//       one row per field, ordinal from 0; type is DAO's number.
//   "jet.properties"(table_key TEXT, field INTEGER, name_key TEXT, name TEXT,
//                    type INTEGER, value)
//       user-defined properties ("Description" and others): field -1 is
//       the table itself, else the field's ordinal; value as its type.
//   "jet.database"(name TEXT PRIMARY KEY, value TEXT)
//       "locale": the locale text the file was created with.
// Data: one SQLite table per Jet table, named exactly as the Jet table, with
// one column per field in order, named exactly as the field:
//   Boolean            INTEGER 1 / 0
//   Byte, Integer, Long INTEGER
//   Currency           INTEGER, the amount in ten-thousandths (12.75 -> 127500)
//   Single, Double     REAL
//   Date/Time          TEXT "YYYY-MM-DD HH:MM:SS"
//   Text, Memo         TEXT (UTF-8)
//   Binary, OLE Object BLOB
//   Null               NULL
// A file holding triggers or views is refused as not ours: nothing in a
// file is ever run. Every statement quotes its identifiers and binds its
// values. Access itself has not been tried on these files.
//
// Rows are read through a statement as a recordset moves (never a whole
// table at once); a recordset moving back starts a statement at that row.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/jet/driver.h"

namespace fl::jet {

// Creates a new file of generation 3 or 4 under a hidden temporary name in
// the target's folder (base/file_commit.h) and renames it into place, never over an
// existing file (3204). Returns the open driver.
std::unique_ptr<Driver> CreateAccessSqlite(const std::filesystem::path& file, int generation,
                                           std::string_view locale);
// Opens one of our files (3343 when it is not one).
std::unique_ptr<Driver> OpenAccessSqlite(const std::filesystem::path& file, bool readOnly);

}  // namespace fl::jet
