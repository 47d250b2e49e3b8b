/*
 * Encodes one desktop row as a table PDB record. Each column becomes a length-prefixed entry: one
 * length byte, or kLongEntry followed by a big-endian 16-bit length. Encode runs EncodeOnce, and
 * when the result passes kMaxRowBytes it runs it again with every binary column written empty. A
 * binary value that begins "HSRW" or "HSBM" names a file, which is either read raw or turned into
 * a bitmap family through bitmaps_. A missing or oversized file becomes an empty entry and a log
 * line.
 */
#include "plugins/palmdb/row_encoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/pdb/be_codec.h"
#include "platform/pdb/pdb_header.h"
#include "platform/base/ansi.h"
#include "platform/base/paths.h"
#include "plugins/palmdb/table_pdb_format.h"

namespace fl::plugins::palmdb {

namespace {

// Appends the low 16 bits of v big-endian; any higher bits are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 2);
  pdb::be::Put16(out.data() + out.size() - 2, static_cast<uint16_t>(v));
}

void PutBytes(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// Writes the two's-complement bits, so -1 becomes FF FF FF FF.
void PutLong(std::vector<uint8_t>& out, int32_t v) { pdb::be::Append32(out, static_cast<uint32_t>(v)); }

void PutQuad(std::vector<uint8_t>& out, uint64_t v) { pdb::be::Append64(out, v); }

// The double's bit pattern is written as a big-endian 64-bit integer.
void PutDouble(std::vector<uint8_t>& out, double v) { pdb::be::Append64(out, std::bit_cast<uint64_t>(v)); }

// Three bytes, the marker and a zero length, with no reserved byte.
void PutEmptyBinary(std::vector<uint8_t>& out) {
  out.push_back(kLongEntry);
  Put16(out, 0);
}

// The binary entry's head: FF, L, the reserved byte.
void PutBinaryHead(std::vector<uint8_t>& out, uint32_t payload) {
  out.push_back(kLongEntry);
  // The length counts the reserved byte, so a 10-byte payload stores 11.
  Put16(out, payload + 1);
  out.push_back(kReservedByte);
}

// The path after a four-byte prefix, as a POSIX path; nothing when it is
// longer than a reference may be or cannot name a file.
std::optional<std::string> ReferencePath(std::span<const uint8_t> value) {
  // StartsWith has already made sure the size is over 4, so subtracting 4 cannot wrap.
  const std::string_view path(reinterpret_cast<const char*>(value.data()) + 4, value.size() - 4);
  // A NUL is rejected because the C string passed to open would end there and name another file.
  if (path.size() > kMaxReferencePath || path.find('\0') != std::string_view::npos) return std::nullopt;
  return base::ToSlashes(path);
}

std::string_view PrintablePath(std::span<const uint8_t> value) {
  std::string_view path(reinterpret_cast<const char*>(value.data()) + 4, value.size() - 4);
  // Used only for log text; it is cut at the first NUL so it prints as a C string.
  return path.substr(0, path.find('\0'));
}

// A regular file opened for reading; never blocks on a FIFO or device.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path) {
    // O_NONBLOCK keeps a FIFO open from waiting; the regular-file check below then closes anything
    // else.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) Close();
    // The size is read once here. ReadAll asks for exactly this many bytes, so a file that shrinks
    // fails and one that grows is cut.
    if (fd_ >= 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~ReadOnlyFile() { Close(); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }
  // Reads exactly n bytes onto the end of out; false (out as it was) when
  // the file gives fewer.
  bool ReadAll(size_t n, std::vector<uint8_t>& out) {
    const size_t start = out.size();
    out.resize(start + n);
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(fd_, out.data() + start + got, n - got);
      // EINTR is retried; end of file or any other error rolls out back.
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        out.resize(start);
        return false;
      }
      got += static_cast<size_t>(r);
    }
    return true;
  }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  uint64_t size_ = 0;
};

// The code-page bytes of a text: ASCII text is its own code-page form and
// stays where it is; any other is made in `made`.
std::string_view CodePageBytes(std::string_view text, std::string& made, size_t& lost) {
  lost = 0;
  for (const char c : text) {
    // One byte of 0x80 or above sends the whole text through the converter. Pure ASCII returns the
    // input view without a copy.
    if (static_cast<unsigned char>(c) >= 0x80) {
      made = base::AnsiCodec::FromUtf8(text, &lost);
      return made;
    }
  }
  return text;
}

