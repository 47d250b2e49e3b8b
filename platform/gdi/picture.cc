/*
 * Turns bytes or a file into a Surface by picking the reader whose signature the first bytes
 * match, so the file's name plays no part. ReadPictureFile first gets the bytes from
 * ReadPictureBytes, which uses stat to check that the path is a regular file within
 * kMaxPictureFileBytes before reading it whole, and then passes them to ReadPicture. Read errors
 * already name the path, and decode errors get it prefixed, so every file error reads "<path>:
 * <cause>".
 */
#include "platform/gdi/picture.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/base/paths.h"
#include "platform/base/win_error.h"
#include "platform/gdi/dib.h"

namespace fl::gdi {

// kUnknown, and any value outside the enumeration, falls out of the switch to "unknown".
std::string_view PictureKindName(PictureKind kind) {
  switch (kind) {
    case PictureKind::kBmp: return "BMP";
    case PictureKind::kIco: return "ICO";
    case PictureKind::kGif: return "GIF";
    case PictureKind::kJpeg: return "JPEG";
    case PictureKind::kUnknown: break;
  }
  return "unknown";
}

PictureKind DetectPictureKind(std::span<const uint8_t> b) {
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return PictureKind::kBmp;
  // ICO needs a reserved word of 0, type 1, then a non-zero image count in bytes 4 and 5, so 00 00
  // 01 00 00 00 is kUnknown.
  if (b.size() >= 6 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0 && (b[4] != 0 || b[5] != 0)) {
    return PictureKind::kIco;
  }
  if (b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0)) {
    return PictureKind::kGif;
  }
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return PictureKind::kJpeg;
  return PictureKind::kUnknown;
}

PictureResult<Surface> ReadPicture(std::span<const uint8_t> bytes) {
  switch (DetectPictureKind(bytes)) {
    case PictureKind::kBmp: return ReadBmp(bytes);
    case PictureKind::kIco: return ReadIco(bytes);
    case PictureKind::kGif: return ReadGif(bytes);
    case PictureKind::kJpeg: return ReadJpeg(bytes);
    case PictureKind::kUnknown: break;
  }
  return PictureResult<Surface>::Fail(PictureErrorKind::kNotAPicture,
                                      "the content is not a BMP, ICO, GIF or JPEG picture");
}

namespace detail {

PictureResult<std::vector<uint8_t>> ReadPictureBytes(const std::filesystem::path& path) {
  using Result = PictureResult<std::vector<uint8_t>>;
  const std::string name = path.string();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // errno is saved at once, before building the text can change it.
    const int err = errno;
    return Result::Fail(PictureErrorKind::kIo, name + ": " + base::WinErrorForPath(err, path).text);
  }
  if (!S_ISREG(st.st_mode)) {
    return Result::Fail(PictureErrorKind::kIo, name + ": not a file");
  }
  // A file of exactly kMaxPictureFileBytes passes; one byte more is kTooLarge.
  if (static_cast<uint64_t>(st.st_size) > kMaxPictureFileBytes) {
    return Result::Fail(PictureErrorKind::kTooLarge,
                        name + ": the file is larger than " + std::to_string(kMaxPictureFileBytes) + " bytes");
  }
  try {
    return base::ReadWholeFile(path);
  } catch (const base::SystemError& e) {
    return Result::Fail(PictureErrorKind::kIo, name + ": " + e.WinText());
  }
}

}  // namespace detail

PictureResult<Surface> ReadPictureFile(const std::filesystem::path& path) {
  auto bytes = detail::ReadPictureBytes(path);
  if (!bytes) return PictureResult<Surface>::Fail(bytes.kind(), bytes.error());
  auto picture = ReadPicture(*bytes);
  if (!picture) return PictureResult<Surface>::Fail(picture.kind(), path.string() + ": " + picture.error());
  return picture;
}

}  // namespace fl::gdi
