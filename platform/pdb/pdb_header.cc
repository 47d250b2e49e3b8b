/*
 * Implements the header and name codecs at fixed byte offsets with the be:: helpers.
 * EncodePdbHeader checks that the name can be stored before writing anything. It then writes the
 * name field and hands every other field to EncodePdbHeaderFields, which writes them at offsets 32
 * to 77. DecodePdbHeader reads the same offsets back. Names pass through AnsiCodec in both
 * directions, and FourCC codes are copied as four raw bytes.
 */
#include "platform/pdb/pdb_header.h"

#include <algorithm>

#include "platform/base/ansi.h"

namespace fl::pdb {
namespace {

using fl::base::AnsiCodec;

using be::Get16;
using be::Get32;
using be::Put16;
using be::Put32;

FourCC GetFourCC(const uint8_t* p) { return FourCC{{p[0], p[1], p[2], p[3]}}; }
void PutFourCC(uint8_t* p, const FourCC& f) { std::copy(f.bytes.begin(), f.bytes.end(), p); }

}  // namespace

FourCC FourCC::FromText(std::string_view text, uint8_t pad) {
  const std::string bytes = AnsiCodec::FromUtf8(text);
  FourCC f;
  // Bytes beyond four are dropped and missing ones take the pad: "ab" with a blank pad gives 'a',
  // 'b', ' ', ' '.
  for (size_t i = 0; i < 4; ++i) f.bytes[i] = i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : pad;
  return f;
}

bool IsStorablePdbName(std::string_view name) { return AnsiCodec::FromUtf8Exact(name).has_value(); }

bool EncodePdbName(std::string_view name, std::span<uint8_t, kPdbNameFieldSize> out, uint8_t fill) {
  const std::optional<std::string> bytes = AnsiCodec::FromUtf8Exact(name);
  if (!bytes) return false;
  // A NUL inside the name would end it early on reading: the name ends there.
  const size_t len = std::min({bytes->size(), kPdbNameMaxChars, bytes->find('\0')});
  std::copy_n(bytes->begin(), len, out.begin());
  out[len] = 0;
  // Because len is at most 31, len + 1 is at most 32, and the fill range may be empty.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(len) + 1, out.end(), fill);
  return true;
}

std::string DecodePdbName(std::span<const uint8_t, kPdbNameFieldSize> in) {
  // With no NUL, end is in.end() and all 32 bytes are converted.
  const auto end = std::find(in.begin(), in.end(), uint8_t{0});
  return AnsiCodec::ToUtf8(in.first(static_cast<size_t>(end - in.begin())));
}

bool EncodePdbHeader(const PdbHeader& h, std::span<uint8_t> out, const PdbHeaderEncodeOptions& options) {
  if (out.size() < kPdbHeaderSize) return false;
  // Storability is checked here so that out stays untouched on refusal; after this check,
  // EncodePdbName's own result can no longer be false.
  if (!IsStorablePdbName(h.name)) return false;
  EncodePdbName(h.name, out.first<kPdbNameFieldSize>(), options.nameFill);
  return EncodePdbHeaderFields(h, out);
}

bool EncodePdbHeaderFields(const PdbHeader& h, std::span<uint8_t> out) {
  if (out.size() < kPdbHeaderSize) return false;
  uint8_t* p = out.data();
  // Offsets 0 to 31 hold the name; the fields follow in order up to the record count at 76 and 77.
  Put16(p + 32, h.attributes);
  Put16(p + 34, h.version);
  Put32(p + 36, h.creationDate);
  Put32(p + 40, h.modificationDate);
  Put32(p + 44, h.lastBackupDate);
  Put32(p + 48, h.modificationNumber);
  Put32(p + 52, h.appInfoOffset);
  Put32(p + 56, h.sortInfoOffset);
  PutFourCC(p + 60, h.type);
  PutFourCC(p + 64, h.creator);
  Put32(p + 68, h.uniqueIdSeed);
  Put32(p + 72, h.nextRecordList);
  Put16(p + 76, h.recordCount);
  return true;
}

std::optional<std::array<uint8_t, kPdbHeaderSize>> EncodePdbHeader(const PdbHeader& header,
                                                                   const PdbHeaderEncodeOptions& options) {
  // The array is zero-initialised and returned only when encoding succeeds.
  std::array<uint8_t, kPdbHeaderSize> out{};
  if (!EncodePdbHeader(header, std::span<uint8_t>(out), options)) return std::nullopt;
  return out;
}

std::optional<PdbHeader> DecodePdbHeader(std::span<const uint8_t> in) {
  if (in.size() < kPdbHeaderSize) return std::nullopt;
  const uint8_t* p = in.data();
  PdbHeader h;
  // Only the bytes before the first NUL of the 32-byte field become the name.
  h.name = DecodePdbName(in.first<kPdbNameFieldSize>());
  h.attributes = Get16(p + 32);
  h.version = Get16(p + 34);
  h.creationDate = Get32(p + 36);
  h.modificationDate = Get32(p + 40);
  h.lastBackupDate = Get32(p + 44);
  h.modificationNumber = Get32(p + 48);
  h.appInfoOffset = Get32(p + 52);
  h.sortInfoOffset = Get32(p + 56);
  h.type = GetFourCC(p + 60);
  h.creator = GetFourCC(p + 64);
  h.uniqueIdSeed = Get32(p + 68);
  h.nextRecordList = Get32(p + 72);
  h.recordCount = Get16(p + 76);
  return h;
}

}  // namespace fl::pdb
