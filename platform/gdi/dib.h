// The device-independent bitmap that BMP files and icon images share: its
// info header, its colour table, and the decoding of its pixel rows into a
// Surface. Internal to the picture readers.
//
// Offsets are 64-bit and checked against the bytes before every read; a
// length that does not fit is an error, never a read past the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "platform/gdi/picture.h"
#include "platform/gdi/surface.h"

namespace fl::gdi::detail {

using Bytes = std::span<const uint8_t>;

// Little-endian fields; false when the field does not lie in the bytes.
bool ReadLe16(Bytes bytes, uint64_t offset, uint16_t& out);
bool ReadLe32(Bytes bytes, uint64_t offset, uint32_t& out);
inline bool Fits(Bytes bytes, uint64_t offset, uint64_t count) {
  return offset <= bytes.size() && count <= bytes.size() - offset;
}

enum DibCompression : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3 };

struct DibInfo {
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // rows of the picture, > 0
  bool topDown = false;
  uint16_t bitCount = 0;
  uint32_t compression = kBiRgb;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue (16 and 32 bits)
  std::vector<Colorref> palette;  // the entries that indexes can reach
  uint64_t tableEnd = 0;          // offset just past the masks and colour table
};

// Parses the info header at the start of `dib` and the masks and colour table
// behind it. `format` names the reader in errors. For an icon image the
// height field counts the picture and its mask, twice the picture's rows, and
// only the 40-byte and larger headers are accepted.
PictureResult<DibInfo> ParseDib(Bytes dib, std::string_view format, bool icon);

// Bytes of one stored row: width x bitCount bits rounded up to 4 bytes.
uint64_t DibStride(int64_t width, uint32_t bitCount);

// The picture of uncompressed or bit-field rows in `pixels`, checked to be
// whole before the picture is allocated. When `alpha` is given and the
// bitmap has 32 bits, it receives each pixel's fourth byte, row by row from
// the top.
PictureResult<Surface> DecodeDibRows(const DibInfo& info, Bytes pixels, std::string_view format,
                                     std::vector<uint8_t>* alpha = nullptr);

// The picture of run-length encoded rows (8 or 4 bits) in `pixels`; pixels
// that the codes skip stay white.
PictureResult<Surface> DecodeDibRle(const DibInfo& info, Bytes pixels, std::string_view format);

// Whether a width x height picture may be read; the error otherwise.
PictureStatus CheckPictureSize(int64_t width, int64_t height, std::string_view format);

// The bytes of a picture file: a regular file of at most
// kMaxPictureFileBytes; errors are "<path>: <cause>".
PictureResult<std::vector<uint8_t>> ReadPictureBytes(const std::filesystem::path& path);

// A BMP file as far as its headers go: the bitmap header (ParseDib) and the
// offset of the pixels in the file. A file header offset of 0 (some writers
// leave it so) means: right behind the colour table. The offset is not yet
// checked against the file's size. Errors name the format "BMP".
struct BmpLayout {
  DibInfo info;
  uint64_t pixelStart = 0;
};
PictureResult<BmpLayout> ParseBmpFile(Bytes bytes);

// "<format>: <cause>" as an error of the given kind.
PictureStatus Failure(PictureErrorKind kind, std::string_view format, std::string_view cause);

}  // namespace fl::gdi::detail
