/*
 * Tests the Palm bitmap encoder and decoder. The format is a 16-byte big-endian header (width,
 * height, row bytes, pixel size, version) followed by rows of pixels: 1 bit a pixel for mono and
 * one palette index a byte for colour. Header and Concat build the expected bytes, and DecodeExact
 * runs the decoder on a buffer sized exactly to its input. Rows renders a decoded picture as text.
 * The tests cover header fields, fill bits, ink detection, size limits, the decoder's row walk on
 * odd input and round trips through the palette.
 */
#include "inkcontrol/palm_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "inkcontrol/palm_palette.h"
#include "platform/pdb/be_codec.h"

namespace fl::ink {
namespace {

using Bytes = std::vector<uint8_t>;
using gdi::Colorref;
using gdi::kBlack;
using gdi::kWhite;
using gdi::Surface;

// Width, height and rowBytes are written big-endian at offsets 0, 2 and 4; pixel size is at 8 and
// version at 9. The other bytes stay zero.
Bytes Header(uint16_t width, uint16_t height, uint16_t rowBytes, uint8_t pixelSize, uint8_t version) {
  Bytes h(16, 0);
  pdb::be::Put16(h.data(), width);
  pdb::be::Put16(h.data() + 2, height);
  pdb::be::Put16(h.data() + 4, rowBytes);
  h[8] = pixelSize;
  h[9] = version;
  return h;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Decodes an exactly sized copy, so a read past the end is caught.
DecodedPalmBitmap DecodeExact(const Bytes& bytes) {
  // A heap block of exactly the input size, so a tool such as a sanitizer can catch a read past
  // its end; memcpy is skipped for empty input.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return DecodePalmBitmap(std::span<const uint8_t>(copy.get(), bytes.size()));
}

TEST(PalmBitmapEncoder, WritesTheHeaderRowLengthsAndFillBits) {
  struct Case {
    std::string name;
    int32_t width, height;
    InkDepth depth;
    Bytes header;
    size_t size;
    uint8_t fill;  // every pixel byte of a white pad
  };
  // Colour rows are one byte a pixel (160 × 160 + 16 = 25616). Mono rows are ceil(160 / 8) = 20
  // bytes (20 × 160 + 16 = 3216). White is index 0 and a clear bit, so every pixel byte is 0x00.
  const std::vector<Case> cases = {
      {"new pad, colour", 160, 160, InkDepth::kColor, Header(160, 160, 160, 8, 2), 25616, 0x00},
      {"new pad, mono", 160, 160, InkDepth::kMono, Header(160, 160, 20, 1, 1), 3216, 0x00},
      {"odd width, colour", 9, 2, InkDepth::kColor, Header(9, 2, 9, 8, 2), 34, 0x00},
      {"empty pad", 0, 0, InkDepth::kMono, Header(0, 0, 0, 1, 1), 16, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = EncodePalmBitmap(Surface(c.width, c.height, kWhite), c.depth);
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 16), c.header);
    for (size_t i = 16; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], c.fill) << i;
  }
  // Rows are not rounded to even byte counts; bits past the width are 1.
  EXPECT_EQ(EncodePalmBitmap(Surface(20, 3, kWhite), InkDepth::kMono),
            Concat(Header(20, 3, 3, 1, 1), {0, 0, 0x0F, 0, 0, 0x0F, 0, 0, 0x0F}));
  const Bytes tenByTen = EncodePalmBitmap(Surface(10, 10, kWhite), InkDepth::kMono);
  ASSERT_EQ(tenByTen.size(), 36u);
  for (int row = 0; row < 10; ++row) {
    EXPECT_EQ(tenByTen[16 + 2 * row], 0x00);
    // At width 10 the second byte holds pixels 8 and 9 (clear) plus six fill bits: 0x3F.
    EXPECT_EQ(tenByTen[17 + 2 * row], 0x3F);
  }
}

TEST(PalmBitmapEncoder, SmallPicturesByteForByte) {
  // 10 x 2, mono: ink at (0,0), (7,0), (8,0) and all of row 1 but (9,1).
  Surface mono(10, 2, kWhite);
  for (auto [x, y] : {std::pair{0, 0}, {7, 0}, {8, 0}}) mono.SetPixel(x, y, kBlack);
  for (int x = 0; x < 9; ++x) mono.SetPixel(x, 1, gdi::Rgb(0xFF, 0, 0));
  // Row 0: pixels 0 and 7 give 0x81, and pixel 8 plus the fill gives 0xBF. Row 1: red is ink, so
  // 0xFF, then pixel 8 set, pixel 9 clear, plus the fill gives 0xBF.
  EXPECT_EQ(EncodePalmBitmap(mono, InkDepth::kMono),
            Concat(Header(10, 2, 2, 1, 1), {0x81, 0xBF, 0xFF, 0xBF}));

  // 3 x 2, colour: black, grey CC, white / a colour outside the table,
  // entry 226's colour, red.
  const Surface colour = [] {
    Surface s(3, 2);
    const Colorref row[6] = {0x000000, 0xCCCCCC, 0xFFFFFF, 0x123456, 0x000088, 0x0000FF};
    for (int i = 0; i < 6; ++i) s.SetPixel(i % 3, i / 3, row[i]);
    return s;
  }();
  // Colours map to their lowest palette index: CCCCCC to 25 (not 225) and black to 230. 0x123456
  // is not in the table and falls to 0, the same as white.
  EXPECT_EQ(EncodePalmBitmap(colour, InkDepth::kColor),
            Concat(Header(3, 2, 3, 8, 2), {230, 25, 0, 0, 226, 125}));
}

TEST(PalmBitmapEncoder, InkIsAnyColourWithLittleBlue) {
  struct Case {
    Colorref color;
    bool ink;
  };
  // The blue byte decides ink: 0x6FFFFF is ink and 0x700000 is not, whatever the red and green.
  // kInvalidColor also counts as ink.
  for (const Case c : {Case{0x000000, true}, {0x0000FF, true}, {0x00FF00, true}, {0x00FFFF, true},
                       {0x333333, true}, {0x6FFFFF, true}, {gdi::kInvalidColor, true},
                       {0x700000, false}, {0xFF0000, false}, {0xFFFF00, false}, {0xFF00FF, false},
                       {0xCCCCCC, false}, {0xFFFFFF, false}}) {
    EXPECT_EQ(IsInk(c.color), c.ink) << std::hex << c.color;
    if (c.color == gdi::kInvalidColor) continue;  // no pixel holds it
    Surface one(1, 1, c.color);
    // One pixel and seven fill bits: ink gives 0xFF, and a non-ink pixel gives 0x7F.
    EXPECT_EQ(EncodePalmBitmap(one, InkDepth::kMono)[16], c.ink ? 0xFF : 0x7F) << std::hex << c.color;
  }
}

TEST(PalmBitmapEncoder, RefusesPadsLargerThanTheFormat) {
  EXPECT_THROW(EncodePalmBitmap(Surface(161, 1), InkDepth::kMono), std::length_error);
  EXPECT_THROW(EncodePalmBitmap(Surface(1, 161), InkDepth::kColor), std::length_error);
}

std::string Rows(const Surface& s) {
  std::string out;
  for (int32_t y = 0; y < s.Height(); ++y) {
    // White is '.', black is '#' and any other colour is '?'; each row ends with '/'.
    for (const Colorref c : s.Row(y)) out += c == kWhite ? '.' : c == kBlack ? '#' : '?';
    out += '/';
  }
  return out;
}

TEST(PalmBitmapDecoder, StopsEarlyOnShortOrOversizedHeaders) {
  struct Case {
    std::string name;
    Bytes bytes;
    PalmDecodeOutcome outcome;
  };
  // Fewer than 16 bytes is kTooShort. Any width or height over 160 is kTooLarge, and a width of
  // 0x0100 is 256, not 0. A header with no pixel data still decodes.
  const std::vector<Case> cases = {
      {"empty", {}, PalmDecodeOutcome::kTooShort},
      {"15 bytes", Bytes(15, 0), PalmDecodeOutcome::kTooShort},
      {"width 161", Header(161, 10, 21, 1, 1), PalmDecodeOutcome::kTooLarge},
      {"height 161", Header(10, 161, 2, 1, 1), PalmDecodeOutcome::kTooLarge},
      {"width's high byte", Header(0x0100, 10, 0, 1, 1), PalmDecodeOutcome::kTooLarge},
      {"header only", Header(7, 5, 1, 1, 1), PalmDecodeOutcome::kDecoded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodeExact(c.bytes);
    EXPECT_EQ(decoded.outcome, c.outcome);
    if (c.outcome != PalmDecodeOutcome::kDecoded) {
      EXPECT_TRUE(decoded.picture.Empty());
    }
  }
  const auto headerOnly = DecodeExact(Header(7, 5, 1, 1, 1));
  // The missing pixel data reads as white, and pixel size 1 gives mono depth.
  EXPECT_EQ(headerOnly.picture, Surface(7, 5, kWhite));
  EXPECT_EQ(headerOnly.depth, InkDepth::kMono);
}

TEST(PalmBitmapDecoder, WalksTheRowsAsTheInkControlDoes) {
  struct Case {
    std::string name;
    Bytes bytes;
    InkDepth depth;
    std::string rows;
  };
  // A mono row is read at ceil(width / 8) bytes whatever rowBytes says. Colour rows skip rowBytes
  // - width bytes only when rowBytes is larger. Pixel size 0 reads as mono and pixel size 2 as
  // colour. Bits past the width and bytes past the last row are ignored.
  const std::vector<Case> cases = {
      {"mono, fill bits land outside", Concat(Header(10, 2, 2, 1, 1), {0x81, 0xBF, 0xFF, 0xFF}),
       InkDepth::kMono, "#......##./##########/"},
      // Written with rows of 4 bytes; read with rows of 2, so row 1 comes
      // from the writer's padding.
      {"mono rows rounded up are shifted", Concat(Header(10, 2, 4, 1, 1), {0xFF, 0xC0, 0, 0, 0xFF, 0xC0, 0, 0}),
       InkDepth::kMono, "##########/........../"},
      {"data ending early leaves white", Concat(Header(8, 3, 1, 1, 1), {0xF0}), InkDepth::kMono,
       "####..../......../......../"},
      {"bytes after the last row are ignored", Concat(Header(8, 1, 1, 0, 1), {0x0F, 0xFF, 0xFF}),
       InkDepth::kMono, "....####/"},
      {"colour, rowBytes above the width skips", Concat(Header(3, 2, 4, 8, 2), {230, 0, 230, 230, 0, 230, 0, 99}),
       InkDepth::kColor, "#.#/.#./"},
      {"colour, rowBytes below the width skips nothing", Concat(Header(3, 2, 1, 8, 2), {230, 0, 230, 0, 230, 0}),
       InkDepth::kColor, "#.#/.#./"},
      {"colour, zero bytes paint nothing", Concat(Header(2, 1, 2, 2, 0), {0, 0}), InkDepth::kColor, "../"},
      {"width 0 paints nothing", Concat(Header(0, 3, 0, 8, 2), {230, 230, 230}), InkDepth::kColor, "///"},
      {"height 0 paints nothing", Concat(Header(8, 0, 1, 1, 1), {0xFF, 0xFF}), InkDepth::kMono, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodeExact(c.bytes);
    ASSERT_EQ(decoded.outcome, PalmDecodeOutcome::kDecoded);
    EXPECT_EQ(decoded.depth, c.depth);
    EXPECT_EQ(Rows(decoded.picture), c.rows);
  }
}

TEST(PalmBitmapDecoder, IndexesThatShareAColourComeBackAsTheLowest) {
  // Index 240 is one of the black entries from 230 up, and 225 repeats 25's grey; each comes back
  // as the colour, which encodes to its lowest index.
  const auto decoded = DecodeExact(Concat(Header(3, 1, 3, 8, 2), {240, 225, 226}));
  ASSERT_EQ(decoded.outcome, PalmDecodeOutcome::kDecoded);
  EXPECT_EQ(decoded.picture.Pixel(0, 0), kBlack);
  EXPECT_EQ(decoded.picture.Pixel(1, 0), 0xCCCCCCu);
  EXPECT_EQ(EncodePalmBitmap(decoded.picture, InkDepth::kColor),
            Concat(Header(3, 1, 3, 8, 2), {230, 25, 226}));
}

TEST(PalmBitmapCodec, RoundTripsPicturesOfTableColours) {
  // Colours whose lowest index is their own: all but 225 and 231-255.
  std::vector<Colorref> colours;
  // Keeps each colour whose lowest matching index is its own, so the encoder writes back the index
  // it was picked from.
  for (int i = 0; i < kPalmPaletteSize; ++i) {
    if (PalmPaletteIndex(PalmPalette()[i]) == i) colours.push_back(PalmPalette()[i]);
  }
  ASSERT_EQ(colours.size(), 230u);
  // A fixed seed, so every run builds the same pictures.
  std::mt19937 random(7);
  for (const auto& [w, h] : {std::pair{160, 160}, {1, 1}, {9, 13}, {17, 3}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    Surface colour(w, h), mono(w, h);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        colour.SetPixel(x, y, colours[random() % colours.size()]);
        mono.SetPixel(x, y, (random() & 1) != 0 ? kBlack : kWhite);
      }
    }
    const auto c = DecodeExact(EncodePalmBitmap(colour, InkDepth::kColor));
    EXPECT_EQ(c.depth, InkDepth::kColor);
    EXPECT_EQ(c.picture, colour);
    const auto m = DecodeExact(EncodePalmBitmap(mono, InkDepth::kMono));
    EXPECT_EQ(m.depth, InkDepth::kMono);
    EXPECT_EQ(m.picture, mono);
  }
}

}  // namespace
}  // namespace fl::ink
