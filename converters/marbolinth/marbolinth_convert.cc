#include "converters/marbolinth/marbolinth_convert.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "converters/common/table_io.h"
#include "converters/marbolinth/marbolinth_file.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/text_width.h"
#include "platform/base/ansi.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/regional.h"
#include "platform/base/text.h"
#include "platform/com/com_error.h"
#include "platform/jet/names.h"

namespace fl::converters::marbolinth {

namespace {

namespace fs = std::filesystem;
using base::CivilTime;
using jet::FieldType;
using jet::Value;

constexpr std::string_view kMarker = "Ferrolink";
const int64_t kDay1904 = base::DaysFromCivil(1904, 1, 1);

// ---- the table's values as Marbolinth values --------------------------

// The value taken as a date; nothing for a Null or a value that does not
// read as one (the caller then keeps "now").
std::optional<CivilTime> AsDate(const Value& v) {
  using K = Value::Kind;
  switch (v.GetKind()) {
    case K::kDate: return v.AsDate();
    case K::kText: {
      if (auto iso = base::ParseIsoText(v.AsText())) return iso;
      return base::Regional::Get().ParseDate(v.AsText());
    }
    case K::kEmpty:
    case K::kNull:
    case K::kBytes: return std::nullopt;
    default: {
      const double serial = v.ToNumber();
      if (!(serial >= -657434.0 && serial < 2958466.0)) return std::nullopt;
      return base::FromDaySerial(serial);
    }
  }
}

// The value as a 32-bit integer; 0 for a Null or one that does not convert.
int32_t AsLong(const Value& v) {
  if (v.IsNullOrEmpty()) return 0;
  try {
    return v.CoerceTo(FieldType::kLong).AsInt32();
  } catch (const com::ComError&) {
    return 0;
  }
}

// The text a value travels as in a text field: numbers as the desktop's
// regional settings write them, dates as its general date.
std::string TextForm(const Value& v) {
  using K = Value::Kind;
  const base::Regional& r = base::Regional::Get();
  switch (v.GetKind()) {
    case K::kByte: return r.NumberText(int64_t{v.AsByte()});
    case K::kInt16: return r.NumberText(int64_t{v.AsInt16()});
    case K::kInt32: return r.NumberText(int64_t{v.AsInt32()});
    case K::kSingle: return jet::ShortestText(v.AsSingle());
    case K::kDouble: return r.NumberText(v.AsDouble());
    case K::kDate: return r.GeneralDate(v.AsDate());
    default: return v.ToText();
  }
}

std::vector<uint8_t> BytesOf(const Value& v) {
  if (v.IsNullOrEmpty()) return {};
  if (v.GetKind() == Value::Kind::kBytes) return v.AsBytes();
  const std::string b = base::AnsiCodec::FromUtf8(v.GetKind() == Value::Kind::kText ? v.AsText() : v.ToText());
  return std::vector<uint8_t>(b.begin(), b.end());
}

void PutLong(std::vector<uint8_t>& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  out.insert(out.end(), {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
                         static_cast<uint8_t>(u)});
}

struct SourceField {
  std::array<uint8_t, 4> id{};
  uint16_t type = kMbText;
};

// The type a field of a marked table had in its Marbolinth file: the
// Description "T<n>" of the table's field named like the id; text when it
// cannot be read or names no type of the format.
uint16_t MarkedType(const jet::TableDef& def, std::string_view id) {
  const int i = def.FieldIndex(id);
  std::string d = "00";
  if (i >= 0) {
    if (const jet::Property* p = def.fields[static_cast<size_t>(i)].FindProperty("Description")) d = p->value.ToText();
  }
  const std::string rest = d.size() > 1 ? d.substr(1) : std::string();
  int type = 0;
  size_t k = 0;
  while (k < rest.size() && rest[k] == ' ') ++k;
  for (; k < rest.size() && rest[k] >= '0' && rest[k] <= '9' && type < 1000; ++k) type = type * 10 + (rest[k] - '0');
  return type <= kMbDateTime ? static_cast<uint16_t>(type) : uint16_t{kMbText};
}

uint16_t UnmarkedAccessType(FieldType t) {
  switch (t) {
    case FieldType::kBoolean: return kMbBoolean;
    case FieldType::kDate: return kMbDateTime;
    case FieldType::kLongBinary: return kMbBinary;
    default: return kMbText;
  }
}

uint16_t DbaseType(const jet::Field& f) {
  switch (f.type) {
    case FieldType::kBoolean: return kMbBoolean;
    case FieldType::kDate: return kMbDate;
    case FieldType::kText: return f.size == 9 ? kMbTime : f.size == 25 ? kMbDateTime : kMbText;
    case FieldType::kLongBinary: return kMbBinary;
    default: return kMbText;
  }
}

// Packs one row's values into `values` (at most `max` bytes) and the entries
// of the fields it holds. A text or binary value that would pass the limit
// is shortened to fit and ends the record; a fixed-size one that does not
// fit ends it before itself. The entries always describe the bytes written.
void PackRow(jet::Recordset& rs, const std::vector<SourceField>& fields, int32_t max, const CivilTime& now,
             std::vector<uint8_t>& values, std::vector<uint16_t>& types, std::vector<uint16_t>& sizes) {
  values.clear();
  types.clear();
  sizes.clear();
  std::vector<uint8_t> v;
  for (size_t k = 0; k < fields.size(); ++k) {
    const Value value = rs.Get(static_cast<int>(k));
    const uint16_t type = fields[k].type;
    v.clear();
    switch (type) {
      case kMbText: {
        const std::string text = value.IsNullOrEmpty() ? std::string() : TextForm(value);
        if (!text.empty()) {
          const std::string b = base::AnsiCodec::FromUtf8(text);
          v.assign(b.begin(), b.end());
          v.push_back(0);
          if (v.size() % 2) v.push_back(0);
        }
        break;
      }
      case kMbBoolean: {
        v = {0, static_cast<uint8_t>(AsLong(value) != 0 ? 1 : 0)};
        break;
      }
      case kMbDate: {
        const CivilTime d = AsDate(value).value_or(now);
        PutLong(v, static_cast<int32_t>(base::DaysFromCivil(d.year, d.month, d.day) - kDay1904));
        break;
      }
      case kMbTime: {
        const CivilTime d = AsDate(value).value_or(now);
        PutLong(v, d.hour * 60 + d.minute);
        break;
      }
      case kMbLong: PutLong(v, AsLong(value)); break;
      case kMbBinary: {
        v = BytesOf(value);
        if (v.size() % 2) v.push_back(0);
        break;
      }
      default: {
        const uint32_t palm = base::ToPalmDate(AsDate(value).value_or(now));
        PutLong(v, static_cast<int32_t>(palm));
        break;
      }
    }
    const size_t room = static_cast<size_t>(max) - values.size();
    bool last = false;
    if (v.size() > room) {
      if (type != kMbText && type != kMbBinary) break;
      const size_t keep = room & ~size_t{1};
      if (keep == 0) break;
      v.resize(keep);
      if (type == kMbText) v[keep - 1] = 0;  // a cut text still ends in a zero byte
      last = true;
    }
    values.insert(values.end(), v.begin(), v.end());
    types.push_back(type);
    sizes.push_back(static_cast<uint16_t>(v.size()));
    if (last) break;
  }
}

// ---- Marbolinth values as the table's values --------------------------

struct Column {
  std::string name;
  uint16_t type = 0;
  uint32_t size = 0;
};

// A column name of an id: the characters a name cannot hold become "_".
std::string ColumnNameOf(const std::string& id) {
  std::string name;
  for (char c : id) {
    const auto u = static_cast<unsigned char>(c);
    const bool bad = u < 0x20 || u == 0x7F || c == '.' || c == '!' || c == '`' || c == '[' || c == ']';
    name += bad ? '_' : c;
  }
  if (!name.empty() && name.front() == ' ') name.front() = '_';
  if (jet::NameKey(name).empty()) name = "_";
  return name;
}

std::string TwoDigits(int32_t v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

Value TableValue(const MbValue& mv, uint16_t type, bool dbase) {
  if (std::holds_alternative<std::monostate>(mv)) return Value();
  switch (type) {
    case kMbText: return std::get<std::string>(mv);
    case kMbBoolean: return std::get<int32_t>(mv) != 0;
    case kMbDate: {
      const int64_t days = std::get<int32_t>(mv);
      const CivilTime d = base::FromSecondsSince1904(days * 86400);
      if (d.year < 100 || d.year > 9999) return Value();
      return d;
    }
    case kMbTime: {
      const int32_t m = std::get<int32_t>(mv);
      const int32_t hours = m / 60;
      const int32_t minutes = m - 60 * hours;
      if (dbase) return TwoDigits(hours) + ":" + TwoDigits(minutes);
      if (m < 0 || m >= 24 * 60) return Value();  // no time of day
      return CivilTime{1899, 12, 30, hours, minutes, 0};
    }
    case kMbLong: return std::get<int32_t>(mv);
    case kMbBinary: return jet::Bytes(std::get<std::vector<uint8_t>>(mv));
    case kMbDateTime: {
      const CivilTime& t = std::get<CivilTime>(mv);
      if (dbase) return base::Regional::Get().GeneralDate(t);
      return t;
    }
    default: return Value();
  }
}

jet::Field FieldOf(const Column& c, bool dbase) {
  jet::Field f;
  f.name = c.name;
  f.required = false;
  auto text = [&](int32_t size) {
    f.type = FieldType::kText;
    f.size = size;
    f.allowZeroLength = true;
  };
  switch (c.type) {
    case kMbText:
      if (c.size <= 253) {
        text(std::max<int32_t>(1, std::min<int32_t>(2 * static_cast<int32_t>(c.size), 252)));
      } else {
        f.type = FieldType::kMemo;
        f.allowZeroLength = true;
      }
      break;
    case kMbBoolean: f.type = FieldType::kBoolean; break;
    case kMbDate: f.type = FieldType::kDate; break;
    case kMbTime:
      if (dbase) text(9); else f.type = FieldType::kDate;
      break;
    case kMbLong: f.type = FieldType::kLong; break;
    case kMbBinary: f.type = FieldType::kLongBinary; break;
    case kMbDateTime:
      if (dbase) text(25); else f.type = FieldType::kDate;
      break;
    default:
      f.type = FieldType::kMemo;
      f.allowZeroLength = true;
      break;
  }
  if (f.type != FieldType::kText) f.size = jet::FixedSize(f.type);
  return f;
}

// Ascending, ignoring case: each name folded to lower case, then compared
// byte by byte.
bool IdLess(const std::string& a, const std::string& b) { return base::ToLowerAscii(a) < base::ToLowerAscii(b); }

}  // namespace

void CloseSharedDatabase(ConverterContext& ctx) { ctx.CloseSharedDatabase(); }

int16_t MarbolinthTableToPdb(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                             const std::string& tableName, const std::string& creator, const std::string& dbType,
                             int32_t& /*extra1*/, std::string& /*extra2*/) {
  ctx.report = {};
  ctx.CloseSharedDatabase();
  SharedDatabaseGuard closeAtEnd(ctx);
  std::optional<base::AtomicFile> out;
  if (!BeginPdbOutput(ctx, outFile, out)) return kToPdbBadPath;
  const std::string headerName = BaseNameOf(outFile);
  const DesktopKind kind = DesktopKindOf(inFile);
  if (kind == DesktopKind::kNone) {
    return NoteFailure(ctx, kToPdbBadSource, "the input is neither .mdb nor .dbf", inFile);
  }
  std::string why;
  if (!OpenSourceDatabase(ctx, inFile, kind, false, why)) return NoteFailure(ctx, kToPdbBadSource, why, inFile);
  jet::TableDef def;
  try {
    ctx.sharedRecordset = ctx.sharedDatabase.OpenRecordset(tableName, 2);
    def = ctx.sharedDatabase.GetTableDef(tableName);
  } catch (const com::ComError& e) {
    return NoteFailure(ctx, kToPdbBadSource, e.Description(), inFile);
  }
  jet::Recordset& rs = *ctx.sharedRecordset;
  bool marked = false;
  if (kind == DesktopKind::kAccess) {
    const jet::Property* p = def.FindProperty(kMarker);
    marked = p != nullptr && base::EqualsIgnoringCase(p->value.ToText(), kMarker);
  }
  std::vector<SourceField> fields;
  std::vector<std::array<uint8_t, 4>> ids;
  if (!base::AnsiCodec::FromUtf8Exact(headerName)) {
    return NoteFailure(ctx, kToPdbBadPath, "the database name " + base::AnsiCodec::RefusedName(headerName), outFile);
  }
  for (int i = 0; i < rs.FieldCount(); ++i) {
    const jet::Field& f = rs.FieldAt(i);
    // A column comes back named by its id, the first four characters of its
    // name: they are refused when the code page cannot hold them.
    const std::string_view id = base::FirstChars(f.name, 4);
    if (!base::AnsiCodec::FromUtf8Exact(id)) {
      return NoteFailure(ctx, kToPdbBadSource, "the column name " + base::AnsiCodec::RefusedName(f.name), inFile);
    }
    SourceField s;
    s.id = IdBytes(f.name);
    if (kind == DesktopKind::kDbase) {
      s.type = DbaseType(f);
    } else if (marked) {
      s.type = MarkedType(def, base::AnsiCodec::ToUtf8(std::span<const uint8_t>(s.id)));
    } else {
      s.type = UnmarkedAccessType(f.type);
    }
    fields.push_back(s);
    ids.push_back(s.id);
  }
  ctx.report.table = tableName;
  ctx.report.columns = static_cast<uint32_t>(fields.size());
  const uint64_t total = static_cast<uint64_t>(std::max(0, rs.RecordCount()));
  if (total > pdb::kMaxRecordCount) {
    return NoteFailure(ctx, kToPdbTooManyRows,
                       "the table has " + std::to_string(total) + " rows; the format holds 65,535", inFile);
  }
  const int32_t max = MaxValueBytes(fields.size());
  const CivilTime now = base::DefaultClock().LocalNow();
  std::vector<uint8_t> data;
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> values;
  std::vector<uint16_t> types, valueSizes;
  try {
    if (!rs.Eof()) rs.MoveFirst();
    while (!rs.Eof()) {
      if (sizes.size() == pdb::kMaxRecordCount) {
        return NoteFailure(ctx, kToPdbTooManyRows, "the table has more than 65,535 rows", inFile);
      }
      PackRow(rs, fields, max, now, values, types, valueSizes);
      const size_t before = data.size();
      AppendRecord(data, std::span(ids).first(types.size()), types, valueSizes, values);
      sizes.push_back(static_cast<uint32_t>(data.size() - before));
      if ((sizes.size() & 1023) == 0) ctx.Progress(sizes.size(), total);
      rs.MoveNext();
    }
  } catch (const com::ComError& e) {
    return NoteFailure(ctx, kToPdbBadSource, "a row cannot be read: " + e.Description(), inFile);
  }
  ctx.Progress(sizes.size(), total);
  ctx.CloseSharedDatabase();

  pdb::PdbView view;
  view.header.name = headerName;
  view.header.version = 0x0100;
  view.header.creationDate = view.header.modificationDate = view.header.lastBackupDate = pdb::ToPalm(now);
  view.header.type = pdb::FourCC::FromText(dbType);
  view.header.creator = pdb::FourCC::FromText(creator);
  view.records.reserve(sizes.size());
  size_t at = 0;
  for (uint32_t size : sizes) {
    view.records.push_back(pdb::PdbRecordView{0, 0, std::span<const uint8_t>(data).subspan(at, size)});
    at += size;
  }
  if (!FinishPdbOutput(ctx, view, pdb::PdbWriteOptions{0x20, pdb::FillerPlacement::kAfterList}, *out, outFile)) {
    return kToPdbBadPath;
  }
  ctx.report.rows = sizes.size();
  return kToPdbOk;
}

int16_t MarbolinthPdbToTable(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                             const int16_t& mdbVersion) {
  ctx.report = {};
  pdb::ScopedStringLimitMode limitOn(ctx.codec, true);
  ctx.CloseSharedDatabase();
  SharedDatabaseGuard closeAtEnd(ctx);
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
  auto records = ReadMarbolinthFile(bytes, why);
  if (!records) return NoteFailure(ctx, kToTableBadInput, why, inFile);
  bytes = {};
  const bool dbase = kind == DesktopKind::kDbase;

  // The columns: one per id of the live records (ids that name one column
  // of the table are one), with the first type and the largest size.
  std::vector<Column> columns;
  std::map<std::string, size_t> byKey;
  std::vector<std::vector<size_t>> fieldColumn(records->size());
  for (size_t r = 0; r < records->size(); ++r) {
    const MbRecord& rec = (*records)[r];
    if (!rec.live) continue;
    for (const MbField& f : rec.fields) {
      const std::string name = ColumnNameOf(f.id);
      const uint32_t size = (f.size + 1u) & ~1u;
      auto [it, added] = byKey.emplace(jet::NameKey(name), columns.size());
      if (added) {
        columns.push_back(Column{name, f.type, size});
      } else {
        columns[it->second].size = std::max(columns[it->second].size, size);
      }
      fieldColumn[r].push_back(it->second);
    }
  }
  NewTable table;
  if (dbase) {
    table.def.name = BaseNameOf(outFile);
  } else {
    std::string name = base::FileNameOf(inFile);
    if (base::EndsWithIgnoringCase(name, ".pdb")) name.resize(name.size() - 4);
    table.def.name = name;
  }
  std::vector<size_t> order(columns.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return IdLess(columns[a].name, columns[b].name); });
  std::vector<size_t> position(columns.size());
  for (size_t p = 0; p < order.size(); ++p) {
    position[order[p]] = p;
    jet::Field f = FieldOf(columns[order[p]], dbase);
    if (!dbase) f.properties.push_back(jet::Property{"Description", 10, "T" + std::to_string(columns[order[p]].type)});
    table.def.fields.push_back(std::move(f));
  }
  if (columns.empty()) {
    jet::Field f;
    f.name = "NODATA";
    f.type = FieldType::kText;
    f.size = 4;
    f.allowZeroLength = true;
    table.def.fields.push_back(f);
  } else {
    if (!dbase) table.tableProperties.push_back(jet::Property{std::string(kMarker), 10, std::string(kMarker)});
    for (size_t r = 0; r < records->size(); ++r) {
      MbRecord& rec = (*records)[r];
      if (!rec.live) continue;
      std::vector<Value> row(columns.size());
      for (size_t k = 0; k < rec.fields.size(); ++k) {
        const size_t col = position[fieldColumn[r][k]];
        Value v = TableValue(rec.values[k], rec.fields[k].type, dbase);
        if (!v.IsEmpty()) row[col] = std::move(v);
      }
      table.rows.push_back(std::move(row));
      rec = {};
    }
  }
  return ReplaceTableReporting(ctx, outFile, kind, mdbVersion, table) ? kToTableOk : kToTableBadTarget;
}

}  // namespace fl::converters::marbolinth
