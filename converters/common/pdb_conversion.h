// The steps the AppForge and Marbolinth conversions take alike before
// their rows and after them: for a desktop table to a PDB, the paths
// checked, the output begun and the source table opened, then the header
// both formats write; for a PDB to a desktop table, the output checked and
// the input opened for reading.
//
// Both conversions give the same statuses for these steps: to a PDB, 2 for
// a source that cannot be used and 3 for a path that cannot; to a table, 1
// for an input that cannot be read, 2 for an output that is no ".MDB" or
// ".DBF", 3 for an output path that cannot be used. Each failure is noted
// in ctx.report (cause and the path it is about). Nothing here replaces an
// existing output: a PDB output is begun under a temporary name and put in
// place by FinishPdbOutput (table_io.h) only when whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "converters/common/byte_source.h"
#include "converters/common/converter_context.h"
#include "converters/common/table_io.h"
#include "platform/base/paths.h"
#include "platform/pdb/pdb_header.h"

namespace fl::converters {

inline constexpr int16_t kPreludeBadSource = 2;  // to a PDB
inline constexpr int16_t kPreludeBadPath = 3;    // both ways
inline constexpr int16_t kPreludeBadInput = 1;   // to a table
inline constexpr int16_t kPreludeBadExtension = 2;

// How a conversion opens its source table.
struct SourceRules {
  // An Access file: the shared 3.5 engine first, the bridge when it refuses
  // (else the bridge alone).
  bool engineFirst = false;
  // An input directly in "/" (or without a folder part) is a bad path.
  bool refuseRootInput = false;
};

// A desktop table opened for a PDB output.
struct TableToPdbStart {
  std::optional<base::AtomicFile> out;  // the output, under a temporary name
  std::string baseName;                 // the output file's base name
  DesktopKind kind = DesktopKind::kNone;
};

// Resets ctx.report, begins the output, refuses an output whose base name
// (the database's name) the code page cannot hold, checks the input's
// kind, opens its database and the table `tableName` as a dynaset into
// ctx.sharedRecordset.
// 0 when the rows can be read; else the status of the failure.
int16_t BeginTableToPdb(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                        const std::string& tableName, const SourceRules& rules, TableToPdbStart& start);

// The header both formats write: the name, version 1 (bytes 01 00), the
// three dates "now", the type and creator cut or blank-padded to four
// characters.
pdb::PdbHeader ConverterPdbHeader(const std::string& name, const std::string& creator, const std::string& dbType);

// Resets ctx.report, checks the output path and kind, and that a file can
// be made in its folder, then opens the input for reading. 0 when the
// records can be read; else the status of the failure.
int16_t BeginPdbToTable(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                        DesktopKind& kind, std::unique_ptr<FileSource>& input);

}  // namespace fl::converters
