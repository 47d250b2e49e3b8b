#include "tools/flconvert/ql_formats.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "converters/common/shared_settings.h"
#include "converters/common/table_io.h"
#include "platform/pdb/pdb_header.h"
#include "converters/qltable/pdb_to_table.h"
#include "converters/qltable/table_pdb.h"
#include "converters/qltable/table_to_pdb.h"
#include "platform/base/paths.h"
#include "platform/base/scratch_folder.h"
#include "platform/base/win_error.h"
#include "platform/jet/dbf/dbf_codec.h"

namespace fl::tools::flconvert {
namespace {

namespace fs = std::filesystem;
using converters::ConverterContext;

bool TagIs(std::span<const uint8_t> file, std::string_view tag) {
  const auto header = pdb::DecodePdbHeader(file);
  if (!header || header->appInfoOffset == 0 || header->appInfoOffset > file.size() ||
      file.size() - header->appInfoOffset < 4)
    return false;
  for (size_t i = 0; i < 4; ++i) {
    uint8_t c = file[header->appInfoOffset + i];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    if (c != static_cast<uint8_t>(tag[i])) return false;
  }
  return true;
}

int16_t Fail(ConverterContext& ctx, const std::string& subject, const std::string& cause) {
  ctx.report.subject = subject;
  ctx.report.cause = cause;
  return 1;
}

// The copy of the source table the conduit reads; empty when it cannot be
// made (the cause in ctx.report).
std::string CopyForConduit(ConverterContext& ctx, const Request& r, const fs::path& work) {
  const converters::DesktopKind kind = converters::DesktopKindOf(r.input);
  const std::string name = base::FileNameOf(r.input);
  std::error_code ec;
  if (kind == converters::DesktopKind::kDbase) {
    // The conduit only reads the table: a second name of the same file
    // serves where the folders share a file system, else a copy.
    const auto place = [](const fs::path& from, const fs::path& to, std::error_code& error) {
      fs::create_hard_link(from, to, error);
      if (!error) return;
      error.clear();
      fs::copy_file(from, to, error);
    };
    const fs::path copy = work / name;
    place(r.input, copy, ec);
    if (ec) {
      Fail(ctx, r.input, ec.message());
      return {};
    }
    if (const auto memo = jet::dbf::FindMemoFile(r.input)) {
      place(*memo, jet::dbf::MemoPathFor(copy), ec);
      if (ec) {
        Fail(ctx, memo->string(), ec.message());
        return {};
      }
    }
    return copy.string();
  }
  // An Access table, row by row, as "QLTable" of a new file.
  jet::Database source;
  std::unique_ptr<jet::Recordset> rs;
  converters::NewTable table;
  try {
    source = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(r.input, false, true);
    table.def = source.GetTableDef(r.table);
    rs = source.OpenRecordset(r.table, 2);
  } catch (const std::exception& e) {
    Fail(ctx, r.input, "table " + r.table + ": " + converters::CauseOf(e));
    return {};
  }
  table.def.name = "QLTable";
  table.expectedRows = static_cast<uint64_t>(std::max(0, rs->RecordCount()));
  table.rows = [&rs](std::vector<jet::Value>& row) {
    if (rs->Eof()) return false;
    for (int i = 0; i < rs->FieldCount(); ++i) row.push_back(rs->Get(i));
    rs->MoveNext();
    return true;
  };
  const std::string copy = (work / name).string();
  const converters::ReplaceResult result =
      converters::ReplaceTable(ctx, copy, converters::DesktopKind::kAccess, 0, table);
  if (!result.ok) {
    Fail(ctx, r.input, "the table cannot be copied for the conduit: " + result.text);
    return {};
  }
  return copy;
}

int16_t ToPdb(ConverterContext& ctx, const Request& r, int16_t version, int32_t major, int32_t minor) {
  ctx.report = converters::ConversionReport{};
  converters::SharedSettings& settings = converters::ThreadSettings();
  const std::string system = converters::GetSystemDir();
  settings.qletcn40Present = !system.empty() && base::FindIgnoringCase(system, "QLETCN40.DLL").has_value();
  settings.qletcnxxPresent = !system.empty() && base::FindIgnoringCase(system, "QLETCNXX.DLL").has_value();
  // The conduit's work folder beside OUTPUT, named as every writer's is:
  // what a killed conversion left there goes as this one starts.
  std::optional<base::ScratchFolder> work;
  try {
    work.emplace(r.output);
  } catch (const base::SystemError&) {
    return Fail(ctx, r.output, "no folder can be made beside it");
  }
  const std::string copy = CopyForConduit(ctx, r, work->Path());
  if (copy.empty()) return 1;
  const std::string result = converters::qltable::QuilletTableToPdb(ctx, copy, r.creator, version, major, minor);
  if (result.rfind("ERROR", 0) == 0) {
    return Fail(ctx, r.input, result.substr(6) + (ctx.report.cause.empty() ? "" : " (" + ctx.report.cause + ")"));
  }
  std::error_code ec;
  fs::rename(result, r.output, ec);
  if (ec) return Fail(ctx, r.output, ec.message());
  ctx.report.table = r.table;
  std::unique_ptr<converters::ByteSource> written;
  const converters::qltable::TablePdb pdb = converters::qltable::ReadTablePdbFile(r.output, written);
  ctx.report.rows = pdb.records.size();
  ctx.report.columns = static_cast<uint32_t>(pdb.fields.size());
  return 0;
}

}  // namespace

bool IsQltbTable(std::span<const uint8_t> file) { return TagIs(file, "QLTB"); }
bool IsQltdTable(std::span<const uint8_t> file) { return TagIs(file, "QLTD"); }

int16_t Ql30ToPdb(ConverterContext& ctx, const Request& r) { return ToPdb(ctx, r, 30, 3, 0); }
int16_t Ql31ToPdb(ConverterContext& ctx, const Request& r) { return ToPdb(ctx, r, 31, 3, 1); }
int16_t Ql34ToPdb(ConverterContext& ctx, const Request& r) { return ToPdb(ctx, r, 34, 3, 4); }
int16_t Ql35ToPdb(ConverterContext& ctx, const Request& r) { return ToPdb(ctx, r, 35, 3, 5); }
int16_t Ql40ToPdb(ConverterContext& ctx, const Request& r) { return ToPdb(ctx, r, 40, 4, 0); }
int16_t Ql50ToPdb(ConverterContext& ctx, const Request& r) { return ToPdb(ctx, r, 50, 5, 0); }

int16_t QlToTable(ConverterContext& ctx, const Request& r) {
  converters::ThreadSettings().mdbVersion = r.mdbVersion;
  std::string creator;
  int16_t format = 0;
  const int16_t status =
      converters::qltable::QuilletPdbToTable(ctx, r.input, r.output, 0, 0, r.mode, creator, format);
  if (status != 0) {
    ctx.report.subject = status == converters::qltable::kStatusTooShort ||
                                 status == converters::qltable::kStatusBadPdb
                             ? r.input
                             : r.output;
  }
  return status;
}

}  // namespace fl::tools::flconvert
