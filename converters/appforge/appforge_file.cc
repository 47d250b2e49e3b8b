/*
 * Opens an AppForge PDB file through a byte source, reads its records' values back, and writes
 * single values into a record buffer. Open checks the header and record list and computes each
 * record's byte span. It then cuts out the application-info block and parses it into the field
 * schema that every later call walks. Measure and Decode both step through a record field by field
 * with one shared position, using each field's type to know its width. Measure widens String
 * fields' maxLen in the reader's own schema; the convert step runs it on every record before
 * taking column widths from Info(). ReadAppForgeFile decodes a whole in-memory image in one call.
 */
#include "converters/appforge/appforge_file.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_layout.h"

namespace fl::converters::appforge {

namespace {

// The header with an empty record list; anything shorter cannot hold a header.
constexpr size_t kMinFileSize = pdb::PdbRecordDataStart(0);

// Reads one value at pos and advances pos past it, so fields are taken back to back in schema
// order. A Byte or Boolean past the record's end gives an empty value without moving pos. Any
// nonzero byte reads as True.
AfValue ReadValue(const pdb::CodecContext& codec, pdb::ByteSpan rec, int32_t& pos, AppForgeField& field) {
  const auto size = static_cast<int64_t>(rec.size());
  switch (field.type) {
    case kAfByte:
      if (pos < 0 || pos >= size) return {};
      return rec[static_cast<size_t>(pos++)];
    case kAfBoolean:
      if (pos < 0 || pos >= size) return {};
      return rec[static_cast<size_t>(pos++)] != 0;
    case kAfInteger: return pdb::ReadIntegerBE(rec, pos);
    case kAfLong: return pdb::ReadLongBE(rec, pos);
    case kAfSingle: return pdb::ReadSingleBE(rec, pos);
    case kAfString: return pdb::ReadZString(codec, rec, pos, field.maxLen);
    case kAfDate: return pdb::ReadPalmDateTime(rec, pos);
    case kAfDouble: return pdb::ReadDoubleBE(rec, pos);
    case kAfCurrency: return pdb::ReadCurrencyBE(rec, pos);
    default: return {};  // an unknown code takes no byte
  }
}

}  // namespace

std::optional<AppForgeReader> AppForgeReader::Open(ByteSource& file, std::string& why) {
  const uint64_t fileLen = file.Size();
  if (fileLen < kMinFileSize) {
    why = "shorter than 80 bytes";
    return std::nullopt;
  }
  // Only three header values are used: where the app-info and sort-info blocks start and how many
  // records there are.
  const auto header = pdb::DecodePdbHeader(file.Read(0, pdb::kPdbHeaderSize));
  const int64_t a = header->appInfoOffset;
  const int64_t s = header->sortInfoOffset;
  const uint64_t n = header->recordCount;
  // Checked before any entry is read, so every entry lies inside the file.
  if (pdb::PdbRecordListEnd(n) > fileLen) {
    why = "the record list runs past the end of the file";
    return std::nullopt;
  }
  std::vector<pdb::PdbRecordEntry> entries(n);
  for (uint64_t i = 0; i < n; ++i) {
    entries[i] = *pdb::DecodePdbRecordEntry(file.Read(pdb::PdbRecordEntryAt(i), pdb::kPdbRecordEntrySize));
  }
  AppForgeReader reader;
  reader.file_ = &file;
  // Each record runs from its offset to the next entry's (or the end of the
  // file), cut at the end of the file; a deleted record has no size when the
  // file has a sort-info block.
  reader.spans_.resize(n);
  for (uint64_t i = 0; i < n; ++i) {
    const int64_t start = entries[i].offset;
    // Example: entries at 400 and 350 give a size of -50, so the first record gets no start or
    // size here.
    const int64_t end = std::min<int64_t>(i + 1 < n ? entries[i + 1].offset : fileLen, fileLen);
    int64_t size = end - start;
    const bool deleted = (entries[i].attributes & pdb::kRecAttrDeleted) != 0;
    if (s != 0 && deleted) size = 0;
    Span& span = reader.spans_[i];
    span.deleted = deleted;
    if (size > 0) {
      span.start = static_cast<uint32_t>(start);
      span.size = static_cast<uint32_t>(std::min<int64_t>(size, UINT32_MAX));
    }
  }
  // The block runs to the sort-info block when there is one, else to the first record, else to the
  // end of the file; a block at 100 with the first record at 420 and no sort-info is 320 bytes.
  int64_t appInfoSize;
  if (s != 0) {
    appInfoSize = s - a;
  } else if (n > 0) {
    appInfoSize = static_cast<int64_t>(entries[0].offset) - a;
  } else {
    appInfoSize = static_cast<int64_t>(fileLen) - a;
  }
  // A block that starts after the part that ends it gives a negative size and fails here too.
  if (appInfoSize > static_cast<int64_t>(kMaxAppInfoSize) || appInfoSize < static_cast<int64_t>(kMinAppInfoSize)) {
    why = "the application-info block is shorter than 200 or longer than 64,000 bytes";
    return std::nullopt;
  }
  // A zero offset can pass the size test, so it is refused separately.
  if (a == 0) {
    why = "there is no application-info block";
    return std::nullopt;
  }
  // Bytes of the block past the end of the file read as zeros.
  std::vector<uint8_t> block(static_cast<size_t>(appInfoSize), 0);
  const pdb::ByteSpan there = file.Read(static_cast<uint64_t>(a), block.size());
  std::copy(there.begin(), there.end(), block.begin());
  reader.info_ = ParseAppForgeAppInfo(block);
  if (reader.info_.errorFlag != 0) {
    why = "the application-info block lacks the signature APPFORG2";
    return std::nullopt;
  }
  // A block whose count word is zero passes the parser but is refused here.
  if (reader.info_.fieldCount < 1) {
    why = "the application-info block describes no field";
    return std::nullopt;
  }
  return reader;
}

void AppForgeReader::Decode(size_t i, std::vector<AfValue>& values) {
  values.clear();
  const Span& span = spans_[i];
  // A record with no bytes yields an empty list, shorter than the field list.
  if (span.size == 0) return;
  const pdb::ByteSpan rec = file_->Read(span.start, static_cast<size_t>(span.size));
  const pdb::CodecContext codec;  // StringLimitMode off
  values.reserve(info_.fields.size());
  int32_t pos = 0;
  // Each field starts where the one before it ended.
  for (AppForgeField& f : info_.fields) values.push_back(ReadValue(codec, rec, pos, f));
}

// Walks a record with the same widths as ReadValue, without building values, to widen each String
// field's maxLen.
void AppForgeReader::Measure(size_t i) {
  const Span& span = spans_[i];
  if (span.size == 0) return;
  const pdb::ByteSpan rec = file_->Read(span.start, static_cast<size_t>(span.size));
  const auto size = static_cast<int64_t>(rec.size());
  int32_t pos = 0;
  for (AppForgeField& f : info_.fields) {
    switch (f.type) {
      case kAfByte:
      case kAfBoolean:
        // Moves only inside the record, as ReadValue does, so later fields sit at the same
        // positions in both walks.
        if (pos >= 0 && pos < size) ++pos;
        break;
      case kAfInteger: pos = pdb::AdvancePosition(pos, 2); break;
      case kAfLong:
      case kAfSingle:
      case kAfDate: pos = pdb::AdvancePosition(pos, 4); break;
      case kAfDouble:
      case kAfCurrency: pos = pdb::AdvancePosition(pos, 8); break;
      case kAfString: {
        // The text's length as ReadZString takes it: up to the first zero
        // byte or the end of the record.
        int64_t n = 0;
        if (pos >= 0 && pos < size) {
          const uint8_t* from = rec.data() + pos;
          const void* nul = std::memchr(from, 0, static_cast<size_t>(size - pos));
          n = nul != nullptr ? static_cast<const uint8_t*>(nul) - from : size - pos;
        }
        pos = pdb::AdvancePosition(pos, n + 1);
        // Stores the length plus one: starting at 1, a 5-byte text raises maxLen to 6, and a later
        // 6-byte text leaves it at 6, since only a length above maxLen raises it.
        if (n > f.maxLen) f.maxLen = static_cast<int32_t>(std::min<int64_t>(n + 1, INT32_MAX));
        break;
      }
      // An unknown code takes no byte, as in ReadValue.
      default: break;
    }
  }
}

// Decodes every record of an in-memory image, keeping deleted ones with their flag. Measure is not
// run, so String widths are whatever parsing and decoding left.
std::optional<AfFile> ReadAppForgeFile(std::span<const uint8_t> file, std::string& why) {
  MemorySource source(file);
  auto reader = AppForgeReader::Open(source, why);
  if (!reader) return std::nullopt;
  AfFile out;
  out.records.resize(reader->RecordCount());
  for (size_t i = 0; i < out.records.size(); ++i) {
    out.records[i].deleted = reader->Deleted(i);
    reader->Decode(i, out.records[i].values);
  }
  out.info = reader->Info();
  return out;
}

// Writes value as the given type at pos and advances pos by the type's width even when the bytes
// fall past buf, so a caller can compare pos with the buffer size to see what did not fit. An
// empty value writes the type's zeros or an empty text. Any other value must hold the alternative
// that matches type, or std::get throws.
void WriteAfValue(pdb::MutableByteSpan buf, int32_t& pos, int32_t type, const AfValue& value) {
  const bool none = std::holds_alternative<std::monostate>(value);
  switch (type) {
    case kAfByte:
      if (pos >= 0 && static_cast<size_t>(pos) < buf.size()) {
        buf[static_cast<size_t>(pos)] = none ? 0 : std::get<uint8_t>(value);
      }
      pos = pdb::AdvancePosition(pos, 1);
      return;
    case kAfBoolean:
      if (pos >= 0 && static_cast<size_t>(pos) < buf.size()) {
        // True is written as 0xFF; the reader takes any nonzero byte as True.
        buf[static_cast<size_t>(pos)] = !none && std::get<bool>(value) ? 0xFF : 0x00;
      }
      pos = pdb::AdvancePosition(pos, 1);
      return;
    case kAfInteger: pdb::WriteIntegerBE(buf, pos, none ? int16_t{0} : std::get<int16_t>(value)); return;
    case kAfLong: pdb::WriteLongBE(buf, pos, none ? 0 : std::get<int32_t>(value)); return;
    case kAfSingle: pdb::WriteSingleBE(buf, pos, none ? 0.0f : std::get<float>(value)); return;
    case kAfDate:
      if (none) {
        // An empty date is four zero bytes, not a converted date.
        pdb::WriteULongBE(buf, pos, 0);
      } else {
        pdb::WritePalmDateTime(buf, pos, std::get<base::CivilTime>(value));
      }
      return;
    case kAfDouble: pdb::WriteDoubleBE(buf, pos, none ? 0.0 : std::get<double>(value)); return;
    case kAfCurrency: pdb::WriteCurrencyBE(buf, pos, none ? pdb::Currency{} : std::get<pdb::Currency>(value)); return;
    // Every code other than the eight above is written as a zero-terminated text, so value must
    // then hold a string.
    default: pdb::WriteZString(buf, pos, none ? std::string_view() : std::get<std::string>(value)); return;
  }
}

}  // namespace fl::converters::appforge
