#include "converters/marbolinth/marbolinth_convert.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "converters/common/pdb_conversion.h"
#include "converters/common/table_io.h"
#include "converters/common/target_values.h"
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

// The value taken as a date; nothing for a Null (the caller then takes
// "now") or a value that does not read as one (refused).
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

// A number as the shortest text that reads back as the same number, in the
// regional settings' form ("0.1", "9007199254740992", "1.7976931348623157E+308").
std::string ExactNumberText(std::string s) {
  for (char& c : s) {
    if (c == 'e') c = 'E';
  }
  return s;
}

// The text a value travels as in a text field: whole numbers as the
// desktop's regional settings write them, fractions in their shortest exact
// form, dates as its general date, binary values as hex text.
std::string TextForm(const Value& v) {
  using K = Value::Kind;
  const base::Regional& r = base::Regional::Get();
  switch (v.GetKind()) {
    case K::kByte: return r.NumberText(int64_t{v.AsByte()});
    case K::kInt16: return r.NumberText(int64_t{v.AsInt16()});
    case K::kInt32: return r.NumberText(int64_t{v.AsInt32()});
    case K::kSingle: return ExactNumberText(jet::ShortestText(v.AsSingle()));
    case K::kDouble: {
      if (const std::string* digits = v.Digits()) return *digits;
      const double d = v.AsDouble();
      if (!std::isfinite(d)) return r.NumberText(d);
      // A whole number below 10^15 is its digits (every such double is one).
      if (std::fabs(d) < 1e15 && d == std::trunc(d) && !(d == 0 && std::signbit(d))) {
        return r.NumberText(static_cast<int64_t>(d));
      }
      return ExactNumberText(jet::ShortestText(d));
    }
    case K::kDate: return r.GeneralDate(v.AsDate());
    case K::kBytes: return HexText(v.AsBytes());
    default: return v.ToText();
  }
}

// The text form of the numbers a table mostly holds, as TextForm writes
// them, into `buf`; nothing for any other value.
std::optional<std::string_view> NumberForm(const Value& v, std::span<char, 32> buf) {
  using K = Value::Kind;
  int64_t whole = 0;
  switch (v.GetKind()) {
    case K::kByte: whole = v.AsByte(); break;
    case K::kInt16: whole = v.AsInt16(); break;
    case K::kInt32: whole = v.AsInt32(); break;
    case K::kDouble: {
      // The digits a double cannot give back, as they were read.
      if (const std::string* digits = v.Digits()) return std::string_view(*digits);
      const double d = v.AsDouble();
      if (!std::isfinite(d)) return std::nullopt;
      if (std::fabs(d) < 1e15 && d == std::trunc(d) && !(d == 0 && std::signbit(d))) {
        whole = static_cast<int64_t>(d);
        break;
      }
      const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d);
      if (r.ec != std::errc()) return std::nullopt;
      for (char* c = buf.data(); c != r.ptr; ++c) {
        if (*c == 'e') *c = 'E';
      }
      return std::string_view(buf.data(), static_cast<size_t>(r.ptr - buf.data()));
    }
    default: return std::nullopt;
  }
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), whole);
  return std::string_view(buf.data(), static_cast<size_t>(r.ptr - buf.data()));
}

