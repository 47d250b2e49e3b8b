// The table header: laying out, encoding and checking it, finding a table and
// its memo file, and the code-page byte.
#include <iconv.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base/ansi.h"
#include "platform/base/le_fields.h"
#include "platform/base/paths.h"
#include "platform/jet/dbf/dbf_codec.h"
#include "platform/jet/dbf/file_io.h"

namespace fl::jet::dbf {
namespace {

// Formats a byte as "0x" followed by two uppercase hex digits, high nibble first: 0x8B gives
// "0x8B".
std::string Hex(uint8_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[v >> 4] + kDigits[v & 15];
}

// Windows-1252 letters compared ignoring case: a-z and the accented
// letters map to their capitals.
uint8_t UpperAnsi(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 32);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

// The comparison key for a field name is every byte passed through UpperAnsi, so "name" and "NAME"
// get the same key and collide in UniqueFieldNames.
std::string AnsiKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(UpperAnsi(static_cast<uint8_t>(c)));
  return key;
}

}  // namespace

// Only kVersionDbase3Memo gets the dBase III column limit; every other version byte gets the dBase
// IV one.
size_t MaxColumns(uint8_t version) { return version == kVersionDbase3Memo ? kMaxColumnsDbase3 : kMaxColumnsDbase4; }

// Returns the names in order, each cut to `most` bytes (never past kNameBytes) and made unique
// ignoring case. A clash gets the first free "_k" suffix, written over the end of the cut name so
// it still fits. With most 10, "Amount" then "AMOUNT" give "Amount" and "AMOUNT_1", and two
// "Quantities" give "Quantities" and "Quantiti_1".
std::vector<std::string> UniqueFieldNames(const std::vector<std::string>& names, size_t most) {
  most = std::min<size_t>(most, kNameBytes);
  std::vector<std::string> out;
  std::vector<std::string> taken;  // the keys of the names given so far
  out.reserve(names.size());
  for (const std::string& name : names) {
    const std::string cut = name.substr(0, most);
    std::string chosen = cut;
    auto isTaken = [&](const std::string& n) {
      const std::string key = AnsiKey(n);
      return std::find(taken.begin(), taken.end(), key) != taken.end();
    };
    for (uint64_t k = 1; isTaken(chosen); ++k) {
      const std::string suffix = "_" + std::to_string(k);
      chosen = cut.substr(0, most - std::min(suffix.size(), most)) + suffix;
    }
    // The key of the chosen name is recorded, not the key of the original, so a later name equal
    // to a generated one such as "Amount_1" is renamed too.
    taken.push_back(AnsiKey(chosen));
    out.push_back(std::move(chosen));
  }
  return out;
}

// Counts the records the file really holds, capped at the header's count. A header length of 97, a
// record length of 50 and a 300-byte file give (300 - 97) / 50 = 4, then min(4, recordCount). A
// zero record length, or a file no longer than its header, gives 0.
uint32_t WholeRecords(const Header& header, uint64_t fileSize) {
  if (header.recordLength == 0 || fileSize <= header.headerLength) return 0;
  const uint64_t whole = (fileSize - header.headerLength) / header.recordLength;
  return static_cast<uint32_t>(std::min<uint64_t>(whole, header.recordCount));
}

// Must run before EncodeHeader. It assigns each column's offset within a record and sets
// recordLength and headerLength. It throws DbfError for too many columns, a zero width, or a
// record over 65535 bytes.
void LayOut(Header& header, const fs::path& file) {
  const size_t most = MaxColumns(header.version);
  if (header.columns.size() > most) {
    throw DbfError(file, std::to_string(header.columns.size()) + " columns; a " +
                             (most == kMaxColumnsDbase3 ? "dBase III" : "dBase IV") + " table holds at most " +
                             std::to_string(most));
  }
  // Byte 0 of each record is the dBase deletion flag, so the first column starts at 1. Widths 10
  // and 8 give offsets 1 and 11 and a record length of 19.
  uint32_t offset = 1;
  for (Column& c : header.columns) {
    if (c.width == 0) throw DbfError(file, "column \"" + c.name + "\" has width 0");
    c.offset = offset;
    offset += c.width;
  }
  const uint64_t headerLength = uint64_t{kHeaderSize} + uint64_t{kDescriptorSize} * header.columns.size() + 1;
  // Checked before the narrowing to uint16 below, which would otherwise wrap.
  if (offset > 0xFFFF) {
    throw DbfError(file, "the columns take " + std::to_string(offset) +
                             " bytes a record; a dBase record holds at most 65535");
  }
  assert(headerLength <= 0xFFFF);  // MaxColumns keeps it far below
  header.recordLength = static_cast<uint16_t>(offset);
  header.headerLength = static_cast<uint16_t>(headerLength);
}

