// The fixed parts of a Palm database file: the 78-byte header, the 8-byte
// record entry of a record database (PDB) and the 10-byte resource entry of
// a resource database (PRC). All numbers are big-endian.
// Promises codecs of these fixed parts on spans the caller holds, and
// nothing when a span is short; it never reads or writes a file and never
// judges a whole image (pdb_image.h does; where the parts lie is
// pdb_layout.h, what a failure is pdb_result.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/ansi.h"
#include "platform/base/civil_time.h"
#include "platform/pdb/be_codec.h"

namespace fl::pdb {

inline constexpr size_t kPdbHeaderSize = 78;
inline constexpr size_t kPdbRecordEntrySize = 8;
inline constexpr size_t kPrcResourceEntrySize = 10;
inline constexpr size_t kPdbNameFieldSize = 32;
// A name holds at most 31 characters so a NUL always follows it.
inline constexpr size_t kPdbNameMaxChars = 31;
inline constexpr uint32_t kMaxRecordCount = 65535;
inline constexpr uint32_t kMaxUniqueId = 0xFFFFFF;

// Database attribute bits (header offset 32).
inline constexpr uint16_t kDbAttrResource = 0x0001;
inline constexpr uint16_t kDbAttrReadOnly = 0x0002;
inline constexpr uint16_t kDbAttrAppInfoDirty = 0x0004;
inline constexpr uint16_t kDbAttrBackup = 0x0008;
inline constexpr uint16_t kDbAttrOkToInstallNewer = 0x0010;
inline constexpr uint16_t kDbAttrResetAfterInstall = 0x0020;
inline constexpr uint16_t kDbAttrCopyPrevention = 0x0040;
inline constexpr uint16_t kDbAttrStream = 0x0080;
inline constexpr uint16_t kDbAttrHidden = 0x0100;
inline constexpr uint16_t kDbAttrLaunchableData = 0x0200;
inline constexpr uint16_t kDbAttrOpen = 0x8000;

// Record attribute bits (record entry offset 4).
inline constexpr uint8_t kRecAttrDeleted = 0x80;
inline constexpr uint8_t kRecAttrDirty = 0x40;
inline constexpr uint8_t kRecAttrBusy = 0x20;
inline constexpr uint8_t kRecAttrSecret = 0x10;
inline constexpr uint8_t kRecAttrCategoryMask = 0x0F;

// A database type, creator or resource type: four code-page bytes. Its
// value holds them most significant first ("calc" is 0x63616C63), as
// HotSync registers creators and the handheld stores them. Every place that
// turns a code into text or a value, or back, goes through here. Inline, so
// that libraries which link no PDB codec use it too.
struct FourCC {
  std::array<uint8_t, 4> bytes{};

