#include "plugins/dbf/tabrel_dbf.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "platform/base/ansi.h"
#include "platform/base/civil_time.h"
#include "platform/base/clock.h"
#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/base/recovery.h"
#include "platform/base/regional.h"
#include "platform/base/text.h"
#include "platform/base/win_error.h"
#include "platform/jet/dbf/number_cells.h"
#include "platform/jet/dbf/table_pdb_columns.h"
#include "plugins/common/messages.h"

namespace fl::plugins::dbf {

const char kMsgTableName[] =
    "Error: table filenames must be at most 8 characters long and must only contain the characters "
    "A-Z, the digits 0-9 and underscores (\"_\").\n"
    "\n"
    "For example:\n"
    "\n"
    "    CUSTOMER (good)\n"
    "    CUST_TBL (good)\n"
    "    CUST TBL (bad - spaces not valid)\n"
    "    CUSTOMERS (bad - 'CUSTOMERS' is too long)\n";

namespace {

constexpr uint8_t kMaxTextWidth = 253;

bool IsBlankRun(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] != ' ') return false;
  }
  return true;
}

std::string_view TrimmedView(const uint8_t* bytes, size_t length) {
  size_t b = 0, e = length;
  while (b < e && bytes[b] == ' ') ++b;
  while (e > b && bytes[e - 1] == ' ') --e;
  return std::string_view(reinterpret_cast<const char*>(bytes) + b, e - b);
}

std::string TrimmedText(const uint8_t* bytes, size_t length) { return std::string(TrimmedView(bytes, length)); }

bool IsAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The value of "-123" and the like: an optional minus and at most 18
// digits, which no whole number overflows; nullopt for any other text
// (strtoll reads those).
std::optional<int64_t> QuickWhole(std::string_view t) {
  const bool negative = !t.empty() && t[0] == '-';
  const size_t start = negative ? 1 : 0;
  if (t.size() == start || t.size() - start > 18) return std::nullopt;
  int64_t v = 0;
  for (size_t i = start; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    v = v * 10 + (t[i] - '0');
  }
  return negative ? -v : v;
}

// The value of "-12.345" and the like with at most 15 digits: the digits
// make an exact double, as does the power of ten, so their one quotient
// rounds as strtod does. nullopt for any other text (strtod reads those).
std::optional<double> QuickDecimal(std::string_view t) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = !t.empty() && t[0] == '-';
  size_t i = negative ? 1 : 0;
  uint64_t mantissa = 0;
  int digits = 0;
  int scale = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 15) return std::nullopt;
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      if (point) ++scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  double v = static_cast<double>(mantissa);
  if (scale > 0) v /= kPow10[scale];
  return negative ? -v : v;
}

// The folder of a table path ("." when it has none).
std::filesystem::path FolderOfTable(const std::string& path) {
  const std::string folder = base::FolderOf(path);
  return folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
}

