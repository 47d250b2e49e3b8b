// Where the table converters take a table from and put one: the kind of
// desktop database a path names, the path rules every converter applies,
// opening a source table, and replacing a target table so that the old one
// stays whole until the new one is complete.
//
// An Access target is opened (or created, in Jet 3 when mdbVersion is not 0)
// through the bridge's GetDB40Old with an empty M_Tablename, so the bridge
// drops nothing; the old table of the name is deleted and the new one made
// and filled inside one transaction, so a failure at any step leaves the old
// table as it was. A file the call created is removed again on failure.
//
// A dBase target is written as a table in a scratch folder beside the
// target (hidden, removed with the call; a later program removes it when
// this one was killed); only when it is whole are its ".dbf" and ".dbt" put
// over the target and its memo file in one commit (the old memo found
// ignoring case; platform/base/file_commit.h). Its field names are cut to
// 10 characters and made unique (dbf::UniqueFieldNames).
//
// Table and column names are passed to the engine as names only; the engine
// quotes them, so no text from a file or a caller ever becomes SQL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converters/common/converter_context.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/paths.h"
#include "platform/jet/dao.h"

namespace fl::converters {

enum class DesktopKind { kNone, kAccess, kDbase };

// By the last four characters of the path, ignoring case: ".MDB" or ".DBF".
DesktopKind DesktopKindOf(std::string_view path);

// The file name of a path without its last four characters (the extension
// with its dot): "/data/Orders.pdb" -> "Orders".
std::string BaseNameOf(std::string_view path);

// True when a new file can be made in the folder of `path`: a file of a
// unique temporary name is created there and removed. Nothing else in the
// folder is touched.
bool FolderWritable(std::string_view path);

// The cause of a failure in a few words: for a system error the words of
// strerror, without the path (the caller names the file).
std::string CauseOf(const std::exception& e);

// The cause a converter gives for a path without a folder part or directly
// in "/".
inline constexpr std::string_view kNoFolderCause = "the path names no folder, or the folder \"/\"";

// Notes in ctx.report why the conversion failed (`cause`, about the path
// `subject`) and gives back `status`, the caller's status for that failure.
int16_t NoteFailure(ConverterContext& ctx, int16_t status, std::string_view cause, std::string_view subject);

// Makes the PDB output `outFile` under a temporary name in its folder, so
// that a folder which takes no new file fails before anything is read and
// the old output is replaced only when the new one is whole. False, with
// ctx.report saying why, for a path without a folder part or directly in
// "/", or when no file can be made there.
bool BeginPdbOutput(ConverterContext& ctx, const std::string& outFile, std::optional<base::AtomicFile>& out);

// Writes `view` into `out` and puts it in place of `outFile`. False, with
// ctx.report saying why, when it cannot be laid out or written.
bool FinishPdbOutput(ConverterContext& ctx, const pdb::PdbView& view, const pdb::PdbWriteOptions& options,
                     base::AtomicFile& out, const std::string& outFile);

// Opens a source table's database into ctx.sharedDatabase. An Access file:
// with `engineFirst` the shared 3.5 engine is tried first and the bridge's
// GetDB40 (never creating) when it refuses; without it the bridge alone. A
// dBase table: its folder through the 3.5 engine's dBase driver. False with
// `error` set when it cannot be opened.
bool OpenSourceDatabase(ConverterContext& ctx, std::string_view inFile, DesktopKind kind,
                        bool engineFirst, std::string& error);

// A table to write: its definition (name, fields and the fields'
// properties), the table's own properties and the rows, each a value per
// field (Empty leaves the field as a new row has it).
struct NewTable {
  jet::TableDef def;
  std::vector<jet::Property> tableProperties;
  std::vector<std::vector<jet::Value>> rows;
};

struct ReplaceResult {
  bool ok = false;
  int32_t error = 0;  // the engine's number when !ok
  std::string text;   // and its text
  uint64_t rowsWritten = 0;
  uint64_t rowsRefused = 0;     // rows the table refused (the others still go in)
  uint64_t valuesRefused = 0;   // single values a column refused (left empty)
};

// Replaces (or creates) the table `table.def.name` of an Access file, or the
// dBase file `outFile`, as described at the top of this file. Properties are
// set on Access tables only, in order, stopping at the first one refused.
ReplaceResult ReplaceTable(ConverterContext& ctx, const std::string& outFile, DesktopKind kind,
                           int16_t mdbVersion, const NewTable& table);

// ReplaceTable with what it did noted in ctx.report: the table, its
// columns, and the rows written and refused, or the cause (about `outFile`)
// when it fails. False when the table cannot be made.
bool ReplaceTableReporting(ConverterContext& ctx, const std::string& outFile, DesktopKind kind, int16_t mdbVersion,
                           const NewTable& table);

}  // namespace fl::converters