// Writes the fields that LayOut filled in. The vector starts zeroed, so unset header bytes, unused
// descriptor bytes and the padding after a short name all stay 0.
std::vector<uint8_t> EncodeHeader(const Header& header) {
  std::vector<uint8_t> out(kHeaderSize + kDescriptorSize * header.columns.size() + 1, 0);
  out[0] = header.version;
  out[1] = header.year;
  out[2] = header.month;
  out[3] = header.day;
  base::le::Put32(&out[4], header.recordCount);
  base::le::Put16(&out[8], header.headerLength);
  base::le::Put16(&out[10], header.recordLength);
  out[29] = header.codePage;
  uint8_t* d = out.data() + kHeaderSize;
  for (const Column& c : header.columns) {
    std::memcpy(d, c.name.data(), std::min<size_t>(c.name.size(), kNameBytes));
    d[11] = static_cast<uint8_t>(c.letter);
    std::memcpy(d + 12, c.tag.data(), 4);
    d[16] = c.width;
    d[17] = c.decimals;
    d += kDescriptorSize;
  }
  *d = kHeaderEnd;
  return out;
}

// Parses and checks a header read from the start of the file, rebuilding column offsets the way
// LayOut does. Any inconsistency throws DbfError, so a returned Header has a descriptor list
// terminated within headerLength and a record length that covers its columns.
Header DecodeHeader(std::span<const uint8_t> bytes, uint64_t fileSize, const fs::path& file) {
  if (fileSize < kHeaderSize || bytes.size() < kHeaderSize) {
    throw DbfError(file, "not a dBase table: the file is shorter than the 32-byte table header");
  }
  Header h;
  h.version = bytes[0];
  // Only the low three bits are tested, so 0x03 and 0x83 both pass (0x83 & 0x07 = 3) while 0x30
  // does not.
  if ((h.version & 0x07) != 3) {
    throw DbfError(file, "not a dBase III or IV table (version byte " + Hex(h.version) + ")");
  }
  h.year = bytes[1];
  h.month = bytes[2];
  h.day = bytes[3];
  h.recordCount = base::le::Get32(&bytes[4]);
  h.headerLength = base::le::Get16(&bytes[8]);
  h.recordLength = base::le::Get16(&bytes[10]);
  h.codePage = bytes[29];
  // At least the 32-byte header plus the terminator byte.
  if (h.headerLength < kHeaderSize + 1) {
    throw DbfError(file, "header length " + std::to_string(h.headerLength) + " is below 33");
  }
  if (h.headerLength > fileSize) {
    throw DbfError(file, "header length " + std::to_string(h.headerLength) +
                             " reaches past the end of the file (" + std::to_string(fileSize) + " bytes)");
  }
  // Together with the checks above, this lets the loop below index any byte below headerLength.
  if (bytes.size() < h.headerLength) {
    throw DbfError(file, "header cut short: " + std::to_string(bytes.size()) + " of " +
                             std::to_string(h.headerLength) + " bytes");
  }
  bool ended = false;
  uint32_t at = kHeaderSize;
  uint32_t offset = 1;
  while (at < h.headerLength) {
    // The terminator is tested before the room check, so a 0x0D followed by fewer bytes than a
    // descriptor still ends the list. Any bytes after it, up to headerLength, are ignored.
    if (bytes[at] == kHeaderEnd) {
      ended = true;
      break;
    }
    if (h.headerLength - at < kDescriptorSize) {
      throw DbfError(file, "column descriptor " + std::to_string(h.columns.size() + 1) +
                               " runs past the header length " + std::to_string(h.headerLength));
    }
    const uint8_t* d = &bytes[at];
    Column c;
    size_t nameLength = 0;
    while (nameLength < kNameBytes && d[nameLength] != 0) ++nameLength;
    c.name.assign(reinterpret_cast<const char*>(d), nameLength);
    c.letter = static_cast<char>(d[11]);
    std::memcpy(c.tag.data(), d + 12, 4);
    c.width = d[16];
    c.decimals = d[17];
    if (c.width == 0) {
      throw DbfError(file, "column " + std::to_string(h.columns.size() + 1) + " has width 0");
    }
    c.offset = offset;
    offset += c.width;
    h.columns.push_back(std::move(c));
    at += kDescriptorSize;
  }
  if (!ended) throw DbfError(file, "the column descriptors are not ended by 0x0D within the header");
  // A record length larger than the columns' total is accepted; only a shorter one is refused.
  if (h.recordLength < offset) {
    throw DbfError(file, "record length " + std::to_string(h.recordLength) + " is less than the " +
                             std::to_string(offset) + " bytes its columns take");
  }
  return h;
}

