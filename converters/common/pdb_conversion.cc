/*
 * Runs the steps shared by desktop-to-PDB and PDB-to-desktop conversions. In the PDB direction,
 * BeginTableToPdb first checks the names and paths and opens the source table into
 * ctx.sharedRecordset. ReadSourceRows then calls a per-row step over that recordset and closes the
 * shared database. FinishTableToPdb writes the header in front of the streamed records and commits
 * the AtomicFile kept in TableToPdbStart. Every failure goes through NoteFailure, so ctx.report
 * holds its cause and subject.
 */
#include "converters/common/pdb_conversion.h"

#include "platform/base/ansi.h"
#include "platform/base/clock.h"
#include "platform/com/com_error.h"

namespace fl::converters {

int16_t BeginTableToPdb(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                        const std::string& tableName, const std::string& creator, const std::string& dbType,
                        const SourceRules& rules, TableToPdbStart& start) {
  // Drops any database left open by an earlier call and clears the report, so no earlier cause
  // lingers.
  ctx.CloseSharedDatabase();
  ctx.report = {};
  // BeginPdbOutput notes its own cause.
  if (!BeginPdbOutput(ctx, outFile, start.out)) return kPreludeBadPath;
  // BaseNameOf drops the last four characters of the file name, giving "" for a name of four
  // characters or fewer.
  start.baseName = BaseNameOf(outFile);
  // The handheld finds the database (and the AppForge table) by this name:
  // one the code page cannot hold is refused before anything is read.
  if (!base::AnsiCodec::FromUtf8Exact(start.baseName)) {
    return NoteFailure(ctx, kPreludeBadPath, "the database name " + base::AnsiCodec::RefusedName(start.baseName),
                       outFile);
  }
  // So it does by creator and type: never a "?" in place of a character.
  if (!base::AnsiCodec::FromUtf8Exact(creator)) {
    return NoteFailure(ctx, kPreludeBadPath, "the creator " + base::AnsiCodec::RefusedName(creator), outFile);
  }
  if (!base::AnsiCodec::FromUtf8Exact(dbType)) {
    return NoteFailure(ctx, kPreludeBadPath, "the type " + base::AnsiCodec::RefusedName(dbType), outFile);
  }
  // The root check applies only when the rules ask for it.
  if (rules.refuseRootInput && base::IsDriveRoot(inFile)) {
    return NoteFailure(ctx, kPreludeBadPath, kNoFolderCause, inFile);
  }
  start.kind = DesktopKindOf(inFile);
  if (start.kind == DesktopKind::kNone) {
    return NoteFailure(ctx, kPreludeBadSource, "the input is neither .mdb nor .dbf", inFile);
  }
  std::string why;
  // OpenSourceDatabase fills why with the engine's or the bridge's description.
  if (!OpenSourceDatabase(ctx, inFile, start.kind, rules.engineFirst, why)) {
    return NoteFailure(ctx, kPreludeBadSource, why, inFile);
  }
  try {
    // ReadSourceRows depends on this recordset; an error opening the table is noted as a bad
    // source.
    ctx.sharedRecordset = ctx.sharedDatabase.OpenRecordset(tableName, 2);
  } catch (const com::ComError& e) {
    return NoteFailure(ctx, kPreludeBadSource, e.Description(), inFile);
  }
  ctx.report.table = tableName;
  ctx.report.columns = static_cast<uint32_t>(ctx.sharedRecordset->FieldCount());
  return 0;
}

int16_t ReadSourceRows(ConverterContext& ctx, const std::string& inFile, uint64_t total,
                       const std::function<int16_t(uint64_t row)>& step) {
  // Precondition: BeginTableToPdb returned 0, so the recordset is open.
  jet::Recordset& rs = *ctx.sharedRecordset;
  uint64_t done = 0;
  try {
    // Moves to the first row only when the table is not empty.
    if (!rs.Eof()) rs.MoveFirst();
    while (!rs.Eof()) {
      const int16_t status = step(done + 1);
      // kStopRows ends reading like the end of the table: progress is still reported, the database
      // is closed and 0 is returned.
      if (status == kStopRows) break;
      // A step's failure returns at once, with no final progress and the shared database still
      // open.
      if (status != kNextRow) return status;
      ++done;
      // Reports after rows 1024, 2048 and so on.
      if ((done & 1023) == 0) ctx.Progress(done, total);
      rs.MoveNext();
    }
  } catch (const com::ComError& e) {
    // The shared database stays open on this path as well.
    return NoteFailure(ctx, kPreludeBadSource, "a row cannot be read: " + e.Description(), inFile);
  }
  ctx.Progress(done, total);
  ctx.CloseSharedDatabase();
  return 0;
}

int16_t BeginPdbToTable(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                        DesktopKind& kind, std::unique_ptr<FileSource>& input) {
  ctx.CloseSharedDatabase();
  ctx.report = {};
  if (base::IsDriveRoot(outFile)) return NoteFailure(ctx, kPreludeBadPath, kNoFolderCause, outFile);
  kind = DesktopKindOf(outFile);
  if (kind == DesktopKind::kNone) {
    return NoteFailure(ctx, kPreludeBadExtension, "the output is neither .mdb nor .dbf", outFile);
  }
  // FolderWritable checks by creating a temporary file beside the output and abandoning it.
  if (!FolderWritable(outFile)) {
    return NoteFailure(ctx, kPreludeBadPath, "no file can be made in the output's folder", outFile);
  }
  try {
    // A FileSource that cannot open the file throws; CauseOf turns the exception into the noted
    // text.
    input = std::make_unique<FileSource>(inFile);
  } catch (const std::exception& e) {
    return NoteFailure(ctx, kPreludeBadInput, CauseOf(e), inFile);
  }
  return 0;
}

namespace {

pdb::PdbHeader ConverterPdbHeader(const std::string& name, const std::string& creator, const std::string& dbType) {
  pdb::PdbHeader h;
  h.name = name;
  // Version 1, stored as the bytes 01 00.
  h.version = 0x0100;
  // All three dates are the same local instant, converted to the Palm clock.
  const uint32_t now = pdb::ToPalm(base::DefaultClock().LocalNow());
  h.creationDate = h.modificationDate = h.lastBackupDate = now;
  h.type = pdb::FourCC::FromText(dbType);
  h.creator = pdb::FourCC::FromText(creator);
  return h;
}

}  // namespace

int16_t FinishTableToPdb(ConverterContext& ctx, TableToPdbStart& start, const std::string& outFile,
                         const std::string& creator, const std::string& dbType, PdbRecordStream& records) {
  // Finish returns an empty cause when the file was laid out and written.
  const std::string cause = records.Finish(ConverterPdbHeader(start.baseName, creator, dbType));
  if (!cause.empty()) return NoteFailure(ctx, kPreludeBadPath, cause, outFile);
  try {
    // Commit puts the temporary file in place of outFile; its failure is noted as a path failure.
    start.out->Commit();
  } catch (const std::exception& e) {
    return NoteFailure(ctx, kPreludeBadPath, CauseOf(e), outFile);
  }
  // The row count is the number of records the stream holds.
  ctx.report.rows = records.Count();
  return 0;
}

}  // namespace fl::converters
