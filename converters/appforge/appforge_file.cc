#include "converters/appforge/appforge_file.h"

#include <algorithm>

#include "platform/pdb/pdb_header.h"

namespace fl::converters::appforge {

namespace {

constexpr size_t kMinFileSize = 80;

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

std::optional<AfFile> ReadAppForgeFile(std::span<const uint8_t> file, std::string& why) {
  const uint64_t fileLen = file.size();
  if (fileLen < kMinFileSize) {
    why = "shorter than 80 bytes";
    return std::nullopt;
  }
  const auto header = pdb::DecodePdbHeader(file);
  const int64_t a = header->appInfoOffset;
  const int64_t s = header->sortInfoOffset;
  const uint64_t n = header->recordCount;
  if (pdb::kPdbHeaderSize + pdb::kPdbRecordEntrySize * n > fileLen) {
    why = "the record list runs past the end of the file";
    return std::nullopt;
  }
  std::vector<pdb::PdbRecordEntry> entries(n);
  for (uint64_t i = 0; i < n; ++i) {
    entries[i] = *pdb::DecodePdbRecordEntry(file.subspan(pdb::kPdbHeaderSize + pdb::kPdbRecordEntrySize * i));
  }
  // Each record runs from its offset to the next entry's (or the end of the
  // file), cut at the end of the file; a deleted record has no size when the
  // file has a sort-info block.
  std::vector<std::pair<uint64_t, uint64_t>> spans(n);
  for (uint64_t i = 0; i < n; ++i) {
    const int64_t start = entries[i].offset;
    const int64_t end = std::min<int64_t>(i + 1 < n ? entries[i + 1].offset : fileLen, fileLen);
    int64_t size = end - start;
    if (s != 0 && (entries[i].attributes & pdb::kRecAttrDeleted) != 0) size = 0;
    spans[i] = size > 0 ? std::pair<uint64_t, uint64_t>(start, size) : std::pair<uint64_t, uint64_t>(0, 0);
  }
  int64_t appInfoSize;
  if (s != 0) {
    appInfoSize = s - a;
  } else if (n > 0) {
    appInfoSize = static_cast<int64_t>(entries[0].offset) - a;
  } else {
    appInfoSize = static_cast<int64_t>(fileLen) - a;
  }
  if (appInfoSize > static_cast<int64_t>(kMaxAppInfoSize) || appInfoSize < static_cast<int64_t>(kMinAppInfoSize)) {
    why = "the application-info block is shorter than 200 or longer than 64,000 bytes";
    return std::nullopt;
  }
  if (a == 0) {
    why = "there is no application-info block";
    return std::nullopt;
  }
  std::vector<uint8_t> block(static_cast<size_t>(appInfoSize), 0);
  if (static_cast<uint64_t>(a) < fileLen) {
    const uint64_t take = std::min<uint64_t>(block.size(), fileLen - a);
    std::copy_n(file.begin() + a, take, block.begin());
  }
  AfFile out;
  out.info = ParseAppForgeAppInfo(block);
  if (out.info.errorFlag != 0) {
    why = "the application-info block lacks the signature APPFORG2";
    return std::nullopt;
  }
  if (out.info.fieldCount < 1) {
    why = "the application-info block describes no field";
    return std::nullopt;
  }
  pdb::CodecContext codec;  // StringLimitMode off
  out.records.resize(n);
  for (uint64_t i = 0; i < n; ++i) {
    AfRecord& r = out.records[i];
    r.deleted = (entries[i].attributes & pdb::kRecAttrDeleted) != 0;
    if (spans[i].second == 0) continue;
    const pdb::ByteSpan rec = file.subspan(spans[i].first, spans[i].second);
    r.values.reserve(out.info.fields.size());
    int32_t pos = 0;
    for (AppForgeField& f : out.info.fields) r.values.push_back(ReadValue(codec, rec, pos, f));
  }
  return out;
}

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
        buf[static_cast<size_t>(pos)] = !none && std::get<bool>(value) ? 0xFF : 0x00;
      }
      pos = pdb::AdvancePosition(pos, 1);
      return;
    case kAfInteger: pdb::WriteIntegerBE(buf, pos, none ? int16_t{0} : std::get<int16_t>(value)); return;
    case kAfLong: pdb::WriteLongBE(buf, pos, none ? 0 : std::get<int32_t>(value)); return;
    case kAfSingle: pdb::WriteSingleBE(buf, pos, none ? 0.0f : std::get<float>(value)); return;
    case kAfDate:
      if (none) {
        pdb::WriteULongBE(buf, pos, 0);
      } else {
        pdb::WritePalmDateTime(buf, pos, std::get<base::CivilTime>(value));
      }
      return;
    case kAfDouble: pdb::WriteDoubleBE(buf, pos, none ? 0.0 : std::get<double>(value)); return;
    case kAfCurrency: pdb::WriteCurrencyBE(buf, pos, none ? pdb::Currency{} : std::get<pdb::Currency>(value)); return;
    default: pdb::WriteZString(buf, pos, none ? std::string_view() : std::get<std::string>(value)); return;
  }
}

}  // namespace fl::converters::appforge
