/*
 * Turns a gdi surface into PNG bytes held in a string, through libpng's write API with custom
 * callbacks. The setjmp block catches libpng errors and turns them into exceptions. The surface is
 * written row by row, each colorref split into red, green and blue bytes.
 */
#include "tools/flpad/png_encode.h"

#include <png.h>

#include <stdexcept>
#include <vector>

namespace fl::flpad {
namespace {

// libpng's write callback: the io pointer is the string passed to png_set_write_fn below, so each
// block libpng produces is appended to it.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// The output is an in-memory string, so there is nothing to flush.
void Flush(png_structp) {}

}  // namespace

std::string EncodePng(const gdi::Surface& surface) {
  if (surface.Empty()) throw std::runtime_error("an empty picture has no PNG form");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) throw std::runtime_error("the PNG library cannot start");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("the PNG library cannot start");
  }
  std::string out;
  // One output row holds three bytes per pixel, e.g. 300 bytes for a surface 100 wide, and is
  // reused for every row.
  std::vector<png_byte> row(static_cast<size_t>(surface.Width()) * 3);
  // libpng reports its errors by longjmp; nothing with a destructor is
  // created between here and the end of the encoding.
  if (setjmp(png_jmpbuf(png))) {
    // A libpng failure jumps back here; both structs are freed before the exception leaves.
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("the PNG library failed");
  }
  png_set_write_fn(png, &out, AppendBytes, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(surface.Width()),
               static_cast<png_uint_32>(surface.Height()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 1 trades file size for speed, since a picture is encoded on each request.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int32_t y = 0; y < surface.Height(); ++y) {
    size_t i = 0;
    for (gdi::Colorref c : surface.Row(y)) {
      row[i++] = gdi::RedOf(c);
      row[i++] = gdi::GreenOf(c);
      row[i++] = gdi::BlueOf(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace fl::flpad
