/*
 * Reads device-independent bitmaps for the picture readers: bounds-checked little-endian field
 * reads, error texts of the form "<format>: <cause>", header parsing into DibInfo, and two pixel
 * decoders. ParseDib checks the header size, depth, compression and dimensions, fills in the
 * default bit masks and reads the palette, and its tableEnd tells a caller where the colour table
 * stops. DecodeDibRows then reads uncompressed fixed-stride rows, while DecodeDibRle walks
 * run-length codes. Both decoders start from a white surface and map palette indexes past the
 * palette's end to black.
 */
#include "platform/gdi/dib.h"

#include <algorithm>
#include <bit>
#include <string>

#include "platform/base/le_fields.h"

namespace fl::gdi::detail {

// Returns false and leaves out unchanged when Fits rejects the two bytes at offset.
bool ReadLe16(Bytes bytes, uint64_t offset, uint16_t& out) {
  if (!Fits(bytes, offset, 2)) return false;
  out = base::le::Get16(bytes.data() + offset);
  return true;
}

bool ReadLe32(Bytes bytes, uint64_t offset, uint32_t& out) {
  if (!Fits(bytes, offset, 4)) return false;
  out = base::le::Get32(bytes.data() + offset);
  return true;
}

PictureStatus Failure(PictureErrorKind kind, std::string_view format, std::string_view cause) {
  std::string message(format);
  message += ": ";
  message += cause;
  return PictureStatus::Fail(kind, std::move(message));
}

// A size of zero or less is kMalformed, while a size beyond the Surface limits is kTooLarge, so
// the two failures carry different kinds.
PictureStatus CheckPictureSize(int64_t width, int64_t height, std::string_view format) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width <= 0 || height <= 0) {
    return Failure(PictureErrorKind::kMalformed, format, "the picture is " + size);
  }
  if (!Surface::SizeAllowed(width, height)) {
    return Failure(PictureErrorKind::kTooLarge, format,
                   "the picture is " + size + ", more than " +
                       std::to_string(Surface::kMaxSide) + " on a side or " +
                       std::to_string(Surface::kMaxPixels) + " in all");
  }
  return PictureStatus::Ok();
}

