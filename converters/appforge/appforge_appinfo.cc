/*
 * Builds and parses the AppForge application-info block byte by byte. The block holds the category
 * part at bytes 0-275, the signature at 276 and header words at 288-295. A 6-byte entry per field
 * follows from 300, then the table name and the field names as zero-terminated strings. Every name
 * offset is stored relative to the signature's position. BuildAppForgeAppInfo sizes the block with
 * AppForgeAppInfoSize and lays out offsets with the same name measure. ParseAppForgeAppInfo reads
 * the category part, the signature, the field count, the table-name offset and each entry's name
 * offset and type.
 */
#include "converters/appforge/appforge_appinfo.h"

#include "platform/pdb/be_codec.h"
#include "platform/base/ansi.h"

namespace fl::converters::appforge {

namespace {

constexpr size_t kSignatureAt = 276;
constexpr size_t kEntriesAt = 300;
constexpr std::string_view kSignature = "APPFORG2";

// A name's stored width is the length of its code-page form, not of its UTF-8; sizing and offset
// layout both use this measure so they agree.
size_t CodePageLength(const std::string& utf8) { return base::AnsiCodec::FromUtf8(utf8).size(); }

// 0 for a word past the end of the block.
uint16_t Word(std::span<const uint8_t> b, size_t at) { return at + 2 <= b.size() ? pdb::be::Get16(b.data() + at) : 0; }

// Keeps only the low 16 bits of v; the 64,000-byte cap on the block keeps every offset and count
// the builder passes below 65,536.
void PutWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  pdb::be::Put16(b.data() + at, static_cast<uint16_t>(v));
}

int32_t TypeBytes(int32_t type) {
  switch (type) {
    case kAfByte:
    case kAfString:
    case kAfBoolean: return 1;
    case kAfInteger: return 2;
    case kAfLong:
    case kAfSingle:
    case kAfDate: return 4;
    case kAfDouble:
    case kAfCurrency: return 8;
    default: return 0;
  }
}

// A zero-terminated name at `at` inside the block; empty when `at` lies
// outside it.
std::string NameAt(std::span<const uint8_t> block, size_t at) {
  if (at >= block.size()) return {};
  return pdb::ReadStringAt(block, static_cast<int32_t>(at), 0);
}

}  // namespace

uint16_t AppForgeRecordSize(const AppForgeDbInfo& info) {
  uint32_t sum = 0;
  for (const AppForgeField& f : info.fields) sum += TypeBytes(f.type);
  // Clamped rather than wrapped: 9,000 Double fields sum to 72,000 and report 65,535.
  return static_cast<uint16_t>(std::min<uint32_t>(sum, 65535));
}

size_t AppForgeAppInfoSize(const AppForgeDbInfo& info) {
  // With table name "T" and fields "A" and "BC": 300 + 12 + 2 + 2 + 3 = 319 bytes.
  size_t n = kEntriesAt + 6 * info.fields.size() + CodePageLength(info.tableName) + 1;
  for (const AppForgeField& f : info.fields) n += CodePageLength(f.name) + 1;
  return n;
}