// The cause of a write failure in a few words: the system's text, or the
// codec's cause.
std::string CauseOf(const std::exception& e) {
  if (const auto* sys = dynamic_cast<const base::SystemError*>(&e)) return std::strerror(sys->Errno());
  if (const auto* dbf = dynamic_cast<const codec::DbfError*>(&e)) return dbf->Cause();
  return e.what();
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string NameKey(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return base::ToUpperAscii(name);
}

// The digits of a number as a numeric cell of `width` and `decimals` holds
// them, in the form every dBase writer gives them
// (platform/jet/dbf/number_cells.h). Nothing when the cell cannot hold the
// number exactly, or for a text that is no whole number.
std::optional<std::string> NumberCellText(const FieldValue& v, uint8_t width, uint8_t decimals) {
  if (v.kind == kValueDouble) return codec::DoubleCellText(v.data.d, width, decimals);
  const std::optional<int64_t> i = ValueAsInt64(v);
  if (!i) return std::nullopt;
  if (v.kind == kValueString) {
    // A text counts when it is a whole number as written.
    const std::optional<double> d = ValueAsDouble(v);
    if (!d || *d != static_cast<double>(*i)) return std::nullopt;
  }
  return codec::WholeCellText(*i, width, decimals);
}

// True when yyyymmdd names a day of the years 1 to 9999, the dates a
// dBase date cell holds. A handheld value that names none ("2026AB17",
// whose digits read as 2026) is no date.
bool IsDayOfDbase(int64_t yyyymmdd) {
  if (yyyymmdd < 10101 || yyyymmdd > 99991231) return false;
  const base::CivilTime t{static_cast<int32_t>(yyyymmdd / 10000), static_cast<int32_t>(yyyymmdd / 100 % 100),
                          static_cast<int32_t>(yyyymmdd % 100), 0, 0, 0};
  return base::IsValid(t);
}

std::optional<uint32_t> BlockNumber(const uint8_t* field, size_t width) {
  size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  uint64_t v = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '9'; ++i) {
    v = v * 10 + (field[i] - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

ColumnLayout LayoutOf(const FieldInfo& field) {
  // The desktop column every dBase writer that starts from a table PDB
  // gives the handheld's column: numbers as wide as their type's widest
  // value, so none is written as "*". The handheld's letter comes with a
  // column the table PDB reader adds; any other column takes the letter the
  // table PDB writer would give it.
  const char given = HandheldLetterOf(field);
  char handheldLetter = 0;
  switch (field.GetType()) {
    case kFieldText:
      // A letter the handheld's reader does not know arrives as a text.
      handheldLetter = given != 0 && std::string_view("NQFLDTGS").find(given) == std::string_view::npos ? given : 'C';
      break;
    case kFieldNumeric:
      if (given == 'N' || given == 'Q' || given == 'F') {
        handheldLetter = given;
      } else {
        handheldLetter = field.GetDecimals() != 0 ? 'F' : field.GetSize() < 10 ? 'N' : 'Q';
      }
      break;
    case kFieldLogical: handheldLetter = 'L'; break;
    case kFieldDate: handheldLetter = 'D'; break;
    case kFieldTime: handheldLetter = 'T'; break;
    case kFieldBinary: handheldLetter = 'G'; break;
    case kFieldTimestamp: handheldLetter = 'S'; break;
    default: return {};
  }
  const codec::TablePdbColumnPlan plan =
      codec::PlanTablePdbColumn(handheldLetter, field.GetSize(), field.GetDecimals());
  // A column wider than a descriptor's byte holds has no dBase form.
  if (plan.width > 255 || plan.decimals > 255) return {};
  return {plan.letter, static_cast<uint8_t>(plan.width), static_cast<uint8_t>(plan.decimals), plan.memo, plan.tag};
}

CTabrelDBF::CTabrelDBF() { Reset(); }

CTabrelDBF::~CTabrelDBF() { Discard(); }

void CTabrelDBF::Reset() {
  memoBaseName_.clear();
  memoFlag_ = false;
  row_.clear();
  tablePath_.clear();
}

void CTabrelDBF::Discard() {
  writer_.reset();  // never committed: the temporaries go, old files stay
  newTable_ = false;
  memoWriter_.reset();
  memoCreateTried_ = false;
  reader_.reset();
  memoReader_.reset();
  memoTried_ = false;
  readColumns_.clear();
  live_.clear();
  current_ = 0;
  layouts_.clear();
  losses_.Forget();
}

std::vector<codec::Column> CTabrelDBF::LayoutColumns() const {
  // Names in the code page, cut to the 11 bytes of the descriptor (the
  // reader takes all 11, so a handheld column of 11 characters comes back
  // as it went) and made unique within them.
  std::vector<std::string> names;
  for (const FieldInfo& f : columns_) names.push_back(base::AnsiCodec::FromUtf8(f.GetName()));
  names = codec::UniqueFieldNames(names, codec::kNameBytes);
  std::vector<codec::Column> out;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const FieldInfo& f = columns_[i];
    const ColumnLayout l = LayoutOf(f);
    codec::Column c;
    c.name = std::move(names[i]);
    c.letter = l.letter;
    c.tag = l.tag;
    c.width = l.width;
    c.decimals = l.letter == 'N' ? l.decimals : 0;
    out.push_back(std::move(c));
  }
  return out;
}

bool CTabrelDBF::CreateTable(const char* path, bool /*recreate: one table per file, always built anew*/) {
  Discard();
  if (path == nullptr || *path == '\0') return false;
  codec::Header header;
  header.columns = LayoutColumns();
  for (size_t i = 0; i < header.columns.size(); ++i) {
    if (header.columns[i].letter == 0) {
      // A type with no dBase column: refused before anything is written.
      MessageBoxF(kMsgCannotWrite, path,
                  ("column \"" + std::string(columns_[i].GetName()) + "\" has a type a dBase table cannot hold (" +
                   std::to_string(columns_[i].GetType()) + ")").c_str());
      return false;
    }
  }
  header.version = memoFlag_ ? codec::kVersionDbase4Memo : codec::kVersionDbase3;
  const base::CivilTime now = base::DefaultClock().LocalNow();
  header.year = static_cast<uint8_t>(std::clamp(now.year - 1900, 0, 255));
  header.month = static_cast<uint8_t>(now.month);
  header.day = static_cast<uint8_t>(now.day);
  // Commits left half done and stale temporaries of this folder first.
  base::RecoverFolder(FolderOfTable(path));
  try {
    writer_ = codec::TableWriter::Create(path, header);
  } catch (const codec::DbfError& e) {
    // Too many columns or too long a record: nothing was written.
    writer_.reset();
    MessageBoxF(kMsgCannotWrite, path, e.Cause().c_str());
    return false;
  } catch (const std::exception&) {
    writer_.reset();
    return false;
  }
  tablePath_ = path;
  const std::string base = base::StripExtension(base::FileNameOf(tablePath_));
  memoBaseName_ = base::AnsiCodec::FromUtf8(base).substr(0, 8);
  for (const FieldInfo& f : columns_) layouts_.push_back(LayoutOf(f));
  record_.assign(writer_->GetHeader().recordLength, ' ');
  if (memoFlag_) {
    memoCreateTried_ = true;
    try {
      memoWriter_ = codec::MemoWriter::Create(codec::MemoPathFor(tablePath_), memoBaseName_);
    } catch (const std::exception&) {
      memoWriter_.reset();  // memo columns then hold blanks
    }
  }
  newTable_ = true;
  return true;
}

bool CTabrelDBF::OpenTable(const char* path, bool read) {
  Discard();
  if (path == nullptr || *path == '\0') return false;
  try {
    return read ? OpenForReading(path) : OpenForAppending(path);
  } catch (const std::bad_alloc&) {
    Discard();
    MessageBoxF("%s", kMsgOutOfMemory);
    return false;
  } catch (const std::exception&) {
    Discard();
    return false;
  }
}

bool CTabrelDBF::OpenForReading(const std::string& path) {
  codec::OpenedTable opened = codec::OpenTable(path);
  reader_ = std::move(opened.table);
  memoReader_ = std::move(opened.memo);
  memoTried_ = true;
  const codec::Header& header = reader_->GetHeader();
  columns_.clear();
  memoFlag_ = false;
  for (const codec::Column& c : header.columns) {
    const bool widened = c.tag[1] == 'M' && c.tag[3] == codec::kTagWidened;
    const bool tagged = widened || (c.tag[1] == 'M' && c.tag[2] == 'L' && c.tag[3] == 'Q');
    uint8_t type;
    uint16_t size = widened ? c.tag[2] : c.width;
    switch (c.letter) {
      case 'C': type = tagged && c.tag[0] == kFieldTime ? kFieldTime : kFieldText; break;
      case 'D': type = kFieldDate; size = 10; break;
      case 'G': type = kFieldBinary; size = 32767; break;
      case 'L': type = kFieldLogical; break;
      case 'M': type = kFieldText; size = 32767; break;
      case 'N': type = tagged && c.tag[0] == kFieldTimestamp ? kFieldTimestamp : kFieldNumeric; break;
      case 'F': type = kFieldNumeric; break;
      default: continue;  // a column of a type this plug-in does not read is left out
    }
    AddField(FieldInfo(codec::DecodeText(c.name, header.codePage), type, size, c.decimals, 0));
    // A whole number is a 64-bit value where the column the handheld gets
    // is "Q" (10 digits and more).
    readColumns_.push_back({c, type, size >= 10});
  }
  live_.reserve(reader_->RecordCount());
  for (uint32_t i = 0; i < reader_->RecordCount(); ++i) {
    if (reader_->Record(i)[0] != codec::kDeletedFlag) live_.push_back(i);
  }
  current_ = 0;
  tablePath_ = reader_->Path().string();
  if (reader_->Shortfall() > 0) {
    // A file cut short: the records it holds are read, and the user told
    // how many are missing.
    MessageBoxF(kMsgCutShort, tablePath_.c_str(), reader_->GetHeader().recordCount, reader_->RecordCount());
  }
  return true;
}

bool CTabrelDBF::OpenForAppending(const std::string& path) {
  base::RecoverFolder(FolderOfTable(path));
  const auto found = codec::FindTable(path);
  if (!found) return false;
  const std::vector<codec::Column> wanted = LayoutColumns();
  bool dbase4Memo = false;
  bool hasMemoVersion = false;
  {
    codec::TableReader probe(*found);
    const auto& have = probe.GetHeader().columns;
    if (have.size() != wanted.size()) return false;
    for (size_t i = 0; i < have.size(); ++i) {
      if (have[i].letter != wanted[i].letter || have[i].width != wanted[i].width ||
          have[i].decimals != wanted[i].decimals || NameKey(have[i].name) != NameKey(wanted[i].name)) {
        return false;
      }
    }
    dbase4Memo = probe.GetHeader().Dbase4Memo();
    hasMemoVersion = probe.GetHeader().HasMemo();
  }
  tablePath_ = found->string();
  if (memoFlag_) {
    // New entries go into the dBase IV memo file; a dBase III one cannot
    // take them.
    if (hasMemoVersion && !dbase4Memo) return false;
    memoCreateTried_ = true;
    if (const auto memo = codec::FindMemoFile(*found)) {
      memoWriter_ = codec::MemoWriter::Append(*memo);
    } else {
      const std::string base = base::StripExtension(base::FileNameOf(tablePath_));
      memoWriter_ = codec::MemoWriter::Create(codec::MemoPathFor(*found), base::AnsiCodec::FromUtf8(base).substr(0, 8));
    }
  }
  writer_ = codec::TableWriter::Append(*found);
  for (const FieldInfo& f : columns_) layouts_.push_back(LayoutOf(f));
  record_.assign(writer_->GetHeader().recordLength, ' ');
  return true;
}

void CTabrelDBF::CloseTable() {
  bool committed = reader_ != nullptr;
  if (writer_) {
    try {
      if (newTable_ || memoWriter_) {
        // The table and its memo file in one commit; a new table without
        // memo columns takes an old memo file of its name away with it.
        codec::CommitTable(*writer_, memoWriter_.get());
      } else {
        writer_->Commit();  // rows appended without memo entries: the memo file stays
      }
      committed = true;
    } catch (const std::exception& e) {
      MessageBoxF(kMsgCannotWrite, tablePath_.c_str(), CauseOf(e).c_str());
    }
  }
  // What did not arrive as it was, once the table is in place (or read).
  if (committed) losses_.ShowAndForget(tablePath_);
  const FieldInfoList keep = columns_;
  const bool memo = memoFlag_;
  Discard();
  columns_ = keep;
  memoFlag_ = memo;
}

void CTabrelDBF::ResetFields() {
  Discard();
  columns_.clear();
  Reset();
}

std::string CTabrelDBF::MakeTableFileName(const char* name, const char* extension) {
  const std::string_view text = name ? name : "";
  std::string out;
  size_t i = 0;
  for (int count = 0; count < 8 && i < text.size(); ++count) {
    const size_t start = i;
    base::AnsiCodec::NextUtf8Char(text, i);
    const bool single = i - start == 1;
    char c = single ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[start]))) : '0';
    if (single && !((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
      c = (c == ' ' || c == '.') ? '_' : '0';
    }
    out += c;
  }
  out += '.';
  out += extension ? extension : "";
  return out;
}

bool CTabrelDBF::IsValidTableName(const char* name, const char* extension, bool showMessage) {
  std::string n = name ? name : "";
  if (n.empty()) return false;
  const std::string ext = extension ? extension : "";
  const std::string suffix = "." + ext;
  if (n.size() >= suffix.size() && base::EqualsIgnoringCase(n.substr(n.size() - suffix.size()), suffix)) {
    n.resize(n.size() - suffix.size());
  }
  const bool valid = base::EqualsIgnoringCase(MakeTableFileName(n.c_str(), ext.c_str()), n + suffix);
  if (!valid && showMessage) base::ShowMessageBox(PluginBoxTitle(), kMsgTableName, base::kMbOk);
  return valid;
}

bool CTabrelDBF::AddField(const FieldInfo& field) {
  columns_.push_back(field);
  if (LayoutOf(field).memo) memoFlag_ = true;
  return true;
}

int32_t CTabrelDBF::GetFieldCount() { return static_cast<int32_t>(columns_.size()); }

FieldInfoList* CTabrelDBF::GetFields() { return &columns_; }

uint32_t CTabrelDBF::AddMemo(std::span<const uint8_t> data) {
  if (data.empty()) return 0;
  if (!memoWriter_ && !memoCreateTried_ && writer_) {
    memoCreateTried_ = true;
    try {
      memoWriter_ = codec::MemoWriter::Create(codec::MemoPathFor(tablePath_), memoBaseName_);
    } catch (const std::exception&) {
      memoWriter_.reset();
    }
  }
  if (!memoWriter_) return 0;
  try {
    return memoWriter_->Add(data);
  } catch (const std::exception&) {
    return 0;
  }
}

CTabrelDBF::Fit CTabrelDBF::FormatField(const FieldInfo& field, const ColumnLayout& layout, const FieldValue* value,
                                        uint8_t* out) {
  const uint8_t width = layout.width;
  std::memset(out, ' ', width);
  const bool null = value == nullptr || IsNullValue(*value);
  char text[64];
  auto putBlock = [&](uint32_t block) {
    std::snprintf(text, sizeof text, "%010" PRIu32, block);
    std::memcpy(out, text, std::min<size_t>(width, 10));
  };
  switch (field.GetType()) {
    case kFieldText: {
      const std::optional<std::string> s = null ? std::nullopt : ValueAsText(*value);
      size_t lost = 0;
      if (layout.letter == 'M') {
        // A Null text is no entry (10 blanks), which every reader reads as
        // Null; an empty text is none either.
        if (!s || s->empty()) return Fit::kKept;
        const std::string bytes = base::AnsiCodec::FromUtf8(*s, &lost);
        const uint32_t block =
            AddMemo(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        if (block == 0) return Fit::kLeftEmpty;
        putBlock(block);
        return lost != 0 ? Fit::kReplaced : Fit::kKept;
      }
      if (!s) {
        out[0] = 0;
        return Fit::kKept;
      }
      const std::string bytes = base::AnsiCodec::FromUtf8(*s, &lost);
      const size_t kept = std::min<size_t>({bytes.size(), width, kMaxTextWidth});
      std::memcpy(out, bytes.data(), kept);
      if (kept < bytes.size()) return Fit::kCut;
      return lost != 0 ? Fit::kReplaced : Fit::kKept;
    }
    case kFieldNumeric: {
      if (null) return Fit::kKept;
      const std::optional<std::string> digits = NumberCellText(*value, width, layout.decimals);
      if (!digits) return Fit::kLeftEmpty;
      std::memcpy(out + (width - digits->size()), digits->data(), digits->size());
      return Fit::kKept;
    }
    case kFieldLogical: {
      // A Null logical is a blank, which dBase readers read as unknown:
      // "F" would make it false.
      if (null) return Fit::kKept;
      const auto b = ValueAsBool(*value);
      if (!b) return Fit::kLeftEmpty;
      out[0] = *b ? 'T' : 'F';
      return Fit::kKept;
    }
    case kFieldDate: {
      const auto v = null ? std::nullopt : ValueAsInt64(*value);
      if (null) return Fit::kKept;
      if (!v || !IsDayOfDbase(*v)) return Fit::kLeftEmpty;
      std::snprintf(text, sizeof text, "%08" PRId64, *v);
      std::memcpy(out, text, 8);
      return Fit::kKept;
    }
    case kFieldTime: {
      const auto v = null ? std::nullopt : ValueAsInt64(*value);
      if (null) return Fit::kKept;
      if (!v || *v < 0 || *v / 10000 > 99) return Fit::kLeftEmpty;
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(*v / 10000),
                    static_cast<int>(*v / 100 % 100), static_cast<int>(*v % 100));
      std::memcpy(out, text, 8);
      return Fit::kKept;
    }
    case kFieldBinary: {
      if (null) return Fit::kKept;
      const auto bytes = ValueAsBytes(*value);
      if (!bytes) return Fit::kLeftEmpty;
      if (bytes->empty()) return Fit::kKept;
      const uint32_t block = AddMemo(*bytes);
      if (block == 0) return Fit::kLeftEmpty;
      putBlock(block);
      return Fit::kKept;
    }
    case kFieldTimestamp: {
      if (null) return Fit::kKept;
      const auto v = ValueAsInt64(*value);
      if (!v) return Fit::kLeftEmpty;
      const int n = std::snprintf(text, sizeof text, "%*" PRId64, width, *v);
      if (n < 0 || n > width) return Fit::kLeftEmpty;
      std::memcpy(out, text, static_cast<size_t>(n));
      return Fit::kKept;
    }
    default:
      return Fit::kKept;
  }
}

bool CTabrelDBF::WriteRecord(const FieldValueList& values) {
  if (!writer_) return false;
  record_[0] = codec::kLiveFlag;
  uint32_t offset = 1;
  const uint64_t row = writer_->GetHeader().recordCount + 1;
  bool whole = true;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const FieldValue* v = i < values.size() ? &values[i] : nullptr;
    const Fit fit = FormatField(columns_[i], layouts_[i], v, record_.data() + offset);
    if (fit != Fit::kKept) {
      whole = false;
      const char* name = columns_[i].GetName();
      if (fit == Fit::kLeftEmpty) {
        std::memset(record_.data() + offset, ' ', layouts_[i].width);
        losses_.LeftEmpty(row, name);
      } else if (fit == Fit::kReplaced) {
        losses_.Replaced(row, name);
      } else {
        losses_.Cut(row, name);
      }
    }
    offset += layouts_[i].width;
  }
  try {
    writer_->AddRecord(record_);
  } catch (const std::exception&) {
    return false;
  }
  return whole;
}

