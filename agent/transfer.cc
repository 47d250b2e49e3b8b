#include "agent/transfer.h"

#include <array>
#include <cstring>

#include "platform/pdb/pdb_header.h"

namespace fl::agent {

namespace {

constexpr size_t kHeader = 78;
constexpr size_t kPrefix = 8;
constexpr size_t kPiece = 4096;
constexpr uint8_t kEndRecord[6] = {'O', 'L', 'D', 'U', 'V', 0};

uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}
void Put16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(static_cast<uint8_t>(v >> 8));
  o.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
  Put16(o, v >> 16);
  Put16(o, v & 0xFFFF);
}
void PutCode(std::vector<uint8_t>& o, std::string_view code) { o.insert(o.end(), code.begin(), code.end()); }

// 32 bytes: the header's name field, by the one codec of database names
// (cut to 31 characters, zero filled); false, and the field all zeros, when
// the code page cannot hold the name.
bool PutName(std::vector<uint8_t>& o, std::string_view utf8) {
  std::array<uint8_t, pdb::kPdbNameFieldSize> field{};
  const bool stored = pdb::EncodePdbName(utf8, field);
  o.insert(o.end(), field.begin(), field.end());
  return stored;
}

std::string FileNameOf(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

std::span<const uint8_t> TransferEndRecord() { return kEndRecord; }

SendNames SendNamesFor(std::string_view source, std::string_view folder) {
  const std::string file = FileNameOf(source);
  const size_t keep4 = file.size() >= 4 ? file.size() - 4 : 0;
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
  if (packed.size() < kHeader) return std::nullopt;
  const size_t n = (size_t{packed[76]} << 8) | packed[77];
  if (n == 0 || packed.size() < kHeader + 8 * n) return std::nullopt;
  std::vector<uint8_t> out;
  size_t previous = kHeader + 8 * n;
  for (size_t i = 0; i < n; ++i) {
    const size_t offset = Be32(packed, kHeader + 8 * i);
    if (offset < previous || offset > packed.size() || packed.size() - offset < kPrefix) {
      return std::nullopt;
    }
    const size_t end = i + 1 < n ? Be32(packed, kHeader + 8 * (i + 1)) : packed.size();
    if (i + 1 < n && (end < offset || end - offset != kPrefix + kPiece)) return std::nullopt;
    out.insert(out.end(), packed.begin() + static_cast<ptrdiff_t>(offset + kPrefix),
               packed.begin() + static_cast<ptrdiff_t>(end));
    previous = offset;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::span<const uint8_t>> TransferRecords(std::span<const uint8_t> stream) {
  std::vector<std::span<const uint8_t>> recs;
  for (size_t at = 0; at < stream.size(); at += kTransferChunk) {
    recs.push_back(stream.subspan(at, std::min(kTransferChunk, stream.size() - at)));
  }
  recs.push_back(TransferEndRecord());
  return recs;
}

std::vector<uint8_t> TransferFileImage(std::span<const uint8_t> stream, std::string_view name,
                                       uint32_t palmNow) {
  const auto recs = TransferRecords(stream);
  const uint32_t n = static_cast<uint32_t>(recs.size());
  std::vector<uint8_t> o;
  PutName(o, name);  // "TavlinGenericTmpPdb" and a number: always stored
  Put16(o, 0);          // attributes
  Put16(o, 2);          // version: compressed
  Put32(o, palmNow);
  Put32(o, palmNow);
  Put32(o, palmNow);
  Put32(o, 0);          // modification number
  Put32(o, 0);          // app-info
  Put32(o, 0);          // sort-info
  PutCode(o, kTransferType);
  PutCode(o, kTransferCreator);
  Put32(o, 0);          // seed
  Put32(o, 0);          // next list
  Put16(o, n);
  uint32_t start = 0;
  for (const auto& r : recs) {
    Put32(o, 80 + 8 * n + start);
    start += static_cast<uint32_t>(r.size());
    o.push_back(0);
    o.push_back(static_cast<uint8_t>(start >> 16));
    Put16(o, start & 0xFFFF);
  }
  Put16(o, 2);
  for (const auto& r : recs) o.insert(o.end(), r.begin(), r.end());
  return o;
}

std::optional<std::vector<uint8_t>> FetchedFileImage(const FetchedDatabase& db) {
  const uint64_t n = db.records.size();
  if (n > 0xFFFF || db.appInfo.size() > 0xFFFF || db.sortInfo.size() > 0xFFFF) return std::nullopt;
  const uint64_t a = db.appInfo.size(), s = db.sortInfo.size();
  uint64_t total = 80 + 8 * n + a + s;
  for (const auto& r : db.records) total += r.data.size();
  if (total > 0xFFFFFFFFull) return std::nullopt;
  std::vector<uint8_t> o;
  o.reserve(static_cast<size_t>(total));
  if (!PutName(o, db.name)) return std::nullopt;
  Put16(o, 0);
  Put16(o, 0);
  Put32(o, db.created);
  Put32(o, db.modified);
  Put32(o, db.backedUp);
  Put32(o, 0);
  const uint32_t base = static_cast<uint32_t>(80 + 8 * n);
  Put32(o, a ? base : 0);
  Put32(o, s ? static_cast<uint32_t>(base + a) : 0);
  Put32(o, db.type);
  Put32(o, db.creator);
  Put32(o, 0);
  Put32(o, 0);
  Put16(o, static_cast<uint32_t>(n));
  uint64_t at = base + a + s;
  for (const auto& r : db.records) {
    Put32(o, static_cast<uint32_t>(at));
    o.push_back(r.attributes);
    o.push_back(static_cast<uint8_t>(r.uniqueId >> 16));
    Put16(o, r.uniqueId & 0xFFFF);
    at += r.data.size();
  }
  Put16(o, 0);
  o.insert(o.end(), db.appInfo.begin(), db.appInfo.end());
  o.insert(o.end(), db.sortInfo.begin(), db.sortInfo.end());
  for (const auto& r : db.records) o.insert(o.end(), r.data.begin(), r.data.end());
  return o;
}

}  // namespace fl::agent
