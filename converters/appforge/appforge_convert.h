// The AppForge conversions: a desktop table (an Access file or a dBase
// file) to an AppForge database file, and an AppForge database file to a
// desktop table. Each takes the arguments its caller, the sync control's
// conversion method, passes, and returns the status that caller reads.
//
// Neither ever leaves a half-written output: the PDB file is written under a
// temporary name and renamed over the old one when whole, and a table is
// replaced as converters/common/table_io.h describes. A failed conversion
// leaves the old output as it was. ctx.report says what was done.
#pragma once

#include <cstdint>
#include <string>

#include "converters/common/converter_context.h"

namespace fl::converters::appforge {

// AppForgeTableToPdb statuses.
inline constexpr int16_t kToPdbOk = 0;
// The input is no ".MDB" or ".DBF", the database or table cannot be opened,
// a row cannot be read, or the columns' names make an app-info block longer
// than 64,000 bytes.
inline constexpr int16_t kToPdbBadSource = 2;
// A path without a folder part or directly in "/", or the output cannot be
// created or written.
inline constexpr int16_t kToPdbBadPath = 3;

// Writes the table `tableName` of `inFile` as the AppForge database
// `outFile`. The database and its table are named after the output file's
// base name; creator and dbType are cut or blank-padded to four characters.
// At most 65,535 rows are written (the format's count); a record holds at
// most 65,535 bytes. The two trailing arguments are not used.
int16_t AppForgeTableToPdb(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                           const std::string& tableName, const std::string& creator, const std::string& dbType,
                           int32_t& unused1, std::string& unused2);
// The same, for a caller that has no use for the two trailing arguments.
inline int16_t AppForgeTableToPdb(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                                  const std::string& tableName, const std::string& creator,
                                  const std::string& dbType) {
  int32_t unused1 = 0;
  std::string unused2;
  return AppForgeTableToPdb(ctx, inFile, outFile, tableName, creator, dbType, unused1, unused2);
}

// AppForgePdbToTable statuses.
inline constexpr int16_t kToTableOk = 0;
// The input is missing or not an AppForge database the reader accepts.
inline constexpr int16_t kToTableBadInput = 1;
// The output is no ".MDB" or ".DBF".
inline constexpr int16_t kToTableBadExtension = 2;
// A path without a folder part or directly in "/", or a folder in which no
// file can be made.
inline constexpr int16_t kToTableBadPath = 3;
// The target database cannot be opened or created, or the new table cannot
// be made.
inline constexpr int16_t kToTableBadTarget = 4;

// Writes the records of the AppForge database `inFile` as a table: into an
// Access file (the table named in the file replaced, the file created in
// the format mdbVersion names when it cannot be opened: 0 Jet 4, else
// Jet 3) or as the dBase file `outFile` (named after the file).
int16_t AppForgePdbToTable(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                           const int16_t& mdbVersion);

}  // namespace fl::converters::appforge
