// Where the parts of a Palm database file lie: the 78-byte header, then the
// entry list (8 bytes a record, 10 a resource), then (in the files this
// system writes) two filler bytes, then the blocks and the data. Every
// offset of the list that a writer or reader outside this library needs is
// computed here, so a change of the layout is a change of this file.
// Promises plain arithmetic and bounds-checked entry reads only; it never
// judges whether a file is well formed (ParsePdbView does) and never
// touches a file, except ClearPdbFileAttributes, which edits a header in
// place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/pdb/pdb_header.h"

namespace fl::pdb {

// The header's attribute bits (kDbAttr*), big-endian, at this offset.
inline constexpr size_t kPdbAttributesAt = 32;
// The record (or resource) count, big-endian 16, at this offset.
inline constexpr size_t kPdbRecordCountAt = 76;
// The filler bytes this system writes behind an entry list.
inline constexpr size_t kPdbListFillerSize = 2;

// Offset of entry i of a record list / of a resource list.
constexpr uint64_t PdbRecordEntryAt(uint64_t i) { return kPdbHeaderSize + kPdbRecordEntrySize * i; }
constexpr uint64_t PrcResourceEntryAt(uint64_t i) { return kPdbHeaderSize + kPrcResourceEntrySize * i; }
// The end of the header and a list of `count` entries: where the filler, a
// block or the first record begins.
constexpr uint64_t PdbRecordListEnd(uint64_t count) { return PdbRecordEntryAt(count); }
constexpr uint64_t PrcResourceListEnd(uint64_t count) { return PrcResourceEntryAt(count); }
// The same behind the two filler bytes: where the first block or record
// of a file laid out with the filler behind the list begins.
constexpr uint64_t PdbRecordDataStart(uint64_t count) { return PdbRecordListEnd(count) + kPdbListFillerSize; }
constexpr uint64_t PrcResourceDataStart(uint64_t count) { return PrcResourceListEnd(count) + kPdbListFillerSize; }

// The span of entry i of a record list in `image` (the file from byte 0);
// empty when the entry does not lie wholly in `image`.
inline std::span<uint8_t> PdbRecordEntrySpan(std::span<uint8_t> image, uint64_t i) {
  const uint64_t at = PdbRecordEntryAt(i);
  if (at > image.size() || image.size() - at < kPdbRecordEntrySize) return {};
  return image.subspan(static_cast<size_t>(at), kPdbRecordEntrySize);
}

// Entry i of the record list in `image`; nothing when it does not lie
// wholly in `image`.
inline std::optional<PdbRecordEntry> PdbRecordEntryIn(std::span<const uint8_t> image, uint64_t i) {
  const uint64_t at = PdbRecordEntryAt(i);
  if (at > image.size() || image.size() - at < kPdbRecordEntrySize) return std::nullopt;
  return DecodePdbRecordEntry(image.subspan(static_cast<size_t>(at), kPdbRecordEntrySize));
}

// Writes entry i of the record list into `image`; false (nothing written)
// when it does not lie wholly in `image`.
inline bool PutPdbRecordEntry(std::span<uint8_t> image, uint64_t i, const PdbRecordEntry& entry) {
  const std::span<uint8_t> at = PdbRecordEntrySpan(image, i);
  return !at.empty() && EncodePdbRecordEntry(entry, at);
}

// Clears `bits` of the attributes in the header of the file at `path`, in
// place, leaving every other byte as it stands. False when the file cannot
// be opened, is shorter than the header, or cannot be written.
bool ClearPdbFileAttributes(const std::filesystem::path& path, uint16_t bits);

}  // namespace fl::pdb
