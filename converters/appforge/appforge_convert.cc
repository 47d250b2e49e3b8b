#include "converters/appforge/appforge_convert.h"

#include <vector>

#include "converters/appforge/appforge_appinfo.h"
#include "converters/appforge/appforge_file.h"
#include "converters/common/table_io.h"
#include "platform/base/ansi.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/com/com_error.h"

namespace fl::converters::appforge {

namespace {

namespace fs = std::filesystem;
using jet::FieldType;
using jet::Value;

int32_t AfTypeOf(FieldType t) {
  switch (t) {
    case FieldType::kByte: return kAfByte;
    case FieldType::kInteger: return kAfInteger;
    case FieldType::kLong: return kAfLong;
    case FieldType::kSingle: return kAfSingle;
    case FieldType::kBoolean: return kAfBoolean;
    case FieldType::kDate: return kAfDate;
    case FieldType::kDouble: return kAfDouble;
    case FieldType::kCurrency: return kAfCurrency;
    default: return kAfString;
  }
}

// A value of the table as the AppForge type of its column; nothing for a
// Null (zeros of the width, or an empty text, in the record).
AfValue ToAf(const Value& v, int32_t type) {
  if (v.IsNullOrEmpty()) return {};
  try {
    switch (type) {
      case kAfByte: return v.CoerceTo(FieldType::kByte).AsByte();
      case kAfInteger: return v.CoerceTo(FieldType::kInteger).AsInt16();
      case kAfLong: return v.CoerceTo(FieldType::kLong).AsInt32();
      case kAfSingle: return v.CoerceTo(FieldType::kSingle).AsSingle();
      case kAfBoolean: return v.ToNumber() != 0.0;
      case kAfDate: return v.CoerceTo(FieldType::kDate).AsDate();
      case kAfDouble: return v.CoerceTo(FieldType::kDouble).AsDouble();
      case kAfCurrency:
        return pdb::Currency::FromScaled(v.CoerceTo(FieldType::kCurrency).AsCurrency().tenThousandths);
      default: return v.ToText();
    }
  } catch (const com::ComError&) {
    return {};
  }
}

Value ToJet(const AfValue& v) {
  struct Visit {
    Value operator()(std::monostate) const { return Value(); }
    Value operator()(uint8_t x) const { return x; }
    Value operator()(int16_t x) const { return x; }
    Value operator()(int32_t x) const { return x; }
    Value operator()(float x) const { return x; }
    Value operator()(const std::string& x) const { return x; }
    Value operator()(bool x) const { return x; }
    Value operator()(const base::CivilTime& x) const { return x; }
    Value operator()(double x) const { return x; }
    Value operator()(pdb::Currency x) const { return jet::Currency{x.scaled}; }
  };
  return std::visit(Visit{}, v);
}

jet::Field ColumnOf(const AppForgeField& f) {
  jet::Field c;
  c.name = f.name;
  c.required = false;
  switch (f.type) {
    case kAfByte: c.type = FieldType::kByte; break;
    case kAfInteger: c.type = FieldType::kInteger; break;
    case kAfLong: c.type = FieldType::kLong; break;
    case kAfSingle: c.type = FieldType::kSingle; break;
    case kAfBoolean: c.type = FieldType::kBoolean; break;
    case kAfDate: c.type = FieldType::kDate; break;
    case kAfDouble: c.type = FieldType::kDouble; break;
    case kAfCurrency: c.type = FieldType::kCurrency; break;
    case kAfString:
      c.allowZeroLength = true;
      if (f.maxLen <= 253) {
        c.type = FieldType::kText;
        c.size = std::max(1, f.maxLen);
      } else {
        c.type = FieldType::kMemo;
      }
      break;
    default: c.type = FieldType::kMemo; break;
  }
  if (c.type != FieldType::kText) c.size = jet::FixedSize(c.type);
  return c;
}

constexpr size_t kMaxRecordBytes = 65535;

}  // namespace

int16_t AppForgeTableToPdb(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                           const std::string& tableName, const std::string& creator, const std::string& dbType,
                           int32_t& /*unused1*/, std::string& /*unused2*/) {
  ctx.report = {};
  SharedDatabaseGuard closeAtEnd(ctx);
  std::optional<base::AtomicFile> out;
  if (!BeginPdbOutput(ctx, outFile, out)) return kToPdbBadPath;
  const std::string baseName = BaseNameOf(outFile);
  if (base::IsDriveRoot(inFile)) return NoteFailure(ctx, kToPdbBadPath, kNoFolderCause, inFile);
  const DesktopKind kind = DesktopKindOf(inFile);
  if (kind == DesktopKind::kNone) {
    return NoteFailure(ctx, kToPdbBadSource, "the input is neither .mdb nor .dbf", inFile);
  }
  std::string why;
  if (!OpenSourceDatabase(ctx, inFile, kind, true, why)) return NoteFailure(ctx, kToPdbBadSource, why, inFile);
  try {
    ctx.sharedRecordset = ctx.sharedDatabase.OpenRecordset(tableName, 2);
  } catch (const com::ComError& e) {
    return NoteFailure(ctx, kToPdbBadSource, e.Description(), inFile);
  }
  jet::Recordset& rs = *ctx.sharedRecordset;
  AppForgeDbInfo info;
  info.tableName = baseName;
  for (int i = 0; i < rs.FieldCount(); ++i) {
    const jet::Field& f = rs.FieldAt(i);
    info.fields.push_back(AppForgeField{f.name, AfTypeOf(f.type), 0});
  }
  // The handheld finds the table and its columns by name: a name the code
  // page cannot hold is refused before a row is read.
  if (!base::AnsiCodec::FromUtf8Exact(info.tableName)) {
    return NoteFailure(ctx, kToPdbBadPath, "the table name " + base::AnsiCodec::RefusedName(info.tableName), outFile);
  }
  for (const AppForgeField& f : info.fields) {
    if (!base::AnsiCodec::FromUtf8Exact(f.name)) {
      return NoteFailure(ctx, kToPdbBadSource, "the column name " + base::AnsiCodec::RefusedName(f.name), inFile);
    }
  }
  const auto appInfo = BuildAppForgeAppInfo(info);
  if (!appInfo) {
    return NoteFailure(ctx, kToPdbBadSource, "the column names make an application-info block over 64,000 bytes",
                       inFile);
  }
  ctx.report.table = tableName;
  ctx.report.columns = static_cast<uint32_t>(info.fields.size());

  // The records, back to back in one buffer; a record is built in a
  // scratch buffer of the largest record size first.
  std::vector<uint8_t> data;
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> scratch(kMaxRecordBytes);
  const uint64_t total = static_cast<uint64_t>(std::max(0, rs.RecordCount()));
  try {
    if (!rs.Eof()) rs.MoveFirst();
    while (!rs.Eof()) {
      if (sizes.size() == pdb::kMaxRecordCount) {
        // The format counts 65,535 records; the rest of the table stays out.
        ctx.report.rowsLeftOut = total > sizes.size() ? total - sizes.size() : 0;
        break;
      }
      int32_t pos = 0;
      for (int i = 0; i < rs.FieldCount(); ++i) {
        const int32_t type = info.fields[static_cast<size_t>(i)].type;
        WriteAfValue(scratch, pos, type, ToAf(rs.Get(i), type));
      }
      const size_t size = std::min<size_t>(static_cast<size_t>(std::max(pos, 0)), kMaxRecordBytes);
      data.insert(data.end(), scratch.begin(), scratch.begin() + static_cast<ptrdiff_t>(size));
      sizes.push_back(static_cast<uint32_t>(size));
      if ((sizes.size() & 1023) == 0) ctx.Progress(sizes.size(), total);
      rs.MoveNext();
    }
  } catch (const com::ComError& e) {
    return NoteFailure(ctx, kToPdbBadSource, "a row cannot be read: " + e.Description(), inFile);
  }
  ctx.Progress(sizes.size(), total);
  ctx.CloseSharedDatabase();

  pdb::PdbView view;
  view.header.name = baseName;
  view.header.version = 0x0100;
  const base::Clock& clock = base::DefaultClock();
  view.header.creationDate = pdb::ToPalm(clock.LocalNow());
  view.header.modificationDate = pdb::ToPalm(clock.LocalNow());
  view.header.lastBackupDate = pdb::ToPalm(clock.LocalNow());
  view.header.type = pdb::FourCC::FromText(dbType);
  view.header.creator = pdb::FourCC::FromText(creator);
  view.appInfo = *appInfo;
  view.records.reserve(sizes.size());
  size_t at = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    view.records.push_back(pdb::PdbRecordView{0, static_cast<uint32_t>(i + 1),
                                              std::span<const uint8_t>(data).subspan(at, sizes[i])});
    at += sizes[i];
  }
  if (!FinishPdbOutput(ctx, view, pdb::PdbWriteOptions{0x20, pdb::FillerPlacement::kBeforeData}, *out, outFile)) {
    return kToPdbBadPath;
  }
  ctx.report.rows = sizes.size();
  return kToPdbOk;
}