std::optional<std::vector<uint8_t>> BuildAppForgeAppInfo(const AppForgeDbInfo& info) {
  const size_t length = AppForgeAppInfoSize(info);
  // Checked before anything is written, so every later offset fits a 16-bit word.
  if (length > kMaxAppInfoSize) return std::nullopt;
  const size_t n = info.fields.size();
  std::vector<uint8_t> b(length, 0);
  const pdb::MutableByteSpan span(b);
  const int32_t quotient = info.categoryFlags / 256;
  // A flag value outside 0..65,535 leaves byte 0 at zero while byte 1 still gets the low 8 bits.
  if (quotient >= 0 && quotient <= 255) b[0] = static_cast<uint8_t>(quotient);
  b[1] = static_cast<uint8_t>(info.categoryFlags & 255);
  for (int i = 0; i < 16; ++i) pdb::WriteStringAt(span, 2 + 16 * i, 16, info.categoryNames[i]);
  for (int i = 0; i < 16; ++i) b[258 + i] = info.categoryIds[i];
  b[274] = info.lastUniqueId;
  pdb::WriteStringAt(span, kSignatureAt, 8, kSignature);
  // The word at 288 holds the length less 277 (42 for the 319-byte example); the parser does not
  // read it.
  PutWord(b, 288, static_cast<uint32_t>(length - 277));
  // Offsets count from the signature at 276, so 24 + 6n lands on 300 + 6n, where the table name
  // starts; in the 319-byte example it is 36, and the field names follow at 38 and 40.
  PutWord(b, 290, static_cast<uint32_t>(24 + 6 * n));
  PutWord(b, 292, static_cast<uint32_t>(n));
  PutWord(b, 294, AppForgeRecordSize(info));
  // The first field name follows the table name and its zero; each entry's offset then grows by
  // its name's code-page length plus one.
  size_t offset = 24 + 6 * n + CodePageLength(info.tableName) + 1;
  for (size_t i = 0; i < n; ++i) {
    const size_t at = kEntriesAt + 6 * i;
    PutWord(b, at, static_cast<uint32_t>(offset));
    const int32_t type = info.fields[i].type;
    // The type code is stored high byte then low byte; the entry's last two bytes stay zero.
    b[at + 2] = static_cast<uint8_t>(type / 256);
    b[at + 3] = static_cast<uint8_t>(type & 255);
    offset += CodePageLength(info.fields[i].name) + 1;
  }
  size_t at = kEntriesAt + 6 * n;
  pdb::WriteStringAt(span, static_cast<int32_t>(at), 0, info.tableName);
  at += CodePageLength(info.tableName) + 1;
  for (const AppForgeField& f : info.fields) {
    pdb::WriteStringAt(span, static_cast<int32_t>(at), 0, f.name);
    at += CodePageLength(f.name) + 1;
  }
  return b;
}

AppForgeDbInfo ParseAppForgeAppInfo(std::span<const uint8_t> block) {
  AppForgeDbInfo info;
  // Bytes past the block read as zero, so even a short block yields a category part.
  auto byteAt = [&](size_t i) -> uint8_t { return i < block.size() ? block[i] : 0; };
  info.categoryFlags = byteAt(0) * 256 + byteAt(1);
  for (int i = 0; i < 16; ++i) {
    const size_t at = 2 + 16 * i;
    if (at < block.size()) info.categoryNames[i] = pdb::ReadStringAt(block, static_cast<int32_t>(at), 16);
  }
  for (int i = 0; i < 16; ++i) info.categoryIds[i] = byteAt(258 + i);
  info.lastUniqueId = byteAt(274);
  const bool signed_ = block.size() >= kSignatureAt + 8 &&
                       pdb::ReadStringAt(block, kSignatureAt, 8) == kSignature;
  // A count Word cannot reach reads as 0, and any block that short is refused below as shorter
  // than 300 bytes.
  const size_t n = Word(block, 292);
  // The entry table must lie inside the block.
  if (!signed_ || block.size() < kEntriesAt || (block.size() - kEntriesAt) / 6 < n) {
    // Testing (size - 300) / 6 avoids computing 300 + 6n: a 310-byte block holds one entry, so a
    // count of 2 is refused here.
    info.errorFlag = -1;
    return info;
  }
  // Stored offsets are relative to the signature, so 276 is added back; an offset past the block
  // gives an empty name.
  info.tableName = NameAt(block, kSignatureAt + Word(block, 290));
  info.fieldCount = static_cast<int16_t>(std::min<size_t>(n, 32767));
  info.fields.resize(static_cast<size_t>(info.fieldCount));
  for (size_t i = 0; i < info.fields.size(); ++i) {
    const size_t at = kEntriesAt + 6 * i;
    info.fields[i].name = NameAt(block, kSignatureAt + Word(block, at));
    info.fields[i].type = Word(block, at + 2);
    // Starts at 1 so that Measure only ever raises it to the longest text seen.
    info.fields[i].maxLen = 1;
  }
  return info;
}

}  // namespace fl::converters::appforge
