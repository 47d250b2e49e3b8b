/*
 * Reads and writes the record layout of a Marbolinth database in a PDB file. Open takes the record
 * list from the header and gives each live record the bytes up to the next higher record start.
 * Read parses one record as a count, an 8-byte entry per field and values padded to even sizes,
 * the layout that AppendRecord writes back.
 */
#include "converters/marbolinth/marbolinth_file.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_layout.h"
#include "platform/base/ansi.h"

namespace fl::converters::marbolinth {

namespace {

// Decodes a value's even-padded bytes by its type; a binary value keeps its pad byte, and an
// unknown type gives the empty variant.
MbValue Decode(const pdb::CodecContext& codec, uint16_t type, pdb::ByteSpan bytes) {
  int32_t pos = 0;
  switch (type) {
    case kMbText: {
      int32_t limit = static_cast<int32_t>(bytes.size());
      return pdb::ReadZString(codec, bytes, pos, limit);
    }
    case kMbBoolean: return int32_t{pdb::ReadIntegerBE(bytes, pos)};
    case kMbDate:
    case kMbTime:
    case kMbLong: return pdb::ReadLongBE(bytes, pos);
    case kMbBinary: return std::vector<uint8_t>(bytes.begin(), bytes.end());
    case kMbDateTime: return pdb::ReadPalmDateTime(bytes, pos);
    default: return {};
  }
}

}  // namespace

std::optional<MarbolinthReader> MarbolinthReader::Open(ByteSource& file, std::string& why) {
  const uint64_t fileLen = file.Size();
  if (fileLen < kMbMinFileSize) {
    why = "shorter than 80 bytes";
    return std::nullopt;
  }
  const uint64_t count = pdb::be::Get16(file.Read(pdb::kPdbRecordCountAt, 2).data());
  // The list ends at the end of the file and where the first record that
  // it names begins, whatever the count says.
  std::vector<pdb::PdbRecordEntry> entries;
  std::vector<uint64_t> offsets;
  uint64_t firstRecord = fileLen;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = pdb::PdbRecordEntryAt(i);
    // The list stops where its next entry would reach the lowest record start seen so far (at
    // first the file's end), so an overlarge count never reads record data as entries.
    if (pdb::PdbRecordEntryAt(i + 1) > firstRecord) break;
    entries.push_back(*pdb::DecodePdbRecordEntry(file.Read(at, pdb::kPdbRecordEntrySize)));
    offsets.push_back(entries.back().offset);
    firstRecord = std::min<uint64_t>(firstRecord, entries.back().offset);
  }
  std::sort(offsets.begin(), offsets.end());
  MarbolinthReader reader;
  reader.file_ = &file;
  reader.records_.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    Extent& e = reader.records_[i];
    if ((entries[i].attributes & pdb::kRecAttrDeleted) != 0) {
      e.live = false;
      continue;
    }
    const uint64_t start = entries[i].offset;
    if (start >= fileLen) continue;
    // A record extends to the next higher record offset or the end of the file.
    const auto next = std::upper_bound(offsets.begin(), offsets.end(), start);
    // With starts 96, 120, 120 and 200 in a 250-byte file, both records at 120 end at 200, because
    // upper_bound skips the equal start, and the one at 200 ends at 250.
    const uint64_t end = next == offsets.end() ? fileLen : std::min<uint64_t>(*next, fileLen);
    e.start = static_cast<uint32_t>(start);
    e.size = static_cast<uint32_t>(std::min<uint64_t>(end - start, UINT32_MAX));
  }
  return reader;
}

// Converts each distinct key once, found by linear search; later fields with the same id reuse the
// stored text.
const std::string& MarbolinthReader::IdText(uint32_t key, std::span<const uint8_t, 4> bytes) {
  for (const auto& [k, text] : ids_) {
    if (k == key) return text;
  }
  return ids_.emplace_back(key, base::AnsiCodec::ToUtf8(std::span<const uint8_t>(bytes))).second;
}