// `count` decimal digits of v (v >= 0), most significant first.
void PutDigits(std::vector<uint8_t>& out, int32_t v, int count) {
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(count));
  for (int i = count - 1; i >= 0; --i) {
    // Digits are filled from the right. For example, v 7 with count 2 gives "07", and v 123 with
    // count 2 gives "23".
    out[at + static_cast<size_t>(i)] = static_cast<uint8_t>('0' + v % 10);
    v /= 10;
  }
}

bool StartsWith(std::span<const uint8_t> bytes, const char (&prefix)[5]) {
  // Needs more than 4 bytes, so a bare prefix with no path is treated as plain binary data.
  return bytes.size() > 4 && std::memcmp(bytes.data(), prefix, 4) == 0;
}

}  // namespace

void RowEncoder::NoteLoss(void (ValueLosses::*note)(uint64_t, std::string_view), int32_t record, size_t column) {
  if (losses_ == nullptr) return;
  // With no field list, or a column past its end, the loss is noted under an empty name.
  const std::string_view name =
      fields_ != nullptr && column < fields_->size() ? std::string_view((*fields_)[column].GetName()) : "";
  (losses_->*note)(static_cast<uint64_t>(record), name);
}

void RowEncoder::Encode(const FieldValueList& values, size_t columns, int32_t index, std::vector<uint8_t>& out) {
  // Record numbers in log lines are 1-based.
  const int32_t record = index + 1;
  EncodeOnce(values, columns, record, false, out);
  if (out.size() > kMaxRowBytes) {
    if (log_ != nullptr) log_(kLogRowTooBig, record);
    EncodeOnce(values, columns, record, true, out);
  }
}

void RowEncoder::EncodeOnce(const FieldValueList& values, size_t columns, int32_t record, bool skipBinary,
                            std::vector<uint8_t>& out) {
  // Cleared so the second pass starts over.
  out.clear();
  for (size_t c = 0; c < columns; ++c) {
    // A column the value list lacks is written as a zero-length entry.
    if (c >= values.size()) {
      out.push_back(0);
      continue;
    }
    const FieldValue& v = values[c];
    switch (v.kind) {
      case kValueString: {
        std::string_view text = v.Text();
        // v.length caps the text before it is converted.
        text = text.substr(0, std::min<size_t>(text.size(), v.length));
        std::string made;
        size_t lost = 0;
        std::string_view bytes = CodePageBytes(text, made, lost);
        // The second pass of a row encodes the same texts again: they are
        // noted once.
        if (lost != 0 && !skipBinary) NoteLoss(&ValueLosses::Replaced, record, c);
        // The limit is counted in code-page bytes, after conversion.
        if (bytes.size() > kMaxTextBytes) {
          bytes = bytes.substr(0, kMaxTextBytes);
          if (log_ != nullptr && !skipBinary) log_(kLogTextCut, record);
          if (!skipBinary) NoteLoss(&ValueLosses::Cut, record, c);
        }
        // The length counts the terminating zero, so "abc" gives 4 in one byte. At kLongEntry or
        // more, the marker is followed by a 16-bit length.
        const uint32_t length = static_cast<uint32_t>(bytes.size()) + 1;
        if (length < kLongEntry) {
          out.push_back(static_cast<uint8_t>(length));
        } else {
          out.push_back(kLongEntry);
          Put16(out, length);
        }
        PutBytes(out, bytes.data(), bytes.size());
        out.push_back(0);
        break;
      }
      case kValueInt32:
        out.push_back(4);
        PutLong(out, v.data.i32);
        break;
      case kValueInt64:
        out.push_back(8);
        PutQuad(out, static_cast<uint64_t>(v.data.i64));
        break;
      case kValueDouble:
        out.push_back(8);
        PutDouble(out, v.data.d);
        break;
      case kValueBool:
        out.push_back(1);
        out.push_back(v.data.b != 0 ? 'T' : 'F');
        break;
      case kValueDate:
        // Eight ASCII digits, e.g. 1234567 becomes "01234567". A negative value, one over eight
        // digits, or length 0 gives an empty entry.
        if (v.length == 0 || v.data.i32 < 0 || v.data.i32 > 99999999) {
          out.push_back(0);
        } else {
          out.push_back(8);
          PutDigits(out, v.data.i32, 8);
        }
        break;
      case kValueTime:
        if (v.length == 0 || v.data.i32 < 0) {
          out.push_back(0);
        } else {
          // The value holds hhmmss as decimal digits, so 93005 becomes "09:30:05"; length 8 counts
          // its eight characters.
          const int32_t t = v.data.i32;
          out.push_back(8);
          PutDigits(out, t / 10000 % 100, 2);
          out.push_back(':');
          PutDigits(out, t / 100 % 100, 2);
          out.push_back(':');
          PutDigits(out, t % 100, 2);
        }
        break;
      case kValueTimestamp:
        if (v.length == 0) {
          out.push_back(0);
        } else {
          out.push_back(8);
          // The raw 64 bits are written unchanged.
          PutQuad(out, v.data.raw);
        }
        break;
      case kValueBinary:
        if (skipBinary) {
          PutEmptyBinary(out);
        } else {
          AppendBinary(v, record, out);
        }
        break;
      default:  // Null, and a value of no known kind
        out.push_back(0);
        break;
    }
  }
}

