/*
 * Writes and reads one worksheet in BIFF3 form as a sorted map of cells. EncodeSheet first checks
 * every cell against the sheet limits, then emits a fixed preamble, one record per cell in the
 * map's row-then-column order, and EOF, each record built through Writer. The preamble's two
 * FORMAT and two XF records are what let a date be told from a number. DecodeSheet walks the
 * records in one pass and builds from the FORMAT and XF records a table of which XF indexes show
 * dates. It uses that table to mark NUMBER and RK cells as dates and skips every record it does
 * not know.
 */
#include "platform/jet/biff3.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ansi.h"

namespace fl::jet::biff {

namespace {

constexpr uint16_t kBof3 = 0x0209;
constexpr uint16_t kBof4 = 0x0409;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kCodePage = 0x0042;
constexpr uint16_t kFormat3 = 0x001E;
constexpr uint16_t kFormat4 = 0x041E;
constexpr uint16_t kXf3 = 0x0243;
constexpr uint16_t kXf4 = 0x0443;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kBlank = 0x0201;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kWorksheet = 0x0010;

// Little-endian reads; each caller has already checked that the bytes lie inside the record.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }

class Writer {
 public:
  // Appends one record: its type, the data's byte count, then the data, each 16-bit value low byte
  // first.
  void Record(uint16_t type, const std::vector<uint8_t>& data) {
    Put16(type);
    Put16(static_cast<uint16_t>(data.size()));
    out_.insert(out_.end(), data.begin(), data.end());
  }
  // Moves the bytes out, leaving the writer empty.
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  void Put16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }
  std::vector<uint8_t> out_;
};

void Add16(std::vector<uint8_t>& d, uint16_t v) {
  d.push_back(static_cast<uint8_t>(v));
  d.push_back(static_cast<uint8_t>(v >> 8));
}

// The six bytes every cell record starts with: row, column and XF index. Row and column fit 16
// bits because EncodeSheet has checked them against 16384 and 256.
std::vector<uint8_t> CellHead(uint32_t row, uint32_t col, uint16_t xf) {
  std::vector<uint8_t> d;
  Add16(d, static_cast<uint16_t>(row));
  Add16(d, static_cast<uint16_t>(col));
  Add16(d, xf);
  return d;
}

// The BIFF3 FORMAT body is one length byte followed by the characters; both formats written are
// far under 255 characters.
std::vector<uint8_t> FormatRecord(std::string_view text) {
  std::vector<uint8_t> d{static_cast<uint8_t>(text.size())};
  d.insert(d.end(), text.begin(), text.end());
  return d;
}

// A format string that shows a date or a time: one of y, m with d, d, h or
// s outside quoted text and brackets.
bool IsDateFormat(std::string_view f) {
  // Quoted text and bracketed parts are passed over, so "[Red]0.00" is no date even though "Red"
  // holds a d, while "yyyy-mm-dd" is a date at its first y.
  bool quoted = false, bracket = false;
  for (char c : f) {
    if (c == '"') quoted = !quoted;
    else if (!quoted && c == '[') bracket = true;
    else if (!quoted && c == ']') bracket = false;
    else if (!quoted && !bracket) {
      // Setting bit 0x20 lowers an ASCII capital, so "YY" counts as well as "yy".
      const char l = static_cast<char>(c | 0x20);
      if (l == 'y' || l == 'd' || l == 'h' || l == 's') return true;
    }
  }
  return false;
}

// An RK value packs a number into 32 bits. With bit 1 set, the upper 30 bits are a signed integer,
// shifted down with its sign kept; with it clear, they are the high 32 bits of a double whose low
// 32 bits are zero. Bit 0 set divides the result by 100. Example: 49383 has both low bits set and
// 12345 above them, so it gives 123.45.
double RkValue(uint32_t rk) {
  double v;
  if (rk & 2) {
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 1) ? v / 100 : v;
}

}  // namespace

