#include "agent/transfer.h"

#include <array>
#include <cstring>

#include "platform/pdb/be_codec.h"
#include "platform/pdb/pdb_header.h"

namespace fl::agent {

namespace {

namespace be = pdb::be;

constexpr size_t kHeader = 78;
constexpr size_t kPrefix = 8;
constexpr size_t kPiece = 4096;
constexpr uint8_t kEndRecord[6] = {'O', 'L', 'D', 'U', 'V', 0};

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
  const size_t n = be::Get16(&packed[76]);
  if (n == 0 || packed.size() < kHeader + 8 * n) return std::nullopt;
  std::vector<uint8_t> out;
  size_t previous = kHeader + 8 * n;
  for (size_t i = 0; i < n; ++i) {
    const size_t offset = be::Get32(&packed[kHeader + 8 * i]);
    if (offset < previous || offset > packed.size() || packed.size() - offset < kPrefix) {
      return std::nullopt;
    }
    const size_t end = i + 1 < n ? be::Get32(&packed[kHeader + 8 * (i + 1)]) : packed.size();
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
  be::Append16(o, 0);          // attributes
  be::Append16(o, 2);          // version: compressed
  be::Append32(o, palmNow);
  be::Append32(o, palmNow);
  be::Append32(o, palmNow);
  be::Append32(o, 0);          // modification number
  be::Append32(o, 0);          // app-info
  be::Append32(o, 0);          // sort-info
  PutCode(o, kTransferType);
  PutCode(o, kTransferCreator);
  be::Append32(o, 0);          // seed
  be::Append32(o, 0);          // next list
  be::Append16(o, n);
  uint32_t start = 0;
  for (const auto& r : recs) {
    be::Append32(o, 80 + 8 * n + start);
    start += static_cast<uint32_t>(r.size());
    o.push_back(0);  // attributes
    be::Append24(o, start);
  }
  be::Append16(o, 2);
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
  be::Append16(o, 0);
  be::Append16(o, 0);
  be::Append32(o, db.created);
  be::Append32(o, db.modified);
  be::Append32(o, db.backedUp);
  be::Append32(o, 0);
  const uint32_t base = static_cast<uint32_t>(80 + 8 * n);
  be::Append32(o, a ? base : 0);
  be::Append32(o, s ? static_cast<uint32_t>(base + a) : 0);
  be::Append32(o, db.type);
  be::Append32(o, db.creator);
  be::Append32(o, 0);
  be::Append32(o, 0);
  be::Append16(o, static_cast<uint32_t>(n));
  uint64_t at = base + a + s;
  for (const auto& r : db.records) {
    be::Append32(o, static_cast<uint32_t>(at));
    o.push_back(r.attributes);
    be::Append24(o, r.uniqueId);
    at += r.data.size();
  }
  be::Append16(o, 0);
  o.insert(o.end(), db.appInfo.begin(), db.appInfo.end());
  o.insert(o.end(), db.sortInfo.begin(), db.sortInfo.end());
  for (const auto& r : db.records) o.insert(o.end(), r.data.begin(), r.data.end());
  return o;
}

}  // namespace fl::agent
