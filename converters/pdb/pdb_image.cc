/*
 * Parses database images (a header, one entry list of records or of resources, optional app-info
 * and sort-info blocks, then the entries' data) and writes them back. ParsePdbView checks every
 * offset and returns spans into the caller's buffer, so that buffer must outlive the view.
 * ParsePdbImage copies those spans into owned vectors. Serialize lays out images and views alike:
 * it computes every offset first, then appends bytes front to back. The file functions wrap
 * parsing and serializing and turn read and write exceptions into kIo results.
 */
#include "converters/pdb/pdb_image.h"

#include <cstring>
#include <string>

#include "platform/base/paths.h"
#include "platform/base/win_error.h"

namespace fl::pdb {
namespace {

// Two zero bytes, written after the entry list or before the data depending on
// PdbWriteOptions::filler.
constexpr uint64_t kFillerSize = 2;
// Offsets are stored as 32 bits, so parsing and serializing both reject images larger than this.
constexpr uint64_t kMaxImageSize = 0xFFFFFFFFull;

std::string Num(uint64_t v) { return std::to_string(v); }

// Checks a block offset (app-info or sort-info) against the list and the data.
std::string CheckBlockOffset(const char* what, uint64_t off, uint64_t listEnd, uint64_t firstData,
                             uint64_t size) {
  // An offset equal to listEnd, size or firstData passes, so a block may be empty or start right
  // at the first record's data.
  if (off < listEnd)
    return std::string(what) + " offset " + Num(off) + " lies inside the header or the entry list (which end at " +
           Num(listEnd) + ")";
  if (off > size)
    return std::string(what) + " offset " + Num(off) + " lies past the end of the file (" + Num(size) + " bytes)";
  if (off > firstData)
    return std::string(what) + " offset " + Num(off) + " lies behind the first record's data at " + Num(firstData);
  return {};
}

// memcpy allows unaligned reads; the swap turns the file's big-endian order into the host's
// little-endian order.
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

// The error text for an entry whose offset failed the checks.
[[gnu::cold]] std::string BadOffset(bool resource, uint64_t i, uint64_t off, uint64_t previous, uint64_t listEnd,
                                    uint64_t size) {
  // Tests the cases in the same order as ReadEntries' check: below the list end, past the file
  // end, and otherwise falling below the previous offset.
  const std::string what = (resource ? "resource " : "record ") + Num(i) + " offset " + Num(off);
  if (off < listEnd)
    return what + " lies inside the header or the entry list (which end at " + Num(listEnd) + ")";
  if (off > size) return what + " lies past the end of the file (" + Num(size) + " bytes)";
  return what + " falls below the offset " + Num(previous) + " of the entry before it";
}

// Reads the entry list into views. Every offset must lie behind the list and
// inside the file and never fall; a record's data runs to the next offset
// (the last one's to the end of the file). Gives an error text or "".
template <bool kResource, class View>
std::string ReadEntries(std::span<const uint8_t> bytes, uint64_t count, uint64_t listEnd, std::vector<View>& out,
                        uint64_t& firstData) {
  // A resource entry is type (4 bytes), id (2), offset (4); a record entry is offset (4),
  // attributes (1), unique ID (3).
  constexpr uint64_t kEntry = kResource ? kPrcResourceEntrySize : kPdbRecordEntrySize;
  const uint64_t size = bytes.size();
  out.reserve(count);
  const uint8_t* e = bytes.data() + kPdbHeaderSize;
  uint64_t previous = listEnd;
  for (uint64_t i = 0; i < count; ++i, e += kEntry) {
    const uint64_t off = Load32(kResource ? e + 6 : e);
    // previous starts at listEnd, so the first offset is held to the list end and later ones to
    // their predecessor; equal offsets are allowed and give empty data.
    if (off < previous || off > size) [[unlikely]]
      return BadOffset(kResource, i, off, i == 0 ? 0 : previous, listEnd, size);
    // An entry's length is known only once the next offset is read: it runs from its own offset up
    // to this one.
    if (i > 0) out.back().data = bytes.subspan(previous, off - previous);
    if constexpr (kResource) {
      out.push_back(View{FourCC{{e[0], e[1], e[2], e[3]}}, static_cast<uint16_t>((e[4] << 8) | e[5]), {}});
    } else {
      // The four bytes after the offset hold attributes and ID; masking keeps the 24-bit ID. Bytes
      // 40 00 01 02 give attributes 0x40 and ID 0x000102 = 258.
      out.push_back(View{e[4], Load32(e + 4) & 0xFFFFFF, {}});
    }
    previous = off;
  }
  if (count > 0) {
    // Offsets never fall, so the first entry's offset is where the data begins.
    firstData = Load32(bytes.data() + kPdbHeaderSize + (kResource ? 6 : 0));
    out.back().data = bytes.subspan(previous, size - previous);
  }
  return {};
}

}  // namespace

PdbResult<PdbView> ParsePdbView(std::span<const uint8_t> bytes) {
  using Result = PdbResult<PdbView>;
  auto fail = [](std::string message) { return Result::Fail(PdbErrorKind::kFormat, std::move(message)); };
  const uint64_t size = bytes.size();
  const std::optional<PdbHeader> header = DecodePdbHeader(bytes);
  if (!header)
    return fail("file of " + Num(size) + " bytes is shorter than the " + Num(kPdbHeaderSize) +
                "-byte database header");
  if (size > kMaxImageSize) return fail("file of " + Num(size) + " bytes is too large for a database");
  if (header->nextRecordList != 0)
    return fail("chained entry list (next list at " + Num(header->nextRecordList) + ") is not supported");

  PdbView view;
  view.header = *header;
  view.isResource = (header->attributes & kDbAttrResource) != 0;
  const uint64_t count = header->recordCount;
  const uint64_t entrySize = view.isResource ? kPrcResourceEntrySize : kPdbRecordEntrySize;
  const uint64_t listEnd = kPdbHeaderSize + count * entrySize;
  if (listEnd > size)
    return fail("entry list of " + Num(count) + " entries ends at " + Num(listEnd) + ", past the end of the file (" +
                Num(size) + " bytes)");

  // With no entries firstData stays at size, so the info blocks run to the end of the file.
  uint64_t firstData = size;
  std::string error = view.isResource
                          ? ReadEntries<true>(bytes, count, listEnd, view.resources, firstData)
                          : ReadEntries<false>(bytes, count, listEnd, view.records, firstData);
  if (!error.empty()) return fail(std::move(error));

  const uint64_t app = header->appInfoOffset;
  const uint64_t sort = header->sortInfoOffset;
  if (app != 0) {
    if (std::string e = CheckBlockOffset("app-info", app, listEnd, firstData, size); !e.empty())
      return fail(std::move(e));
  }
  if (sort != 0) {
    if (std::string e = CheckBlockOffset("sort-info", sort, listEnd, firstData, size); !e.empty())
      return fail(std::move(e));
    // The app-info block must come first, because it is measured up to the sort-info offset.
    if (app != 0 && sort < app)
      return fail("sort-info offset " + Num(sort) + " lies before the app-info offset " + Num(app));
  }
  // With app = 200, sort = 0 and firstData = 260, the app-info block is 60 bytes.
  if (app != 0) view.appInfo = bytes.subspan(app, (sort != 0 ? sort : firstData) - app);
  if (sort != 0) view.sortInfo = bytes.subspan(sort, firstData - sort);

  return view;
}

// Copies every span, so the returned image no longer depends on `bytes`.
PdbResult<PdbImage> ParsePdbImage(std::span<const uint8_t> bytes) {
  PdbResult<PdbView> view = ParsePdbView(bytes);
  if (!view) return PdbResult<PdbImage>::Fail(view.kind(), view.error());
  PdbImage image;
  image.header = std::move(view->header);
  image.isResource = view->isResource;
  image.appInfo.assign(view->appInfo.begin(), view->appInfo.end());
  image.sortInfo.assign(view->sortInfo.begin(), view->sortInfo.end());
  image.records.reserve(view->records.size());
  for (const PdbRecordView& r : view->records)
    image.records.push_back(PdbRecord{r.attributes, r.uniqueId, {r.data.begin(), r.data.end()}});
  image.resources.reserve(view->resources.size());
  for (const PrcResourceView& r : view->resources)
    image.resources.push_back(PrcResource{r.type, r.id, {r.data.begin(), r.data.end()}});
  return image;
}

namespace {

// One layout for owned images and for views: Records and Resources are
// vectors of PdbRecord/PdbRecordView and PrcResource/PrcResourceView.
template <class Records, class Resources>
PdbResult<std::vector<uint8_t>> Serialize(const PdbHeader& header, bool isResource,
                                          std::span<const uint8_t> appInfo, std::span<const uint8_t> sortInfo,
                                          const Records& records, const Resources& resources,
                                          const PdbWriteOptions& options) {
  using Result = PdbResult<std::vector<uint8_t>>;
  const uint64_t count = isResource ? resources.size() : records.size();
  // Checked before the count is stored as 16 bits in the header.
  if (count > kMaxRecordCount)
    return Result::Fail(PdbErrorKind::kTooLarge, Num(count) + (isResource ? " resources" : " records") +
                                                     " are more than a database holds (" + Num(kMaxRecordCount) + ")");
  const uint64_t entrySize = isResource ? kPrcResourceEntrySize : kPdbRecordEntrySize;
  const uint64_t listEnd = kPdbHeaderSize + count * entrySize;

  // One pass over the items: the size of their data, the IDs, and whether
  // the data lies back to back in memory (views of one file), so it can be
  // copied in one piece.
  uint64_t dataSize = 0;
  const uint8_t* contiguousStart = nullptr;
  bool contiguous = true;
  // Data counts as contiguous when each non-empty item starts where the previous ones end. Items
  // of 10 and 5 bytes at p and p + 10 qualify, and dataSize becomes 15. Empty items are skipped so
  // they never break the run.
  auto account = [&](const uint8_t* p, size_t n) {
    if (n == 0) return;
    if (contiguousStart == nullptr) {
      contiguousStart = p;
    } else if (contiguousStart + dataSize != p) {
      contiguous = false;
    }
    dataSize += n;
  };
  if (isResource) {
    for (const auto& r : resources) account(r.data.data(), r.data.size());
  } else {
    for (size_t i = 0; i < records.size(); ++i) {
      // The entry packs the ID into three bytes, so a larger ID would spill into the attribute
      // byte.
      if (records[i].uniqueId > kMaxUniqueId) [[unlikely]]
        return Result::Fail(PdbErrorKind::kTooLarge,
                            "record " + Num(i) + " unique ID " + Num(records[i].uniqueId) + " needs more than 24 bits");
      account(records[i].data.data(), records[i].data.size());
    }
  }

  // Layout order: header, list, optional filler, app-info, sort-info, optional filler, data. An
  // empty block gets offset 0, which a reader treats as absent.
  uint64_t at = listEnd;
  if (options.filler == FillerPlacement::kAfterList) at += kFillerSize;
  const uint64_t appOffset = appInfo.empty() ? 0 : at;
  at += appInfo.size();
  const uint64_t sortOffset = sortInfo.empty() ? 0 : at;
  at += sortInfo.size();
  if (options.filler == FillerPlacement::kBeforeData) at += kFillerSize;
  const uint64_t firstData = at;
  const uint64_t total = firstData + dataSize;
  // Once the total fits, every dataAt written below fits its 32-bit field.
  if (total > kMaxImageSize)
    return Result::Fail(PdbErrorKind::kTooLarge, "database image of " + Num(total) + " bytes does not fit 32-bit offsets");

  // Written front to back into reserved storage: no byte is written twice.
  std::vector<uint8_t> out;
  out.reserve(total);
  auto append = [&out](const uint8_t* p, size_t n) {
    if (n != 0) out.insert(out.end(), p, p + n);
  };

  PdbHeader h = header;
  // The resource bit follows isResource whatever the given header says, so the entry layout and
  // the flag always agree.
  h.attributes = static_cast<uint16_t>(isResource ? (h.attributes | kDbAttrResource) : (h.attributes & ~kDbAttrResource));
  h.appInfoOffset = static_cast<uint32_t>(appOffset);
  h.sortInfoOffset = static_cast<uint32_t>(sortOffset);
  // Only a single entry list is written, matching what the parser accepts.
  h.nextRecordList = 0;
  h.recordCount = static_cast<uint16_t>(count);
  const auto head = EncodePdbHeader(h, PdbHeaderEncodeOptions{options.nameFill});
  append(head.data(), head.size());

  // The entry list, a few hundred entries at a time.
  uint8_t chunk[512 * kPrcResourceEntrySize];
  size_t used = 0;
  uint64_t dataAt = firstData;
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t* e = chunk + used;
    if (isResource) {
      const auto& r = resources[i];
      std::memcpy(e, r.type.bytes.data(), 4);
      e[4] = static_cast<uint8_t>(r.id >> 8);
      e[5] = static_cast<uint8_t>(r.id);
      const uint32_t off = __builtin_bswap32(static_cast<uint32_t>(dataAt));
      std::memcpy(e + 6, &off, 4);
      dataAt += r.data.size();
    } else {
      const auto& r = records[i];
      // Offset in the top 32 bits, attributes in the next byte, ID in the low 24; swapped to
      // big-endian. dataAt 0x100, attributes 0x40 and ID 5 give bytes 00 00 01 00 40 00 00 05.
      const uint64_t entry = (dataAt << 32) | (uint64_t{r.attributes} << 24) | r.uniqueId;
      const uint64_t be = __builtin_bswap64(entry);
      std::memcpy(e, &be, 8);
      dataAt += r.data.size();
    }
    used += entrySize;
    if (used + entrySize > sizeof chunk) {
      append(chunk, used);
      used = 0;
    }
  }
  // Writes the entries left over after the last full chunk, or nothing when there are none.
  append(chunk, used);