// Each row is padded to a whole number of 32-bit words. Example: a width of 5 at 4 bits is 20
// bits, and (20 + 31) / 32 * 4 gives 4 bytes.
uint64_t DibStride(int64_t width, uint32_t bitCount) {
  return (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
}

namespace {

template <class T>
PictureResult<T> Fail(const PictureStatus& status) {
  return PictureResult<T>::Fail(status.kind, status.error);
}

// These are the accepted info-header sizes; the 12-byte core header is handled separately in
// ParseDib.
bool IsHeaderSize(uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

bool IsBitCount(uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;

  // The shift is the number of zero bits below the mask, and max is the widest value the field can
  // hold. Example: mask 0x7C00 gives shift 10 and max 31.
  explicit Channel(uint32_t m) : mask(m) {
    if (mask != 0) {
      shift = std::countr_zero(mask);
      max = mask >> shift;
    }
  }
  // Scales the field to 0..255 with rounding: 31 of 31 gives 255, and 16 of 31 gives (4080 + 15) /
  // 31 = 132. A zero mask always yields 0.
  uint8_t Of(uint32_t value) const {
    if (max == 0) return 0;
    const uint64_t v = (value & mask) >> shift;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

}  // namespace

// Returns the header facts, or a failure whose kind separates malformed data from data that is
// valid but not read. When icon is true, the height is halved, core headers and run-length codes
// are refused, and a negative height is an error.
PictureResult<DibInfo> ParseDib(Bytes dib, std::string_view format, bool icon) {
  DibInfo info;
  if (!ReadLe32(dib, 0, info.headerSize)) {
    return Fail<DibInfo>(Failure(PictureErrorKind::kMalformed, format, "the bitmap header is cut short"));
  }
  uint64_t tableStart = 0;
  uint64_t colours = 0;
  uint64_t entrySize = 4;
  int64_t height = 0;
  // The core header holds 16-bit unsigned sizes, so its height is never negative, and its palette
  // entries are 3 bytes each. An icon with a 12-byte header reaches the final else branch because
  // 12 is not among IsHeaderSize's values.
  if (info.headerSize == 12 && !icon) {
    uint16_t w = 0, h = 0;
    if (!ReadLe16(dib, 4, w) || !ReadLe16(dib, 6, h) || !ReadLe16(dib, 10, info.bitCount)) {
      return Fail<DibInfo>(Failure(PictureErrorKind::kMalformed, format, "the bitmap header is cut short"));
    }
    info.width = w;
    height = h;
    tableStart = 12;
    entrySize = 3;
    if (info.bitCount <= 8) colours = uint64_t{1} << info.bitCount;
  } else if (IsHeaderSize(info.headerSize)) {
    // Once the whole header is known to be present, the field reads below cannot fail, so their
    // results are not checked.
    if (!Fits(dib, 0, info.headerSize)) {
      return Fail<DibInfo>(Failure(PictureErrorKind::kMalformed, format, "the bitmap header is cut short"));
    }
    uint32_t w = 0, h = 0, used = 0;
    ReadLe32(dib, 4, w);
    ReadLe32(dib, 8, h);
    ReadLe16(dib, 14, info.bitCount);
    ReadLe32(dib, 16, info.compression);
    ReadLe32(dib, 32, used);
    info.width = static_cast<int32_t>(w);
    // Reading the height as signed turns a stored value with the top bit set into a negative
    // height, which means top-down rows. A negative width is later rejected by CheckPictureSize.
    height = static_cast<int32_t>(h);
    tableStart = info.headerSize;
    if (info.compression == kBiBitfields && info.headerSize != 64) {
      // A 40-byte header keeps its three masks behind it; the larger
      // headers hold them at offset 40.
      const uint64_t at = info.headerSize >= 52 ? 40 : info.headerSize;
      if (!ReadLe32(dib, at, info.masks[0]) || !ReadLe32(dib, at + 4, info.masks[1]) ||
          !ReadLe32(dib, at + 8, info.masks[2])) {
        return Fail<DibInfo>(Failure(PictureErrorKind::kMalformed, format, "the colour masks are cut short"));
      }
      // For a 40-byte header the three masks take 12 bytes just before the palette, so the colour
      // table starts at byte 52.
      if (info.headerSize == 40) tableStart += 12;
    }
    // A nonzero stored colour count wins; otherwise depths of 8 bits or less get 2^bitCount
    // entries, and deeper pictures get no table.
    colours = used != 0 ? used : (info.bitCount <= 8 ? uint64_t{1} << info.bitCount : 0);
  } else {
    return Fail<DibInfo>(Failure(PictureErrorKind::kUnsupported, format,
                                 "a bitmap header of " + std::to_string(info.headerSize) +
                                     " bytes is not read"));
  }

  if (!IsBitCount(info.bitCount)) {
    return Fail<DibInfo>(Failure(PictureErrorKind::kMalformed, format,
                                 std::to_string(info.bitCount) + " bits per pixel is not a bitmap depth"));
  }
  const bool rle = info.compression == kBiRle8 || info.compression == kBiRle4;
  if (info.compression == kBiRle8 && info.bitCount != 8) {
    return Fail<DibInfo>(Failure(PictureErrorKind::kMalformed, format, "8-bit run-length codes in a picture that is not 8-bit"));
  }
  if (info.compression == kBiRle4 && info.bitCount != 4) {
    return Fail<DibInfo>(Failure(PictureErrorKind::kMalformed, format, "4-bit run-length codes in a picture that is not 4-bit"));
  }
  if (info.compression == kBiBitfields && info.bitCount != 16 && info.bitCount != 32) {
    return Fail<DibInfo>(Failure(PictureErrorKind::kMalformed, format, "bit fields in a picture that is not 16- or 32-bit"));
  }
  // Bit fields with a 64-byte header and run-length icons are refused as unsupported, as is any
  // compression code above kBiBitfields.
  if (info.compression > kBiBitfields || (info.headerSize == 64 && info.compression == kBiBitfields) ||
      (icon && rle)) {
    return Fail<DibInfo>(Failure(PictureErrorKind::kUnsupported, format,
                                 "compression " + std::to_string(info.compression) + " is not read"));
  }

  if (icon) {
    // The height counts the picture and its transparency mask.
    if (height < 0) {
      return Fail<DibInfo>(Failure(PictureErrorKind::kMalformed, format, "the icon image has a negative height"));
    }
    // The stored height counts the picture plus its transparency mask, so 64 means 32 picture
    // rows.
    height /= 2;
  } else if (height < 0) {
    // Run-length codes are counted from the bottom row, so a negative height cannot describe them.
    if (rle) {
      return Fail<DibInfo>(Failure(PictureErrorKind::kMalformed, format, "a run-length picture cannot be stored top-down"));
    }
    info.topDown = true;
    height = -height;
  }
  if (PictureStatus size = CheckPictureSize(info.width, height, format); !size) {
    return Fail<DibInfo>(size);
  }
  info.height = static_cast<int32_t>(height);

  // Uncompressed 16-bit pixels default to 5-5-5 masks, and 32-bit pixels default to 8-8-8 masks,
  // which leaves the top byte for DecodeDibRows to read as alpha.
  if (info.compression == kBiRgb && info.bitCount == 16) {
    info.masks[0] = 0x7C00;
    info.masks[1] = 0x03E0;
    info.masks[2] = 0x001F;
  } else if (info.compression == kBiRgb && info.bitCount == 32) {
    info.masks[0] = 0x00FF0000;
    info.masks[1] = 0x0000FF00;
    info.masks[2] = 0x000000FF;
  }

  // tableEnd counts every declared colour, even those the depth cannot index, so a BMP whose pixel
  // offset is 0 still skips the whole table.
  info.tableEnd = tableStart + colours * entrySize;
  if (info.bitCount <= 8) {
    // Only the first 2^bitCount entries can be indexed, so a count of 300 at 8 bits reads and
    // checks only 256 entries. Entries are stored blue, green, red.
    const uint64_t reachable = std::min<uint64_t>(colours, uint64_t{1} << info.bitCount);
    if (!Fits(dib, tableStart, reachable * entrySize)) {
      return Fail<DibInfo>(Failure(PictureErrorKind::kMalformed, format, "the colour table is cut short"));
    }
    info.palette.reserve(reachable);
    for (uint64_t i = 0; i < reachable; ++i) {
      const uint8_t* e = dib.data() + tableStart + i * entrySize;
      info.palette.push_back(Rgb(e[2], e[1], e[0]));
    }
  }
  return info;
}

// The pixels must start at the first stored row. When alpha is given and the picture is 32-bit,
// alpha receives one byte per pixel in surface row order.
PictureResult<Surface> DecodeDibRows(const DibInfo& info, Bytes pixels, std::string_view format,
                                     std::vector<uint8_t>* alpha) {
  const int64_t width = info.width;
  const int64_t height = info.height;
  const uint64_t stride = DibStride(width, info.bitCount);
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * info.bitCount + 7) / 8;
  // The last row needs only its pixel bytes, not its padding: a width of 3 at 24 bits with a
  // height of 2 needs 12 + 9 = 21 bytes. CheckPictureSize guarantees a height of at least 1.
  if (!Fits(pixels, 0, stride * static_cast<uint64_t>(height - 1) + rowBytes)) {
    return Fail<Surface>(Failure(PictureErrorKind::kMalformed, format, "the pixel data is cut short"));
  }
  Surface out(info.width, info.height, kWhite);
  const Channel red(info.masks[0]), green(info.masks[1]), blue(info.masks[2]);
  const auto indexed = [&](uint32_t index) {
    return index < info.palette.size() ? info.palette[index] : kBlack;
  };
  const bool wantAlpha = alpha != nullptr && info.bitCount == 32;
  if (wantAlpha) alpha->assign(static_cast<size_t>(width * height), 0);

  for (int64_t r = 0; r < height; ++r) {
    const uint8_t* src = pixels.data() + static_cast<uint64_t>(r) * stride;
    // Stored rows run bottom-up unless the header height was negative.
    const int32_t y = static_cast<int32_t>(info.topDown ? r : height - 1 - r);
    const auto row = out.Row(y);
    for (int64_t x = 0; x < width; ++x) {
      Colorref c = kBlack;
      switch (info.bitCount) {
        // With 1-bit pixels the most significant bit is the leftmost pixel, and with 4-bit pixels
        // the high nibble comes first.
        case 1: c = indexed((src[x >> 3] >> (7 - (x & 7))) & 1); break;
        case 4: c = indexed((src[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0x0F); break;
        case 8: c = indexed(src[x]); break;
        case 16: {
          const uint32_t v = base::le::Get16(src + 2 * x);
          c = Rgb(red.Of(v), green.Of(v), blue.Of(v));
          break;
        }
        case 24: c = Rgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
        case 32: {
          const uint8_t* p = src + 4 * x;
          const uint32_t v = base::le::Get32(p);
          c = Rgb(red.Of(v), green.Of(v), blue.Of(v));
          if (wantAlpha) (*alpha)[static_cast<size_t>(y * width + x)] = p[3];
          break;
        }
      }
      row[static_cast<size_t>(x)] = c;
    }
  }
  return out;
}

// Reads two-byte codes, with rows counted from the bottom. A pixel that lands outside the picture
// is dropped, but x still advances. Pixels that no code reaches stay white, and decoding stops at
// an end-of-bitmap code or once the row count reaches the height.
PictureResult<Surface> DecodeDibRle(const DibInfo& info, Bytes pixels, std::string_view format) {
  const auto fail = [&](std::string_view cause) {
    return Fail<Surface>(Failure(PictureErrorKind::kMalformed, format, cause));
  };
  Surface out(info.width, info.height, kWhite);
  const int64_t width = info.width;
  const int64_t height = info.height;
  const bool eight = info.bitCount == 8;
  int64_t x = 0;
  int64_t row = 0;  // counted from the bottom, as the codes are
  const auto put = [&](uint32_t index) {
    if (x < width && row < height) {
      out.SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(height - 1 - row),
                   index < info.palette.size() ? info.palette[index] : kBlack);
    }
    ++x;
  };
  uint64_t pos = 0;
  while (row < height) {
    if (!Fits(pixels, pos, 2)) {
      return fail("the run-length data ends before its end code");
    }
    const uint32_t count = pixels[pos];
    const uint32_t value = pixels[pos + 1];
    pos += 2;
    if (count > 0) {
      // A run: one index (8 bits) or two alternating nibbles (4 bits).
      for (uint32_t i = 0; i < count; ++i) {
        // Example: a 4-bit run with count 3 and value 0x12 puts the indexes 1, 2, 1.
        put(eight ? value : ((i & 1) == 0 ? value >> 4 : value & 0x0F));
      }
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++row;
        break;
      case 1:  // end of bitmap
        return out;
      // The next two bytes move x right and the row up; pixels skipped this way stay white.
      case 2: {  // move right and up
        if (!Fits(pixels, pos, 2)) {
          return fail("the run-length data ends inside a move");
        }
        x += pixels[pos];
        row += pixels[pos + 1];
        pos += 2;
        break;
      }
      // Values of 3 and above are literal runs. Their bytes are rounded up for 4-bit data and then
      // padded to an even length: 3 indexes at 8 bits take 3 + 1 bytes, and 5 indexes at 4 bits
      // take 3 + 1 bytes.
      default: {  // `value` indexes stored as they are, padded to 16 bits
        const uint64_t bytes = eight ? value : (value + 1) / 2;
        if (!Fits(pixels, pos, bytes)) {
          return fail("the run-length data ends inside a literal run");
        }
        for (uint32_t i = 0; i < value; ++i) {
          const uint8_t b = pixels[pos + (eight ? i : i / 2)];
          put(eight ? b : ((i & 1) == 0 ? b >> 4 : b & 0x0F));
        }
        pos += bytes + (bytes & 1);
        break;
      }
    }
  }
  // This is reached when rows run out before any end-of-bitmap code, and the picture decoded so
  // far is returned.
  return out;
}

}  // namespace fl::gdi::detail
