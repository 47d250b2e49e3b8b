#include "converters/appforge/appforge_convert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "converters/appforge/appforge_appinfo.h"
#include "converters/appforge/appforge_file.h"
#include "converters/common/pdb_conversion.h"
#include "converters/common/table_io.h"
#include "converters/common/target_values.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/ansi.h"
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

// Packs a value of the table as the AppForge type of its column at pos
// (the record buffer holds at most 65,535 bytes; bytes past it are not
// stored). A Null is zeros of the type's width, or an empty text. A date
// outside the Palm range and a Double whose digits a double cannot give
// back (value.h) are refused (written as the zeros of a Null); a text
// loses the characters the code page lacks ("?") and a NUL character
// (a blank): the value is changed. Binary values travel as hex text.
Fit PutAfValue(pdb::MutableByteSpan buf, int32_t& pos, int32_t type, const Value& v) {
  if (v.IsNullOrEmpty()) {
    WriteAfValue(buf, pos, type, AfValue{});
    return Fit::kKept;
  }
  using K = Value::Kind;
  AfValue af;
  Fit fit = Fit::kKept;
  try {
    switch (type) {
      // The numbers and Booleans the table hands out are mostly of the
      // column's own type already: they are written without a coercion.
      case kAfInteger: {
        const int16_t x = v.GetKind() == K::kInt16 ? v.AsInt16() : v.CoerceTo(FieldType::kInteger).AsInt16();
        pdb::WriteIntegerBE(buf, pos, x);
        return fit;
      }
      case kAfLong: {
        const int32_t x = v.GetKind() == K::kInt32 ? v.AsInt32() : v.CoerceTo(FieldType::kLong).AsInt32();
        pdb::WriteLongBE(buf, pos, x);
        return fit;
      }
      case kAfSingle: {
        const float x = v.GetKind() == K::kSingle ? v.AsSingle() : v.CoerceTo(FieldType::kSingle).AsSingle();
        pdb::WriteSingleBE(buf, pos, x);
        return fit;
      }
      case kAfDouble: {
        // Digits a double cannot give back are refused, never rounded.
        if (v.Digits()) {
          WriteAfValue(buf, pos, type, AfValue{});
          return Fit::kRefused;
        }
        const double x = v.GetKind() == K::kDouble ? v.AsDouble() : v.CoerceTo(FieldType::kDouble).AsDouble();
        pdb::WriteDoubleBE(buf, pos, x);
        return fit;
      }
      case kAfByte: af = v.GetKind() == K::kByte ? v.AsByte() : v.CoerceTo(FieldType::kByte).AsByte(); break;
      case kAfBoolean: af = v.GetKind() == K::kBool ? v.AsBool() : v.ToNumber() != 0.0; break;
      case kAfDate: {
        const base::CivilTime t = v.GetKind() == K::kDate ? v.AsDate() : v.CoerceTo(FieldType::kDate).AsDate();
        if (pdb::ToPalm(t) == 0 && t != base::CivilTime{}) {
          fit = Fit::kRefused;
        } else {
          af = t;
        }
        break;
      }
      case kAfCurrency:
        af = pdb::Currency::FromScaled(v.CoerceTo(FieldType::kCurrency).AsCurrency().tenThousandths);
        break;
      default: {
        if (v.GetKind() == Value::Kind::kText) {
          // Plain ASCII without a NUL is its own code-page form: straight
          // into the record.
          const std::string& t = v.AsText();
          if (IsPlainAscii(t)) {
            const auto len = static_cast<int64_t>(t.size());
            const int64_t room = std::max<int64_t>(0, static_cast<int64_t>(buf.size()) - pos);
            if (room > 0) std::memcpy(buf.data() + pos, t.data(), static_cast<size_t>(std::min(len, room)));
            if (len < room) buf[static_cast<size_t>(pos + len)] = 0;
            pos = pdb::AdvancePosition(pos, len + 1);
            return fit;
          }
        }
        std::string made;
        if (v.GetKind() == Value::Kind::kBytes) {
          made = HexText(v.AsBytes());
        } else if (v.GetKind() != Value::Kind::kText) {
          made = v.ToText();
        }
        const std::string_view text = v.GetKind() == Value::Kind::kText ? std::string_view(v.AsText()) : made;
        size_t lost = 0;
        std::string bytes = base::AnsiCodec::FromUtf8(text, &lost);
        for (char& c : bytes) {
          if (c == '\0') {
            c = ' ';
            ++lost;
          }
        }
        if (lost != 0) fit = Fit::kChanged;
        // The code-page bytes as they are: one character each.
        const auto len = static_cast<int64_t>(bytes.size());
        const int64_t room = std::max<int64_t>(0, static_cast<int64_t>(buf.size()) - pos);
        if (room > 0) std::memcpy(buf.data() + pos, bytes.data(), static_cast<size_t>(std::min(len, room)));
        if (len < room) buf[static_cast<size_t>(pos + len)] = 0;
        pos = pdb::AdvancePosition(pos, len + 1);
        return fit;
      }
    }
  } catch (const com::ComError&) {
    fit = Fit::kRefused;
  }
  WriteAfValue(buf, pos, type, af);
  return fit;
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
constexpr const char kRefusedWrittenAs[] =
    "written as the format's zeros (0, False or the date 1904-01-01; it has no empty value)";

}  // namespace