int32_t CTabrelDBF::GetRecordCount() {
  if (reader_) return static_cast<int32_t>(live_.size());
  if (writer_) return static_cast<int32_t>(writer_->GetHeader().recordCount);
  return 0;
}

codec::MemoReader* CTabrelDBF::Memo() {
  if (!memoTried_) {
    memoTried_ = true;
    if (const auto found = codec::FindMemoFile(tablePath_)) {
      try {
        memoReader_ = std::make_unique<codec::MemoReader>(*found, reader_->GetHeader().Dbase4Memo());
      } catch (const std::exception&) {
        memoReader_.reset();
      }
    }
  }
  return memoReader_.get();
}

void CTabrelDBF::ReadMemoColumn(const codec::Column& column, const uint8_t* field, bool text) {
  const std::optional<uint32_t> block = BlockNumber(field, column.width);
  std::optional<std::vector<uint8_t>> data;
  if (block && *block == 0) {
    data.emplace();
  } else if (codec::MemoReader* memo = block ? Memo() : nullptr) {
    try {
      data = memo->Read(*block, kMaxMemoRead);
    } catch (const std::exception&) {
      data.reset();
    }
  }
  if (!text) {
    // An unreadable entry still gives the column its value: empty.
    row_.push_back(data ? FieldValue::Binary(*data) : FieldValue::Binary({}));
    return;
  }
  if (!data) {
    row_.push_back(FieldValue::Null());
    return;
  }
  data->push_back(0);  // the length counts the terminating zero
  AddValue(data->data(), data->size(), kFieldText, 0, false, true);
}