std::vector<uint8_t> BytesOf(const Value& v, size_t& lost) {
  if (v.IsNullOrEmpty()) return {};
  if (v.GetKind() == Value::Kind::kBytes) return v.AsBytes();
  const std::string b = base::AnsiCodec::FromUtf8(v.GetKind() == Value::Kind::kText ? v.AsText() : v.ToText(), &lost);
  return std::vector<uint8_t>(b.begin(), b.end());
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

// The values from field `from` on that a record has no room for: each
// one that is not Null is lost.
void RefuseTheRest(jet::Recordset& rs, size_t from, std::vector<Fit>& fits) {
  for (size_t rest = from; rest < fits.size(); ++rest) {
    fits[rest] = rs.At(static_cast<int>(rest)).IsNullOrEmpty() ? Fit::kKept : Fit::kRefused;
  }
}

// Packs one row's values into `values` (at most `max` bytes) and the entries
// of the fields it holds. A text or binary value that would pass the limit
// is shortened to fit and ends the record (changed); a fixed-size one that
// does not fit ends it before itself; the values after the end are lost
// (refused). The entries always describe the bytes written. A value the
// format cannot hold (a date outside the Palm range, a number that is no
// long, a text that reads as no date) is refused and written as the
// format's zeros: a number, date, time or date and time has no empty value,
// and a Null of one is the clock's now, so 0, 1904-01-01 and 00:00 are what
// the report names (RefusedWrittenAs). A text loses the characters the
// code page lacks (changed).
void PackRow(jet::Recordset& rs, const std::vector<SourceField>& fields, int32_t max, const CivilTime& now,
             std::vector<uint8_t>& values, std::vector<uint16_t>& types, std::vector<uint16_t>& sizes,
             std::vector<Fit>& fits, std::vector<uint8_t>& v) {
  values.clear();
  types.clear();
  sizes.clear();
  fits.assign(fields.size(), Fit::kKept);
  for (size_t k = 0; k < fields.size(); ++k) {
    const Value& value = rs.At(static_cast<int>(k));
    const uint16_t type = fields[k].type;
    const bool none = value.IsNullOrEmpty();
    Fit& fit = fits[k];
    size_t lost = 0;
    v.clear();
    switch (type) {
      case kMbText: {
        // A text value as it is; any other as its text form.
        std::string made;
        std::array<char, 32> digits;
        std::string_view text;
        if (value.GetKind() == Value::Kind::kText) {
          text = value.AsText();
        } else if (!none) {
          if (const auto number = NumberForm(value, digits)) {
            text = *number;
          } else {
            made = TextForm(value);
            text = made;
          }
        }
        if (!text.empty() && IsPlainAscii(text)) {
          v.assign(text.begin(), text.end());
          v.push_back(0);
          if (v.size() % 2) v.push_back(0);
        } else if (!text.empty()) {
          std::string b = base::AnsiCodec::FromUtf8(text, &lost);
          // A NUL character would end the text early: a blank stands for it.
          for (char& c : b) {
            if (c == '\0') {
              c = ' ';
              ++lost;
            }
          }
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
        const auto d = AsDate(value);
        int32_t days = 0;  // 1904-01-01 for a value that is no date
        if (!none && !d) {
          fit = Fit::kRefused;
        } else {
          const CivilTime t = d.value_or(now);
          if (d && (t.hour != 0 || t.minute != 0 || t.second != 0)) fit = Fit::kTimeDropped;
          days = static_cast<int32_t>(base::DaysFromCivil(t.year, t.month, t.day) - kDay1904);
        }
        pdb::be::Append32(v, static_cast<uint32_t>(days));
        break;
      }
      case kMbTime: {
        const auto d = AsDate(value);
        int32_t minutes = 0;  // 00:00 for a value that is no time
        if (!none && !d) {
          fit = Fit::kRefused;
        } else {
          const CivilTime t = d.value_or(now);
          if (d && t.second != 0) fit = Fit::kTimeDropped;
          minutes = t.hour * 60 + t.minute;
        }
        pdb::be::Append32(v, static_cast<uint32_t>(minutes));
        break;
      }
      case kMbLong: {
        int32_t n = 0;
        if (!none) {
          try {
            n = value.CoerceTo(FieldType::kLong).AsInt32();
          } catch (const com::ComError&) {
            fit = Fit::kRefused;
          }
        }
        pdb::be::Append32(v, static_cast<uint32_t>(n));
        break;
      }
      case kMbBinary: {
        // Values have even sizes: an odd one comes back with the pad byte.
        v = BytesOf(value, lost);
        if (v.size() % 2) {
          v.push_back(0);
          if (lost == 0) fit = Fit::kPadded;
        }
        break;
      }
      default: {
        // A date outside the Palm range, or a value that is no date, is
        // written as 0 (1904-01-01 00:00:00).
        const auto d = AsDate(value);
        const uint32_t palm = !none && !d ? 0 : base::ToPalmDate(d.value_or(now));
        if ((!none && !d) || (d && palm == 0 && *d != CivilTime{})) fit = Fit::kRefused;
        pdb::be::Append32(v, palm);
        break;
      }
    }
    if (lost != 0 && (fit == Fit::kKept || fit == Fit::kPadded)) fit = Fit::kChanged;
    const size_t room = static_cast<size_t>(max) - values.size();
    bool last = false;
    if (v.size() > room) {
      const size_t keep = room & ~size_t{1};
      if ((type != kMbText && type != kMbBinary) || keep == 0) {
        RefuseTheRest(rs, k, fits);
        break;
      }
      v.resize(keep);
      if (type == kMbText) v[keep - 1] = 0;  // a cut text still ends in a zero byte
      fit = Fit::kCut;
      RefuseTheRest(rs, k + 1, fits);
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

// The table's value of a Marbolinth value: empty for none; nothing when the
// value is one the table cannot hold (a day outside the years 1 to 9999, a
// time past a day), which the caller counts as refused. A date of the
// years 1 to 99 is kept here: a dBase date holds it, and an Access target
// refuses it on its way in (target_values.h).
std::optional<Value> TableValue(const MbValue& mv, uint16_t type, bool dbase) {
  if (std::holds_alternative<std::monostate>(mv)) return Value();
  switch (type) {
    case kMbText: return Value(std::get<std::string>(mv));
    case kMbBoolean: return Value(std::get<int32_t>(mv) != 0);
    case kMbDate: {
      const int64_t days = std::get<int32_t>(mv);
      const CivilTime d = base::FromSecondsSince1904(days * 86400);
      if (d.year < 1 || d.year > 9999) return std::nullopt;
      return Value(d);
    }
    case kMbTime: {
      const int32_t m = std::get<int32_t>(mv);
      const int32_t hours = m / 60;
      const int32_t minutes = m - 60 * hours;
      if (dbase) return Value(TwoDigits(hours) + ":" + TwoDigits(minutes));
      if (m < 0 || m >= 24 * 60) return std::nullopt;  // no time of day
      return Value(CivilTime{1899, 12, 30, hours, minutes, 0});
    }
    case kMbLong: return Value(std::get<int32_t>(mv));
    case kMbBinary: return Value(jet::Bytes(std::get<std::vector<uint8_t>>(mv)));
    case kMbDateTime: {
      const CivilTime& t = std::get<CivilTime>(mv);
      if (dbase) return Value(base::Regional::Get().GeneralDate(t));
      return Value(t);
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

// What the report says of the refused values: those of a record are written
// as the format's zeros; those past the end of a full record are not in it
// and come back empty.
constexpr std::string_view kZeros =
    "written as the format's zeros (0, the time 00:00 or the date 1904-01-01; it has no empty number, time or date)";

std::string RefusedWrittenAs(uint64_t zeros, uint64_t leftOut) {
  if (zeros == 0) return {};  // "left empty"
  if (leftOut == 0) return std::string(kZeros);
  return std::string(kZeros) + " or, past the end of a full record, left empty";
}

}  // namespace

void CloseSharedDatabase(ConverterContext& ctx) { ctx.CloseSharedDatabase(); }

int16_t MarbolinthTableToPdb(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                             const std::string& tableName, const std::string& creator, const std::string& dbType,
                             int32_t& /*extra1*/, std::string& /*extra2*/) {
  SharedDatabaseGuard closeAtEnd(ctx);
  TableToPdbStart start;
  if (const int16_t status = BeginTableToPdb(ctx, inFile, outFile, tableName, creator, dbType, {false, false}, start); status != 0) {
    return status;
  }
  const DesktopKind kind = start.kind;
  jet::TableDef def;
  try {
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
  const uint64_t total = static_cast<uint64_t>(std::max(0, rs.RecordCount()));
  if (total > pdb::kMaxRecordCount) {
    return NoteFailure(ctx, kToPdbTooManyRows,
                       "the table has " + std::to_string(total) + " rows; the format holds 65,535", inFile);
  }
  const int32_t max = MaxValueBytes(fields.size());
  const CivilTime now = base::DefaultClock().LocalNow();
  PdbRecordStream records(*start.out, static_cast<uint32_t>(total), false, {},
                          pdb::PdbWriteOptions{0x20, pdb::FillerPlacement::kAfterList});
  std::vector<uint8_t> values;
  std::vector<uint16_t> types, valueSizes;
  std::vector<Fit> fits;
  std::vector<uint8_t> scratch;  // one value's bytes
  ConversionReport& report = ctx.report;
  uint64_t refusedZeros = 0, refusedLeftOut = 0;
  const int16_t read = ReadSourceRows(ctx, inFile, total, [&](uint64_t row) {
    if (row > pdb::kMaxRecordCount) {
      return NoteFailure(ctx, kToPdbTooManyRows, "the table has more than 65,535 rows", inFile);
    }
    PackRow(rs, fields, max, now, values, types, valueSizes, fits, scratch);
    for (size_t k = 0; k < fits.size(); ++k) {
      report.NoteFit(row, rs.FieldAt(static_cast<int>(k)).name, fits[k]);
      if (fits[k] == Fit::kRefused) ++(k < types.size() ? refusedZeros : refusedLeftOut);
    }
    AppendRecord(records.Data(), std::span(ids).first(types.size()), types, valueSizes, values);
    records.EndRecord();
    return kNextRow;
  });
  report.refusedWrittenAs = RefusedWrittenAs(refusedZeros, refusedLeftOut);
  if (read != 0) return read;
  return FinishTableToPdb(ctx, start, outFile, creator, dbType, records);
}

int16_t MarbolinthPdbToTable(ConverterContext& ctx, const std::string& inFile, const std::string& outFile,
                             const int16_t& mdbVersion) {
  pdb::ScopedStringLimitMode limitOn(ctx.codec, true);
  SharedDatabaseGuard closeAtEnd(ctx);
  DesktopKind kind = DesktopKind::kNone;
  std::unique_ptr<FileSource> input;
  if (const int16_t status = BeginPdbToTable(ctx, inFile, outFile, kind, input); status != 0) return status;
  std::string why;
  std::optional<MarbolinthReader> reader;
  const bool dbase = kind == DesktopKind::kDbase;

  // The columns: one per id of the live records (ids that name one column
  // of the table are one), with the first type and the largest size.
  std::vector<Column> columns;
  std::map<std::string, size_t> byKey;
  // The column of each id as it stands in the file, so that the rows find
  // theirs without making its name again.
  std::unordered_map<uint32_t, size_t> byId;
  MbRecord rec;
  try {
    reader = MarbolinthReader::Open(*input, why);
    if (!reader) return NoteFailure(ctx, kToTableBadInput, why, inFile);
    for (size_t r = 0; r < reader->RecordCount(); ++r) {
      reader->Read(r, rec, false);
      if (!rec.live) continue;
      for (const MbField& f : rec.fields) {
        const uint32_t size = (f.size + 1u) & ~1u;
        auto known = byId.find(f.key);
        if (known == byId.end()) {
          const std::string name = ColumnNameOf(f.id);
          auto [it, added] = byKey.emplace(jet::NameKey(name), columns.size());
          if (added) columns.push_back(Column{name, f.type, size});
          known = byId.emplace(f.key, it->second).first;
        }
        columns[known->second].size = std::max(columns[known->second].size, size);
      }
    }
  } catch (const std::exception& e) {
    return NoteFailure(ctx, kToTableBadInput, CauseOf(e), inFile);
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
  size_t next = 0;
  uint64_t given = 0;  // rows handed out, counted as the writer counts them
  if (columns.empty()) {
    jet::Field f;
    f.name = "NODATA";
    f.type = FieldType::kText;
    f.size = 4;
    f.allowZeroLength = true;
    table.def.fields.push_back(f);
    table.rows = [](std::vector<Value>&) { return false; };
  } else {
    if (!dbase) table.tableProperties.push_back(jet::Property{std::string(kMarker), 10, std::string(kMarker)});
    table.rows = [&](std::vector<Value>& row) {
      while (next < reader->RecordCount()) {
        reader->Read(next++, rec, true);
        if (!rec.live) continue;
        ++given;
        row.resize(columns.size());
        for (size_t k = 0; k < rec.fields.size(); ++k) {
          const size_t col = position[byId.at(rec.fields[k].key)];
          std::optional<Value> v = TableValue(rec.values[k], rec.fields[k].type, dbase);
          if (!v) {
            ctx.report.NoteRefused(given, table.def.fields[col].name);
          } else if (!v->IsEmpty()) {
            row[col] = *std::move(v);
          }
        }
        return true;
      }
      return false;
    };
  }
  table.expectedRows = reader->RecordCount();
  return ReplaceTableReporting(ctx, outFile, kind, mdbVersion, table) ? kToTableOk : kToTableBadTarget;
}

}  // namespace fl::converters::marbolinth
