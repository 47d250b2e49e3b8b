// The Marbolinth conversions: a desktop table (an Access file or a dBase
// file) to a Marbolinth database file, and back. An Access table that a
// Marbolinth file became carries markers (the table property "Ferrolink"
// and each field's "Description" "T<type>"), so that it goes back to the
// handheld with the field types it came with.
//
// Neither ever leaves a half-written output: the PDB file is written under a
// temporary name and renamed over the old one when whole, and a table is
// replaced as converters/common/table_io.h describes. A failed conversion
// leaves the old output as it was. ctx.report says what was done.
#pragma once

#include <cstdint>
#include <string>

#include "converters/common/converter_context.h"

namespace fl::converters::marbolinth {

// MarbolinthTableToPdb statuses.
inline constexpr int16_t kToPdbOk = 0;
// The input is no ".MDB" or ".DBF", or the database or table cannot be opened
// or a row cannot be read.
inline constexpr int16_t kToPdbBadSource = 2;
// A path without a folder part or directly in "/", or the output cannot be
// created or written.
inline constexpr int16_t kToPdbBadPath = 3;
// The table has more rows than the format's count holds (65,535); nothing is
// written.
inline constexpr int16_t kToPdbTooManyRows = 4;

// Writes the table `tableName` of `inFile` as the Marbolinth database
// `outFile` (named after the output file's base name; creator and dbType cut
// or blank-padded to four characters). extra1 and extra2 are not used.
int16_t MarbolinthTableToPdb(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                             const std::string& tableName, const std::string& creator, const std::string& dbType,
                             int32_t& extra1, std::string& extra2);
// The same, for a caller that has no use for the two trailing arguments.
inline int16_t MarbolinthTableToPdb(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                                    const std::string& tableName, const std::string& creator,
                                    const std::string& dbType) {
  int32_t extra1 = 0;
  std::string extra2;
  return MarbolinthTableToPdb(ctx, inFile, outFile, tableName, creator, dbType, extra1, extra2);
}

// MarbolinthPdbToTable statuses.
inline constexpr int16_t kToTableOk = 0;
inline constexpr int16_t kToTableBadInput = 1;      // missing, or shorter than 80 bytes
inline constexpr int16_t kToTableBadExtension = 2;  // the output is no ".MDB" or ".DBF"
inline constexpr int16_t kToTableBadPath = 3;       // no folder part, in "/", or no file can be made there
inline constexpr int16_t kToTableBadTarget = 4;     // the target or the new table cannot be made

// Writes the live records of the Marbolinth database `inFile` as a table:
// into an Access file (the table named after the input file, without a
// final ".pdb", replaced; the file created in the format mdbVersion names
// when it cannot be opened: 0 Jet 4, else Jet 3) or as the dBase file
// `outFile`. The columns are the ids of all live records in ascending order,
// ignoring case; a file without any field gives the one column "NODATA".
int16_t MarbolinthPdbToTable(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                             const int16_t& mdbVersion);

// Closes and releases the shared recordset and database of the context.
void CloseSharedDatabase(ConverterContext& ctx);

}  // namespace fl::converters::marbolinth
