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
// existing output: a PDB output is begun under a temporary name, its
// records are streamed into it (PdbRecordStream) and it is put in place by
// FinishTableToPdb only when whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converters/common/byte_source.h"
#include "converters/common/converter_context.h"
#include "converters/common/table_io.h"
#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_image.h"
#include "platform/pdb/pdb_record_stream.h"

namespace fl::converters {

// True when every byte is 0x01-0x7F: the text is the same in the code page
// and holds no NUL, so a writer may copy it as it is.
inline bool IsPlainAscii(std::string_view t) {
  unsigned char any = 0;
  bool nul = false;
  for (const char c : t) {
    any |= static_cast<unsigned char>(c);
    nul |= c == '\0';
  }
  return any < 0x80 && !nul;
}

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
// (the database's name), creator or type the code page cannot hold, checks
// the input's kind, opens its database and the table `tableName` as a
// dynaset into ctx.sharedRecordset.
// 0 when the rows can be read; else the status of the failure.
int16_t BeginTableToPdb(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                        const std::string& tableName, const std::string& creator, const std::string& dbType,
                        const SourceRules& rules, TableToPdbStart& start);

// What a row step of ReadSourceRows gives back: go on with the next row,
// or leave the rest of the table out. Any other value is the status of a
// failure the step has noted.
inline constexpr int16_t kNextRow = 0;
inline constexpr int16_t kStopRows = -1;

// Reads the source table's rows (ctx.sharedRecordset, `total` of them as
// it counts them) from the first: `step(row)`, rows counted from 1, makes
// the record of the current row. Progress goes to ctx every 1,024 records
// and once at the end; the shared database is closed once the rows are
// read. 0 when they were read; a step's failure status; kPreludeBadSource
// (noted) when a row cannot be read.
int16_t ReadSourceRows(ConverterContext& ctx, const std::string& inFile, uint64_t total,
                       const std::function<int16_t(uint64_t row)>& step);

// The records of a PDB output, written to it as they are made
// (platform/pdb/pdb_record_stream.h).
using PdbRecordStream = pdb::PdbRecordStream;

// Finishes the output begun by BeginTableToPdb and puts it in place of
// `outFile`: the header both formats write (the output's base name,
// version 1 (bytes 01 00), the three dates "now", the type and creator cut
// or blank-padded to four characters) in front of `records`. 0, with the
// rows counted in ctx.report, when whole; kPreludeBadPath (noted) when it
// cannot be laid out or written.
int16_t FinishTableToPdb(ConverterContext& ctx, TableToPdbStart& start, const std::string& outFile,
                         const std::string& creator, const std::string& dbType, PdbRecordStream& records);

// Resets ctx.report, checks the output path and kind, and that a file can
// be made in its folder, then opens the input for reading. 0 when the
// records can be read; else the status of the failure.
int16_t BeginPdbToTable(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                        DesktopKind& kind, std::unique_ptr<FileSource>& input);

}  // namespace fl::converters
