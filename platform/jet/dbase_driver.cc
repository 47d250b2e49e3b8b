#include "platform/jet/dbase_driver.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/base/ansi.h"
#include "platform/base/le_fields.h"
#include "platform/base/paths.h"
#include "platform/base/win_error.h"
#include "platform/jet/dbf/dbf_codec.h"
#include "platform/jet/error.h"
#include "platform/jet/folder_files.h"
#include "platform/jet/names.h"

namespace fl::jet {

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kAnsiCodePage = 0x03;  // Windows ANSI (Windows-1252)
constexpr uint8_t kMemoWidth = 10;
constexpr size_t kFieldNameBytes = 10;

bool IsDbfName(std::string_view name) { return base::HasExtension(name, ".dbf"); }

// The table name of a file: its name without ".dbf".
std::string TableNameOf(const fs::path& file) { return base::StripExtension(file.filename().string()); }

// Whether the eight bytes at `p` are all blanks or all zero bytes: a run a
// trim drops whole (a mix of the two is left to the byte loops).
bool IsBlankWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word == 0x2020202020202020u || word == 0;
}

std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (e - b >= 8 && IsBlankWord(s.data() + b)) b += 8;
  while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
  while (e - b >= 8 && IsBlankWord(s.data() + e - 8)) e -= 8;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  return s.substr(b, e - b);
}

std::string_view TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e >= 8 && IsBlankWord(s.data() + e - 8)) e -= 8;
  while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  return s.substr(0, e);
}

bool IsMemoLetter(char letter) { return letter == 'M' || letter == 'G' || letter == 'B'; }

Field FieldOf(const dbf::Column& c, uint8_t codePage) {
  Field f;
  f.name = dbf::DecodeText(c.name, codePage);
  switch (c.letter) {
    case 'N':
    case 'F': f.type = FieldType::kDouble; break;
    case 'D': f.type = FieldType::kDate; break;
    case 'L': f.type = FieldType::kBoolean; break;
    case 'M': f.type = FieldType::kMemo; break;
    case 'G':
    case 'B': f.type = FieldType::kLongBinary; break;
    default: f.type = FieldType::kText; break;
  }
  f.size = f.type == FieldType::kText ? std::min<int32_t>(c.width, 255) : FixedSize(f.type);
  f.allowZeroLength = f.type == FieldType::kText || f.type == FieldType::kMemo;
  return f;
}

// The column a new table gets for a field.
dbf::Column ColumnOf(const Field& f) {
  dbf::Column c;
  std::string name = base::AnsiCodec::FromUtf8(f.name);
  if (name.size() > kFieldNameBytes) name.resize(kFieldNameBytes);
  c.name = name;
  switch (f.type) {
    case FieldType::kText: c.letter = 'C'; c.width = static_cast<uint8_t>(std::clamp(f.size, 1, 254)); break;
    case FieldType::kMemo: c.letter = 'M'; c.width = kMemoWidth; break;
    case FieldType::kBinary:
    case FieldType::kLongBinary: c.letter = 'G'; c.width = kMemoWidth; break;
    case FieldType::kBoolean: c.letter = 'L'; c.width = 1; break;
    case FieldType::kDate: c.letter = 'D'; c.width = 8; break;
    case FieldType::kByte: c.letter = 'N'; c.width = 3; break;
    case FieldType::kInteger: c.letter = 'N'; c.width = 6; break;
    case FieldType::kLong: c.letter = 'N'; c.width = 11; break;
    case FieldType::kCurrency: c.letter = 'N'; c.width = 20; c.decimals = 4; break;
    case FieldType::kSingle:
    case FieldType::kDouble: c.letter = 'N'; c.width = 20; c.decimals = 6; break;
  }
  return c;
}

