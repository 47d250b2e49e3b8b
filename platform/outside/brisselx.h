// BrisselX.dll: the compression library that the agent and the sync control
// only call. It packs a Palm database for the handheld's companion
// application and unpacks the streams the companion sends back.
//
//   Zinit(probe)                -> probe when zlib is usable (the callers pass
//                                  3000000 and take that answer as "ready"),
//                                  else 0.
//   Zipit(src, packed, inner)   -> 0, or non-zero with no packed file left.
//   UZipit(in, out, maxOut)     -> 0 when the whole stream inflated within
//                                  maxOut bytes; 1 input unreadable, 2 output
//                                  not writable, 3 corrupt or incomplete
//                                  stream, 4 limit reached. On any failure no
//                                  output file is left behind.
//
// The packed file is a Palm database image: name = the inner name (cut to 31
// characters), type "BRSX", creator "TAVZ", and one record per 4096 bytes of
// a raw deflate stream (no zlib or gzip wrapper), each record behind an
// 8-byte prefix (big-endian piece index, piece length). Inflated, the stream
// is the sequential image of the source database: its 78-byte header, the
// app-info and sort-info blocks each behind a 16-bit length, then every
// record (attribute byte, 3-byte unique id, 16-bit size, data) or resource
// (type, 16-bit id, 16-bit size, data). A piece longer than 65,535 bytes
// cannot be packed.
//
// Paths are byte strings passed as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/pdb/pdb_image.h"

namespace fl::outside {

inline constexpr int32_t kZinitReady = 3000000;
inline constexpr size_t kPackedPieceSize = 4096;

enum UZipStatus : int16_t {
  kUZipOk = 0,
  kUZipInputUnreadable = 1,
  kUZipOutputNotWritable = 2,
  kUZipCorrupt = 3,
  kUZipLimitReached = 4,
};

// The sequential image of a parsed database; nothing when a piece is longer
// than 65,535 bytes.
std::optional<std::vector<uint8_t>> SequentialImage(std::span<const uint8_t> header78,
                                                    const pdb::PdbView& view);

// Raw-inflates `in` into `out`, at most `limit` bytes: kUZipOk when the
// stream ended within the limit, kUZipCorrupt or kUZipLimitReached.
UZipStatus InflateRaw(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>& out);

}  // namespace fl::outside

extern "C" {
int32_t Zinit(int32_t probe);
int16_t Zipit(const char* src, const char* packed, const char* inner);
int16_t UZipit(const char* in, const char* out, int32_t maxOut);
}
