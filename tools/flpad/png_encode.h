// A surface as the bytes of a PNG file (8-bit RGB), for the page to show
// what the model drew. The encoding is done in memory; nothing is written to
// disk.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/surface.h"

namespace fl::flpad {

// Throws std::runtime_error when the PNG library fails (or the surface is
// empty).
std::string EncodePng(const gdi::Surface& surface);

}  // namespace fl::flpad