// Tries the exact path first, then a case-insensitive match, and accepts only a regular file. The
// error_code overloads turn a filesystem error into a miss instead of an exception.
std::optional<fs::path> FindTable(const fs::path& path) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return path;
  auto found = base::ResolveIgnoringCase(path);
  if (found && fs::is_regular_file(*found, ec)) return found;
  return std::nullopt;
}

fs::path MemoPathFor(const fs::path& tablePath) {
  return fs::path(base::ReplaceExtension(tablePath.string(), ".dbt"));
}

// Unlike FindTable, this uses only the case-insensitive lookup.
std::optional<fs::path> FindMemoFile(const fs::path& tablePath) {
  const fs::path wanted = MemoPathFor(tablePath);
  auto found = base::ResolveIgnoringCase(wanted);
  std::error_code ec;
  if (found && fs::is_regular_file(*found, ec)) return found;
  return std::nullopt;
}

// Maps the header's code-page byte to an iconv encoding name. A byte not listed gives nothing, and
// DecodeText and EncodeText treat that like Windows-1252.
std::optional<std::string> CodePageName(uint8_t codePage) {
  switch (codePage) {
    case 0x01: return "CP437";
    case 0x02: return "CP850";
    case 0x03: return "CP1252";
    case 0x57: return "CP1252";
    case 0x64: return "CP852";
    case 0x65: return "CP866";
    case 0x66: return "CP865";
    case 0x67: return "CP861";
    case 0x6A: return "CP737";
    case 0x6B: return "CP857";
    case 0x78: return "CP950";
    case 0x79: return "CP949";
    case 0x7A: return "CP936";
    case 0x7B: return "CP932";
    case 0x7C: return "CP874";
    case 0xC8: return "CP1250";
    case 0xC9: return "CP1251";
    case 0xCA: return "CP1254";
    case 0xCB: return "CP1253";
    case 0xCC: return "CP1257";
    default: return std::nullopt;
  }
}

// Windows-1252 and unknown code pages go through base::AnsiCodec. Pure ASCII is returned unchanged
// without opening iconv. If iconv cannot open the code page, AnsiCodec is used instead.
std::string DecodeText(std::string_view bytes, uint8_t codePage) {
  const auto name = CodePageName(codePage);
  if (!name || *name == "CP1252") return base::AnsiCodec::ToUtf8(bytes);
  bool ascii = true;
  for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(bytes);
  iconv_t cd = ::iconv_open("UTF-8", name->c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return base::AnsiCodec::ToUtf8(bytes);
  std::string out;
  std::string in(bytes);
  char* inp = in.data();
  size_t inLeft = in.size();
  char chunk[256];
  // Converts in 256-byte chunks. E2BIG only means the chunk filled, so its output is kept and
  // iconv resumes where it stopped.
  while (inLeft > 0) {
    char* outp = chunk;
    size_t outLeft = sizeof chunk;
    const size_t r = ::iconv(cd, &inp, &inLeft, &outp, &outLeft);
    out.append(chunk, static_cast<size_t>(outp - chunk));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // A byte the code page does not define: shown as "?", and go on.
      out += '?';
      ++inp;
      --inLeft;
    }
  }
  ::iconv_close(cd);
  return out;
}

// Uses the same fallbacks as DecodeText but converts one UTF-8 character at a time. That way a
// character the code page lacks, or a malformed sequence, becomes a single "?" and the rest is
// still converted.
std::string EncodeText(std::string_view text, uint8_t codePage) {
  const auto name = CodePageName(codePage);
  if (!name || *name == "CP1252") return base::AnsiCodec::FromUtf8(text);
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(text);
  iconv_t cd = ::iconv_open(name->c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return base::AnsiCodec::FromUtf8(text);
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    if (!base::AnsiCodec::NextUtf8Char(text, i)) {
      out += '?';
      // If NextUtf8Char did not advance, one byte is skipped so the loop cannot stall.
      if (i == start) ++i;
      continue;
    }
    std::string in(text.substr(start, i - start));
    char* inp = in.data();
    size_t inLeft = in.size();
    char buf[16];
    char* outp = buf;
    size_t outLeft = sizeof buf;
    if (::iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) {
      out += '?';
    } else {
      out.append(buf, static_cast<size_t>(outp - buf));
    }
  }
  ::iconv_close(cd);
  return out;
}

}  // namespace fl::jet::dbf
