#include "plugins/palmdb/table_pdb_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/pdb/be_codec.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/ansi.h"
#include "plugins/palmdb/qddi_messages.h"
#include "plugins/palmdb/table_pdb_format.h"

namespace fl::plugins::palmdb {

namespace {

struct Column {
  char letter = 0;
  bool known = false;
};

// One entry of a record: its value bytes, and where the next entry starts.
struct Entry {
  bool whole = false;  // false: the entry runs past the record
  bool longForm = false;
  uint32_t length = 0;
  size_t start = 0;    // the entry's first byte
  size_t value = 0;    // its first value byte
  size_t next = 0;
};

Entry NextEntry(std::span<const uint8_t> record, size_t at) {
  Entry e;
  e.start = at;
  if (at >= record.size()) return e;
  if (record[at] == kLongEntry) {
    if (record.size() - at < 3) return e;
    e.longForm = true;
    e.length = pdb::be::Get16(record.data() + at + 1);
    e.value = at + 3;
  } else {
    e.length = record[at];
    e.value = at + 1;
  }
  if (record.size() - e.value < e.length) return e;
  e.next = e.value + e.length;
  e.whole = true;
  return e;
}

// Code-page bytes as UTF-8; ASCII bytes are their own UTF-8 form.
std::string TextOf(std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes) {
    if (b >= 0x80) return base::AnsiCodec::ToUtf8(bytes);
  }
  return std::string(bytes.begin(), bytes.end());
}

int32_t Digit(uint8_t c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

// The value of one whole entry by its column's letter.
FieldValue ValueOf(std::span<const uint8_t> record, const Entry& e, const Column& column) {
  const uint32_t L = e.length;
  const uint8_t* v = record.data() + e.value;
  pdb::ByteSpan value(v, L);
  int32_t pos = 0;
  switch (column.letter) {
    case 'C': {
      if (L == 0) return FieldValue::Null();
      size_t n = 0;
      while (n < L && v[n] != 0) ++n;
      const std::string text = TextOf(std::span<const uint8_t>(v, n));
      // The length counts the zero byte when the entry holds one, so the
      // copy into the row keeps the text's trailing blanks.
      return n < L ? FieldValue::StringCountingZero(text) : FieldValue::String(text);
    }
    case 'L': {
      // No value is Null, and "T" in either case anywhere in the value is
      // true, as the table converters read a logical: an upload and
      // flconvert give the desktop the same logical.
      if (L == 0) return FieldValue::Null();
      bool truth = false;
      for (uint32_t i = 0; i < L; ++i) truth = truth || v[i] == 'T' || v[i] == 't';
      return FieldValue::Bool(truth);
    }
    case 'D': {
      if (L == 0) return FieldValue::Null();
      int32_t date = 0;
      for (uint32_t i = 0; i < L && i < 8 && v[i] >= '0' && v[i] <= '9'; ++i) date = date * 10 + (v[i] - '0');
      return FieldValue::Date(date);
    }
    case 'T': {
      if (L < 8) return FieldValue::Null();
      const int32_t time = ((((Digit(v[0]) * 10 + Digit(v[1])) * 10 + Digit(v[3])) * 10 + Digit(v[4])) * 10 +
                            Digit(v[6])) * 10 + Digit(v[7]);
      return FieldValue::Time(time);
    }
    case 'N':
      if (L < 4) return FieldValue::Null();
      return FieldValue::Int32(pdb::ReadLongBE(value, pos));
    case 'Q': {
      if (L < 8) return FieldValue::Null();
      const auto hi = *pdb::ReadULongBE(value, pos);
      const auto lo = *pdb::ReadULongBE(value, pos);
      return FieldValue::Int64(static_cast<int64_t>((uint64_t{hi} << 32) | lo));
    }
    case 'F':
      if (L < 8) return FieldValue::Null();
      return FieldValue::Double(pdb::ReadDoubleBE(value, pos));
    case 'S': {
      if (L < 8) return FieldValue::Null();
      const auto hi = *pdb::ReadULongBE(value, pos);
      const auto lo = *pdb::ReadULongBE(value, pos);
      FieldValue t = FieldValue::Timestamp((uint64_t{hi} << 32) | lo);
      return t;
    }
    case 'G': {
      if (L == 0) return FieldValue::Binary({});
      // The payload follows the three-byte length and the reserved byte,
      // whichever form the length took.
      const size_t from = e.start + 4;
      const size_t count = L - 1;
      if (from > record.size() || record.size() - from < count) return FieldValue::Null();
      return FieldValue::Binary(record.subspan(from, count));
    }
    default:
      return FieldValue::Null();
  }
}

uint8_t Refuse(const char* message, const std::string& pdbPath) {
  ShowQddiError(message, pdbPath);
  return 0;
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadPdbForTable(const std::string& pdbPath) {
  const int fd = ::open(pdbPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    Refuse(kMsgOpenPdb, pdbPath);
    return std::nullopt;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  std::optional<std::vector<uint8_t>> bytes;
  const char* failure = nullptr;
  if (size == 0) {
    failure = kMsgEmptyPdb;
  } else {
    try {
      bytes.emplace(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      failure = kMsgNoPdbMemory;
    } catch (const std::length_error&) {
      failure = kMsgNoPdbMemory;
    }
  }
  if (failure == nullptr) {
    size_t got = 0;
    while (got < size) {
      const ssize_t r = ::read(fd, bytes->data() + got, static_cast<size_t>(size) - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    if (got < size) failure = kMsgReadPdb;
  }
  ::close(fd);
  if (failure != nullptr) {
    Refuse(failure, pdbPath);
    return std::nullopt;
  }
  return bytes;
}

uint8_t ReadTablePdbBytes(std::span<const uint8_t> bytes, CDesktopDatabase& db, const std::string& tableFile,
                          const std::string& pdbPath) {
  // The header, the record list and TABLE_INFO must lie in the file.
  pdb::PdbResult<pdb::PdbView> view = pdb::ParsePdbView(bytes);
  if (!view || view->isResource || view->header.appInfoOffset == 0) return Refuse(kMsgReadPdb, pdbPath);
  const uint64_t app = view->header.appInfoOffset;
  if (bytes.size() - app < kTableInfoSize) return Refuse(kMsgReadPdb, pdbPath);
  const uint32_t k = pdb::be::Get16(bytes.data() + app + kTableInfoCountAt);
  if (bytes.size() - app - kTableInfoSize < uint64_t{k} * kFieldDescriptorSize) return Refuse(kMsgReadPdb, pdbPath);

  std::vector<Column> columns(k);
  for (uint32_t i = 0; i < k; ++i) {
    const uint8_t* d = bytes.data() + app + kTableInfoSize + uint64_t{kFieldDescriptorSize} * i;
    size_t nameLength = 0;
    while (nameLength < kFieldNameBytes && d[nameLength] != 0) ++nameLength;
    const char letter = static_cast<char>(d[kDescriptorLetterAt]);
    const std::optional<FieldType> type = TypeOfLetter(letter);
    if (!type) ShowQddiError(kMsgUnknownType, pdbPath);
    columns[i] = Column{letter, type.has_value()};
    db.AddField(FieldInfo(base::AnsiCodec::ToUtf8(std::span<const uint8_t>(d, nameLength)),
                          type.value_or(kFieldText), pdb::be::Get16(d + kDescriptorSizeAt),
                          d[kDescriptorDecimalsAt], TablePdbColumnExtra(d[kDescriptorFlagAt], letter)));
  }

  if (!db.CreateTable(tableFile.c_str(), false)) return Refuse(kMsgCreateDesktopTable, pdbPath);

  uint64_t notWhole = 0;
  for (const pdb::PdbRecordView& record : view->records) {
    if ((record.attributes & pdb::kRecAttrDeleted) != 0) continue;
    FieldValueList row;
    row.reserve(k);
    size_t at = 0;
    bool whole = true;
    for (const Column& column : columns) {
      if (!column.known) ShowQddiError(kMsgUnknownType, pdbPath);
      const Entry entry = whole ? NextEntry(record.data, at) : Entry{};
      whole = entry.whole;
      if (!whole) {
        row.push_back(FieldValue::Null());
        continue;
      }
      row.push_back(ValueOf(record.data, entry, column));
      at = entry.next;
    }
    if (!db.WriteRecord(row)) ++notWhole;
  }
  db.CloseTable();
  // A table that lost a row or a value is no success: the plug-in's boxes
  // have said what.
  return notWhole == 0 ? 1 : 0;
}

}  // namespace fl::plugins::palmdb
