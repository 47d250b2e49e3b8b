/*
 * Reads a forms-engine table PDB through a ByteSource. The PDB header and record list give each
 * record's byte range and flags, and the application-info block, tagged QLTB or QLTD, holds the
 * fixed-size column descriptors that become ImportFields. Parsing stops at the first failed check
 * and sets a status. Every single-byte read goes through ByteAt, which yields zero past the end of
 * the file. Record contents are not read here; callers read them later through the RecordSpan
 * offsets, using the same source.
 */
#include "converters/qltable/table_pdb.h"

#include <algorithm>

#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_layout.h"
#include "platform/base/ansi.h"

namespace fl::converters::qltable {
namespace {

// Each descriptor is 44 bytes; the first starts 34 bytes into the application info for QLTB and 35
// bytes in for QLTD.
constexpr uint32_t kDescriptorSize = 44;
constexpr uint32_t kDescriptorsAt = 34;
constexpr int64_t kMaxDescriptors = 32767;

// A read past the end gives 0, so a cut-off descriptor reads as zero bytes and a cut-off name ends
// there.
uint8_t ByteAt(ByteSource& file, uint64_t at) {
  const auto b = file.Read(at, 1);
  return b.empty() ? 0 : b[0];
}

uint16_t Be16At(ByteSource& file, uint64_t at) {
  return static_cast<uint16_t>((ByteAt(file, at) << 8) | ByteAt(file, at + 1));
}

// ASCII letters only; bytes above 127 are left as they are.
char Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c); }

// The descriptor count: (length - 34) / 44 rounded to the nearest whole
// number, an exact half going to the even neighbour.
int64_t DescriptorCount(int64_t appInfoLength) {
  // With 34 + 2*44 + 22 bytes, q = 110, n = 2 and r = 22: an exact half with n even stays at 2,
  // while with n = 3 it would become 4. Any r of 23 or more rounds up.
  const int64_t q = appInfoLength - kDescriptorsAt;
  if (q < 0) return 0;
  int64_t n = q / kDescriptorSize;
  const int64_t r = q % kDescriptorSize;
  if (2 * r > kDescriptorSize || (2 * r == kDescriptorSize && (n % 2) == 1)) ++n;
  return n;
}

// A name field: up to its first zero byte, blanks trimmed at both ends.
std::string NameAt(ByteSource& file, uint64_t at, uint32_t width) {
  std::string raw;
  for (uint32_t i = 0; i < width; ++i) {
    const uint8_t c = ByteAt(file, at + i);
    if (c == 0) break;
    raw.push_back(static_cast<char>(c));
  }
  // A name made only of blanks becomes empty, and FieldFrom then replaces it.
  const size_t first = raw.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  raw = raw.substr(first, raw.find_last_not_of(' ') - first + 1);
  return base::AnsiCodec::ToUtf8(raw);
}

ImportField FieldFrom(ByteSource& file, uint64_t at, bool qltb, int index) {
  ImportField f;
  uint8_t letter;
  uint16_t size;
  // The decimals byte sits at offset 35 in both layouts. QLTB stores name, size and letter in that
  // order, while QLTD puts the letter first.
  uint8_t decimals = ByteAt(file, at + 35);
  if (qltb) {
    f.name = NameAt(file, at, 32);
    size = Be16At(file, at + 32);
    letter = ByteAt(file, at + 34);
  } else {
    letter = ByteAt(file, at);
    f.name = NameAt(file, at + 1, 32);
    size = Be16At(file, at + 33);
  }
  // The index is 1-based, so an unnamed first column becomes "ERR1NoName".
  if (f.name.empty()) f.name = "ERR" + std::to_string(index) + "NoName";
  // For a size of 0x0104, low is 4 and whole is 260. Fixed-width types use only the low byte, and
  // whole is capped at 32767 so it fits an int16_t.
  const int16_t low = static_cast<int16_t>(size & 0xFF);
  const int16_t whole = static_cast<int16_t>(std::min<uint16_t>(size, 32767));
  f.typeLetter = Upper(letter);
  switch (f.typeLetter) {
    case 'C': f.size = whole; break;
    case 'G': f.size = qltb ? whole : int16_t{32767}; break;
    case 'L': f.size = 1; break;
    case 'N': f.size = low; break;
    case 'F': f.size = low; f.decimals = decimals; break;
    case 'D': f.size = low; f.description = "Date"; break;
    case 'T': f.size = low; f.description = "Time"; break;
    case 'S': f.size = low; f.description = "TimeStamp"; break;
    case 'Q': f.size = low; f.description = "Int64"; break;
    // An unknown letter is stored as '0', which Convert's default case decodes as text.
    default: f.typeLetter = '0'; f.size = 32765; break;
  }
  return f;
}

}  // namespace