  static constexpr uint8_t kFiller[kFillerSize] = {0, 0};
  if (options.filler == FillerPlacement::kAfterList) append(kFiller, kFillerSize);
  append(appInfo.data(), appInfo.size());
  append(sortInfo.data(), sortInfo.size());
  if (options.filler == FillerPlacement::kBeforeData) append(kFiller, kFillerSize);

  if (contiguous) {
    // With no data, contiguousStart is null and dataSize 0, so append copies nothing.
    append(contiguousStart, dataSize);
  } else if (isResource) {
    for (const auto& r : resources) append(r.data.data(), r.data.size());
  } else {
    for (const auto& r : records) append(r.data.data(), r.data.size());
  }
  return out;
}

}  // namespace

PdbResult<std::vector<uint8_t>> SerializePdbImage(const PdbImage& image, const PdbWriteOptions& options) {
  return Serialize(image.header, image.isResource, image.appInfo, image.sortInfo, image.records, image.resources,
                   options);
}

PdbResult<std::vector<uint8_t>> SerializePdbView(const PdbView& view, const PdbWriteOptions& options) {
  return Serialize(view.header, view.isResource, view.appInfo, view.sortInfo, view.records, view.resources, options);
}

PdbResult<PdbImage> ReadPdbFile(const std::filesystem::path& path) {
  using Result = PdbResult<PdbImage>;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // The size is checked before reading so an oversized file is not loaded. If file_size fails, the
  // read below reports the error instead.
  if (!ec && size > kMaxImageSize)
    return Result::Fail(PdbErrorKind::kFormat, path.string() + " is too large for a database");
  std::vector<uint8_t> bytes;
  try {
    bytes = fl::base::ReadWholeFile(path);
  } catch (const fl::base::SystemError& e) {
    return Result::Fail(PdbErrorKind::kIo, e.what());
  }
  PdbResult<PdbImage> parsed = ParsePdbImage(bytes);
  // Keeps the parse error's kind and puts the path in front of its text.
  if (!parsed) return Result::Fail(parsed.kind(), path.string() + ": " + parsed.error());
  return parsed;
}

// SystemError from the base write becomes a kIo status instead of an exception.
PdbStatus WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  try {
    fl::base::WriteFileAtomic(path, bytes);
  } catch (const fl::base::SystemError& e) {
    return PdbStatus::Fail(PdbErrorKind::kIo, e.what());
  }
  return PdbStatus::Ok();
}

PdbStatus WritePdbFile(const std::filesystem::path& path, const PdbImage& image, const PdbWriteOptions& options) {
  // A serialize failure such as kTooLarge returns before the file is touched.
  PdbResult<std::vector<uint8_t>> bytes = SerializePdbImage(image, options);
  if (!bytes) return PdbStatus::Fail(bytes.kind(), bytes.error());
  return WriteFileAtomically(path, *bytes);
}

}  // namespace fl::pdb
