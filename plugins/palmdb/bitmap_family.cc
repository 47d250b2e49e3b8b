/*
 * Builds one buffer that holds the handheld bitmap family of a black-and-white file. The dither
 * library is loaded and its version checked first. Then each depth in kDepths is loaded, checked
 * and turned into a bitmap, and the bitmaps that were made are joined back to back. Depth 1 must
 * succeed for the loop to go on, because its width and height fix the target size and the size
 * every companion must match. NewPalmBitmap writes each header with its own size in 4-byte units
 * as the next-depth offset, and the last member's offset is set to zero after the loop.
 */
#include "plugins/palmdb/bitmap_family.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "platform/pdb/pdb_header.h"
#include "platform/base/loader.h"
#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/gdi/dib_file.h"
#include "platform/outside/qldither.h"
#include "plugins/common/messages.h"

namespace fl::plugins::palmdb {

namespace {

// The order matters. Depth 1 comes first because it sets width, height and the target size used by
// every later depth, and the family is laid out in this same order.
constexpr int32_t kDepths[] = {1, 2, 4, 8, 16};
constexpr uint32_t kPalmHeaderSize = 16;

// The message goes in as the argument of "%s", so a path containing a percent sign is printed as
// it is.
void Say(QddiLogFn log, const std::string& message) {
  if (log != nullptr) {
    log("%s", message.c_str());
  } else {
    base::ShowMessageBox(PluginBoxTitle(), message, base::kMbOk);
  }
}

// Lower-case hex with no prefix, e.g. 255 gives "ff"; the messages add "0x" themselves.
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

// One Palm bitmap: its 16-byte header (big-endian) and pixel rows, padded
// to a multiple of 4 bytes.
std::vector<uint8_t> NewPalmBitmap(int32_t width, int32_t height, int32_t depth, uint32_t rowBytes) {
  // The header plus all rows, rounded up to a multiple of 4. Example: width 10 at depth 1 gives
  // rowBytes 2; height 3 then gives 16 + 6 = 22, which rounds up to 24.
  const uint64_t size = (kPalmHeaderSize + uint64_t{rowBytes} * static_cast<uint64_t>(height) + 3) / 4 * 4;
  // Zero-filled, so unused header bytes and all padding stay 0.
  std::vector<uint8_t> bitmap(size, 0);
  uint8_t* h = bitmap.data();
  pdb::be::Put16(h + 0, static_cast<uint16_t>(width));
  pdb::be::Put16(h + 2, static_cast<uint16_t>(height));
  pdb::be::Put16(h + 4, static_cast<uint16_t>(rowBytes));
  h[8] = static_cast<uint8_t>(depth);
  h[9] = 1;  // version
  // The size in 4-byte units becomes the offset to the next bitmap; a 24-byte bitmap stores 6.
  pdb::be::Put16(h + 10, static_cast<uint16_t>(size / 4));
  return bitmap;
}

// The black-and-white bitmap: the file's rows from the top, inverted (a set
// bit is black on the handheld).
std::vector<uint8_t> MonochromeBitmap(const gdi::DeviceBitmap& image, int32_t width, int32_t height) {
  const uint32_t rowBytes = PalmRowBytes(width, 1);
  std::vector<uint8_t> bitmap = NewPalmBitmap(width, height, 1, rowBytes);
  // Stops at both heights. Rows past the image stay zero (white once inverted), and a shorter
  // target crops the image.
  for (int32_t y = 0; y < height && y < image.height; ++y) {
    const std::span<const uint8_t> source = image.PictureRow(y);
    uint8_t* row = bitmap.data() + kPalmHeaderSize + static_cast<size_t>(y) * rowBytes;
    // Copies only the bytes both rows have, so a wider target leaves the right side zero and a
    // narrower one is cut.
    const size_t n = std::min<size_t>(rowBytes, source.size());
    for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(~source[i]);
  }
  return bitmap;
}

}  // namespace

// Example: width 10 at depth 2 is 20 bits, which is 3 bytes, rounded to 4. At depth 16, width 10
// gives 20.
uint32_t PalmRowBytes(int32_t width, int32_t depth) {
  if (depth == 16) return static_cast<uint32_t>(width) * 2;
  const uint32_t bytes = (static_cast<uint32_t>(width) * static_cast<uint32_t>(depth) + 7) / 8;
  return (bytes + 1) / 2 * 2;
}

void CBitmapConverter::ConvertBitmaps(const char* path, const BitmapTargetSize* target, uint8_t*& data,
                                      uint32_t& size, QddiLogFn log) {
  // Cleared first, so every early return leaves null and 0.
  data = nullptr;
  size = 0;
  const std::string library = dither_.string();
  std::string loadError;
  base::Library dll = base::Library::TryOpen(dither_, &loadError);
  if (!dll.IsOpen()) {
    Say(log, "Unable to convert bitmaps.\n\nThere is no QLDither Plug-in at \"" + library + "\".");
    return;
  }
  auto* create = dll.Function<QLDither_NewFn>("QLDither_New");
  auto* destroy = dll.Function<QLDither_DeleteFn>("QLDither_Delete");
  auto* version = dll.Function<QLDither_GetVersionFn>("QLDither_GetVersion");
  // The version is only called once it has resolved; otherwise 0 is reported in the message.
  const uint32_t reported = version != nullptr ? version() : 0;
  // All three exports must resolve and the version must match exactly before any object is made.
  if (create == nullptr || destroy == nullptr || version == nullptr || reported != kQLDitherVersion) {
    Say(log, "Unable to convert bitmaps.\n\nThe QLDither Plug-in \"" + library +
                 "\" is not current version. Quillet Designer expects version 0x" + Hex(kQLDitherVersion) +
                 ", but the plugin is version 0x" + Hex(reported) + ".");
    return;
  }
  // After this point, failures in the loop only break or continue, so every path reaches destroy
  // at the end.
  CQLDither* dither = create();
  if (dither == nullptr) {
    Say(log, "Unable to process bitmaps.\n\nCannot create an instance of CQLDither object.");
    return;
  }

  // A null path becomes "", which then fails to load and is reported as missing.
  const std::string blackAndWhite = path != nullptr ? path : "";
  const std::string stem = base::StripExtension(blackAndWhite);
  const std::string extension = base::ExtensionOf(blackAndWhite);
  std::vector<std::vector<uint8_t>> family;
  int32_t width = 0, height = 0;  // of the black-and-white image
  int32_t targetWidth = 0, targetHeight = 0;
  for (const int32_t depth : kDepths) {
    // For example, "pics/logo.bmp" at depth 4 becomes "pics/logo-4.bmp".
    const std::string file = depth == 1 ? blackAndWhite : stem + "-" + std::to_string(depth) + extension;
    gdi::PictureResult<gdi::DeviceBitmap> image = gdi::LoadDeviceBitmapFile(file);
    if (depth == 1) {
      if (!image) {
        Say(log, "Unable to process bitmaps.\n\nB&W bitmap file \"" + blackAndWhite + "\" is missing.");
        break;
      }
      if (image->bitCount != 1) {
        Say(log, "Unable to process bitmap.\n\nBitmap file \"" + blackAndWhite +
                     "\" must be black and white (\"Monochrome Bitmap\" format).");
        break;
      }
      width = image->width;
      height = image->height;
      targetWidth = target != nullptr ? target->width : width;
      targetHeight = target != nullptr ? target->height : height;
      // The sizes must fit the header's 16-bit fields. A bad size ends the loop with no bitmap
      // made, which gives the "None ... valid" message.
      if (targetWidth <= 0 || targetHeight <= 0 || targetWidth > 0xFFFF || targetHeight > 0xFFFF) break;
    } else {
      // A missing companion is skipped without a message.
      if (!image) continue;
      if (image->bitCount != 24) {
        Say(log, "Warning: The bitmap file \"" + file +
                     "\" is not \"24-bit Bitmap\" format. This bitmap will notbe included in table.");
        continue;
      }
      // Compared with the black-and-white file's size, not the target; Dither is given both sizes.
      if (image->width != width || image->height != height) {
        Say(log, "Warning: The dimension of the bitmap in \"" + file +
                     "\" must be the same as the corresponding black and white bitmap image [W:" +
                     std::to_string(width) + " x H:" + std::to_string(height) +
                     "].\n\nThis bitmap will not be included in table.");
        continue;
      }
    }
    // A bad_alloc from the buffers drops only this depth.
    try {
      if (depth == 1) {
        family.push_back(MonochromeBitmap(*image, targetWidth, targetHeight));
      } else {
        const uint32_t rowBytes = PalmRowBytes(targetWidth, depth);
        std::vector<uint8_t> bitmap = NewPalmBitmap(targetWidth, targetHeight, depth, rowBytes);
        uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(targetHeight);
        // A non-zero return keeps the depth; zero drops it without a message.
        if (dither->Dither(image->bits.data(), image->width, image->height, static_cast<int32_t>(image->stride),
                           targetWidth, targetHeight, static_cast<int32_t>(rowBytes), depth, pixelBytes,
                           bitmap.data() + kPalmHeaderSize) != 0) {
          family.push_back(std::move(bitmap));
        }
      }
    } catch (const std::bad_alloc&) {
      // A depth that cannot be held is left out of the family.
    }
  }

  if (family.empty()) {
    Say(log, "Unable to process bitmap.\n\nNone of the bitmap specified is valid.");
  } else {
    // The last member's next-depth offset becomes 0 to end the family.
    pdb::be::Put16(family.back().data() + 10, 0);
    uint64_t total = 0;
    for (const auto& b : family) total += b.size();
    // The total must fit the 32-bit size. If it does not, or the allocation fails, data stays null
    // with no message.
    uint8_t* out = total <= 0xFFFFFFFFu ? new (std::nothrow) uint8_t[total] : nullptr;
    if (out != nullptr) {
      uint64_t at = 0;
      for (const auto& b : family) {
        std::memcpy(out + at, b.data(), b.size());
        at += b.size();
      }
      data = out;
      size = static_cast<uint32_t>(total);
    }
  }
  destroy(dither);
}

}  // namespace fl::plugins::palmdb