// The block number a memo cell holds; 0 for none. Cells of four bytes may
// hold it as a binary number (the later dBase forms).
uint32_t MemoBlock(std::string_view cell, const fs::path& file) {
  const std::string_view digits = TrimBlanks(cell);
  if (digits.empty()) return 0;
  uint64_t block = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), block);
  if (ec == std::errc() && end == digits.data() + digits.size() && block <= UINT32_MAX) {
    return static_cast<uint32_t>(block);
  }
  if (cell.size() == 4) {
    return base::le::Get32(reinterpret_cast<const uint8_t*>(cell.data()));
  }
  RaiseBecause(kErrBadExternalTable, file.string() + ": memo block number \"" + std::string(digits) + "\" is no number");
}

std::optional<base::CivilTime> ParseDate(std::string_view s) {
  if (s.size() != 8) return std::nullopt;
  int v[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    const auto [end, ec] = std::from_chars(s.data() + at, s.data() + at + widths[k], v[k]);
    if (ec != std::errc() || end != s.data() + at + widths[k]) return std::nullopt;
    at += widths[k];
  }
  base::CivilTime t{v[0], v[1], v[2], 0, 0, 0};
  if (!base::IsValid(t)) return std::nullopt;
  return t;
}

// A number cell's text as it reads: blanks and a leading "+" dropped.
std::string_view NumberText(std::string_view raw) {
  std::string_view t = TrimBlanks(raw);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  return t;
}

