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
// A dBase target is written by the converters themselves (dbase_cells.h:
// widths that hold every value of a field's type, each value exact or
// refused), its files under temporary names beside the target (hidden; a
// later program removes them when this one was killed); only when it is
// whole are its ".dbf" and ".dbt" put over the target and its memo file in
// one commit (the old memo found ignoring case;
// platform/base/file_commit.h). Its field names are cut to 10 characters
// and made unique (dbf::UniqueFieldNames).
//
// Rows are streamed: a table's rows come from a source one at a time and go
// straight into the target, so no whole table is held in memory. Every
// value passes target_values.h (or dbase_cells.h) on its way: a value the
// target cannot hold is refused as that value and noted in the context's
// report with its row and column, and the row is still written.
//
// Table and column names are passed to the engine as names only; the engine
// quotes them, so no text from a file or a caller ever becomes SQL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converters/common/converter_context.h"
#include "converters/common/target_values.h"
#include "platform/base/atomic_file.h"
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

// Hands out the rows of a table one at a time: fills `row` with one value
// per field (Empty leaves the field as a new row has it) and says true, or
// says false when there are no more. It throws to fail the conversion.
using RowSource = std::function<bool(std::vector<jet::Value>& row)>;

// A table to write: its definition (name, fields and the fields'
// properties), the table's own properties and where its rows come from.
struct NewTable {
  jet::TableDef def;
  std::vector<jet::Property> tableProperties;
  RowSource rows;
  uint64_t expectedRows = 0;  // for the progress sink; 0 when not known
};

// The step a replacement failed at.
enum class ReplaceStep { kNone, kDatabase, kTable, kRows };

struct ReplaceResult {
  bool ok = false;
  ReplaceStep failedAt = ReplaceStep::kNone;
  int32_t error = 0;  // the engine's number when !ok
  std::string text;   // and its text
};

// Adds the rows of `rows` through an open table-type recordset of a table
// of `format`. Each value is fitted to the format (target_values.h) and set;
// a value the format or the column refuses stays empty and is noted in
// ctx.report, and the row still goes in. A row the table refuses is
// cancelled and counted, and the next one goes on. A failure of the file
// system (3043 no space or an I/O error, 3051, 3027, ...) is no refused row:
// it is thrown, and the caller keeps the old table. Counts rows in
// ctx.report.rows.
void WriteRows(ConverterContext& ctx, jet::Recordset& rs, TableFormat format, const RowSource& rows,
               uint64_t expectedRows);

// Replaces (or creates) the table `table.def.name` of an Access file, or the
// dBase file `outFile`, as described at the top of this file. Properties are
// set on Access tables only, in order, stopping at the first one refused.
// The rows and values written and refused are counted in ctx.report; they
// are 0 again when the table was not replaced.
ReplaceResult ReplaceTable(ConverterContext& ctx, const std::string& outFile, DesktopKind kind,
                           int16_t mdbVersion, const NewTable& table);

// ReplaceTable with what it did noted in ctx.report: the table and its
// columns, or the cause (about `outFile`) when it fails. False when the
// table cannot be made.
bool ReplaceTableReporting(ConverterContext& ctx, const std::string& outFile, DesktopKind kind, int16_t mdbVersion,
                           const NewTable& table);

}  // namespace fl::converters
