#include "converters/qltable/pdb_to_table.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "converters/common/table_io.h"
#include "converters/common/target_values.h"
#include "converters/qltable/dbf_rows.h"
#include "converters/qltable/record_decoder.h"
#include "converters/qltable/table_pdb.h"
#include "converters/qltable/table_writers.h"
#include "platform/base/ansi.h"
#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/recovery.h"
#include "platform/base/scratch_folder.h"
#include "platform/base/text.h"
#include "platform/jet/dao.h"
#include "platform/jet/error.h"
#include "platform/com/com_error.h"
#include "platform/jet/excel_driver.h"
#include "platform/jet/text_driver.h"

namespace fl::converters::qltable {
namespace {

namespace fs = std::filesystem;

enum class Target { kAccess, kDbase, kText, kExcel };

std::optional<Target> TargetOf(const std::string& path) {
  if (path.size() < 3) return std::nullopt;
  std::string ext = path.substr(path.size() - 3);
  for (char& c : ext) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  if (ext == "mdb") return Target::kAccess;
  if (ext == "dbf") return Target::kDbase;
  if (ext == "txt") return Target::kText;
  if (ext == "xls") return Target::kExcel;
  return std::nullopt;
}

// The rows of the PDB's records, one at a time: each decoded value as its
// column takes it, and REC__ATT ("D" deleted, "U" changed) when the mode is
// not 0. Deleted records are left out unless `includeDeleted`.
RowSource PdbRows(ConverterContext& ctx, const TablePdb& pdb, ByteSource& file, const jet::TableDef& def,
                  int16_t includeDeleted, int16_t mode) {
  struct State {
    size_t next = 0;
    uint64_t given = 0;  // rows handed out, counted as the writer counts them
    std::vector<DecodedValue> values;
  };
  auto state = std::make_shared<State>();
  const int attributeColumn = mode != 0 ? def.FieldIndex(kAttributeColumn) : -1;
  const size_t n = std::min(pdb.fields.size(), def.fields.size());
  return [&ctx, &pdb, &file, &def, includeDeleted, attributeColumn, n, state](std::vector<jet::Value>& row) {
    while (state->next < pdb.records.size()) {
      const RecordSpan& r = pdb.records[state->next++];
      ctx.Progress(state->next - 1, pdb.records.size());
      if (r.deleted && includeDeleted == 0) continue;
      row.resize(def.fields.size());
      DecodeRecord(file.Read(r.start, r.length), pdb.fields, state->values);
      ++state->given;
      for (size_t k = 0; k < n; ++k) {
        // A value its column cannot take (a date that names no day, a
        // timestamp that holds none) is refused, and counted.
        if (auto v = ColumnValue(state->values[k], pdb.fields[k], def.fields[k].type)) {
          row[k] = std::move(*v);
        } else if (state->values[k].kind != DecodedValue::Kind::kEmpty) {
          ctx.report.NoteRefused(state->given, def.fields[k].name);
        }
      }
      if (attributeColumn >= 0 && (r.deleted || r.dirty)) row[attributeColumn] = jet::Value(r.deleted ? "D" : "U");
      return true;
    }
    return false;
  };
}

// Defines the table in an open folder database and imports the rows: 0,
// 466 or 467.
int16_t FillDatabase(ConverterContext& ctx, jet::Database& db, TableFormat format, const TablePdb& pdb,
                     ByteSource& file, const std::string& tableName, int16_t includeDeleted,
                     int16_t mode) {
  const jet::TableDef def = BuildDaoTable(pdb.fields, tableName, mode, false);
  try {
    if (db.HasTable(tableName)) db.DeleteTableDef(tableName);
    db.Refresh();
  } catch (const std::exception&) {
  }
  try {
    db.AppendTableDef(def);
  } catch (const std::exception& e) {
    ctx.report.cause = std::string("the table cannot be made: ") + e.what();
    return kStatusWriterFailed;
  }
  if (pdb.records.empty()) return kStatusOk;
  try {
    ctx.sharedRecordset = db.OpenRecordset(tableName, 1);
  } catch (const std::exception& e) {
    ctx.report.cause = std::string("the table cannot be opened: ") + e.what();
    return kStatusBadPdb;
  }
  try {
    db.BeginTrans();
    WriteRows(ctx, *ctx.sharedRecordset, format, PdbRows(ctx, pdb, file, def, includeDeleted, mode),
              pdb.records.size());
    ctx.sharedRecordset->Close();
    ctx.sharedRecordset.reset();
    db.CommitTrans();
  } catch (const com::ComError& e) {
    // The target's file system failed (no space, an I/O error): the table
    // is not made; the rows were never the cause.
    ctx.report.cause = std::string("the rows cannot be written: ") + e.what();
    return e.Number() == jet::kErrDiskIo ? kStatusWriterFailed : kStatusBadPdb;
  } catch (const std::exception& e) {
    ctx.report.cause = std::string("the rows cannot be written: ") + e.what();
    return kStatusBadPdb;
  }
  ctx.Progress(pdb.records.size(), pdb.records.size());
  return kStatusOk;
}

// An Access target: the table replaced in the file (made when there is
// none), every other table of the file kept. A file written by Access
// itself is read-only (3027 naming it) and stays as it was.
int16_t ToAccess(ConverterContext& ctx, const TablePdb& pdb, ByteSource& file,
                 const std::string& targetPath, const std::string& tableName, int16_t includeDeleted,
                 int16_t mode) {
  NewTable table;
  table.def = BuildDaoTable(pdb.fields, tableName, mode, true);
  table.rows = PdbRows(ctx, pdb, file, table.def, includeDeleted, mode);
  table.expectedRows = pdb.records.size();
  const ReplaceResult result =
      ReplaceTable(ctx, targetPath, DesktopKind::kAccess, ctx.settings.mdbVersion != 0 ? 1 : 0, table);
  if (result.ok) return kStatusOk;
  ctx.report.cause = result.text;
  if (result.error == jet::kErrDiskIo) return kStatusWriterFailed;
  switch (result.failedAt) {
    case ReplaceStep::kDatabase: return kStatusNoDatabase;
    case ReplaceStep::kTable: return kStatusWriterFailed;
    default: return kStatusBadPdb;
  }
}

int16_t ToDbase(ConverterContext& ctx, const TablePdb& pdb, ByteSource& file, const fs::path& folder,
                const std::string& targetPath, const std::string& tableName, int16_t includeDeleted,
                int16_t mode) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    ctx.report.cause = "no folder " + folder.string();
    return kStatusNoDatabase;
  }
  const DbfTable table = BuildDbfTable(pdb.fields, tableName, mode,
                                       static_cast<uint8_t>(std::clamp<int16_t>(ctx.settings.dbfCodePage, 0, 255)));
  if (table.status != kStatusOk) {
    const size_t columns = pdb.fields.size() + (mode != 0 ? 1 : 0);
    ctx.report.cause = columns > jet::dbf::kMaxColumnsDbase4
                           ? std::to_string(columns) + " columns; a dBase table holds at most " +
                                 std::to_string(jet::dbf::kMaxColumnsDbase4)
                           : "the columns do not fit a dBase table";
    return kStatusWriterFailed;
  }
  const fs::path memoPath = jet::dbf::MemoPathFor(targetPath);
  // The table and its memo file are put in place together, old files of
  // either name that they leave behind removed in the same commit.
  base::RecoverFolder(folder);
  try {
    if (pdb.records.empty()) {
      // The empty table exactly as the writer lays it out: no records and
      // no end-of-file byte; a memo file of its 22-byte header.
      base::AtomicFile t(targetPath);
      t.Write(table.tableBytes);
      std::optional<base::AtomicFile> m;
      if (table.needsMemo) {
        m.emplace(memoPath);
        m->Write(table.memoBytes);
      }
      jet::dbf::CommitTableFiles(t, m ? &*m : nullptr);
    } else {
      auto writer = jet::dbf::TableWriter::Create(targetPath, table.header);
      std::unique_ptr<jet::dbf::MemoWriter> memo;
      if (table.needsMemo) memo = jet::dbf::MemoWriter::Create(memoPath, base::AnsiCodec::FromUtf8(tableName));
      std::vector<DecodedValue> values;
      std::vector<uint8_t> record;
      std::vector<Fit> fits;
      uint64_t done = 0;
      for (const RecordSpan& r : pdb.records) {
        ctx.Progress(done++, pdb.records.size());
        if (r.deleted && includeDeleted == 0) continue;
        DecodeRecord(file.Read(r.start, r.length), pdb.fields, values);
        const std::string_view attribute = mode == 0 ? "" : r.deleted ? "D" : r.dirty ? "U" : "";
        EncodeDbfRecord(writer->GetHeader(), pdb.fields, values, attribute, memo.get(), record, fits);
        const uint64_t row = ctx.report.rows + 1;
        for (size_t k = 0; k < fits.size(); ++k) ctx.report.NoteFit(row, pdb.fields[k].name, fits[k]);
        writer->AddRecord(record);
        ctx.report.rows = row;
      }
      jet::dbf::CommitTable(*writer, memo.get());
    }
  } catch (const std::exception& e) {
    ctx.report.cause = e.what();
    ctx.report.ForgetValues();
    return kStatusWriterFailed;
  }
  ctx.Progress(pdb.records.size(), pdb.records.size());
  return kStatusOk;
}

