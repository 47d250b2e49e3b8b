// JPEG files through libjpeg(-turbo). The library reports fatal errors by
// calling error_exit, which must not return: it jumps back to DecodeJpeg with
// longjmp. Everything that must survive the jump lives in one heap object
// that is not touched by the jump itself, and no object with a destructor
// is created between the setjmp and the end of the decoding.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gdi/dib.h"
#include "platform/gdi/picture.h"
#include "platform/gdi/picture_codecs.h"

namespace fl::gdi {

namespace {

constexpr std::string_view kJpegFormat = "JPEG";
// A progressive file may hold many scans over one image; beyond this many
// it is refused rather than decoded for minutes.
constexpr int kMaxScans = 500;
// What the library may allocate for one picture beyond the picture itself.
constexpr long kMaxLibraryMemory = 256L << 20;

struct Decoder {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  PictureErrorKind failure = PictureErrorKind::kMalformed;
  char message[JMSG_LENGTH_MAX] = {};
  bool created = false;
};

Decoder* DecoderOf(j_common_ptr cinfo) {
  // cinfo is the first member of Decoder.
  return reinterpret_cast<Decoder*>(cinfo);
}

[[noreturn]] void OnError(j_common_ptr cinfo) {
  Decoder* d = DecoderOf(cinfo);
  (*cinfo->err->format_message)(cinfo, d->message);
  const int code = cinfo->err->msg_code;
  if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE) {
    d->failure = PictureErrorKind::kTooLarge;
  }
  std::longjmp(d->jump, 1);
}

// Warnings pass, except image data that ends early (at the end of the file
// or at a marker): the library would fill the rest of the picture with grey
// and call it whole.
void OnMessage(j_common_ptr cinfo, int level) {
  const int code = cinfo->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
    Decoder* d = DecoderOf(cinfo);
    std::snprintf(d->message, sizeof d->message, "the file is cut short");
    std::longjmp(d->jump, 1);
  }
}

void OnProgress(j_common_ptr cinfo) {
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->input_scan_number > kMaxScans) {
    Decoder* d = DecoderOf(cinfo);
    std::snprintf(d->message, sizeof d->message, "more than %d scans", kMaxScans);
    std::longjmp(d->jump, 1);
  }
}

struct DecoderDeleter {
  void operator()(Decoder* d) const {
    if (d->created) jpeg_destroy_decompress(&d->cinfo);
    delete d;
  }
};

// A failed decoding. Kept out of line, so that the texts it builds live in
// a frame of their own and never in the frame a longjmp returns to.
[[gnu::noinline]] PictureResult<Surface> JpegFailure(PictureErrorKind kind, std::string_view cause) {
  const PictureStatus s = detail::Failure(kind, kJpegFormat, cause);
  return PictureResult<Surface>::Fail(s.kind, s.error);
}

}  // namespace

PictureResult<Surface> codecs::DecodeJpeg(std::span<const uint8_t> bytes) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) {
    return JpegFailure(PictureErrorKind::kNotAPicture, "the file does not begin with a JPEG start marker");
  }
  static_assert(offsetof(Decoder, cinfo) == 0);
  const std::unique_ptr<Decoder, DecoderDeleter> d(new Decoder);
  // The pixels and one row of the library's output, made before the jump
  // target so the jump skips no constructor or destructor. The pixels grow
  // with the rows decoded, so a small file that claims a large picture
  // fails before the picture's memory is taken.
  auto pixels = std::make_unique<std::vector<Colorref>>();
  auto row = std::make_unique<std::vector<JSAMPLE>>();

  d->cinfo.err = jpeg_std_error(&d->errors);
  d->errors.error_exit = OnError;
  d->errors.emit_message = OnMessage;
  d->errors.output_message = [](j_common_ptr) {};
  if (setjmp(d->jump) != 0) {
    return JpegFailure(d->failure, d->message);
  }
  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  d->cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
  d->progress.progress_monitor = OnProgress;
  d->cinfo.progress = &d->progress;
  jpeg_mem_src(&d->cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK) {
    return JpegFailure(PictureErrorKind::kMalformed, "the file holds no image");
  }
  switch (d->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      break;
    default:
      return JpegFailure(PictureErrorKind::kUnsupported, "CMYK and other four-channel pictures are not read");
  }
  if (PictureStatus s = detail::CheckPictureSize(d->cinfo.image_width, d->cinfo.image_height, kJpegFormat);
      !s) {
    return PictureResult<Surface>::Fail(s.kind, s.error);
  }
  d->cinfo.out_color_space = JCS_RGB;
  const JDIMENSION width = d->cinfo.image_width;
  const JDIMENSION height = d->cinfo.image_height;
  jpeg_start_decompress(&d->cinfo);
  if (d->cinfo.output_components != 3 || d->cinfo.output_width != width ||
      d->cinfo.output_height != height) {
    return JpegFailure(PictureErrorKind::kUnsupported, "the library does not give the picture as RGB");
  }
  row->resize(static_cast<size_t>(width) * 3);
  while (d->cinfo.output_scanline < height) {
    JSAMPROW rows[1] = {row->data()};
    if (jpeg_read_scanlines(&d->cinfo, rows, 1) != 1) {
      return JpegFailure(PictureErrorKind::kMalformed, "the file is cut short");
    }
    for (size_t x = 0; x < width; ++x) {
      pixels->push_back(Rgb((*row)[3 * x], (*row)[3 * x + 1], (*row)[3 * x + 2]));
    }
  }
  // Whatever follows the last row (normally only the end marker) is not
  // read: the picture is whole.
  return Surface(static_cast<int32_t>(width), static_cast<int32_t>(height), std::move(*pixels));
}

}  // namespace fl::gdi