TablePdb ParseTablePdb(ByteSource& file) {
  TablePdb out;
  const uint64_t fileLen = file.Size();
  // A file shorter than the header plus an empty record list is too short; every later failure
  // gives kStatusBadPdb.
  if (fileLen < pdb::PdbRecordDataStart(0)) {
    out.status = kStatusTooShort;
    return out;
  }
  const auto header = pdb::DecodePdbHeader(file.Read(0, pdb::kPdbHeaderSize));
  if (!header) {
    out.status = kStatusBadPdb;
    return out;
  }
  out.creator = header->creator.Text();
  const uint32_t appOffset = header->appInfoOffset;
  const uint32_t sortOffset = header->sortInfoOffset;
  const uint32_t count = header->recordCount;
  // Offsets with the top bit set are refused, as are record starts in the loop below.
  if (appOffset >= 0x80000000u || sortOffset >= 0x80000000u) {
    out.status = kStatusBadPdb;
    return out;
  }
  // The record list must lie inside the file: a count that says more
  // records than the list holds is a read error.
  const uint64_t listEnd = pdb::PdbRecordListEnd(count);
  if (listEnd > fileLen) {
    out.status = kStatusBadPdb;
    return out;
  }
  std::vector<uint32_t> starts(count);
  out.records.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Each entry holds the record's big-endian start in its first four bytes and its attribute
    // byte at index 4.
    const std::span<const uint8_t> entry = file.Read(pdb::PdbRecordEntryAt(i), pdb::kPdbRecordEntrySize);
    starts[i] = pdb::be::Get32(entry.data());
    if (starts[i] >= 0x80000000u) {
      out.status = kStatusBadPdb;
      // On a bad start no record is kept at all.
      out.records.clear();
      return out;
    }
    RecordSpan& r = out.records[i];
    r.attributes = entry[4];
    r.deleted = (r.attributes & pdb::kRecAttrDeleted) != 0;
    r.dirty = (r.attributes & pdb::kRecAttrDirty) != 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t start = starts[i];
    // A record runs to the next entry's start, and the last one to the end of the file. A start
    // inside the header or record list, or a next start that is not past this one, leaves the span
    // as it was made.
    const int64_t end = std::min<int64_t>(i + 1 < count ? int64_t{starts[i + 1]} : int64_t(fileLen),
                                          int64_t(fileLen));
    if (start >= static_cast<int64_t>(listEnd) && end > start) {
      out.records[i].start = static_cast<uint32_t>(start);
      out.records[i].length = static_cast<uint32_t>(end - start);
    }
  }
  // A file without application info has no descriptors and is refused, even though the record
  // spans are already filled.
  if (appOffset == 0) {
    out.status = kStatusBadPdb;
    return out;
  }
  int64_t appLen;
  // The application info ends where the next block begins: at the sort info when there is one,
  // else at the first record, else at the end of the file.
  if (sortOffset != 0) {
    appLen = int64_t{sortOffset} - appOffset;
  } else if (count == 0) {
    appLen = int64_t(fileLen) - appOffset;
  } else {
    appLen = int64_t{starts[0]} - appOffset;
  }
  // Rejects a block that ends before it starts or runs past the file.
  if (appLen < 0 || appOffset >= fileLen || appLen > int64_t(fileLen) - appOffset) {
    out.status = kStatusBadPdb;
    return out;
  }
  // The tag is compared in upper case, so "qltb" matches too.
  const std::string tag{Upper(ByteAt(file, appOffset)), Upper(ByteAt(file, appOffset + 1)),
                        Upper(ByteAt(file, appOffset + 2)), Upper(ByteAt(file, appOffset + 3))};
  bool qltb;
  if (appLen >= 4 && tag == "QLTB") {
    qltb = true;
    out.format = kFormatQltb;
  } else if (appLen >= 4 && tag == "QLTD") {
    qltb = false;
    out.format = kFormatQltd;
  } else {
    out.status = kStatusBadPdb;
    return out;
  }
  const int64_t n = DescriptorCount(appLen);
  // A block too short for half a descriptor gives a count of 0 and is refused, as is any count
  // above 32767.
  if (n < 1 || n > kMaxDescriptors) {
    out.status = kStatusBadPdb;
    return out;
  }
  const uint64_t first = uint64_t{appOffset} + (qltb ? kDescriptorsAt : kDescriptorsAt + 1);
  out.fields.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    out.fields.push_back(FieldFrom(file, first + uint64_t(i) * kDescriptorSize, qltb, static_cast<int>(i + 1)));
  }
  return out;
}

TablePdb ParseTablePdb(std::span<const uint8_t> file) {
  // Parses bytes held in memory by the same code path as a file.
  MemorySource source(file);
  return ParseTablePdb(source);
}

// The source is left with the caller, who reads record bytes through it later. An exception while
// opening or parsing is reported as kStatusBadPdb.
TablePdb ReadTablePdbFile(const std::string& path, std::unique_ptr<ByteSource>& file) {
  try {
    file = std::make_unique<FileSource>(path);
    return ParseTablePdb(*file);
  } catch (const std::exception&) {
    TablePdb out;
    out.status = kStatusBadPdb;
    return out;
  }
}

}  // namespace fl::converters::qltable