int16_t ToFolderDriver(ConverterContext& ctx, const TablePdb& pdb, ByteSource& file, const fs::path& folder,
                       const std::string& tableName, std::string_view connect, TableFormat format,
                       int16_t includeDeleted, int16_t mode) {
  // The new table is made whole in a scratch folder beside the target (a
  // definition the driver refuses fails there), then put in place of the
  // old one in one commit: the old table stays until the new one is whole.
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    ctx.report.cause = "no folder " + folder.string();
    return kStatusNoDatabase;
  }
  std::optional<base::ScratchFolder> scratch;
  jet::Database& db = ctx.sharedDatabase;
  try {
    scratch.emplace(folder / tableName);
    db = ctx.Engine35().OpenDatabase(scratch->Path(), false, false, connect);
  } catch (const std::exception& e) {
    ctx.report.cause = std::string("the folder cannot be opened: ") + e.what();
    return kStatusNoDatabase;
  }
  const int16_t status = FillDatabase(ctx, db, format, pdb, file, tableName, includeDeleted, mode);
  try {
    ctx.CloseSharedDatabase();
  } catch (const std::exception& e) {
    ctx.report.cause = std::string("the table cannot be written: ") + e.what();
    return status == kStatusOk ? kStatusWriterFailed : status;
  }
  if (status != kStatusOk) return status;
  try {
    if (connect == "Text;") {
      jet::ReplaceTextTable(scratch->Path(), folder, tableName);
    } else {
      jet::ReplaceExcelTable(scratch->Path(), folder, tableName);
    }
  } catch (const std::exception& e) {
    ctx.report.cause = std::string("the table cannot be put in place: ") + e.what();
    return kStatusWriterFailed;
  }
  return kStatusOk;
}

}  // namespace

