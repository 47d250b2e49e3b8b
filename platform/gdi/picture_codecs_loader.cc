// ReadGif and ReadJpeg of libfl_gdi: the decoders of libfl_gdi_codecs.so,
// loaded from libfl_gdi.so's own folder at the first GIF or JPEG
// (picture_codecs.h).
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "platform/base/loader.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/picture_codecs.h"

namespace fl::gdi {

namespace {

namespace fs = std::filesystem;

// Kept for the whole process: the library stays open so the function pointers taken from it remain
// valid, and error holds the text reported when a pointer is null.
struct Codecs {
  base::Library library;
  codecs::DecodeExport* gif = nullptr;
  codecs::DecodeExport* jpeg = nullptr;
  std::string error;  // why they are missing
};

// The folder the file holding this code (libfl_gdi.so) was loaded from.
fs::path OwnFolder() {
  Dl_info info{};
  // dladdr on a function of this file gives the path of the shared object that holds it. A
  // relative path is made absolute, and any failure yields an empty path, which Load reports.
  if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const fs::path file = fs::absolute(info.dli_fname, ec);
  return ec ? fs::path() : file.lexically_normal().parent_path();
}

Codecs Load() {
  Codecs c;
  const fs::path folder = OwnFolder();
  if (folder.empty()) {
    c.error = "the folder of the picture readers is unknown";
    return c;
  }
  c.library = base::Library::TryOpen(folder / codecs::kLibraryFile, &c.error);
  if (!c.library.IsOpen()) return c;
  c.gif = c.library.Function<codecs::DecodeExport>(codecs::kGifExport);
  c.jpeg = c.library.Function<codecs::DecodeExport>(codecs::kJpegExport);
  // A single missing export sets the error, but the other pointer stays set, so that format still
  // decodes.
  if (c.gif == nullptr || c.jpeg == nullptr) c.error = (folder / codecs::kLibraryFile).string() + ": the decoders are missing";
  return c;
}

const Codecs& Loaded() {
  // A function-local static, so loading happens once, at the first GIF or JPEG, with
  // initialisation safe across threads. A failure is kept as well and is never retried.
  static const Codecs codecs = Load();
  return codecs;
}

PictureResult<Surface> Decode(codecs::DecodeExport* Codecs::*which, std::string_view format,
                              std::span<const uint8_t> bytes) {
  const Codecs& c = Loaded();
  if (c.*which == nullptr) {
    const PictureStatus s = detail::Failure(PictureErrorKind::kUnsupported, format, "cannot be read here: " + c.error);
    return PictureResult<Surface>::Fail(s.kind, s.error);
  }
  // The export assigns into an existing result, so out must already hold a valid value before the
  // call.
  PictureResult<Surface> out = PictureResult<Surface>::Fail(PictureErrorKind::kMalformed, std::string());
  (c.*which)(bytes.data(), bytes.size(), &out);
  return out;
}

}  // namespace

PictureResult<Surface> ReadGif(std::span<const uint8_t> bytes) { return Decode(&Codecs::gif, "GIF", bytes); }

PictureResult<Surface> ReadJpeg(std::span<const uint8_t> bytes) { return Decode(&Codecs::jpeg, "JPEG", bytes); }

}  // namespace fl::gdi