// The value of a number's text; nullopt for no number (an overflow "*",
// letters). A text whose digits (without the zeros that end its decimals)
// make a whole number of at most 2^53, over at most 10^22, is read quickly
// and exactly: both are exact doubles, so the one division rounds
// correctly, as from_chars does. Other texts go through from_chars.
std::optional<double> NumberOf(std::string_view t) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  static constexpr uint64_t kExact = uint64_t{1} << 53;
  const bool negative = !t.empty() && t[0] == '-';
  size_t i = negative ? 1 : 0;
  uint64_t mantissa = 0;
  int digits = 0;
  int scale = 0;   // decimals taken into the mantissa
  int zeros = 0;   // zeros after the point not yet taken
  bool point = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      if (point && c == '0') {
        ++zeros;
        continue;
      }
      const int step = point ? zeros + 1 : 1;
      if (step > 15 || mantissa > kExact / static_cast<uint64_t>(kPow10[step])) break;
      mantissa = mantissa * static_cast<uint64_t>(kPow10[step]) + static_cast<uint64_t>(c - '0');
      if (point) {
        scale += step;
        zeros = 0;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (i == t.size() && digits > 0 && mantissa <= kExact && scale <= 22) {
    double v = static_cast<double>(mantissa);
    if (scale > 0) v /= kPow10[scale];
    return negative ? -v : v;
  }
  double d = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

bool IsAscii(std::string_view s) {
  // Eight bytes at a time, then the rest.
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    if (word & kHighBits) return false;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

// The digits of a whole number written as text ("-0012" stays as it is,
// "+5" is "5"); empty when the text is no whole number.
std::string_view WholeNumberText(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  const size_t start = !t.empty() && t[0] == '-' ? 1 : 0;
  if (t.size() == start) return {};
  for (size_t i = start; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return {};
  }
  return t;
}

// The cell text of kept digits "[-]d[.d]" in a column of `width` and
// `decimals` places: padded with zeros to them where that fits (a cell of
// fewer places reads as the same number); false when it has more places.
bool ExactCell(const std::string& kept, const dbf::Column& c, std::string& digits) {
  const size_t point = kept.find('.');
  const size_t places = point == std::string::npos ? 0 : kept.size() - point - 1;
  if (places > c.decimals) return false;
  digits = kept;
  const size_t padded = kept.size() + (c.decimals - places) + (point == std::string::npos && c.decimals > 0);
  if (c.decimals == 0 || padded > c.width) return true;
  if (point == std::string::npos) digits += '.';
  digits.append(c.decimals - places, '0');
  return true;
}

// The text of a number cell for `v`, right-aligned in the column's width:
// a whole number given as text and Currency exactly as they are, every
// other number through a double. 3163 when it does not fit the width.
std::string NumberCell(const Value& v, const dbf::Column& c) {
  std::string digits;
  const std::string* kept = v.Digits();
  if (const std::string_view whole = v.GetKind() == Value::Kind::kText ? WholeNumberText(v.AsText()) : std::string_view();
      !whole.empty() && c.decimals == 0) {
    digits = whole;
  } else if (kept && ExactCell(*kept, c, digits)) {
    // The digits a double could not give back, as they were read.
  } else if (v.GetKind() == Value::Kind::kCurrency && c.decimals >= 4) {
    const int64_t t = v.AsCurrency().tenThousandths;
    const uint64_t magnitude = t < 0 ? 0 - static_cast<uint64_t>(t) : static_cast<uint64_t>(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", t < 0 ? "-" : "", static_cast<unsigned long long>(magnitude / 10000),
                  static_cast<unsigned long long>(magnitude % 10000));
    digits = buf;
    digits.append(c.decimals - 4u, '0');
  } else {
    const double d = v.ToNumber();
    if (!std::isfinite(d)) Raise(kErrConversion);
    char buf[400];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", c.decimals, d);
    if (n < 0 || n >= static_cast<int>(sizeof buf)) Raise(kErrFieldTooSmall);
    digits.assign(buf, static_cast<size_t>(n));
  }
  if (digits.size() > c.width) Raise(kErrFieldTooSmall);
  digits.insert(0, c.width - digits.size(), ' ');
  return digits;
}

// One open table being read: the table and its memo file of one commit.
class TableScan {
 public:
  explicit TableScan(std::shared_ptr<dbf::OpenedTable> opened) : t_(std::move(opened)) {
    codePage_ = GetHeader().codePage;
    const auto name = dbf::CodePageName(codePage_);
    ansi_ = !name || *name == "CP1252";
  }

  const dbf::Header& GetHeader() const { return t_->table->GetHeader(); }
  dbf::TableReader& Reader() { return *t_->table; }

  Value Cell(const dbf::Column& c, std::span<const uint8_t> record) {
    const std::string_view raw(reinterpret_cast<const char*>(record.data()) + c.offset, c.width);
    switch (c.letter) {
      case 'N':
      case 'F': {
        const std::string_view t = NumberText(raw);
        if (t.empty()) return Value::MakeNull();
        // More characters than a double gives back digits: the double, and
        // the digits beside it when it does not give them back.
        if (t.size() > kDoubleDigits) {
          if (auto exact = Value::FromDecimalText(t)) return *std::move(exact);
        }
        const std::optional<double> d = NumberOf(t);
        if (!d) return Value::MakeNull();
        return Value(*d);
      }
      case 'D': {
        const auto t = ParseDate(raw);
        return t ? Value(*t) : Value::MakeNull();
      }
      case 'L':
        switch (raw.empty() ? ' ' : raw[0]) {
          case 'T': case 't': case 'Y': case 'y': return Value(true);
          case 'F': case 'f': case 'N': case 'n': return Value(false);
          default: return Value::MakeNull();
        }
      case 'M':
      case 'G':
      case 'B': {
        const uint32_t block = MemoBlock(raw, Reader().Path());
        if (block == 0) return Value::MakeNull();
        const std::span<const uint8_t> data = Memo().View(block, SIZE_MAX);
        if (c.letter != 'M') return Value(Bytes(data.begin(), data.end()));
        // An entry that starts with a zero byte is a Null text (the DBF
        // plug-in's form of one), as a text cell is.
        if (data.empty() || data[0] == 0) return Value::MakeNull();
        return Text(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
      }
      default: {
        const std::string_view t = TrimRight(raw);
        if (t.empty()) return Value::MakeNull();
        return Text(t);
      }
    }
  }

 private:
  // Text bytes of the table as UTF-8, through its code page.
  Value Text(std::string_view bytes) const {
    if (IsAscii(bytes)) return Value(bytes);
    if (ansi_) return Value(base::AnsiCodec::ToUtf8(bytes));
    return Value(dbf::DecodeText(bytes, codePage_));
  }

  dbf::MemoReader& Memo() {
    if (!t_->memo) RaiseBecause(kErrBadExternalTable, t_->memoError);
    return *t_->memo;
  }

  std::shared_ptr<dbf::OpenedTable> t_;
  uint8_t codePage_ = 0;
  bool ansi_ = true;  // Windows-1252 (the code page names it, or none)
};

// GuardFileIo, with the codec's failures as 3274 (its text names the file).
template <class F>
auto Guard(const fs::path& file, F&& f) -> decltype(f()) {
  try {
    return GuardFileIo(file, std::forward<F>(f));
  } catch (const dbf::DbfError& e) {
    RaiseBecause(kErrBadExternalTable, e.what());
  }
}

// The live rows of a table, read as they are asked for: one window of
// records and one of the memo file in memory, whatever the table's size.
class DbaseRows final : public RowCursor {
 public:
  DbaseRows(const fs::path& file, std::shared_ptr<dbf::OpenedTable> opened, int64_t skip)
      : file_(file), scan_(std::move(opened)) {
    Guard(file_, [&] {
      for (; skip > 0 && NextLive(); --skip) {
      }
      return 0;
    });
  }

  // The table read, for what its header says.
  const dbf::TableReader& Table() { return scan_.Reader(); }

  bool Next(Row& row) override {
    return Guard(file_, [&] {
      if (!NextLive()) return false;
      const dbf::Header& h = scan_.GetHeader();
      const std::span<const uint8_t> rec = scan_.Reader().Record(at_);
      row.id = at_;
      row.values.resize(h.columns.size());
      for (size_t k = 0; k < h.columns.size(); ++k) row.values[k] = scan_.Cell(h.columns[k], rec);
      return true;
    });
  }

 private:
  // Moves to the next live record (at_); false after the last.
  bool NextLive() {
    const uint32_t count = scan_.Reader().RecordCount();
    while (next_ < count) {
      at_ = next_++;
      if (scan_.Reader().Record(at_)[0] != dbf::kDeletedFlag) return true;
    }
    return false;
  }

  fs::path file_;
  TableScan scan_;
  uint32_t next_ = 0;  // the record after the current one
  uint32_t at_ = 0;    // the current record
};

// Rows added to one table, gathered in new copies of its files.
struct PendingAppend {
  std::unique_ptr<dbf::TableWriter> table;
  std::unique_ptr<dbf::MemoWriter> memo;
  size_t lost = 0;  // values written with "?" for a character
};

class DbaseFolder final : public FolderDriver {
 public:
  DbaseFolder(fs::path folder, bool readOnly) : FolderDriver(std::move(folder), readOnly) {}

  ~DbaseFolder() override { FlushQuietly(); }

  bool IsValidTableName(std::string_view name) const override {
    return IsValidName(name) && IsNewTableFileName(name, ":");
  }

  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    for (const std::string& file : TableFileNames(folder_, IsDbfName)) {
      const std::string name = TableNameOf(file);
      bool seen = false;
      for (const std::string& n : names) seen = seen || SameName(n, name);
      if (!seen) names.push_back(name);
    }
    return names;
  }

  TableDef Describe(std::string_view table) override {
    const fs::path file = Find(table);
    Flush(file);
    return Guard(file, [&] {
      const dbf::OpenedTable& t = Opened(file, true);
      const dbf::Header& h = t.table->GetHeader();
      TableDef def;
      def.name = TableNameOf(file);
      for (const dbf::Column& c : h.columns) def.fields.push_back(FieldOf(c, h.codePage));
      return def;
    });
  }

  std::unique_ptr<RowCursor> OpenRows(const TableDef& table, int64_t skip) override {
    const fs::path file = Find(table.name);
    Flush(file);
    auto rows = Guard(file, [&] { return std::make_unique<DbaseRows>(file, OpenedShared(file), skip); });
    NoteShortfall(rows->Table());
    return rows;
  }

  // The live records, from their deletion flags alone.
  int64_t CountRows(const TableDef& table) override {
    const fs::path file = Find(table.name);
    Flush(file);
    return Guard(file, [&] {
      dbf::TableReader& reader = *Opened(file, false).table;
      NoteShortfall(reader);
      int64_t live = 0;
      for (uint32_t i = 0; i < reader.RecordCount(); ++i) live += reader.Record(i)[0] != dbf::kDeletedFlag;
      return live;
    });
  }

  void CreateTable(const TableDef& table) override {
    const fs::path file = NewTableFile(table, table.name + ".dbf", dbf::kMaxColumnsDbase4);
    dbf::Header h;
    bool memo = false;
    for (const Field& f : table.fields) {
      // A column is found again by its name: one the code page cannot hold
      // is refused, never stored with "?".
      if (!base::AnsiCodec::FromUtf8Exact(f.name)) Raise(kErrNameInvalid, f.name);
      dbf::Column c = ColumnOf(f);
      for (const dbf::Column& other : h.columns) {
        if (NameKey(other.name) == NameKey(c.name)) Raise(kErrFieldTwice);
      }
      memo = memo || IsMemoLetter(c.letter);
      h.columns.push_back(std::move(c));
    }
    h.version = memo ? dbf::kVersionDbase4Memo : dbf::kVersionDbase3;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    h.year = static_cast<uint8_t>(tm.tm_year);
    h.month = static_cast<uint8_t>(tm.tm_mon + 1);
    h.day = static_cast<uint8_t>(tm.tm_mday);
    h.codePage = kAnsiCodePage;
    Guard(file, [&] {
      auto writer = dbf::TableWriter::Create(file, h);
      std::unique_ptr<dbf::MemoWriter> memoWriter;
      if (memo) memoWriter = dbf::MemoWriter::Create(dbf::MemoPathFor(file), base::AnsiCodec::FromUtf8(table.name));
      // A memo file left beside a table of this name goes with the commit.
      opened_.clear();
      dbf::CommitTable(*writer, memoWriter.get());
      return 0;
    });
  }

  void DropTable(const TableDef& table) override {
    RequireWritable();
    const fs::path file = Find(table.name);
    pending_.erase(file);
    opened_.clear();
    Guard(file, [&] {
      dbf::RemoveTable(file);
      return 0;
    });
  }

  int64_t Insert(const TableDef& table, const std::vector<Value>& values) override {
    RequireWritable();
    // The table being filled is looked up once, not in the folder at every row.
    const std::string key = NameKey(table.name);
    if (lastKey_ != key || !pending_.count(lastFile_)) {
      lastFile_ = Find(table.name);
      lastKey_ = key;
    }
    const fs::path& file = lastFile_;
    return Guard(file, [&]() -> int64_t {
      auto it = pending_.find(file);
      if (it == pending_.end()) {
        PendingAppend p;
        p.table = dbf::TableWriter::Append(file);
        it = pending_.emplace(file, std::move(p)).first;
      }
      PendingAppend& p = it->second;
      const dbf::Header& h = p.table->GetHeader();
      const std::vector<uint8_t> record = Encode(h, file, values, nullptr, p.memo, p.lost);
      const int64_t id = h.recordCount;
      p.table->AddRecord(record);
      return id;
    });
  }

  void Update(const TableDef& table, int64_t id, const std::vector<Value>& values) override {
    RequireWritable();
    Rewrite(table, id, &values);
  }

  void Delete(const TableDef& table, int64_t id) override {
    RequireWritable();
    Rewrite(table, id, nullptr);
  }

 private:
  // The file of a table ("cust" or "cust.dbf"), found ignoring case; 3265
  // when there is none.
  fs::path Find(std::string_view table) const {
    std::string name(TrimRight(table));
    if (!IsDbfName(name)) name += ".dbf";
    return FindTableFile(folder_, name);
  }

  // The record of `values` (in the table's column order). Memo entries go
  // to `memo`, opened at the first one. `lost` counts the texts in which a
  // character the table's code page cannot hold became "?".
  std::vector<uint8_t> Encode(const dbf::Header& h, const fs::path& file, const std::vector<Value>& values,
                              const std::vector<uint8_t>* old, std::unique_ptr<dbf::MemoWriter>& memo,
                              size_t& lost) {
    if (values.size() != h.columns.size()) Raise(kErrConversion);
    std::vector<uint8_t> rec(h.recordLength, ' ');
    if (old) std::copy(old->begin(), old->begin() + std::min(old->size(), rec.size()), rec.begin());
    rec[0] = dbf::kLiveFlag;
    for (size_t k = 0; k < h.columns.size(); ++k) {
      const dbf::Column& c = h.columns[k];
      const Value& v = values[k];
      uint8_t* cell = rec.data() + c.offset;
      std::string text;
      if (!v.IsNullOrEmpty()) {
        switch (c.letter) {
          case 'N':
          case 'F': {
            text = NumberCell(v, c);
            break;
          }
          case 'D': {
            const base::CivilTime t = v.CoerceTo(FieldType::kDate).AsDate();
            if (t.year < 0 || t.year > 9999) Raise(kErrConversion);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year, t.month, t.day);
            text = buf;
            break;
          }
          case 'L': text = v.CoerceTo(FieldType::kBoolean).AsBool() ? "T" : "F"; break;
          case 'M':
          case 'G':
          case 'B': {
            std::string bytes;
            if (v.GetKind() == Value::Kind::kBytes) {
              bytes.assign(v.AsBytes().begin(), v.AsBytes().end());
            } else {
              bytes = c.letter == 'M' ? EncodeCounting(v.ToText(), h.codePage, lost) : v.ToText();
            }
            if (!bytes.empty()) {
              if (!memo) memo = OpenMemo(h, file);
              const uint32_t block =
                  memo->Add(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
              text = std::to_string(block);
              if (text.size() > c.width) Raise(kErrFieldTooSmall);
              text.insert(0, c.width - text.size(), ' ');
            }
            break;
          }
          default: {
            text = EncodeCounting(v.ToText(), h.codePage, lost);
            if (text.size() > c.width) Raise(kErrFieldTooSmall);
            break;
          }
        }
      }
      std::fill(cell, cell + c.width, ' ');
      std::copy(text.begin(), text.end(), cell);
    }
    return rec;
  }

  // The bytes of a text in the table's code page, counting it in `lost`
  // when they do not read back as the text (a character became "?").
  static std::string EncodeCounting(const std::string& text, uint8_t codePage, size_t& lost) {
    std::string bytes = dbf::EncodeText(text, codePage);
    if (bytes != text && dbf::DecodeText(bytes, codePage) != text) ++lost;
    return bytes;
  }

  // The name a warning gives a table's code page.
  static std::string CodePageText(uint8_t codePage) {
    const auto name = dbf::CodePageName(codePage);
    return !name || *name == "CP1252" ? "Windows-1252" : "code page " + *name;
  }

  // A table cut short is read as far as it goes, and said.
  void NoteShortfall(const dbf::TableReader& reader) {
    if (reader.Shortfall() == 0) return;
    Warn({reader.Path().string(), "cut short: its header counts " + std::to_string(reader.GetHeader().recordCount) +
                                      " records, the file holds " + std::to_string(reader.RecordCount()) +
                                      "; those are read"});
  }

  std::unique_ptr<dbf::MemoWriter> OpenMemo(const dbf::Header& h, const fs::path& file) {
    const dbf::MemoForm form = h.Dbase4Memo() ? dbf::MemoForm::kDbase4 : dbf::MemoForm::kDbase3;
    if (const auto existing = dbf::FindMemoFile(file)) return dbf::MemoWriter::Append(*existing, form);
    return dbf::MemoWriter::Create(dbf::MemoPathFor(file), TableNameOf(file), dbf::kMemoBlockSize, form);
  }

  // Writes the table again with row `id` changed to `values`, or marked
  // deleted when `values` is null.
  void Rewrite(const TableDef& table, int64_t id, const std::vector<Value>* values) {
    const fs::path file = Find(table.name);
    Flush(file);
    Guard(file, [&] {
      dbf::TableReader reader(file);
      dbf::Header h = reader.GetHeader();
      h.recordCount = reader.RecordCount();
      if (id < 0 || id >= h.recordCount) Raise(kErrNoCurrentRecord);
      auto writer = dbf::TableWriter::Create(file, h);
      std::unique_ptr<dbf::MemoWriter> memo;
      size_t lost = 0;
      const uint32_t length = writer->GetHeader().recordLength;
      std::vector<uint8_t> rec(length, ' ');
      for (uint32_t i = 0; i < h.recordCount; ++i) {
        const std::span<const uint8_t> old = reader.Record(i);
        std::fill(rec.begin(), rec.end(), ' ');
        std::copy(old.begin(), old.begin() + std::min<size_t>(old.size(), length), rec.begin());
        if (static_cast<int64_t>(i) == id) {
          if (values) {
            rec = Encode(writer->GetHeader(), file, *values, &rec, memo, lost);
          } else {
            rec[0] = dbf::kDeletedFlag;
          }
        }
        writer->AddRecord(rec);
      }
      opened_.clear();
      Commit(*writer, memo.get());
      WarnReplaced(file.string(), lost, CodePageText(h.codePage));
      return 0;
    });
  }

  // Puts a new copy of a table in place: with its new memo file in one
  // commit, or alone when its memo file (if any) stays as it was.
  static void Commit(dbf::TableWriter& table, dbf::MemoWriter* memo) {
    if (memo) {
      dbf::CommitTable(table, memo);
    } else {
      table.Commit();
    }
  }

  // By value: FlushAll hands in the key of the entry erased here.
  void Flush(fs::path file) {
    const auto it = pending_.find(file);
    if (it == pending_.end()) return;
    PendingAppend p = std::move(it->second);
    pending_.erase(it);
    opened_.clear();
    Guard(file, [&] {
      Commit(*p.table, p.memo.get());
      return 0;
    });
    WarnReplaced(file.string(), p.lost, CodePageText(p.table->GetHeader().codePage));
  }

  void FlushAll() override {
    while (!pending_.empty()) Flush(pending_.begin()->first);
  }

  // The files of a table as a Describe opened them, kept for the count and
  // the rows that follow it: a recordset reads its definition, its count
  // and its rows from one generation of the table (one commit's files),
  // however a writer replaces them meanwhile. Dropped at this driver's own
  // writes; a few tables at a time.
  static constexpr size_t kOpenedKept = 8;
  std::shared_ptr<dbf::OpenedTable> OpenedShared(const fs::path& file, bool fresh = false) {
    auto it = opened_.find(file);
    if (fresh || it == opened_.end()) {
      if (opened_.size() >= kOpenedKept && it == opened_.end()) opened_.erase(opened_.begin());
      auto t = std::make_shared<dbf::OpenedTable>(dbf::OpenTable(file));
      opened_[file] = t;
      return t;
    }
    return it->second;
  }
  const dbf::OpenedTable& Opened(const fs::path& file, bool fresh) { return *OpenedShared(file, fresh); }

  std::map<fs::path, std::shared_ptr<dbf::OpenedTable>> opened_;
  std::map<fs::path, PendingAppend> pending_;
  std::string lastKey_;
  fs::path lastFile_;
};

}  // namespace

std::unique_ptr<Driver> OpenDbaseFolder(const fs::path& folder, bool readOnly) {
  return std::make_unique<DbaseFolder>(folder, readOnly);
}

void ReplaceDbaseTable(const fs::path& scratch, std::string_view tableName, const fs::path& target) {
  Guard(target, [&] {
    const auto made = base::FindIgnoringCase(scratch, std::string(tableName) + ".dbf");
    if (!made) RaiseBecause(kErrDiskIo, (scratch / tableName).string() + ".dbf: the new table is missing");
    dbf::MoveTableInto(*made, dbf::FindMemoFile(*made), target);
    return 0;
  });
}

}  // namespace fl::jet