void RowEncoder::AppendBinary(const FieldValue& v, int32_t record, std::vector<uint8_t>& out) {
  const std::span<const uint8_t> bytes = v.Bytes();
  // The row length before this entry, used for the size checks and for rolling back.
  const uint64_t offset = out.size();
  if (StartsWith(bytes, "HSRW")) {
    const std::string shown(PrintablePath(bytes));
    const std::optional<std::string> path = ReferencePath(bytes);
    std::optional<ReadOnlyFile> file;
    if (path) file.emplace(*path);
    if (!file || !file->IsOpen()) {
      if (log_ != nullptr) log_(kLogFileNotFound, record, shown.c_str());
      PutEmptyBinary(out);
      return;
    }
    const uint64_t size = file->Size();
    // The 4 is this entry's head: the marker, two length bytes and the reserved byte.
    if (offset + size + 4 > kMaxRowBytes) {
      if (log_ != nullptr) log_(kLogFileTooBig, record, shown.c_str());
      PutEmptyBinary(out);
      return;
    }
    PutBinaryHead(out, static_cast<uint32_t>(size));
    if (!file->ReadAll(static_cast<size_t>(size), out)) {
      // Drops the head and any partial bytes before writing the empty entry.
      out.resize(offset);
      if (log_ != nullptr) log_(kLogFileNotFound, record, shown.c_str());
      PutEmptyBinary(out);
    }
    return;
  }
  if (StartsWith(bytes, "HSBM")) {
    const std::string shown(PrintablePath(bytes));
    const std::optional<std::string> path = ReferencePath(bytes);
    std::optional<std::vector<uint8_t>> family;
    // With no bitmaps_ callback, or no usable path, the value is logged as not convertible.
    if (path && bitmaps_) family = bitmaps_(*path);
    if (!family) {
      // The path comes before the record here, matching kLogCannotConvert's placeholders.
      if (log_ != nullptr) log_(kLogCannotConvert, shown.c_str(), record);
      PutEmptyBinary(out);
      return;
    }
    if (offset + family->size() + 4 > kMaxRowBytes) {
      if (log_ != nullptr) log_(kLogBitmapTooBig, record, shown.c_str());
      PutEmptyBinary(out);
      return;
    }
    // The payload counts the "Tbmp" tag as well as the family.
    PutBinaryHead(out, static_cast<uint32_t>(family->size()) + 4);
    PutBytes(out, "Tbmp", 4);
    PutBytes(out, family->data(), family->size());
    return;
  }
  if (bytes.empty()) {
    // An empty value becomes an empty entry with no log line.
    PutEmptyBinary(out);
    return;
  }
  if (offset + bytes.size() + 4 > kMaxRowBytes) {
    if (log_ != nullptr) log_(kLogBinaryTooBig, record);
    PutEmptyBinary(out);
    return;
  }
  PutBinaryHead(out, static_cast<uint32_t>(bytes.size()));
  PutBytes(out, bytes.data(), bytes.size());
}

}  // namespace fl::plugins::palmdb