int16_t QuilletPdbToTable(ConverterContext& ctx, const std::string& pdbPath, const std::string& targetPath,
                          int16_t useFileNameAsTable, int16_t includeDeleted, int16_t mode,
                          std::string& creatorOut, int16_t& formatOut) {
  ctx.report = ConversionReport{};
  SharedDatabaseGuard closeAtEnd(ctx);
  const bool prepare = mode < 3999;
  std::optional<Target> target;
  if (prepare) {
    target = TargetOf(targetPath);
    if (!target) {
      ctx.report.cause = "the target is no .mdb, .dbf, .txt or .xls file";
      return kStatusBadTarget;
    }
  }
  // The whole input is checked before any output is touched.
  std::unique_ptr<ByteSource> source;
  const TablePdb pdb = ReadTablePdbFile(pdbPath, source);
  if (!pdb.creator.empty()) creatorOut = pdb.creator;
  if (pdb.format != 0) formatOut = pdb.format;
  ctx.report.columns = static_cast<uint32_t>(pdb.fields.size());
  if (pdb.status != kStatusOk) {
    ctx.report.cause = pdb.status == kStatusTooShort ? "the file is too short for a table PDB"
                                                     : "no readable forms-engine table PDB";
    return pdb.status;
  }
  if (!prepare) return kStatusOk;

  const base::PathParts parts = base::SplitPath(targetPath);
  const fs::path folder = parts.folder.empty() ? fs::path(".") : fs::path(parts.folder);
  const std::string& fileName = parts.name;
  if (fileName.empty()) return kStatusNoDatabase;
  ByteSource& file = *source;
  switch (*target) {
    case Target::kAccess: {
      std::string tableName = "QLTable";
      if (useFileNameAsTable != 0) {
        const std::string pdbName = base::FileNameOf(pdbPath);
        const size_t dot = pdbName.rfind('.');
        tableName = dot == std::string::npos ? pdbName : pdbName.substr(0, dot);
      }
      ctx.report.table = tableName;
      return ToAccess(ctx, pdb, file, targetPath, tableName, includeDeleted, mode);
    }
    case Target::kDbase: {
      const size_t dot = fileName.rfind('.');
      ctx.report.table = dot == std::string::npos ? fileName : fileName.substr(0, dot);
      return ToDbase(ctx, pdb, file, folder, targetPath, ctx.report.table, includeDeleted, mode);
    }
    case Target::kText:
      ctx.report.table = fileName;
      return ToFolderDriver(ctx, pdb, file, folder, fileName, "Text;", TableFormat::kText, includeDeleted, mode);
    case Target::kExcel:
      ctx.report.table = fileName;
      return ToFolderDriver(ctx, pdb, file, folder, fileName, "Excel 3.0;", TableFormat::kExcel, includeDeleted,
                            mode);
  }
  return kStatusBadTarget;
}

}  // namespace fl::converters::qltable