void CTabrelDBF::AddNumber(const uint8_t* bytes, size_t length, uint8_t decimals, bool wide, bool blank) {
  const std::string_view t = TrimmedView(bytes, length);
  if (blank || t.empty() || t[0] == '*') {
    row_.push_back(FieldValue::Null());
    return;
  }
  if (decimals > 0) {
    if (const std::optional<double> quick = QuickDecimal(t)) {
      row_.push_back(FieldValue::Double(*quick));
      return;
    }
    // More digits than the quick form takes: the double must give the
    // digits back, or the value would reach the handheld as another number
    // ("1234567890123.123456" as 1234567890123.1235): Null, and noted.
    const std::string text(t);
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(text.c_str(), &end);
    const bool exact = *end == 0 && codec::DoubleGivesBack(t, d);
    row_.push_back(exact ? FieldValue::Double(d) : FieldValue::Null());
    unread_ = !exact;
    return;
  }
  long long v = 0;
  bool ok = false;
  if (const std::optional<int64_t> quick = QuickWhole(t)) {
    v = *quick;
    ok = true;
  } else {
    const std::string text(t);
    char* end = nullptr;
    errno = 0;
    v = std::strtoll(text.c_str(), &end, 10);
    ok = *end == 0 && errno == 0;
  }
  // Digits past the 64-bit range (a column of 19 or 20 digits holds
  // them) have no value here: Null, and noted.
  if (!ok) {
    row_.push_back(FieldValue::Null());
    unread_ = true;
  } else if (wide) {
    row_.push_back(FieldValue::Int64(v));
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    row_.push_back(FieldValue::Int32(static_cast<int32_t>(v)));
  } else {
    row_.push_back(FieldValue::Null());
    unread_ = true;
  }
}

