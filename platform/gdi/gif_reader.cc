// GIF files through giflib's low-level reader: records are read one by one
// up to the first image, whose rows are decoded straight onto the picture;
// nothing after it is read.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/dib.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/picture_codecs.h"

namespace fl::gdi {

namespace {

constexpr std::string_view kGifFormat = "GIF";
// Extension label of the graphic control block, the only extension whose contents are read.
constexpr int kGraphicsControl = 0xF9;

// The read position in the file's bytes, which ReadBytes reaches through the handle's UserData.
struct Source {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int wanted) {
  auto* source = static_cast<Source*>(gif->UserData);
  if (wanted <= 0) return 0;
  // Never copies past the end; near the end it returns fewer bytes than were wanted.
  const size_t n = std::min(static_cast<size_t>(wanted), source->bytes.size() - source->pos);
  std::memcpy(out, source->bytes.data() + source->pos, n);
  source->pos += n;
  return static_cast<int>(n);
}

// Lets unique_ptr close the handle on every return path; the close status is dropped because the
// result is already decided.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

PictureResult<Surface> Fail(PictureErrorKind kind, std::string_view cause) {
  const PictureStatus s = detail::Failure(kind, kGifFormat, cause);
  return PictureResult<Surface>::Fail(s.kind, s.error);
}

PictureResult<Surface> LibraryFailure(int error) {
  if (error == D_GIF_ERR_READ_FAILED) return Fail(PictureErrorKind::kMalformed, "the file is cut short");
  if (error == D_GIF_ERR_NO_SCRN_DSCR) {
    return Fail(PictureErrorKind::kMalformed, "the screen description is cut short or damaged");
  }
  if (error == D_GIF_ERR_NOT_ENOUGH_MEM) return Fail(PictureErrorKind::kTooLarge, "out of memory");
  const char* text = GifErrorString(error);
  return Fail(PictureErrorKind::kMalformed,
              std::string("the file is damaged (") + (text != nullptr ? text : "unknown error") + ")");
}

}  // namespace

PictureResult<Surface> codecs::DecodeGif(std::span<const uint8_t> bytes) {
  // Checked here so that a file that is not a GIF reports kNotAPicture rather than a library
  // error.
  if (bytes.size() < 6 || (std::memcmp(bytes.data(), "GIF87a", 6) != 0 &&
                           std::memcmp(bytes.data(), "GIF89a", 6) != 0)) {
    return Fail(PictureErrorKind::kNotAPicture, "the file does not begin with \"GIF87a\" or \"GIF89a\"");
  }
  Source source{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, ReadBytes, &error));
  if (!gif) return LibraryFailure(error);

  // Index of the transparent colour taken from the latest graphic control block before the image,
  // or -1 for none; pixels with this index stay white.
  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return LibraryFailure(gif->Error);
    if (record == TERMINATE_RECORD_TYPE) {
      return Fail(PictureErrorKind::kMalformed, "the file holds no image");
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return LibraryFailure(gif->Error);
      // A graphic control block: flags, delay (2 bytes), transparent index.
      if (code == kGraphicsControl && block != nullptr && block[0] >= 4) {
        transparent = (block[1] & 1) != 0 ? block[4] : -1;
      }
      // The remaining sub-blocks of the extension are read and dropped, so that the reader stands
      // at the next record.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return LibraryFailure(gif->Error);
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return LibraryFailure(gif->Error);
    const GifImageDesc& desc = gif->Image;
    // An image without pixels cannot become a picture, so it is refused rather than turned into an
    // empty surface.
    if (desc.Width <= 0 || desc.Height <= 0) {
      return Fail(PictureErrorKind::kMalformed, "the first image is " + std::to_string(desc.Width) +
                                                    " x " + std::to_string(desc.Height) + " pixels");
    }
    // The screen, grown where the image reaches past it.
    const int64_t width = std::max<int64_t>(gif->SWidth, int64_t{desc.Left} + desc.Width);
    const int64_t height = std::max<int64_t>(gif->SHeight, int64_t{desc.Top} + desc.Height);
    if (PictureStatus s = detail::CheckPictureSize(width, height, kGifFormat); !s) {
      return PictureResult<Surface>::Fail(s.kind, s.error);
    }
    // The image's own colour table takes precedence over the screen's global one.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr) {
      return Fail(PictureErrorKind::kMalformed, "the first image has no colour table");
    }

    // The rows are decoded first, into a buffer that grows with them, so a
    // small file that claims a large image fails before the picture's
    // memory is taken.
    const size_t imageWidth = static_cast<size_t>(desc.Width);
    // indexes holds the decoded rows in the order they arrive, and rowOrder holds the picture row
    // each one belongs to, so rows are placed only after all decoding has succeeded.
    std::vector<GifPixelType> indexes;
    std::vector<int> rowOrder;
    // Interlaced rows come in four passes: every 8th from 0, every 8th
    // from 4, every 4th from 2, every 2nd from 1.
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = desc.Interlace ? kStart[pass] : 0;
      const int step = desc.Interlace ? kStep[pass] : 1;
      // Example: a 10-row interlaced image arrives as row 0 and 8, then 4, then 2 and 6, then 1,
      // 3, 5, 7 and 9.
      for (int row = start; row < desc.Height; row += step) {
        // The buffer grows by one row at a time, so memory follows the data actually decoded
        // rather than the size the header claims.
        indexes.resize(indexes.size() + imageWidth);
        if (DGifGetLine(gif.get(), indexes.data() + indexes.size() - imageWidth, desc.Width) == GIF_ERROR) {
          return LibraryFailure(gif->Error);
        }
        rowOrder.push_back(row);
      }
    }

    // Pixels the image does not cover, and transparent pixels, stay white.
    Surface picture(static_cast<int32_t>(width), static_cast<int32_t>(height), kWhite);
    for (size_t i = 0; i < rowOrder.size(); ++i) {
      const int32_t y = desc.Top + rowOrder[i];
      const GifPixelType* line = indexes.data() + i * imageWidth;
      for (int x = 0; x < desc.Width; ++x) {
        const int index = line[x];
        if (index == transparent) continue;
        // An index past the colour table's entries paints black instead of reading beyond the
        // table.
        const Colorref c = index < map->ColorCount
                               ? Rgb(map->Colors[index].Red, map->Colors[index].Green,
                                     map->Colors[index].Blue)
                               : kBlack;
        picture.SetPixel(desc.Left + x, y, c);
      }
    }
    return picture;
  }
}

}  // namespace fl::gdi