int16_t AppForgePdbToTable(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                           const int16_t& mdbVersion) {
  ctx.report = {};
  SharedDatabaseGuard closeAtEnd(ctx);
  pdb::ScopedStringLimitMode limitOff(ctx.codec, false);
  if (base::IsDriveRoot(outFile)) return NoteFailure(ctx, kToTableBadPath, kNoFolderCause, outFile);
  const DesktopKind kind = DesktopKindOf(outFile);
  if (kind == DesktopKind::kNone) {
    return NoteFailure(ctx, kToTableBadExtension, "the output is neither .mdb nor .dbf", outFile);
  }
  if (!FolderWritable(outFile)) {
    return NoteFailure(ctx, kToTableBadPath, "no file can be made in the output's folder", outFile);
  }
  std::vector<uint8_t> bytes;
  try {
    bytes = base::ReadWholeFile(fs::path(inFile));
  } catch (const std::exception& e) {
    return NoteFailure(ctx, kToTableBadInput, CauseOf(e), inFile);
  }
  std::string why;
  auto file = ReadAppForgeFile(bytes, why);
  if (!file) return NoteFailure(ctx, kToTableBadInput, why, inFile);
  bytes = {};

  NewTable table;
  table.def.name = kind == DesktopKind::kAccess ? file->info.tableName : BaseNameOf(outFile);
  for (const AppForgeField& f : file->info.fields) table.def.fields.push_back(ColumnOf(f));
  for (AfRecord& r : file->records) {
    if (r.deleted) continue;
    std::vector<Value> row(table.def.fields.size());
    for (size_t j = 0; j < r.values.size() && j < row.size(); ++j) row[j] = ToJet(r.values[j]);
    table.rows.push_back(std::move(row));
    r.values = {};
  }
  return ReplaceTableReporting(ctx, outFile, kind, mdbVersion, table) ? kToTableOk : kToTableBadTarget;
}

}  // namespace fl::converters::appforge