int16_t AppForgeTableToPdb(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                           const std::string& tableName, const std::string& creator, const std::string& dbType,
                           int32_t& /*unused1*/, std::string& /*unused2*/) {
  SharedDatabaseGuard closeAtEnd(ctx);
  TableToPdbStart start;
  if (const int16_t status = BeginTableToPdb(ctx, inFile, outFile, tableName, creator, dbType, {true, true}, start); status != 0) {
    return status;
  }
  // A record has no empty number or date: a refused value is written as
  // the zeros a Null is, and the report says so.
  ctx.report.refusedWrittenAs = kRefusedWrittenAs;
  jet::Recordset& rs = *ctx.sharedRecordset;
  AppForgeDbInfo info;
  info.tableName = start.baseName;
  for (int i = 0; i < rs.FieldCount(); ++i) {
    const jet::Field& f = rs.FieldAt(i);
    info.fields.push_back(AppForgeField{f.name, AfTypeOf(f.type), 0});
  }
  // The handheld finds the columns by name: a name the code page cannot
  // hold is refused before a row is read.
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

  // The records, each built in a scratch buffer of the largest record size
  // first, then streamed to the output: the format counts 65,535 of them.
  const uint64_t total = static_cast<uint64_t>(std::max(0, rs.RecordCount()));
  PdbRecordStream records(*start.out, static_cast<uint32_t>(std::min<uint64_t>(total, pdb::kMaxRecordCount)), true,
                          *appInfo, pdb::PdbWriteOptions{0x20, pdb::FillerPlacement::kBeforeData});
  std::vector<uint8_t> scratch(kMaxRecordBytes);
  std::vector<int32_t> starts(info.fields.size());
  std::vector<bool> nulls(info.fields.size());
  ConversionReport& report = ctx.report;
  const int16_t read = ReadSourceRows(ctx, inFile, total, [&](uint64_t row) {
    if (row > pdb::kMaxRecordCount) {
      // The format counts 65,535 records; the rest of the table stays out.
      report.rowsLeftOut = total > records.Count() ? total - records.Count() : 0;
      return kStopRows;
    }
    int32_t pos = 0;
    for (size_t i = 0; i < info.fields.size(); ++i) {
      starts[i] = pos;
      const Value& value = rs.At(static_cast<int>(i));
      nulls[i] = value.IsNullOrEmpty();
      report.NoteFit(row, info.fields[i].name, PutAfValue(scratch, pos, info.fields[i].type, value));
    }
    if (pos > static_cast<int32_t>(kMaxRecordBytes)) {
      // A record holds 65,535 bytes: a value that starts past them is
      // lost, a text that runs past them is cut. (A Null reads back as
      // the empty text or the zeros it was written as.)
      for (size_t i = 0; i < info.fields.size(); ++i) {
        const int32_t end = i + 1 < info.fields.size() ? starts[i + 1] : pos;
        if (end <= static_cast<int32_t>(kMaxRecordBytes) || end == starts[i] || nulls[i]) continue;
        if (starts[i] >= static_cast<int32_t>(kMaxRecordBytes) || info.fields[i].type != kAfString) {
          report.NoteRefused(row, info.fields[i].name);
        } else {
          report.NoteChanged(row, info.fields[i].name, Change::kCut);
        }
      }
    }
    const size_t size = std::min<size_t>(static_cast<size_t>(std::max(pos, 0)), kMaxRecordBytes);
    records.Add(std::span<const uint8_t>(scratch).first(size));
    return kNextRow;
  });
  if (read != 0) return read;
  return FinishTableToPdb(ctx, start, outFile, creator, dbType, records);
}

int16_t AppForgePdbToTable(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                           const int16_t& mdbVersion) {
  SharedDatabaseGuard closeAtEnd(ctx);
  pdb::ScopedStringLimitMode limitOff(ctx.codec, false);
  DesktopKind kind = DesktopKind::kNone;
  std::unique_ptr<FileSource> input;
  if (const int16_t status = BeginPdbToTable(ctx, inFile, outFile, kind, input); status != 0) return status;
  std::string why;
  std::optional<AppForgeReader> reader;
  try {
    reader = AppForgeReader::Open(*input, why);
    if (!reader) return NoteFailure(ctx, kToTableBadInput, why, inFile);
    // The text columns' widths come from every record, deleted ones too
    // when the file has no sort-info block (theirs hold no bytes then).
    for (size_t i = 0; i < reader->RecordCount(); ++i) reader->Measure(i);
  } catch (const std::exception& e) {
    return NoteFailure(ctx, kToTableBadInput, CauseOf(e), inFile);
  }

  NewTable table;
  table.def.name = kind == DesktopKind::kAccess ? reader->Info().tableName : BaseNameOf(outFile);
  for (const AppForgeField& f : reader->Info().fields) table.def.fields.push_back(ColumnOf(f));
  size_t next = 0;
  std::vector<AfValue> values;
  const size_t columns = table.def.fields.size();
  table.rows = [&](std::vector<Value>& row) {
    while (next < reader->RecordCount()) {
      const size_t i = next++;
      if (reader->Deleted(i)) continue;
      reader->Decode(i, values);
      row.resize(columns);
      for (size_t j = 0; j < values.size() && j < columns; ++j) row[j] = ToJet(values[j]);
      return true;
    }
    return false;
  };
  table.expectedRows = reader->RecordCount();
  return ReplaceTableReporting(ctx, outFile, kind, mdbVersion, table) ? kToTableOk : kToTableBadTarget;
}

}  // namespace fl::converters::appforge
