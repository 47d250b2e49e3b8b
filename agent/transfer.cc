/*
 * Lays out and takes apart database images as bytes, writing all header and entry bytes through
 * the pdb codec. A send gets its file names from SendNamesFor. StreamFromPacked walks a packed
 * file's entry list and joins the pieces behind their 8-byte prefixes into one stream.
 * TransferRecords cuts that stream into 64000-byte records closed by the end record, and
 * TransferFileImage places them behind a header and entries. FetchedFileImage builds the file for
 * a database read from the handheld, with its app-info, sort-info and records in that order; no
 * state is kept between calls.
 */
#include "agent/transfer.h"

#include <array>
#include <cassert>
#include <cstring>
#include <iterator>

#include "platform/pdb/be_codec.h"
#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_layout.h"

namespace fl::agent {

namespace {

namespace be = pdb::be;

// Bytes at the head of each packed record that are not part of the stream.
constexpr size_t kPrefix = 8;
// The number of stream bytes that every packed record but the last must hold.
constexpr size_t kPiece = 4096;
constexpr uint8_t kEndRecord[6] = {'O', 'L', 'D', 'U', 'V', 0};

// The 78 header bytes, by the one header codec (the name cut to 31
// characters, zero filled); false, and nothing appended, when the code page
// cannot hold the name.
bool AppendHeader(std::vector<uint8_t>& o, const pdb::PdbHeader& header) {
  const auto bytes = pdb::EncodePdbHeader(header);
  if (!bytes) return false;
  o.insert(o.end(), bytes->begin(), bytes->end());
  return true;
}

// Encodes into a buffer of the codec's entry size, then appends it whole.
void AppendEntry(std::vector<uint8_t>& o, const pdb::PdbRecordEntry& entry) {
  uint8_t bytes[pdb::kPdbRecordEntrySize];
  pdb::EncodePdbRecordEntry(entry, bytes);
  o.insert(o.end(), std::begin(bytes), std::end(bytes));
}

// Entry i of a list the caller has checked lies in `image`.
pdb::PdbRecordEntry EntryAt(std::span<const uint8_t> image, size_t i) {
  return *pdb::PdbRecordEntryIn(image, i);
}

// Splits at the last "/" or "\\", so both kinds of path work; a path with neither is taken whole.
std::string FileNameOf(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

std::span<const uint8_t> TransferEndRecord() { return kEndRecord; }

SendNames SendNamesFor(std::string_view source, std::string_view folder) {
  const std::string file = FileNameOf(source);
  // The last four characters count as the extension; with fewer than four the whole name does, so
  // "ab" gives ".Pab".
  const size_t keep4 = file.size() >= 4 ? file.size() - 4 : 0;
  // For "DATA.pdb" this keeps "DATA.", so the inner name becomes "DATA.P".
  const size_t keep3 = file.size() >= 3 ? file.size() - 3 : 0;
  SendNames n;
  n.packed = std::string(folder) + file.substr(0, keep4) + ".P" + file.substr(keep4);
  n.inner = file.substr(0, keep3) + "P";
  n.stream = n.packed + ".Tmp";
  return n;
}

std::string TransferName(uint32_t counter) {
  return std::string(kTransferBaseName) + std::to_string(counter);
}

std::optional<std::vector<uint8_t>> StreamFromPacked(std::span<const uint8_t> packed) {
  const std::optional<pdb::PdbHeader> header = pdb::DecodePdbHeader(packed);
  if (!header) return std::nullopt;
  const size_t n = header->recordCount;
  // Having the whole entry list inside the bytes is what lets EntryAt dereference without a check.
  if (n == 0 || packed.size() < pdb::PdbRecordListEnd(n)) return std::nullopt;
  std::vector<uint8_t> out;
  // Starting at the list end keeps the first offset out of the header and the entries.
  size_t previous = pdb::PdbRecordListEnd(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t offset = EntryAt(packed, i).offset;
    // Offsets may not fall, must lie in the file and must leave room for the prefix; comparing the
    // remaining size rather than offset + 8 keeps the sum from overflowing.
    if (offset < previous || offset > packed.size() || packed.size() - offset < kPrefix) {
      return std::nullopt;
    }
    const size_t end = i + 1 < n ? EntryAt(packed, i + 1).offset : packed.size();
    // end is tested against offset before subtracting, so a falling offset cannot wrap the
    // unsigned length.
    if (i + 1 < n && (end < offset || end - offset != kPrefix + kPiece)) return std::nullopt;
    // The last record may be only its prefix and then adds nothing.
    out.insert(out.end(), packed.begin() + static_cast<ptrdiff_t>(offset + kPrefix),
               packed.begin() + static_cast<ptrdiff_t>(end));
    previous = offset;
  }
  // A file whose only record is its prefix gives an empty stream and is refused.
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::span<const uint8_t>> TransferRecords(std::span<const uint8_t> stream) {
  std::vector<std::span<const uint8_t>> recs;
  // 128000 bytes give two chunks of 64000; an empty stream gives only the end record.
  for (size_t at = 0; at < stream.size(); at += kTransferChunk) {
    recs.push_back(stream.subspan(at, std::min(kTransferChunk, stream.size() - at)));
  }
  recs.push_back(TransferEndRecord());
  return recs;
}

std::vector<uint8_t> TransferFileImage(std::span<const uint8_t> stream, std::string_view name,
                                       uint32_t palmNow) {
  const auto recs = TransferRecords(stream);
  // n counts the end record too.
  const uint32_t n = static_cast<uint32_t>(recs.size());
  pdb::PdbHeader header;
  header.name = std::string(name);
  header.version = 2;  // compressed
  header.creationDate = header.modificationDate = header.lastBackupDate = palmNow;
  header.type = pdb::FourCC::FromText(kTransferType);
  header.creator = pdb::FourCC::FromText(kTransferCreator);
  header.recordCount = static_cast<uint16_t>(n);
  std::vector<uint8_t> o;
  AppendHeader(o, header);  // "TavlinGenericTmpPdb" and a number: always stored
  uint32_t start = 0;
  for (const auto& r : recs) {
    // Each record's data follows the header, the n entries and the two filler bytes, in stream
    // order; with a 10-byte stream the offsets are 96 and 106.
    const uint32_t offset = static_cast<uint32_t>(pdb::PdbRecordDataStart(n)) + start;
    start += static_cast<uint32_t>(r.size());
    // Each record's unique ID is where its data ends in the stream.
    AppendEntry(o, pdb::PdbRecordEntry{offset, 0, start});
  }
  // Two filler bytes 00 02 between the entry list and the data.
  be::Append16(o, 2);
  for (const auto& r : recs) o.insert(o.end(), r.begin(), r.end());
  return o;
}

std::optional<std::vector<uint8_t>> FetchedFileImage(const FetchedDatabase& db) {
  const uint64_t n = db.records.size();
  // The limits are checked before any offset is worked out, so the casts of the count and offsets
  // below cannot truncate.
  if (n > 0xFFFF || db.appInfo.size() > 0xFFFF || db.sortInfo.size() > 0xFFFF) return std::nullopt;
  const uint64_t a = db.appInfo.size(), s = db.sortInfo.size();
  // The data start for n entries; three records put it at 104.
  const uint64_t base = pdb::PdbRecordDataStart(n);
  uint64_t total = base + a + s;
  for (const auto& r : db.records) total += r.data.size();
  // Offsets are 32-bit, so a file of 4 GiB or more is refused; the sum is kept in 64 bits so it
  // cannot wrap first.
  if (total > 0xFFFFFFFFull) return std::nullopt;
  pdb::PdbHeader header;
  header.name = db.name;
  header.creationDate = db.created;
  header.modificationDate = db.modified;
  header.lastBackupDate = db.backedUp;
  // An empty block gets offset 0; otherwise app-info sits at the data start and sort-info right
  // behind it.
  header.appInfoOffset = a ? static_cast<uint32_t>(base) : 0;
  header.sortInfoOffset = s ? static_cast<uint32_t>(base + a) : 0;
  header.type = pdb::FourCC::FromValue(db.type);
  header.creator = pdb::FourCC::FromValue(db.creator);
  header.recordCount = static_cast<uint16_t>(n);
  std::vector<uint8_t> o;
  o.reserve(static_cast<size_t>(total));
  // A name the code page cannot hold ends the call here, with nothing returned.
  if (!AppendHeader(o, header)) return std::nullopt;
  // Records follow both blocks; with 20 and 10 bytes starting at 104, the first record is at 134.
  uint64_t at = base + a + s;
  for (const auto& r : db.records) {
    AppendEntry(o, pdb::PdbRecordEntry{static_cast<uint32_t>(at), r.attributes, r.uniqueId});
    at += r.data.size();
  }
  // Two zero bytes between the entry list and the data.
  be::Append16(o, 0);
  o.insert(o.end(), db.appInfo.begin(), db.appInfo.end());
  o.insert(o.end(), db.sortInfo.begin(), db.sortInfo.end());
  for (const auto& r : db.records) o.insert(o.end(), r.data.begin(), r.data.end());
  // The offsets in the header and the list were worked out for this size.
  assert(o.size() == total);
  return o;
}

}  // namespace fl::agent
