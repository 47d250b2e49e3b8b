#include "converters/qltable/pdb_to_table.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "converters/common/shared_settings.h"
#include "converters/qltable/dbf_rows.h"
#include "converters/qltable/record_decoder.h"
#include "converters/qltable/table_pdb.h"
#include "converters/qltable/table_writers.h"
#include "platform/base/ansi.h"
#include "platform/base/clock.h"
#include "platform/base/file_commit.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/jet/dao.h"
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

// A name in the target's folder that nothing else uses, for a file that is
// renamed over the target when it is whole (hidden, and removed by a later
// program when this one is killed).
fs::path TemporaryBeside(const fs::path& folder, const std::string& fileName) {
  return base::TemporaryNameFor(folder / fileName);
}

// Removes a file this conversion replaced under another letter case.
void RemoveOtherCase(const std::optional<fs::path>& old, const fs::path& now) {
  // Both lie in one folder: the same name is the same file.
  if (!old || old->filename() == now.filename()) return;
  std::error_code ec;
  fs::remove(*old, ec);
}

// Appends the PDB's records to an open recordset.
void ImportRows(ConverterContext& ctx, jet::Recordset& rs, const TablePdb& pdb, std::span<const uint8_t> file,
                int16_t includeDeleted, int16_t mode) {
  const base::CivilTime today = base::DefaultClock().LocalNow();
  const base::CivilTime day{today.year, today.month, today.day, 0, 0, 0};
  std::vector<jet::FieldType> types;
  for (const jet::Field& f : rs.Definition().fields) types.push_back(f.type);
  const int attributeColumn = mode != 0 ? rs.Definition().FieldIndex(kAttributeColumn) : -1;
  const size_t n = std::min(pdb.fields.size(), types.size());
  std::vector<DecodedValue> values;
  uint64_t done = 0;
  for (const RecordSpan& r : pdb.records) {
    ctx.Progress(done++, pdb.records.size());
    if (r.deleted && includeDeleted == 0) continue;
    try {
      rs.AddNew();
    } catch (const std::exception&) {
      ++ctx.report.rowsRefused;
      continue;
    }
    if (attributeColumn >= 0 && (r.deleted || r.dirty)) {
      try {
        rs.Set(attributeColumn, jet::Value(r.deleted ? "D" : "U"));
      } catch (const std::exception&) {
      }
    }
    DecodeRecord(file.subspan(r.start, r.length), pdb.fields, day, values);
    for (size_t k = 0; k < n; ++k) {
      auto v = ColumnValue(values[k], pdb.fields[k], types[k]);
      if (!v) continue;
      try {
        rs.Set(static_cast<int>(k), *v);
      } catch (const std::exception&) {
        // A value the column refuses leaves it empty; the row is still added.
        ++ctx.report.valuesRefused;
      }
    }
    try {
      rs.Update();
      ++ctx.report.rows;
    } catch (const std::exception&) {
      ++ctx.report.rowsRefused;
      try {
        rs.CancelUpdate();
      } catch (const std::exception&) {
      }
    }
  }
}

// Defines the table in an open database and imports the rows: 0, 466 or 467.
int16_t FillDatabase(ConverterContext& ctx, jet::Database& db, const TablePdb& pdb, std::span<const uint8_t> file,
                     const std::string& tableName, int16_t includeDeleted, int16_t mode, bool access) {
  const jet::TableDef def = BuildDaoTable(pdb.fields, tableName, mode, access);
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
    ImportRows(ctx, *ctx.sharedRecordset, pdb, file, includeDeleted, mode);
    ctx.sharedRecordset->Close();
    ctx.sharedRecordset.reset();
    db.CommitTrans();
  } catch (const std::exception& e) {
    ctx.report.cause = std::string("the rows cannot be written: ") + e.what();
    return kStatusBadPdb;
  }
  ctx.Progress(pdb.records.size(), pdb.records.size());
  return kStatusOk;
}