// Clears r first, so a reused record keeps nothing from the last call; a dead record comes back
// with no fields.
void MarbolinthReader::Read(size_t i, MbRecord& r, bool withValues) {
  r.live = records_[i].live;
  r.fields.clear();
  r.values.clear();
  const Extent& e = records_[i];
  if (!e.live || e.size < 2) return;
  const pdb::ByteSpan rec = file_->Read(e.start, static_cast<size_t>(e.size));
  const size_t c = pdb::be::Get16(rec.data());
  size_t at = 2;
  // Each entry is the id's four bytes, then type and size as big-endian 16-bit numbers.
  for (size_t k = 0; k < c && at + 8 <= rec.size(); ++k, at += 8) {
    MbField f;
    f.key = pdb::be::Get32(rec.data() + at);
    f.id = IdText(f.key, rec.subspan(at).first<4>());
    f.type = pdb::be::Get16(rec.data() + at + 4);
    f.size = pdb::be::Get16(rec.data() + at + 6);
    r.fields.push_back(std::move(f));
  }
  if (r.fields.size() < c) {
    r.fields.clear();  // the entries run past the record: no field is trusted
    return;
  }
  pdb::CodecContext codec;
  pdb::ScopedStringLimitMode limitOn(codec, true);
  size_t kept = 0;
  for (; kept < r.fields.size(); ++kept) {
    // A size of 5 takes 6 bytes; from the first value that passes the record's end, the fields are
    // dropped, which keeps fields and values equal in number.
    const size_t size = (r.fields[kept].size + 1u) & ~size_t{1};
    if (at + size > rec.size()) break;
    if (withValues) r.values.push_back(Decode(codec, r.fields[kept].type, rec.subspan(at, size)));
    at += size;
  }
  r.fields.resize(kept);
}

std::optional<std::vector<MbRecord>> ReadMarbolinthFile(std::span<const uint8_t> file, std::string& why) {
  MemorySource source(file);
  auto reader = MarbolinthReader::Open(source, why);
  if (!reader) return std::nullopt;
  std::vector<MbRecord> records(reader->RecordCount());
  for (size_t i = 0; i < records.size(); ++i) reader->Read(i, records[i], true);
  return records;
}

// Three fields leave 65,531 - 24 = 65,507 bytes; 8,192 fields or more leave 0.
int32_t MaxValueBytes(size_t fieldCount) {
  const int64_t max = 65531 - 8 * static_cast<int64_t>(fieldCount);
  return static_cast<int32_t>(std::max<int64_t>(max, 0));
}

// The name's first four code-page bytes, blank-padded: "ab" gives a, b and two blanks.
std::array<uint8_t, 4> IdBytes(std::string_view name) {
  std::string bytes = base::AnsiCodec::FromUtf8(name);
  bytes.resize(std::min<size_t>(bytes.size(), 4));
  std::array<uint8_t, 4> id{' ', ' ', ' ', ' '};
  std::copy(bytes.begin(), bytes.end(), id.begin());
  return id;
}

// Types and sizes are read once for each id, so they need at least as many entries; the values
// must already be even-padded to match the sizes.
void AppendRecord(std::vector<uint8_t>& out, std::span<const std::array<uint8_t, 4>> ids,
                  std::span<const uint16_t> types, std::span<const uint16_t> sizes, std::span<const uint8_t> values) {
  const size_t c = ids.size();
  const size_t start = out.size();
  out.resize(start + 2 + 8 * c);
  uint8_t* p = out.data() + start;
  pdb::be::Put16(p, static_cast<uint16_t>(c));
  p += 2;
  for (size_t k = 0; k < c; ++k, p += 8) {
    std::copy(ids[k].begin(), ids[k].end(), p);
    pdb::be::Put16(p + 4, types[k]);
    pdb::be::Put16(p + 6, sizes[k]);
  }
  out.insert(out.end(), values.begin(), values.end());
}

}  // namespace fl::converters::marbolinth
