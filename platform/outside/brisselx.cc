/*
 * Implements the three exports declared in brisselx.h using zlib and the Palm database reader and
 * writer. Zipit reads the source file and parses it. It flattens it with SequentialImage,
 * raw-deflates that in a single call and cuts the stream into numbered records of a new database.
 * UZipit reads a stream whole and inflates it through InflateRaw under a byte limit. Only after
 * that succeeds does it write the result atomically, so a failing call creates no output file.
 */
#include "platform/outside/brisselx.h"

#include <zlib.h>

#include <algorithm>

#include <cstring>
#include <optional>
#include <string>

#include "platform/base/atomic_file.h"
#include "platform/pdb/be_codec.h"
#include "platform/base/paths.h"

namespace fl::outside {

namespace {

// The single failure code Zipit returns, whatever the reason packing failed.
constexpr int16_t kZipFailed = 1;

// Appends a 16-bit big-endian length followed by the bytes. A piece of 65,536 bytes or more cannot
// be described by that length, so it is refused, and the caller then discards the partly written
// `out`.
bool PutPiece(std::vector<uint8_t>& out, std::span<const uint8_t> piece) {
  if (piece.size() > 0xFFFF) return false;
  pdb::be::Append16(out, static_cast<uint16_t>(piece.size()));
  out.insert(out.end(), piece.begin(), piece.end());
  return true;
}

std::optional<std::vector<uint8_t>> RawDeflate(std::span<const uint8_t> in) {
  z_stream z{};
  // Window bits of -15 make zlib write a raw deflate stream with no header or checksum, which is
  // the form InflateRaw reads back.
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  // deflateBound is the most one Z_FINISH call can produce, so that single call must end the
  // stream; any other result is treated as failure below.
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  // total_out is read before deflateEnd releases the stream state.
  const size_t written = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> SequentialImage(std::span<const uint8_t> header78,
                                                    const pdb::PdbView& view) {
  std::vector<uint8_t> out(header78.begin(), header78.end());
  if (!PutPiece(out, view.appInfo) || !PutPiece(out, view.sortInfo)) return std::nullopt;
  if (view.isResource) {
    for (const auto& r : view.resources) {
      out.insert(out.end(), r.type.bytes.begin(), r.type.bytes.end());
      pdb::be::Append16(out, r.id);
      if (!PutPiece(out, r.data)) return std::nullopt;
    }
  } else {
    for (const auto& r : view.records) {
      // Attribute byte, 24-bit unique id, then length-prefixed data: attributes 0x40, id 0x010203
      // and data "first" give 40 01 02 03 00 05 followed by the five bytes.
      out.push_back(r.attributes);
      pdb::be::Append24(out, r.uniqueId);
      if (!PutPiece(out, r.data)) return std::nullopt;
    }
  }
  return out;
}

UZipStatus InflateRaw(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>& out) {
  out.clear();
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return kUZipCorrupt;
  // Output is gathered in 64 KiB chunks, so memory grows with the stream rather than with a guess
  // at its size.
  std::vector<uint8_t> chunk(64 * 1024);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  UZipStatus status = kUZipOk;
  for (;;) {
    z.next_out = chunk.data();
    z.avail_out = static_cast<uInt>(chunk.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    const size_t got = chunk.size() - z.avail_out;
    // The limit is checked before a chunk is kept, so output of exactly `limit` bytes still
    // succeeds: 20,003 inflated bytes pass with limit 20003 and fail with 20002.
    if (out.size() + got > limit) {
      status = kUZipLimitReached;
      break;
    }
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    if (rc == Z_STREAM_END) break;
    // A zlib error, or a round that used up all input without producing output, means the stream
    // is damaged or ends before its end marker.
    if (rc != Z_OK || (z.avail_in == 0 && got == 0)) {
      status = kUZipCorrupt;
      break;
    }
  }
  inflateEnd(&z);
  // Partial output is never handed back on failure.
  if (status != kUZipOk) out.clear();
  return status;
}

}  // namespace fl::outside

using namespace fl;

extern "C" [[gnu::visibility("default")]] int32_t Zinit(int32_t probe) {
  // A usable zlib is one whose major version matches the one we were built
  // against.
  const char* version = zlibVersion();
  if (version == nullptr || version[0] != ZLIB_VERSION[0]) return 0;
  return probe;
}

extern "C" [[gnu::visibility("default")]] int16_t Zipit(const char* src, const char* packed,
                                                        const char* inner) {
  if (src == nullptr || packed == nullptr || inner == nullptr) return outside::kZipFailed;
  try {
    const std::vector<uint8_t> bytes = base::ReadWholeFile(src);
    auto view = pdb::ParsePdbView(bytes);
    if (!view.ok()) return outside::kZipFailed;
    const auto image = outside::SequentialImage(std::span(bytes).first(pdb::kPdbHeaderSize), view.value());
    if (!image) return outside::kZipFailed;
    const auto stream = outside::RawDeflate(*image);
    if (!stream) return outside::kZipFailed;

    pdb::PdbImage out;
    out.header.name = inner;
    out.header.type = pdb::FourCC::FromText("BRSX");
    out.header.creator = pdb::FourCC::FromText("TAVZ");
    // Ceiling division: a 10,000-byte stream gives three records of 4096, 4096 and 1808 bytes, and
    // at least one record is always written.
    const size_t pieces = (stream->size() + outside::kPackedPieceSize - 1) / outside::kPackedPieceSize;
    for (size_t i = 0; i < std::max<size_t>(pieces, 1); ++i) {
      const size_t begin = i * outside::kPackedPieceSize;
      const size_t length = std::min(outside::kPackedPieceSize, stream->size() - std::min(begin, stream->size()));
      pdb::PdbRecord record;
      // Unique ids count from 1, while the piece index in the prefix counts from 0.
      record.uniqueId = static_cast<uint32_t>(i + 1);
      pdb::be::Append32(record.data, static_cast<uint32_t>(i));
      pdb::be::Append32(record.data, static_cast<uint32_t>(length));
      record.data.insert(record.data.end(), stream->begin() + begin, stream->begin() + begin + length);
      out.records.push_back(std::move(record));
    }
    return pdb::WritePdbFile(packed, out).ok() ? 0 : outside::kZipFailed;
  } catch (const std::exception&) {
    return outside::kZipFailed;
  }
}

extern "C" [[gnu::visibility("default")]] int16_t UZipit(const char* in, const char* out,
                                                         int32_t maxOut) {
  using namespace fl::outside;
  if (in == nullptr || out == nullptr) return kUZipInputUnreadable;
  std::vector<uint8_t> input;
  try {
    input = base::ReadWholeFile(in);
  } catch (const std::exception&) {
    return kUZipInputUnreadable;
  }
  std::vector<uint8_t> result;
  // A negative maxOut is taken as a limit of 0.
  const UZipStatus status = InflateRaw(input, maxOut < 0 ? 0 : static_cast<size_t>(maxOut), result);
  if (status != kUZipOk) return status;
  try {
    // Reached only when the whole stream inflated within the limit.
    base::WriteFileAtomic(out, std::span<const uint8_t>(result));
  } catch (const std::exception&) {
    return kUZipOutputNotWritable;
  }
  return kUZipOk;
}
