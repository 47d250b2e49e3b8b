#include "converters/common/table_io.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "converters/common/dbase_cells.h"
#include "platform/base/ansi.h"
#include "platform/base/atomic_file.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/recovery.h"
#include "platform/base/text.h"
#include "platform/base/win_error.h"
#include "platform/com/com_error.h"
#include "platform/jet/dbf/dbf_codec.h"
#include "platform/jet/error.h"
#include "platform/jet/names.h"

namespace fl::converters {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDbaseConnect = "Dbase 5.0;";
// The code-page byte of the dBase tables written here: Windows ANSI.
constexpr uint8_t kDbaseAnsiCodePage = 0x03;

void NoteCause(ConverterContext& ctx, std::string_view cause, std::string_view subject) {
  ctx.report.cause = std::string(cause);
  ctx.report.subject = std::string(subject);
}

void Fail(ReplaceResult& result, ReplaceStep step, int32_t number, std::string text) {
  result.ok = false;
  result.failedAt = step;
  result.error = number;
  result.text = std::move(text);
}

void ForgetRows(ConversionReport& report) { report.ForgetValues(); }

ReplaceResult ReplaceAccessTable(ConverterContext& ctx, const std::string& outFile, int16_t mdbVersion,
                                 const NewTable& table) {
  ReplaceResult result;
  bridge::DralvenCtl& b = ctx.Bridge();
  b.PutM_error(0);
  b.PutDbCreate(1);
  b.PutMdbVersion(mdbVersion);
  b.PutM_Tablename("");
  // A new file appears whole with its table, never empty before it.
  b.CreateNextAtClose();
  ctx.sharedDatabase = b.GetDB40Old(outFile);
  if (b.M_error() != 0 || !ctx.sharedDatabase.IsOpen()) {
    Fail(result, ReplaceStep::kDatabase, b.M_error(), b.M_errorStr());
    ctx.CloseSharedDatabase();
    return result;
  }
  jet::Database& db = ctx.sharedDatabase;
  ReplaceStep step = ReplaceStep::kTable;
  try {
    const TableFormat format = db.Generation() == 3 ? TableFormat::kAccessJet3 : TableFormat::kAccessJet4;
    db.BeginTrans();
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
    step = ReplaceStep::kRows;
    ctx.sharedRecordset = db.OpenRecordset(table.def.name, 1);
    WriteRows(ctx, *ctx.sharedRecordset, format, table.rows, table.expectedRows);
    ctx.sharedRecordset->Close();
    ctx.sharedRecordset.reset();
    db.CommitTrans();
    // An Access file is written out when it is closed: a failure there is
    // this replacement's.
    db.Close();
    result.ok = true;
  } catch (const com::ComError& e) {
    Fail(result, step, e.Number(), e.Description());
  } catch (const std::exception& e) {
    Fail(result, step, jet::kErrDiskIo, e.what());
  }
  if (!result.ok) {
    // The file stays byte for byte as it was; a new one is never made.
    try {
      db.Discard();
    } catch (const std::exception&) {
    }
  }
  ctx.CloseSharedDatabase();
  // The bridge keeps its own handle on the file: let it go before the file
  // is handed back to the caller.
  ctx.Bridge().Letit();
  return result;
}

// The names the fields get in a dBase table: cut to ten characters in the
// code page and made unique, as every dBase writer makes them.
std::vector<std::string> DbaseNames(const jet::TableDef& def) {
  std::vector<std::string> names;
  for (const jet::Field& f : def.fields) names.push_back(base::AnsiCodec::FromUtf8(f.name));
  return jet::dbf::UniqueFieldNames(names);
}

// The memo file a dBase table `path` gets: an old one's name (found
// ignoring case), else ".DBT" beside a ".DBF" and ".dbt" beside any other.
fs::path DbaseMemoPath(const fs::path& path) {
  if (const auto old = jet::dbf::FindMemoFile(path)) return *old;
  const std::string ext = base::ExtensionOf(path.string());
  const bool upper = !ext.empty() && ext == base::ToUpperAscii(ext) && ext != base::ToLowerAscii(ext);
  return fs::path(base::ReplaceExtension(path.string(), upper ? ".DBT" : ".dbt"));
}

// Writes the rows of `table` as the dBase table `path` (and its memo file
// when a column needs one), each file under a temporary name beside it, and
// puts both in place in one commit when the table is whole.
void WriteDbaseFiles(ConverterContext& ctx, const fs::path& path, const std::string& memoName,
                     const NewTable& table) {
  jet::dbf::Header h;
  bool memo = false;
  const std::vector<std::string> names = DbaseNames(table.def);
  for (size_t i = 0; i < table.def.fields.size(); ++i) {
    jet::dbf::Column c = DbaseColumnFor(table.def.fields[i]);
    c.name = names[i];
    memo = memo || c.letter == 'M' || c.letter == 'G';
    h.columns.push_back(std::move(c));
  }
  h.version = memo ? jet::dbf::kVersionDbase4Memo : jet::dbf::kVersionDbase3;
  const base::CivilTime today = base::DefaultClock().LocalNow();
  h.year = static_cast<uint8_t>(std::clamp(today.year - 1900, 0, 255));
  h.month = static_cast<uint8_t>(today.month);
  h.day = static_cast<uint8_t>(today.day);
  h.codePage = kDbaseAnsiCodePage;
  auto writer = jet::dbf::TableWriter::Create(path, h);
  std::unique_ptr<jet::dbf::MemoWriter> memoWriter;
  if (memo) memoWriter = jet::dbf::MemoWriter::Create(DbaseMemoPath(path), memoName);
  const jet::dbf::Header& laid = writer->GetHeader();
  std::vector<uint8_t> record(laid.recordLength);
  std::vector<jet::Value> row;
  ConversionReport& report = ctx.report;
  for (;;) {
    row.clear();
    if (!table.rows(row)) break;
    const uint64_t number = report.rows + 1;
    std::fill(record.begin(), record.end(), ' ');
    record[0] = jet::dbf::kLiveFlag;
    const size_t n = std::min(row.size(), laid.columns.size());
    for (size_t j = 0; j < n; ++j) {
      const jet::dbf::Column& c = laid.columns[j];
      const Fit fit = PutDbaseCell(c, row[j], memoWriter.get(), &record[c.offset]);
      if (fit == Fit::kRefused) std::fill_n(&record[c.offset], c.width, ' ');
      report.NoteFit(number, table.def.fields[j].name, fit);
    }
    writer->AddRecord(record);
    report.rows = number;
    if ((number & 1023) == 0) ctx.Progress(number, table.expectedRows);
  }
  ctx.Progress(report.rows, table.expectedRows);
  // The table and its memo file together; an old memo file the new table
  // does not use goes with them.
  jet::dbf::CommitTable(*writer, memoWriter.get());
}

ReplaceResult ReplaceDbaseTable(ConverterContext& ctx, const std::string& outFile, const NewTable& table) {
  ReplaceResult result;
  const std::string folderText = base::FolderOf(outFile);
  const fs::path folder = folderText.empty() ? fs::path(".") : fs::path(folderText);
  std::error_code folderError;
  if (!fs::is_directory(folder, folderError)) {
    Fail(result, ReplaceStep::kDatabase, jet::kErrBadPath, jet::ErrorText(jet::kErrBadPath, folderText));
    return result;
  }
  // Commits a killed writer left half done, and its temporaries, first.
  base::RecoverFolder(folder);
  try {
    const std::string base = BaseNameOf(outFile);
    WriteDbaseFiles(ctx, fs::path(outFile), base.empty() ? table.def.name : base, table);
  } catch (const com::ComError& e) {
    Fail(result, ReplaceStep::kRows, e.Number(), e.Description());
    return result;
  } catch (const std::exception& e) {
    Fail(result, ReplaceStep::kRows, jet::kErrDiskIo, CauseOf(e));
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

namespace {

// A failure of the file system (no space, an I/O error, a file that cannot
// be opened) stops the conversion: it is never one row's fault.
bool IsFileSystemError(int32_t number) {
  return number == jet::kErrDiskIo || number == jet::kErrCannotOpen || number == jet::kErrReadOnly ||
         number == jet::kErrFileNotFound || number == jet::kErrBadPath || number == jet::kErrTableInUse;
}

// Writes the edit buffer of a new row. A row too large for an Access page
// (3047) loses its longest texts and binary values one at a time, each
// refused as a value, until it fits, so that one value never costs the
// row. False when the row is refused all the same.
bool UpdateKeepingTheRow(ConverterContext& ctx, jet::Recordset& rs, const std::vector<jet::Value>& row,
                         uint64_t number) {
  std::vector<std::pair<size_t, int>> longest;  // size, column: the last is the longest
  bool measured = false;
  for (;;) {
    try {
      rs.Update();
      return true;
    } catch (const com::ComError& e) {
      if (IsFileSystemError(e.Number())) throw;
      ctx.ReportPassedOver(e.Number(), e.Description());
      if (e.Number() != jet::kErrRecordTooLarge) return false;
    }
    if (!measured) {
      for (size_t j = 0; j < row.size() && j < static_cast<size_t>(rs.FieldCount()); ++j) {
        const jet::Value& v = row[j];
        const size_t size = v.GetKind() == jet::Value::Kind::kText    ? v.AsText().size()
                            : v.GetKind() == jet::Value::Kind::kBytes ? v.AsBytes().size()
                                                                      : 0;
        if (size > 0) longest.emplace_back(size, static_cast<int>(j));
      }
      std::sort(longest.begin(), longest.end());
      measured = true;
    }
    if (longest.empty()) return false;
    const int column = longest.back().second;
    longest.pop_back();
    try {
      rs.Set(column, jet::Value::MakeNull());
    } catch (const com::ComError&) {
      return false;
    }
    ctx.report.NoteRefused(number, rs.FieldAt(column).name);
  }
}

}  // namespace

void WriteRows(ConverterContext& ctx, jet::Recordset& rs, TableFormat format, const RowSource& rows,
               uint64_t expectedRows) {
  const int columns = rs.FieldCount();
  std::vector<jet::Value> row;
  ConversionReport& report = ctx.report;
  uint64_t number = 0;
  for (;;) {
    row.clear();
    if (!rows(row)) break;
    ++number;
    rs.AddNew();
    const int n = std::min<int>(columns, static_cast<int>(row.size()));
    for (int j = 0; j < n; ++j) {
      jet::Value& v = row[static_cast<size_t>(j)];
      if (v.IsEmpty()) continue;
      const jet::Field& field = rs.FieldAt(j);
      const Fit fit = FitValue(format, field, v);
      if (fit == Fit::kRefused) {
        report.NoteRefused(number, field.name);
        v = jet::Value();
        continue;
      }
      try {
        rs.Set(j, v);
        if (fit == Fit::kChanged) report.NoteChanged(number, field.name);
      } catch (const com::ComError& e) {
        if (IsFileSystemError(e.Number())) throw;
        report.NoteRefused(number, field.name);
        ctx.ReportPassedOver(e.Number(), e.Description());
        v = jet::Value();
      }
    }
    if (UpdateKeepingTheRow(ctx, rs, row, number)) {
      ++report.rows;
    } else {
      ++report.rowsRefused;
      try {
        rs.CancelUpdate();
      } catch (const com::ComError&) {
      }
    }
    if ((number & 1023) == 0) ctx.Progress(number, expectedRows);
  }
  ctx.Progress(number, expectedRows);
}

ReplaceResult ReplaceTable(ConverterContext& ctx, const std::string& outFile, DesktopKind kind, int16_t mdbVersion,
                           const NewTable& table) {
  ctx.CloseSharedDatabase();
  ForgetRows(ctx.report);
  ReplaceResult r;
  if (kind == DesktopKind::kAccess) {
    r = ReplaceAccessTable(ctx, outFile, mdbVersion, table);
  } else if (kind == DesktopKind::kDbase) {
    r = ReplaceDbaseTable(ctx, outFile, table);
  } else {
    Fail(r, ReplaceStep::kDatabase, jet::kErrInvalidArgument, "not a desktop database: " + outFile);
  }
  if (!r.ok) ForgetRows(ctx.report);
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
  return true;
}

}  // namespace fl::converters