bool CTabrelDBF::AddValue(const uint8_t* bytes, size_t length, uint8_t type, uint8_t decimals, bool wide,
                          bool countsZero) {
  const bool blank = length == 0 || IsBlankRun(bytes, length);
  const uint8_t codePage = reader_ ? reader_->GetHeader().codePage : 0;
  switch (type) {
    case kFieldText: {
      if (length == 0 || bytes[0] == 0) {
        row_.push_back(FieldValue::Null());
        break;
      }
      const size_t end = countsZero ? length - 1 : length;
      const char* chars = reinterpret_cast<const char*>(bytes);
      std::string stripped;
      std::string_view s(chars, end);
      if (std::memchr(chars, '\r', end) != nullptr) {
        stripped.reserve(end);
        for (size_t i = 0; i < end; ++i) {
          if (bytes[i] != '\r') stripped += static_cast<char>(bytes[i]);
        }
        s = stripped;
      }
      if (!countsZero) {
        while (!s.empty() && IsWhite(s.back())) s.remove_suffix(1);
      }
      // Plain ASCII reads the same through every code page.
      std::string utf8;
      if (!IsAscii(s)) {
        utf8 = codec::DecodeText(s, codePage);
        s = utf8;
      }
      row_.push_back(countsZero ? FieldValue::StringCountingZero(s) : FieldValue::String(s));
      break;
    }
    case kFieldNumeric:
      AddNumber(bytes, length, decimals, wide, blank);
      break;
    case kFieldLogical:
      row_.push_back(FieldValue::Bool(length > 0 && bytes[0] == 'T'));
      break;
    case kFieldDate: {
      const std::string_view view = TrimmedView(bytes, length);
      if (!blank && view.size() == 8) {
        if (const std::optional<int64_t> quick = QuickWhole(view); quick && *quick >= 0) {
          row_.push_back(FieldValue::Date(static_cast<int32_t>(*quick)));
          break;
        }
      }
      const std::string t(view);
      char* end = nullptr;
      const long v = blank ? 0 : std::strtol(t.c_str(), &end, 10);
      const bool ok = !blank && t.size() == 8 && *end == 0 && v >= 0;
      row_.push_back(ok ? FieldValue::Date(static_cast<int32_t>(v)) : FieldValue::Null());
      break;
    }
    case kFieldTime: {
      std::optional<base::CivilTime> t;
      if (!blank) t = base::Regional::Get().ParseDate(TrimmedText(bytes, length));
      const bool timeOnly = t && t->year == 1899 && t->month == 12 && t->day == 30;
      row_.push_back(timeOnly ? FieldValue::Time(t->hour * 10000 + t->minute * 100 + t->second) : FieldValue::Null());
      break;
    }
    case kFieldBinary:
      row_.push_back(FieldValue::Binary(std::span<const uint8_t>(bytes, length)));
      break;
    case kFieldTimestamp: {
      const std::string t = TrimmedText(bytes, length);
      char* end = nullptr;
      errno = 0;
      const unsigned long long v = blank || t.empty() || t[0] == '*' || t[0] == '-' ? 0 : std::strtoull(t.c_str(), &end, 10);
      const bool ok = end != nullptr && *end == 0 && errno == 0;
      row_.push_back(ok ? FieldValue::Timestamp(v) : FieldValue::Null());
      break;
    }
    default:
      ShowDllError(kMsgUnknownType);
      return false;
  }
  return true;
}

