/*
 * Turns a Palm database file image into views or owned copies, and lays such a database out again.
 * ParsePdbView decodes the header and reads the entry list through ReadEntries. It checks every
 * offset, so each record and block becomes a span of the input; ParsePdbImage then copies those
 * spans. Writing has two steps shared by owned images and views. Plan checks the name, counts and
 * IDs and works out every offset and the total size. Emit then hands the header, entries, filler,
 * blocks and data to a sink in exactly the order Plan assumed. Serialize gathers that sink into a
 * vector, StreamPdbView passes it to the caller, and the file functions add reading and atomic
 * writing.
 */
#include "platform/pdb/pdb_image.h"

#include <cassert>
#include <functional>
#include <string>

#include "platform/base/ansi.h"
#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/win_error.h"

namespace fl::pdb {
namespace {

constexpr uint64_t kFillerSize = 2;
// Offsets in the header and entry list are 32 bits wide, so neither a parsed nor a planned image
// may exceed this size.
constexpr uint64_t kMaxImageSize = 0xFFFFFFFFull;

std::string Num(uint64_t v) { return std::to_string(v); }

// Checks a block offset (app-info or sort-info) against the list and the data.
std::string CheckBlockOffset(const char* what, uint64_t off, uint64_t listEnd, uint64_t firstData,
                             uint64_t size) {
  // The checks run in order, so an offset past the file end is reported as such and not as lying
  // behind the first record, since firstData never exceeds size.
  if (off < listEnd)
    return std::string(what) + " offset " + Num(off) + " lies inside the header or the entry list (which end at " +
           Num(listEnd) + ")";
  if (off > size)
    return std::string(what) + " offset " + Num(off) + " lies past the end of the file (" + Num(size) + " bytes)";
  if (off > firstData)
    return std::string(what) + " offset " + Num(off) + " lies behind the first record's data at " + Num(firstData);
  return {};
}

// The error text for an entry whose offset failed the checks.
[[gnu::cold]] std::string BadOffset(bool resource, uint64_t i, uint64_t off, uint64_t previous, uint64_t listEnd,
                                    uint64_t size) {
  // Called only after ReadEntries found the offset below the previous one or past the end, so the
  // last branch covers a falling offset.
  const std::string what = (resource ? "resource " : "record ") + Num(i) + " offset " + Num(off);
  if (off < listEnd)
    return what + " lies inside the header or the entry list (which end at " + Num(listEnd) + ")";
  if (off > size) return what + " lies past the end of the file (" + Num(size) + " bytes)";
  return what + " falls below the offset " + Num(previous) + " of the entry before it";
}

// One entry of the list, through the entry codecs: its offset and the view
// it starts (data still empty).
inline uint32_t DecodeEntry(std::span<const uint8_t> entry, PdbRecordView& view) {
  // The caller hands a span of exactly one entry's size, so decoding is taken to succeed and the
  // optional is dereferenced unchecked.
  const PdbRecordEntry e = *DecodePdbRecordEntry(entry);
  view = PdbRecordView{e.attributes, e.uniqueId, {}};
  return e.offset;
}

inline uint32_t DecodeEntry(std::span<const uint8_t> entry, PrcResourceView& view) {
  const PrcResourceEntry e = *DecodePrcResourceEntry(entry);
  view = PrcResourceView{e.type, e.id, {}};
  return e.offset;
}

// Reads the entry list into views. Every offset must lie behind the list and
// inside the file and never fall; a record's data runs to the next offset
// (the last one's to the end of the file). Gives an error text or "".
template <bool kResource, class View>
std::string ReadEntries(std::span<const uint8_t> bytes, uint64_t count, uint64_t listEnd, std::vector<View>& out,
                        uint64_t& firstData) {
  constexpr uint64_t kEntry = kResource ? kPrcResourceEntrySize : kPdbRecordEntrySize;
  const uint64_t size = bytes.size();
  // Resizing first lets each iteration fill out[i] and back-fill out[i - 1].data once the next
  // offset is known.
  out.resize(count);
  // Starting from listEnd makes the same test reject a first offset inside the header or list and
  // any later offset that falls.
  uint64_t previous = listEnd;
  for (uint64_t i = 0; i < count; ++i) {
    // The caller has checked that the whole list lies in the file.
    const uint64_t off = DecodeEntry(bytes.subspan(kPdbHeaderSize + i * kEntry, kEntry), out[i]);
    // Equal offsets pass, which gives the earlier entry empty data.
    if (off < previous || off > size) [[unlikely]]
      return BadOffset(kResource, i, off, i == 0 ? 0 : previous, listEnd, size);
    if (i == 0) firstData = off;
    else out[i - 1].data = bytes.subspan(previous, off - previous);
    previous = off;
  }
  // With zero entries nothing is assigned and firstData keeps the caller's value.
  if (count > 0) out.back().data = bytes.subspan(previous, size - previous);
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
  // The size is only checked after the header decodes, so a short file gets the header message.
  if (size > kMaxImageSize) return fail("file of " + Num(size) + " bytes is too large for a database");
  if (header->nextRecordList != 0)
    return fail("chained entry list (next list at " + Num(header->nextRecordList) + ") is not supported");

  PdbView view;
  view.header = *header;
  // The resource bit alone chooses between the two entry sizes and the two output vectors.
  view.isResource = (header->attributes & kDbAttrResource) != 0;
  const uint64_t count = header->recordCount;
  const uint64_t entrySize = view.isResource ? kPrcResourceEntrySize : kPdbRecordEntrySize;
  // Example: 3 record entries of 8 bytes behind the 78-byte header end at 102. The operands are
  // 64-bit, so the product cannot wrap before the comparison.
  const uint64_t listEnd = kPdbHeaderSize + count * entrySize;
  if (listEnd > size)
    return fail("entry list of " + Num(count) + " entries ends at " + Num(listEnd) + ", past the end of the file (" +
                Num(size) + " bytes)");

  // Left at the file size when there are no entries, so any block then runs to the end of the
  // file.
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
    // Equal offsets are allowed and leave the app-info block empty.
    if (app != 0 && sort < app)
      return fail("sort-info offset " + Num(sort) + " lies before the app-info offset " + Num(app));
  }
  // Example: app-info at 104, sort-info at 124 and the first record at 130 give blocks of 20 and 6
  // bytes.
  if (app != 0) view.appInfo = bytes.subspan(app, (sort != 0 ? sort : firstData) - app);
  if (sort != 0) view.sortInfo = bytes.subspan(sort, firstData - sort);