std::vector<uint8_t> EncodeSheet(const Sheet& cells) {
  uint32_t rows = 0, cols = 0;
  for (const auto& [at, cell] : cells) {
    if (at.first >= kMaxRows || at.second >= kMaxColumns) {
      throw BiffError("cell (" + std::to_string(at.first) + ", " + std::to_string(at.second) +
                      ") lies outside a worksheet of 16384 rows and 256 columns");
    }
    // rows and cols end one past the highest row and column used, the bounds that DIMENSIONS
    // records; an empty sheet gives 0 and 0.
    rows = std::max(rows, at.first + 1);
    cols = std::max(cols, at.second + 1);
  }
  Writer w;
  // Two zero version bytes, the worksheet type at offset 2 (the word DecodeSheet checks), then two
  // zero bytes.
  w.Record(kBof3, {0x00, 0x00, static_cast<uint8_t>(kWorksheet), 0x00, 0x00, 0x00});
  // The code page the header names, as one 16-bit value, low byte first.
  w.Record(kCodePage, {0xE4, 0x04});
  w.Record(kFormat3, FormatRecord("General"));
  w.Record(kFormat3, FormatRecord("yyyy-mm-dd hh:mm:ss"));
  // XF 0 points at format 0 (General) and XF 1 at format 1 (the date format). Byte 1 of each
  // record is the format index that DecodeSheet reads back.
  for (uint8_t format = 0; format < 2; ++format) {
    w.Record(kXf3, {0x00, format, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  }
  // First row 0, the row bound, first column 0, the column bound, then a zero.
  std::vector<uint8_t> dim;
  Add16(dim, 0);
  Add16(dim, static_cast<uint16_t>(rows));
  Add16(dim, 0);
  Add16(dim, static_cast<uint16_t>(cols));
  Add16(dim, 0);
  w.Record(kDimensions, dim);
  for (const auto& [at, cell] : cells) {
    switch (cell.kind) {
      case Cell::Kind::kText: {
        // The limit applies to the Windows-1252 bytes after conversion, so "café" counts 4 bytes
        // even though its UTF-8 holds 5.
        const std::string bytes = base::AnsiCodec::FromUtf8(cell.text);
        if (bytes.size() > kMaxTextBytes) {
          throw BiffError("a text of " + std::to_string(bytes.size()) + " characters; a cell holds at most 255");
        }
        std::vector<uint8_t> d = CellHead(at.first, at.second, 0);
        // The cell head, a 16-bit byte count, then the bytes with no terminator.
        Add16(d, static_cast<uint16_t>(bytes.size()));
        d.insert(d.end(), bytes.begin(), bytes.end());
        w.Record(kLabel, d);
        break;
      }
      case Cell::Kind::kNumber:
      case Cell::Kind::kDate: {
        // A date is a plain NUMBER record that differs only in using XF 1; a reader tells it apart
        // through that XF's format.
        std::vector<uint8_t> d = CellHead(at.first, at.second, cell.kind == Cell::Kind::kDate ? 1 : 0);
        uint8_t raw[8];
        // The double's eight bytes are copied as they lie in memory.
        std::memcpy(raw, &cell.number, 8);
        d.insert(d.end(), raw, raw + 8);
        w.Record(kNumber, d);
        break;
      }
      case Cell::Kind::kBool: {
        std::vector<uint8_t> d = CellHead(at.first, at.second, 0);
        // The value byte, then 0 to mark a Boolean; DecodeSheet treats a nonzero second byte as an
        // error value and drops the cell.
        d.push_back(cell.flag ? 1 : 0);
        d.push_back(0);
        w.Record(kBoolErr, d);
        break;
      }
      // A BLANK record is the cell head alone.
      case Cell::Kind::kBlank: w.Record(kBlank, CellHead(at.first, at.second, 0)); break;
    }
  }
  w.Record(kEof, {});
  return w.Take();
}

Sheet DecodeSheet(std::span<const uint8_t> bytes) {
  Sheet cells;
  // Both tables fill in record order. A FORMAT's index is therefore the number of FORMAT records
  // before it, which is the number an XF record's byte 1 names.
  std::vector<bool> formatIsDate;
  std::vector<bool> xfIsDate;
  size_t at = 0;
  bool first = true;
  while (at < bytes.size()) {
    // Both checks subtract from the size only once at is known to lie within it, so neither test
    // can wrap around.
    if (bytes.size() - at < 4) throw BiffError("a record header cut short at byte " + std::to_string(at));
    const uint16_t type = Le16(&bytes[at]);
    const uint16_t length = Le16(&bytes[at + 2]);
    if (bytes.size() - at - 4 < length) {
      throw BiffError("the record at byte " + std::to_string(at) + " runs past the end of the file");
    }
    const uint8_t* d = &bytes[at + 4];
    // The record's start is kept for messages, because at moves on before the record is handled.
    const size_t where = at;
    at += 4 + size_t{length};
    if (first) {
      // Only the first record is tested as a BOF; later BOF records fall to the default and are
      // skipped.
      if ((type != kBof3 && type != kBof4) || length < 4 || Le16(d + 2) != kWorksheet) {
        throw BiffError("not an Excel 3.0 or 4.0 worksheet");
      }
      first = false;
      continue;
    }
    auto need = [&](size_t n) {
      if (length < n) throw BiffError("a cell record at byte " + std::to_string(where) + " is cut short");
    };
    auto place = [&](Cell cell) {
      // Row and column are read as 16 bits and can exceed the limits, such as row 20000; that
      // raises rather than growing anything.
      const uint32_t row = Le16(d), col = Le16(d + 2);
      if (row >= kMaxRows || col >= kMaxColumns) {
        throw BiffError("a cell at row " + std::to_string(row) + ", column " + std::to_string(col) +
                        " lies outside the worksheet");
      }
      // A later cell at the same row and column replaces the earlier one.
      cells[{row, col}] = std::move(cell);
    };
    // An XF index past the XF records read so far counts as not a date. So does an XF whose format
    // had not been read when the XF was.
    auto isDateXf = [&](uint16_t xf) { return xf < xfIsDate.size() && xfIsDate[xf]; };
    switch (type) {
      // Bytes after EOF are never read.
      case kEof: return cells;
      case kFormat3:
      case kFormat4: {
        // A BIFF4 FORMAT has two more bytes before its length-prefixed text. A body too short for
        // the length byte is ignored, and a length byte larger than the body is cut to the body.
        const size_t skip = type == kFormat4 ? 2 : 0;
        if (length < skip + 1) break;
        const size_t n = std::min<size_t>(d[skip], length - skip - 1);
        formatIsDate.push_back(IsDateFormat(std::string_view(reinterpret_cast<const char*>(d + skip + 1), n)));
        break;
      }
      case kXf3:
      case kXf4: {
        // An XF too short to hold its format byte is ignored.
        if (length < 2) break;
        const uint8_t format = d[1];
        xfIsDate.push_back(format < formatIsDate.size() && formatIsDate[format]);
        break;
      }
      case kLabel: {
        need(8);
        const size_t n = Le16(d + 6);
        // need(8) covers row, column, XF and the byte count; the count must then fit the rest of
        // the record. The Cell defaults to kText.
        if (length < 8 + n) throw BiffError("a text cell at byte " + std::to_string(where) + " runs past its record");
        Cell c;
        c.text = base::AnsiCodec::ToUtf8(std::string_view(reinterpret_cast<const char*>(d + 8), n));
        place(std::move(c));
        break;
      }
      case kNumber: {
        // Six bytes of head and the eight-byte double.
        need(14);
        Cell c;
        std::memcpy(&c.number, d + 6, 8);
        c.kind = isDateXf(Le16(d + 4)) ? Cell::Kind::kDate : Cell::Kind::kNumber;
        place(std::move(c));
        break;
      }
      case kRk: {
        // Six bytes of head and the 32-bit RK value.
        need(10);
        Cell c;
        c.number = RkValue(Le32(d + 6));
        c.kind = isDateXf(Le16(d + 4)) ? Cell::Kind::kDate : Cell::Kind::kNumber;
        place(std::move(c));
        break;
      }
      case kBoolErr: {
        need(8);
        if (d[7] != 0) break;  // an error value: an empty cell
        Cell c;
        c.kind = Cell::Kind::kBool;
        c.flag = d[6] != 0;
        place(std::move(c));
        break;
      }
      case kBlank: {
        need(6);
        Cell c;
        c.kind = Cell::Kind::kBlank;
        place(std::move(c));
        break;
      }
      default: break;
    }
  }
  // Reached only when no record was read at all; a stream with a BOF but no EOF returns the cells
  // read so far.
  if (first) throw BiffError("not an Excel 3.0 or 4.0 worksheet: the file is empty");
  return cells;
}

}  // namespace fl::jet::biff