FieldValueList* CTabrelDBF::ReadRecord() {
  row_.clear();
  if (!reader_ || current_ >= live_.size()) return &row_;
  try {
    const std::span<const uint8_t> record = reader_->Record(live_[current_]);
    for (const ReadColumn& rc : readColumns_) {
      const codec::Column& c = rc.column;
      const uint8_t* field = record.data() + c.offset;
      if (c.letter == 'G' || c.letter == 'M') {
        ReadMemoColumn(c, field, c.letter == 'M');
        continue;
      }
      unread_ = false;
      if (!AddValue(field, c.width, rc.type, c.decimals, rc.wide, false)) break;
      if (unread_) losses_.LeftEmpty(current_ + 1, codec::DecodeText(c.name, reader_->GetHeader().codePage));
    }
  } catch (const std::exception&) {
    // The values read so far.
  }
  return &row_;
}

int32_t CTabrelDBF::MoveFirst() {
  if (!reader_ || live_.empty()) return kMoveFailed;
  current_ = 0;
  return kMoveDone;
}

int32_t CTabrelDBF::MoveLast() {
  if (!reader_ || live_.empty()) return kMoveFailed;
  current_ = live_.size() - 1;
  return kMoveDone;
}

int32_t CTabrelDBF::MoveNext() {
  if (!reader_ || live_.empty()) return kMoveFailed;
  if (current_ + 1 >= live_.size()) {
    current_ = live_.size() - 1;
    return kMoveAtLast;
  }
  ++current_;
  return kMoveDone;
}

int32_t CTabrelDBF::MovePrevious() {
  if (!reader_ || live_.empty()) return kMoveFailed;
  if (current_ == 0) return kMoveAtFirst;
  --current_;
  return kMoveDone;
}

bool CTabrelDBF::OpenForSchema(const char* path) {
  if (!OpenTable(path, true)) {
    MessageBoxF(kMsgCannotOpen, path ? path : "");
    return false;
  }
  return true;
}

}  // namespace fl::plugins::dbf
