#include "converters/common/table_io.h"

#include <cstring>
#include <system_error>

#include "platform/base/ansi.h"
#include "platform/base/file_commit.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/win_error.h"
#include "platform/com/com_error.h"
#include "platform/jet/dbase_driver.h"
#include "platform/jet/dbf/dbf_codec.h"
#include "platform/jet/error.h"
#include "platform/jet/names.h"

namespace fl::converters {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDbaseConnect = "Dbase 5.0;";

void NoteCause(ConverterContext& ctx, std::string_view cause, std::string_view subject) {
  ctx.report.cause = std::string(cause);
  ctx.report.subject = std::string(subject);
}

// Adds the rows through a table-type recordset. A value a column refuses is
// left as the new row has it; a row the table refuses is cancelled and the
// next one goes on.
void AddRows(ConverterContext& ctx, jet::Recordset& rs, const NewTable& table, ReplaceResult& result) {
  const uint64_t total = table.rows.size();
  const int columns = rs.FieldCount();
  for (uint64_t r = 0; r < total; ++r) {
    const auto& row = table.rows[r];
    rs.AddNew();
    const int n = std::min<int>(columns, static_cast<int>(row.size()));
    for (int j = 0; j < n; ++j) {
      if (row[j].IsEmpty()) continue;
      try {
        rs.Set(j, row[j]);
      } catch (const com::ComError& e) {
        ++result.valuesRefused;
        ctx.ReportPassedOver(e.Number(), e.Description());
      }
    }
    try {
      rs.Update();
      ++result.rowsWritten;
    } catch (const com::ComError& e) {
      ++result.rowsRefused;
      ctx.ReportPassedOver(e.Number(), e.Description());
      try {
        rs.CancelUpdate();
      } catch (const com::ComError&) {
      }
    }
    if ((r & 1023) == 1023) ctx.Progress(r + 1, total);
  }
  ctx.Progress(total, total);
}

void Fail(ReplaceResult& result, int32_t number, std::string text) {
  result.ok = false;
  result.error = number;
  result.text = std::move(text);
}

ReplaceResult ReplaceAccessTable(ConverterContext& ctx, const std::string& outFile, int16_t mdbVersion,
                                 const NewTable& table) {
  ReplaceResult result;
  std::error_code ec;
  const bool existed = fs::exists(fs::path(outFile), ec);
  bridge::DralvenCtl& b = ctx.Bridge();
  b.PutM_error(0);
  b.PutDbCreate(1);
  b.PutMdbVersion(mdbVersion);
  b.PutM_Tablename("");
  ctx.sharedDatabase = b.GetDB40Old(outFile);
  if (b.M_error() != 0 || !ctx.sharedDatabase.IsOpen()) {
    Fail(result, b.M_error(), b.M_errorStr());
    ctx.CloseSharedDatabase();
    return result;
  }
  jet::Database& db = ctx.sharedDatabase;
  bool inTransaction = false;
  try {
    db.BeginTrans();
    inTransaction = true;
    if (db.HasTable(table.def.name)) db.DeleteTableDef(table.def.name);
    db.AppendTableDef(table.def);
    db.Refresh();
    try {
      for (const jet::Property& p : table.tableProperties) db.SetProperty(table.def.name, "", p);
      for (const jet::Field& f : table.def.fields) {
        for (const jet::Property& p : f.properties) db.SetProperty(table.def.name, f.name, p);
      }
    } catch (const com::ComError& e) {
      // The markers stop at the first one refused; the table stands.
      ctx.ReportPassedOver(e.Number(), e.Description());
    }
    ctx.sharedRecordset = db.OpenRecordset(table.def.name, 1);
    AddRows(ctx, *ctx.sharedRecordset, table, result);
    ctx.sharedRecordset->Close();
    ctx.sharedRecordset.reset();
    db.CommitTrans();
    inTransaction = false;
    result.ok = true;
  } catch (const com::ComError& e) {
    Fail(result, e.Number(), e.Description());
  } catch (const std::exception& e) {
    Fail(result, jet::kErrDiskIo, e.what());
  }
  if (inTransaction) {
    try {
      db.Rollback();
    } catch (const std::exception&) {
    }
  }
  ctx.CloseSharedDatabase();
  // The bridge keeps its own handle on the file: let it go before the file
  // is removed or handed back to the caller.
  ctx.Bridge().Letit();
  if (!result.ok && !existed) fs::remove(fs::path(outFile), ec);
  return result;
}

// The definition a dBase table gets: its field names cut to 10 characters
// and made unique as every dBase writer makes them.
jet::TableDef DbaseDefinition(const jet::TableDef& def, const std::string& name) {
  jet::TableDef out = def;
  out.name = name;
  std::vector<std::string> names;
  for (const jet::Field& f : def.fields) names.push_back(base::AnsiCodec::FromUtf8(f.name));
  names = jet::dbf::UniqueFieldNames(names);
  for (size_t i = 0; i < out.fields.size(); ++i) out.fields[i].name = base::AnsiCodec::ToUtf8(std::string_view(names[i]));
  return out;
}

ReplaceResult ReplaceDbaseTable(ConverterContext& ctx, const std::string& outFile, const NewTable& table) {
  ReplaceResult result;
  const fs::path target(outFile);
  // The new table is made in a scratch folder beside the target (hidden,
  // removed with it; a later program removes it if this one is killed),
  // under the target's own name when the engine takes it, and put in place
  // with its memo file in one commit when whole.
  std::string name = BaseNameOf(outFile);
  if (!jet::IsValidName(name)) name = "table";
  try {
    base::ScratchFolder scratch(target);
    ctx.sharedDatabase = ctx.Engine35().OpenDatabase(scratch.Path(), false, false, kDbaseConnect);
    ctx.sharedDatabase.AppendTableDef(DbaseDefinition(table.def, name));
    ctx.sharedRecordset = ctx.sharedDatabase.OpenRecordset(name, 1);
    AddRows(ctx, *ctx.sharedRecordset, table, result);
    ctx.sharedRecordset->Close();
    ctx.sharedRecordset.reset();
    // The driver writes the new files when the work is committed; a failure
    // to write them shows here.
    ctx.sharedDatabase.CommitTrans();
    ctx.CloseSharedDatabase();
    jet::ReplaceDbaseTable(scratch.Path(), name, target);
  } catch (const com::ComError& e) {
    Fail(result, e.Number(), e.Description());
    ctx.CloseSharedDatabase();
    return result;
  } catch (const std::exception& e) {
    Fail(result, jet::kErrDiskIo, e.what());
    ctx.CloseSharedDatabase();
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace

std::string CauseOf(const std::exception& e) {
  if (const auto* sys = dynamic_cast<const base::SystemError*>(&e)) return std::strerror(sys->Errno());
  if (const auto* fse = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) return fse->code().message();
  return e.what();
}

DesktopKind DesktopKindOf(std::string_view path) {
  if (path.size() < 4) return DesktopKind::kNone;
  const std::string_view ext = path.substr(path.size() - 4);
  if (base::EqualsIgnoringCase(ext, ".mdb")) return DesktopKind::kAccess;
  if (base::EqualsIgnoringCase(ext, ".dbf")) return DesktopKind::kDbase;
  return DesktopKind::kNone;
}

std::string BaseNameOf(std::string_view path) {
  const std::string name = base::FileNameOf(path);
  return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

bool FolderWritable(std::string_view path) {
  try {
    base::AtomicFile probe{fs::path(path)};
    probe.Abandon();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int16_t NoteFailure(ConverterContext& ctx, int16_t status, std::string_view cause, std::string_view subject) {
  NoteCause(ctx, cause, subject);
  return status;
}

bool BeginPdbOutput(ConverterContext& ctx, const std::string& outFile, std::optional<base::AtomicFile>& out) {
  if (base::IsDriveRoot(outFile)) {
    NoteCause(ctx, kNoFolderCause, outFile);
    return false;
  }
  try {
    out.emplace(fs::path(outFile));
  } catch (const std::exception& e) {
    NoteCause(ctx, CauseOf(e), outFile);
    return false;
  }
  return true;
}

bool FinishPdbOutput(ConverterContext& ctx, const pdb::PdbView& view, const pdb::PdbWriteOptions& options,
                     base::AtomicFile& out, const std::string& outFile) {
  try {
    const auto written = pdb::StreamPdbView(view, options, [&](std::span<const uint8_t> piece) { out.Write(piece); });
    if (!written) {
      NoteCause(ctx, written.error(), outFile);
      return false;
    }
    out.Commit();
  } catch (const std::exception& e) {
    NoteCause(ctx, CauseOf(e), outFile);
    return false;
  }
  return true;
}

bool OpenSourceDatabase(ConverterContext& ctx, std::string_view inFile, DesktopKind kind, bool engineFirst,
                        std::string& error) {
  ctx.CloseSharedDatabase();
  if (kind == DesktopKind::kDbase) {
    const std::string folder = base::FolderOf(inFile);
    try {
      ctx.sharedDatabase = ctx.Engine35().OpenDatabase(folder.empty() ? "." : folder, false, false, kDbaseConnect);
      return true;
    } catch (const com::ComError& e) {
      error = e.Description();
      return false;
    }
  }
  if (kind != DesktopKind::kAccess) return false;
  if (engineFirst) {
    try {
      ctx.sharedDatabase = ctx.Engine35().OpenDatabase(fs::path(inFile));
      return true;
    } catch (const com::ComError& e) {
      error = e.Description();
    }
  }
  bridge::DralvenCtl& b = ctx.Bridge();
  b.PutM_error(0);
  b.PutMdbVersion(0);
  b.PutDbCreate(0);
  ctx.sharedDatabase = b.GetDB40(std::string(inFile));
  if (b.M_error() != 0 || !ctx.sharedDatabase.IsOpen()) {
    error = b.M_errorStr();
    ctx.sharedDatabase = jet::Database();
    return false;
  }
  return true;
}

ReplaceResult ReplaceTable(ConverterContext& ctx, const std::string& outFile, DesktopKind kind, int16_t mdbVersion,
                           const NewTable& table) {
  ctx.CloseSharedDatabase();
  if (kind == DesktopKind::kAccess) return ReplaceAccessTable(ctx, outFile, mdbVersion, table);
  if (kind == DesktopKind::kDbase) return ReplaceDbaseTable(ctx, outFile, table);
  ReplaceResult r;
  Fail(r, jet::kErrInvalidArgument, "not a desktop database: " + outFile);
  return r;
}

bool ReplaceTableReporting(ConverterContext& ctx, const std::string& outFile, DesktopKind kind, int16_t mdbVersion,
                           const NewTable& table) {
  ctx.report.table = table.def.name;
  ctx.report.columns = static_cast<uint32_t>(table.def.fields.size());
  const ReplaceResult result = ReplaceTable(ctx, outFile, kind, mdbVersion, table);
  if (!result.ok) {
    NoteCause(ctx, result.text, outFile);
    return false;
  }
  ctx.report.rows = result.rowsWritten;
  ctx.report.rowsRefused = result.rowsRefused;
  ctx.report.valuesRefused = result.valuesRefused;
  return true;
}

}  // namespace fl::converters
