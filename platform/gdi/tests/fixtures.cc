/*
 * Builds small picture files in memory for the reader tests. BMP and icon bytes are laid out by
 * hand with little-endian field writers. DibBytes writes the info header, bit-field masks, colour
 * table and padded pixel rows, or raw run-length bytes. BmpFile puts a 14-byte file header before
 * that, and IcoFile puts a directory of 16-byte entries before several images. GIF and JPEG files
 * go through giflib's and libjpeg's own encoders, and any failure in the GIF path throws so the
 * test stops. Patched, Patched16 and Cut give altered copies for the refusal tests.
 */
#include "platform/gdi/tests/fixtures.h"

#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>

#include <stdexcept>
#include <string>

#include "platform/base/le_fields.h"
namespace fl::gdi::testing {

// at() makes a field past the end of the file a failed test, not a write
// outside it.
void PutLe16(Bytes& b, size_t at, uint16_t v) {
  b.at(at + 1);
  base::le::Put16(b.data() + at, v);
}

void PutLe32(Bytes& b, size_t at, uint32_t v) {
  b.at(at + 3);
  base::le::Put32(b.data() + at, v);
}

// The file is taken by value, so the caller's good file stays intact for the next case.
Bytes Patched(Bytes file, size_t at, uint32_t value) {
  PutLe32(file, at, value);
  return file;
}

Bytes Patched16(Bytes file, size_t at, uint16_t value) {
  PutLe16(file, at, value);
  return file;
}

// Also lengthens with zero bytes if `size` is larger, though the tests use it to cut.
Bytes Cut(Bytes file, size_t size) {
  file.resize(size);
  return file;
}

namespace {

// Padding counts the length of `out` as a whole, so rows line up on 4 bytes only if `out` starts
// empty. For example, a 1-byte row gets 3 zero bytes.
void AppendPadded(Bytes& out, const Bytes& row) {
  out.insert(out.end(), row.begin(), row.end());
  while ((out.size() % 4) != 0) out.push_back(0);
}

}  // namespace

Bytes DibBytes(const Dib& dib, bool icon, const std::vector<Bytes>& mask) {
  // Zero-filled, so the fields not written here, such as the image size and resolutions, read as
  // 0.
  Bytes out(dib.headerSize, 0);
  PutLe32(out, 0, dib.headerSize);
  // A 12-byte core header has only 16-bit width and height, planes and depth, with no compression
  // or colour count.
  if (dib.headerSize == 12) {
    PutLe16(out, 4, static_cast<uint16_t>(dib.width));
    PutLe16(out, 6, static_cast<uint16_t>(dib.height));
    PutLe16(out, 8, 1);
    PutLe16(out, 10, dib.bits);
  } else {
    // An icon's height counts the mask rows too, so a 2-row icon stores 4. A top-down bitmap
    // stores its height negated.
    const int32_t height = icon ? dib.height * 2 : (dib.topDown ? -dib.height : dib.height);
    PutLe32(out, 4, static_cast<uint32_t>(dib.width));
    PutLe32(out, 8, static_cast<uint32_t>(height));
    PutLe16(out, 12, 1);
    PutLe16(out, 14, dib.bits);
    PutLe32(out, 16, dib.compression);
    // A shorter table than the depth allows is announced in the header.
    uint32_t used = dib.colorsUsed;
    // A 1-bit picture with 2 colours keeps 0 (all), while an 8-bit picture with 3 colours
    // announces 3.
    if (used == 0 && dib.bits <= 8 && dib.palette.size() < (size_t{1} << dib.bits)) {
      used = static_cast<uint32_t>(dib.palette.size());
    }
    PutLe32(out, 32, used);
    // Headers of 52 bytes or more hold the three masks at 40, 44 and 48. at() makes fewer than
    // three masks a thrown error.
    if (!dib.masks.empty() && dib.headerSize >= 52) {
      for (size_t i = 0; i < 3; ++i) PutLe32(out, 40 + 4 * i, dib.masks.at(i));
    }
  }
  // After a 40-byte header the masks follow it as separate 4-byte values, which BmpFile counts as
  // 12 more bytes before the pixels.
  if (!dib.masks.empty() && dib.headerSize == 40) {
    for (uint32_t m : dib.masks) {
      out.resize(out.size() + 4);
      PutLe32(out, out.size() - 4, m);
    }
  }
  // Core headers take 3-byte entries and the others take 4-byte entries with a zero last byte.
  for (Colorref c : dib.palette) {
    out.push_back(BlueOf(c));
    out.push_back(GreenOf(c));
    out.push_back(RedOf(c));
    if (dib.headerSize != 12) out.push_back(0);
  }
  // Run-length bytes stand in for both the pixel rows and any mask.
  if (!dib.rle.empty()) {
    out.insert(out.end(), dib.rle.begin(), dib.rle.end());
    return out;
  }
  // Rows are 4-byte aligned relative to the start of the pixels.
  Bytes pixels;
  for (size_t i = 0; i < dib.rows.size(); ++i) {
    // Rows are given top first, so they are taken from the end unless the bitmap is top-down.
    AppendPadded(pixels, dib.rows[dib.topDown ? i : dib.rows.size() - 1 - i]);
  }
  // Mask rows always go bottom-up after the pixels, each padded like a pixel row.
  for (size_t i = 0; i < mask.size(); ++i) AppendPadded(pixels, mask[mask.size() - 1 - i]);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

Bytes BmpFile(const Dib& dib) {
  const Bytes body = DibBytes(dib);
  Bytes out(14, 0);
  out[0] = 'B';
  out[1] = 'M';
  PutLe32(out, 2, static_cast<uint32_t>(14 + body.size()));
  // The pixel offset is the file header plus info header plus table. For a 40-byte header with 2
  // colours that is 14 + 40 + 8 = 62.
  size_t table = dib.headerSize + dib.palette.size() * (dib.headerSize == 12 ? 3 : 4);
  if (!dib.masks.empty() && dib.headerSize == 40) table += 12;
  PutLe32(out, 10, static_cast<uint32_t>(14 + table));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes IcoFile(const std::vector<Bytes>& images) {
  // A 6-byte header (type 1 at offset 2, count at 4), then one 16-byte entry per image. Each
  // entry's size sits at +8 and its offset at +12. The size and colour bytes of the entries stay
  // 0.
  Bytes out(6 + 16 * images.size(), 0);
  PutLe16(out, 2, 1);
  PutLe16(out, 4, static_cast<uint16_t>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const size_t entry = 6 + 16 * i;
    PutLe32(out, entry + 8, static_cast<uint32_t>(images[i].size()));
    // The offset is taken before the insert, so it is where this image begins: 22 for the first
    // image of a one-image file.
    PutLe32(out, entry + 12, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), images[i].begin(), images[i].end());
  }
  return out;
}

namespace {

// giflib's output callback. UserData is the Bytes given to EGifOpen, and returning `n` reports
// every byte as written.
int WriteToBytes(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// An empty list gives no table. Any table made here is freed by GifFile after the file is closed.
ColorMapObject* MakeMap(const std::vector<Colorref>& colors) {
  if (colors.empty()) return nullptr;
  std::vector<GifColorType> entries;
  for (Colorref c : colors) entries.push_back({RedOf(c), GreenOf(c), BlueOf(c)});
  return GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
}

// Throwing ends the test with the name of the library step that failed.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("fixture: ") + what);
}

}  // namespace

Bytes GifFile(const Gif& gif) {
  Bytes out;
  int error = 0;
  GifFileType* file = EGifOpen(&out, WriteToBytes, &error);
  Check(file != nullptr, "EGifOpen");
  // Asks giflib for a GIF89 header, which the transparency extension needs.
  EGifSetGifVersion(file, true);
  ColorMapObject* global = MakeMap(gif.globalColors);
  ColorMapObject* local = MakeMap(gif.localColors);
  // Colour resolution 8 and background index 0.
  Check(EGifPutScreenDesc(file, gif.screenWidth, gif.screenHeight, 8, 0, global) == GIF_OK, "screen");
  if (gif.transparent >= 0) {
    // Graphic control extension: a flags byte of 1 marks the last byte as the transparent index,
    // and the delay bytes are 0.
    const uint8_t control[4] = {1, 0, 0, static_cast<uint8_t>(gif.transparent)};
    Check(EGifPutExtension(file, 0xF9, 4, control) == GIF_OK, "control block");
  }
  Check(EGifPutImageDesc(file, gif.left, gif.top, gif.width, gif.height, gif.interlace, local) == GIF_OK,
        "image");
  std::vector<int> order;
  if (gif.interlace) {
    // The four interlace passes: every 8th row from 0, every 8th from 4, every 4th from 2, every
    // 2nd from 1. For 10 rows this gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p) {
      for (int r = start[p]; r < gif.height; r += step[p]) order.push_back(r);
    }
  } else {
    for (int r = 0; r < gif.height; ++r) order.push_back(r);
  }
  for (int r : order) {
    // `indexes` must hold width x height entries, since each line is copied from it by row number.
    std::vector<GifPixelType> line(gif.indexes.begin() + r * gif.width,
                                   gif.indexes.begin() + (r + 1) * gif.width);
    Check(EGifPutLine(file, line.data(), gif.width) == GIF_OK, "line");
  }
  Check(EGifCloseFile(file, &error) == GIF_OK, "close");
  if (global != nullptr) GifFreeMapObject(global);
  if (local != nullptr) GifFreeMapObject(local);
  return out;
}

Bytes JpegFile(const Surface& picture, const JpegOptions& options) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer and sets `size` when compression finishes. The bytes are copied
  // out before the buffer is freed.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.Width());
  cinfo.image_height = static_cast<JDIMENSION>(picture.Height());
  // The component count and colour space must be set before jpeg_set_defaults, which chooses its
  // settings from them.
  cinfo.input_components = options.cmyk ? 4 : (options.grey ? 1 : 3);
  cinfo.in_color_space = options.cmyk ? JCS_CMYK : (options.grey ? JCS_GRAYSCALE : JCS_RGB);
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Sized for four samples a pixel, the most any mode writes.
  std::vector<JSAMPLE> row(static_cast<size_t>(picture.Width()) * 4);
  for (int32_t y = 0; y < picture.Height(); ++y) {
    size_t i = 0;
    for (Colorref c : picture.Row(y)) {
      if (options.cmyk) {
        // CMYK is written as inverted red, green and blue with black 0, so white becomes 0, 0, 0,
        // 0.
        row[i++] = static_cast<JSAMPLE>(255 - RedOf(c));
        row[i++] = static_cast<JSAMPLE>(255 - GreenOf(c));
        row[i++] = static_cast<JSAMPLE>(255 - BlueOf(c));
        row[i++] = 0;
      } else if (options.grey) {
        // A grey file keeps only the red channel.
        row[i++] = RedOf(c);
      } else {
        row[i++] = RedOf(c);
        row[i++] = GreenOf(c);
        row[i++] = BlueOf(c);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

}  // namespace fl::gdi::testing