  return view;
}

PdbResult<PdbImage> ParsePdbImage(std::span<const uint8_t> bytes) {
  // The view borrows `bytes` only for this call; every span is copied before returning.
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

// Where everything goes in the file image, worked out before the first byte
// is laid out.
struct Layout {
  // Holds the number of whichever kind of item isResource selects; the other vector is ignored.
  uint64_t count = 0;      // records or resources
  uint64_t appOffset = 0;  // 0 = no block
  // Also 0 when there is no sort-info block.
  uint64_t sortOffset = 0;
  // Where the data of the first item begins; items follow in list order with no gaps.
  uint64_t firstData = 0;
  uint64_t total = 0;
  // The data of every item lies back to back in memory from here (views of
  // one file), so it can go out in one piece; nullptr when it does not.
  const uint8_t* contiguous = nullptr;
};

// One layout for owned images and for views: Records and Resources are
// vectors of PdbRecord/PdbRecordView and PrcResource/PrcResourceView.
template <class Records, class Resources>
PdbResult<Layout> Plan(std::string_view name, bool isResource, std::span<const uint8_t> appInfo,
                       std::span<const uint8_t> sortInfo, const Records& records, const Resources& resources,
                       const PdbWriteOptions& options) {
  using Result = PdbResult<Layout>;
  if (!IsStorablePdbName(name))
    return Result::Fail(PdbErrorKind::kName, "the database name " + fl::base::AnsiCodec::RefusedName(name));
  Layout l;
  l.count = isResource ? resources.size() : records.size();
  // Checked before the offsets are summed, so the 16-bit record count written by Emit cannot be
  // truncated.
  if (l.count > kMaxRecordCount)
    return Result::Fail(PdbErrorKind::kTooLarge, Num(l.count) + (isResource ? " resources" : " records") +
                                                     " are more than a database holds (" + Num(kMaxRecordCount) + ")");
  const uint64_t entrySize = isResource ? kPrcResourceEntrySize : kPdbRecordEntrySize;

  // One pass over the items: the size of their data, the IDs, and whether
  // the data lies back to back.
  uint64_t dataSize = 0;
  const uint8_t* start = nullptr;
  bool contiguous = true;
  // Empty items are skipped, so they never break contiguity. Example: spans at p of 10 bytes and
  // at p + 10 of 5 bytes keep contiguous true, with dataSize 15.
  auto account = [&](const uint8_t* p, size_t n) {
    if (n == 0) return;
    if (start == nullptr) {
      start = p;
    } else if (start + dataSize != p) {
      contiguous = false;
    }
    dataSize += n;
  };
  if (isResource) {
    for (const auto& r : resources) account(r.data.data(), r.data.size());
  } else {
    for (size_t i = 0; i < records.size(); ++i) {
      // Only records carry unique IDs; they must fit the 24 bits the entry stores.
      if (records[i].uniqueId > kMaxUniqueId) [[unlikely]]
        return Result::Fail(PdbErrorKind::kTooLarge,
                            "record " + Num(i) + " unique ID " + Num(records[i].uniqueId) + " needs more than 24 bits");
      account(records[i].data.data(), records[i].data.size());
    }
  }

  // Example: 3 records with the default filler give at = 78 + 24 + 2 = 104; a 20-byte app-info
  // block sits at 104 and, with no sort-info, firstData is 124.
  uint64_t at = kPdbHeaderSize + l.count * entrySize;
  if (options.filler == FillerPlacement::kAfterList) at += kFillerSize;
  l.appOffset = appInfo.empty() ? 0 : at;
  at += appInfo.size();
  l.sortOffset = sortInfo.empty() ? 0 : at;
  at += sortInfo.size();
  if (options.filler == FillerPlacement::kBeforeData) at += kFillerSize;
  l.firstData = at;
  l.total = l.firstData + dataSize;
  // Bounding the total here keeps every offset cast to 32 bits in Emit and EmitEntries exact.
  if (l.total > kMaxImageSize)
    return Result::Fail(PdbErrorKind::kTooLarge,
                        "database image of " + Num(l.total) + " bytes does not fit 32-bit offsets");
  // Stays nullptr when all items are empty; Emit returns before using it in that case.
  l.contiguous = contiguous ? start : nullptr;
  return l;
}

inline bool EncodeEntry(const PdbRecord& r, uint32_t offset, std::span<uint8_t> out) {
  return EncodePdbRecordEntry(PdbRecordEntry{offset, r.attributes, r.uniqueId}, out);
}
inline bool EncodeEntry(const PdbRecordView& r, uint32_t offset, std::span<uint8_t> out) {
  return EncodePdbRecordEntry(PdbRecordEntry{offset, r.attributes, r.uniqueId}, out);
}
inline bool EncodeEntry(const PrcResource& r, uint32_t offset, std::span<uint8_t> out) {
  return EncodePrcResourceEntry(PrcResourceEntry{r.type, r.id, offset}, out);
}
inline bool EncodeEntry(const PrcResourceView& r, uint32_t offset, std::span<uint8_t> out) {
  return EncodePrcResourceEntry(PrcResourceEntry{r.type, r.id, offset}, out);
}

// Hands the file image to `put` front to back, a piece at a time: no byte
// is handed over twice. Gives where the data of the last item ends.
template <class Items>
uint64_t EmitEntries(const Items& items, uint64_t entrySize, uint64_t firstData,
                 const std::function<void(std::span<const uint8_t>)>& put) {
  // A few hundred entries at a time.
  uint8_t chunk[512 * kPrcResourceEntrySize];
  size_t used = 0;
  uint64_t dataAt = firstData;
  for (const auto& item : items) {
    // An item's offset is where the data of all items before it ends. An empty item shares its
    // offset with the next item, or with the end of the file if it is last.
    EncodeEntry(item, static_cast<uint32_t>(dataAt), std::span<uint8_t>(chunk + used, entrySize));
    dataAt += item.data.size();
    used += entrySize;
    // Flushes as soon as one more entry would not fit. With 8-byte record entries, 640 entries
    // fill the 5,120-byte buffer before it is passed on.
    if (used + entrySize > sizeof chunk) {
      put({chunk, used});
      used = 0;
    }
  }
  if (used > 0) put({chunk, used});
  return dataAt;
}

template <class Records, class Resources>
void Emit(const Layout& l, const PdbHeader& header, bool isResource, std::span<const uint8_t> appInfo,
          std::span<const uint8_t> sortInfo, const Records& records, const Resources& resources,
          const PdbWriteOptions& options, const std::function<void(std::span<const uint8_t>)>& put) {
  PdbHeader h = header;
  // The header's resource bit is made to match isResource, so a later parse picks the same entry
  // kind.
  h.attributes = static_cast<uint16_t>(isResource ? (h.attributes | kDbAttrResource) : (h.attributes & ~kDbAttrResource));
  h.appInfoOffset = static_cast<uint32_t>(l.appOffset);
  h.sortInfoOffset = static_cast<uint32_t>(l.sortOffset);
  h.nextRecordList = 0;
  // Plan bounded the count to what the 16-bit field holds.
  h.recordCount = static_cast<uint16_t>(l.count);
  // Plan has taken the name.
  const auto head = EncodePdbHeader(h, PdbHeaderEncodeOptions{options.nameFill});
  // The header, the entries, the filler and blocks, then the data must go out in this order. That
  // is the order Plan assumed when it computed the offsets written into the entries.
  put(*head);

  [[maybe_unused]] const uint64_t dataEnd =
      isResource ? EmitEntries(resources, kPrcResourceEntrySize, l.firstData, put)
                 : EmitEntries(records, kPdbRecordEntrySize, l.firstData, put);
  // The offsets in the list lead to where the plan puts the data.
  assert(dataEnd == l.total);

  static constexpr uint8_t kFiller[kFillerSize] = {0, 0};
  // Each placement puts the filler where Plan added kFillerSize; kNone puts nothing.
  if (options.filler == FillerPlacement::kAfterList) put(kFiller);
  if (!appInfo.empty()) put(appInfo);
  if (!sortInfo.empty()) put(sortInfo);
  if (options.filler == FillerPlacement::kBeforeData) put(kFiller);

  const uint64_t dataSize = l.total - l.firstData;
  // Also skips the data step when every item is empty, where l.contiguous is nullptr.
  if (dataSize == 0) return;
  // One piece covers every item because Plan found them back to back in list order.
  if (l.contiguous != nullptr) {
    put({l.contiguous, dataSize});
  } else if (isResource) {
    // Resources are handed over one at a time with no merging of neighbours.
    for (const auto& r : resources)
      if (!r.data.empty()) put(r.data);
  } else {
    // Records that lie back to back in memory go out as one piece.
    const uint8_t* run = nullptr;
    size_t runSize = 0;
    for (const auto& r : records) {
      if (r.data.empty()) continue;
      // A record that starts where the current run ends extends it; any other non-empty record
      // flushes the run and starts a new one.
      if (run != nullptr && run + runSize == r.data.data()) {
        runSize += r.data.size();
        continue;
      }
      if (runSize != 0) put({run, runSize});
      run = r.data.data();
      runSize = r.data.size();
    }
    if (runSize != 0) put({run, runSize});
  }
}

template <class Records, class Resources>
PdbResult<std::vector<uint8_t>> Serialize(const PdbHeader& header, bool isResource,
                                          std::span<const uint8_t> appInfo, std::span<const uint8_t> sortInfo,
                                          const Records& records, const Resources& resources,
                                          const PdbWriteOptions& options) {
  using Result = PdbResult<std::vector<uint8_t>>;
  PdbResult<Layout> layout = Plan(header.name, isResource, appInfo, sortInfo, records, resources, options);
  if (!layout) return Result::Fail(layout.kind(), layout.error());
  // Written front to back into reserved storage.
  std::vector<uint8_t> out;
  // Reserving the planned total means the inserts never reallocate.
  out.reserve(layout->total);
  Emit(*layout, header, isResource, appInfo, sortInfo, records, resources, options,
       [&out](std::span<const uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
  assert(out.size() == layout->total);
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

PdbResult<uint64_t> StreamPdbView(const PdbView& view, const PdbWriteOptions& options,
                                  const std::function<void(std::span<const uint8_t>)>& sink) {
  PdbResult<Layout> layout =
      Plan(view.header.name, view.isResource, view.appInfo, view.sortInfo, view.records, view.resources, options);
  // Plan runs before Emit, so on failure the sink never receives a byte.
  if (!layout) return PdbResult<uint64_t>::Fail(layout.kind(), layout.error());
  Emit(*layout, view.header, view.isResource, view.appInfo, view.sortInfo, view.records, view.resources, options,
       sink);
  return layout->total;
}

PdbResult<PdbImage> ReadPdbFile(const std::filesystem::path& path) {
  using Result = PdbResult<PdbImage>;
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // If the size cannot be read, this check is skipped and the read that follows reports the
  // failure.
  if (!ec && size > kMaxImageSize)
    return Result::Fail(PdbErrorKind::kFormat, path.string() + " is too large for a database");
  std::vector<uint8_t> bytes;
  try {
    bytes = fl::base::ReadWholeFile(path);
  } catch (const fl::base::SystemError& e) {
    return Result::Fail(PdbErrorKind::kIo, e.what());
  }
  PdbResult<PdbImage> parsed = ParsePdbImage(bytes);
  // Parse errors gain the path as a prefix; the kind is kept.
  if (!parsed) return Result::Fail(parsed.kind(), path.string() + ": " + parsed.error());
  return parsed;
}

PdbStatus WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  try {
    fl::base::WriteFileAtomic(path, bytes);
  } catch (const fl::base::SystemError& e) {
    return PdbStatus::Fail(PdbErrorKind::kIo, e.what());
  }
  return PdbStatus::Ok();
}

PdbStatus WritePdbFile(const std::filesystem::path& path, const PdbImage& image, const PdbWriteOptions& options) {
  PdbResult<std::vector<uint8_t>> bytes = SerializePdbImage(image, options);
  if (!bytes) return PdbStatus::Fail(bytes.kind(), bytes.error());
  // Nothing reaches the disk when serialization fails.
  return WriteFileAtomically(path, *bytes);
}

}  // namespace fl::pdb