  // From UTF-8 text: cut to four characters, padded with `pad` (blank by
  // default); a character outside the code page becomes "?".
  static FourCC FromText(std::string_view text, uint8_t pad = ' ');
  // From UTF-8 text of exactly four characters the code page holds; nothing
  // for any other text (a code is found again by its bytes: never "?").
  static std::optional<FourCC> FromExactText(std::string_view text) {
    const std::optional<std::string> b = fl::base::AnsiCodec::FromUtf8Exact(text);
    if (!b || b->size() != 4) return std::nullopt;
    return FourCC{{static_cast<uint8_t>((*b)[0]), static_cast<uint8_t>((*b)[1]), static_cast<uint8_t>((*b)[2]),
                   static_cast<uint8_t>((*b)[3])}};
  }
  static constexpr FourCC FromValue(uint32_t v) {
    FourCC f;
    be::Put32(f.bytes.data(), v);
    return f;
  }
  // The four bytes as UTF-8 text (always four characters, NULs included).
  std::string Text() const { return fl::base::AnsiCodec::ToUtf8(std::span<const uint8_t>(bytes)); }
  constexpr uint32_t Value() const { return be::Get32(bytes.data()); }
  bool operator==(const FourCC&) const = default;
};

// The 78-byte header. Dates are kept as the raw unsigned Palm counts so a
// header survives decode and encode unchanged; see PalmDate()/ToPalm().
struct PdbHeader {
  std::string name;  // UTF-8; at most 31 characters are written (EncodePdbName)
  uint16_t attributes = 0;
  uint16_t version = 0;
  uint32_t creationDate = 0;
  uint32_t modificationDate = 0;
  uint32_t lastBackupDate = 0;
  uint32_t modificationNumber = 0;
  uint32_t appInfoOffset = 0;   // 0 = none
  uint32_t sortInfoOffset = 0;  // 0 = none
  FourCC type;
  FourCC creator;
  uint32_t uniqueIdSeed = 0;
  uint32_t nextRecordList = 0;  // always 0: lists are never chained
  uint16_t recordCount = 0;
};

// Palm count <-> civil time (0 outside 1904-01-01 .. 2040-02-06 06:28:15).
inline fl::base::CivilTime PalmDate(uint32_t palm) { return fl::base::FromPalmDate(palm); }
inline uint32_t ToPalm(const fl::base::CivilTime& t) { return fl::base::ToPalmDate(t); }

struct PdbHeaderEncodeOptions {
  // Byte that fills the name field behind its NUL (the converters use 0x20).
  uint8_t nameFill = 0;
};

// Writes the 78 header bytes to out[0..77]. The name is cut to 31
// characters and always followed by a NUL. False (nothing written) when
// `out` holds fewer than 78 bytes or the name cannot be stored
// (EncodePdbName).
bool EncodePdbHeader(const PdbHeader& header, std::span<uint8_t> out,
                     const PdbHeaderEncodeOptions& options = {});
std::optional<std::array<uint8_t, kPdbHeaderSize>> EncodePdbHeader(const PdbHeader& header,
                                                                   const PdbHeaderEncodeOptions& options = {});
// Writes every field but the name to out[32..77], leaving the name field as
// it stands: for a copy of a file whose header changes in a number only and
// whose name field must stay byte for byte (its bytes behind the NUL
// included). False (nothing written) when `out` holds fewer than 78 bytes.
bool EncodePdbHeaderFields(const PdbHeader& header, std::span<uint8_t> out);
// Reads the header from in[0..77]; the name stops at the first NUL or after
// 32 bytes. Nothing when `in` holds fewer than 78 bytes.
std::optional<PdbHeader> DecodePdbHeader(std::span<const uint8_t> in);

// The name field alone, the one place where a database name turns from
// UTF-8 text into the code-page bytes a header, a handheld or the Sync
// Manager holds, and back. The field holds the name's first 31 characters
// (up to a NUL inside it), a NUL and `fill` behind. A database is found
// again by its name, so a name with a character the code page cannot hold
// (or malformed UTF-8) is never stored with "?" in its place: false, and
// nothing written (fl::base::AnsiCodec::RefusedName says why).
bool EncodePdbName(std::string_view name, std::span<uint8_t, kPdbNameFieldSize> out, uint8_t fill = 0);
std::string DecodePdbName(std::span<const uint8_t, kPdbNameFieldSize> in);
// Whether EncodePdbName takes the name.
bool IsStorablePdbName(std::string_view name);

struct PdbRecordEntry {
  uint32_t offset = 0;
  uint8_t attributes = 0;
  uint32_t uniqueId = 0;  // 24 bits; higher bits are not stored
  bool operator==(const PdbRecordEntry&) const = default;
};

struct PrcResourceEntry {
  FourCC type;
  uint16_t id = 0;
  uint32_t offset = 0;
  bool operator==(const PrcResourceEntry&) const = default;
};

// Entry codecs on out[0..7] / out[0..9]; false / nothing when the span is
// short. Inline: the image codecs run them once per entry of a list.
inline bool EncodePdbRecordEntry(const PdbRecordEntry& e, std::span<uint8_t> out) {
  if (out.size() < kPdbRecordEntrySize) return false;
  uint8_t* p = out.data();
  be::Put32(p, e.offset);
  p[4] = e.attributes;
  be::Put24(p + 5, e.uniqueId);
  return true;
}

inline std::optional<PdbRecordEntry> DecodePdbRecordEntry(std::span<const uint8_t> in) {
  if (in.size() < kPdbRecordEntrySize) return std::nullopt;
  const uint8_t* p = in.data();
  return PdbRecordEntry{be::Get32(p), p[4], be::Get24(p + 5)};
}

inline bool EncodePrcResourceEntry(const PrcResourceEntry& e, std::span<uint8_t> out) {
  if (out.size() < kPrcResourceEntrySize) return false;
  uint8_t* p = out.data();
  std::copy(e.type.bytes.begin(), e.type.bytes.end(), p);
  be::Put16(p + 4, e.id);
  be::Put32(p + 6, e.offset);
  return true;
}

inline std::optional<PrcResourceEntry> DecodePrcResourceEntry(std::span<const uint8_t> in) {
  if (in.size() < kPrcResourceEntrySize) return std::nullopt;
  const uint8_t* p = in.data();
  return PrcResourceEntry{FourCC{{p[0], p[1], p[2], p[3]}}, be::Get16(p + 4), be::Get32(p + 6)};
}

}  // namespace fl::pdb