int16_t ToAccess(ConverterContext& ctx, const TablePdb& pdb, std::span<const uint8_t> file, const fs::path& folder,
                 const std::string& fileName, const std::string& targetPath, const std::string& tableName,
                 int16_t includeDeleted, int16_t mode) {
  const fs::path temp = TemporaryBeside(folder, fileName);
  const auto old = base::ResolveIgnoringCase(targetPath);
  jet::Database& db = ctx.sharedDatabase;
  int16_t status = kStatusOk;
  if (ThreadSettings().mdbVersion != 0) {
    try {
      db = ctx.Engine35().CreateDatabase(temp, jet::kLangGeneral, jet::kDbVersion30);
    } catch (const std::exception& e) {
      ctx.report.cause = std::string("the database cannot be created: ") + e.what();
      status = kStatusNoDatabase;
    }
  } else {
    bridge::DralvenCtl& bridgeControl = ctx.Bridge();
    bridgeControl.PutM_error(0);
    bridgeControl.PutDbCreate(1);
    bridgeControl.PutMdbVersion(0);
    db = bridgeControl.GetDB40(temp.string());
    if (bridgeControl.M_error() != 0 || !db.IsOpen()) {
      ctx.report.cause = "the database cannot be created: " + bridgeControl.M_errorStr();
      status = kStatusNoDatabase;
    }
  }
  if (status == kStatusOk) status = FillDatabase(ctx, db, pdb, file, tableName, includeDeleted, mode, true);
  try {
    ctx.CloseSharedDatabase();
  } catch (const std::exception&) {
    if (status == kStatusOk) status = kStatusNoDatabase;
  }
  std::error_code ec;
  if (status == kStatusOk) {
    fs::rename(temp, targetPath, ec);
    if (ec) {
      ctx.report.cause = "the database cannot be put in place: " + ec.message();
      status = kStatusNoDatabase;
    }
  }
  if (status != kStatusOk) {
    fs::remove(temp, ec);
    return status;
  }
  RemoveOtherCase(old, targetPath);
  return kStatusOk;
}

int16_t ToDbase(ConverterContext& ctx, const TablePdb& pdb, std::span<const uint8_t> file, const fs::path& folder,
                const std::string& targetPath, const std::string& tableName, int16_t includeDeleted,
                int16_t mode) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    ctx.report.cause = "no folder " + folder.string();
    return kStatusNoDatabase;
  }
  const DbfTable table = BuildDbfTable(pdb.fields, tableName, mode,
                                       static_cast<uint8_t>(std::clamp<int16_t>(ThreadSettings().dbfCodePage, 0, 255)));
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
      const base::CivilTime now = base::DefaultClock().LocalNow();
      const base::CivilTime today{now.year, now.month, now.day, 0, 0, 0};
      std::vector<DecodedValue> values;
      std::vector<uint8_t> record;
      uint64_t done = 0;
      for (const RecordSpan& r : pdb.records) {
        ctx.Progress(done++, pdb.records.size());
        if (r.deleted && includeDeleted == 0) continue;
        DecodeRecord(file.subspan(r.start, r.length), pdb.fields, today, values);
        const std::string_view attribute = mode == 0 ? "" : r.deleted ? "D" : r.dirty ? "U" : "";
        ctx.report.valuesRefused +=
            EncodeDbfRecord(writer->GetHeader(), pdb.fields, values, attribute, memo.get(), record);
        writer->AddRecord(record);
        ++ctx.report.rows;
      }
      jet::dbf::CommitTable(*writer, memo.get());
    }
  } catch (const std::exception& e) {
    ctx.report.cause = e.what();
    ctx.report.rows = 0;
    return kStatusWriterFailed;
  }
  ctx.Progress(pdb.records.size(), pdb.records.size());
  return kStatusOk;
}

int16_t ToFolderDriver(ConverterContext& ctx, const TablePdb& pdb, std::span<const uint8_t> file, const fs::path& folder,
                       const std::string& tableName, std::string_view connect, int16_t includeDeleted,
                       int16_t mode) {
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
  const int16_t status = FillDatabase(ctx, db, pdb, file, tableName, includeDeleted, mode, false);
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
  std::vector<uint8_t> bytes;
  const TablePdb pdb = ReadTablePdbFile(pdbPath, bytes);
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
  const std::span<const uint8_t> file(bytes);
  switch (*target) {
    case Target::kAccess: {
      std::string tableName = "QLTable";
      if (useFileNameAsTable != 0) {
        const std::string pdbName = base::FileNameOf(pdbPath);
        const size_t dot = pdbName.rfind('.');
        tableName = dot == std::string::npos ? pdbName : pdbName.substr(0, dot);
      }
      ctx.report.table = tableName;
      return ToAccess(ctx, pdb, file, folder, fileName, targetPath, tableName, includeDeleted, mode);
    }
    case Target::kDbase: {
      const size_t dot = fileName.rfind('.');
      ctx.report.table = dot == std::string::npos ? fileName : fileName.substr(0, dot);
      return ToDbase(ctx, pdb, file, folder, targetPath, ctx.report.table, includeDeleted, mode);
    }
    case Target::kText:
      ctx.report.table = fileName;
      return ToFolderDriver(ctx, pdb, file, folder, fileName, "Text;", includeDeleted, mode);
    case Target::kExcel:
      ctx.report.table = fileName;
      return ToFolderDriver(ctx, pdb, file, folder, fileName, "Excel 3.0;", includeDeleted, mode);
  }
  return kStatusBadTarget;
}

}  // namespace fl::converters::qltable
