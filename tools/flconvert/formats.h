// The handheld formats flconvert knows: one entry per format, with how to
// tell its PDB files and the two conversions. A format whose conversions
// this build lacks has no functions and is refused with a clear message.
//
// Adding a format: write its two functions (a desktop table to a PDB file,
// a PDB file to a desktop table) over its converter library, and a detector
// that tells its PDB files, and put an entry into the table of formats.cc
// (the detectors are asked in table order, so a format that recognises its
// files by a mark comes before one that takes what is left).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converters/common/converter_context.h"

namespace fl::tools::flconvert {

// What the user asked for, paths already absolute.
struct Request {
  std::string input;
  std::string output;
  std::string table;    // the desktop table to read (desktop input)
  std::string creator = "Fcvt";
  std::string type = "DATA";
  int16_t mode = 0;        // the forms-engine conversion mode
  int16_t mdbVersion = 0;  // a new Access file: 0 Jet 4, 1 Jet 3
};

// A conversion's result: the converter's status (0 done) as its caller reads
// it; on failure ctx.report says why.
using Convert = int16_t (*)(converters::ConverterContext& ctx, const Request& request);

struct Format {
  std::string_view name;   // as given to --format
  std::string_view title;  // as flconvert names it to the user
  // True when a PDB file image is of this format.
  bool (*detect)(std::span<const uint8_t> file) = nullptr;
  Convert toPdb = nullptr;    // a desktop table to a PDB file
  Convert toTable = nullptr;  // a PDB file to a desktop table
};

// Every format, in the order the detectors are asked.
std::span<const Format> Formats();
const Format* FindFormat(std::string_view name);
// The format of a PDB file image, or nullptr when none takes it. The image
// may be the file's head as ReadDetectableHead gives it.
const Format* DetectFormat(std::span<const uint8_t> file);
// The beginning of a PDB file as far as the detectors look (the header, the
// record list and the first 512 bytes of the app-info block), so that a
// large file is not read whole to learn its format. Throws
// base::SystemError when it cannot be read.
std::vector<uint8_t> ReadDetectableHead(const std::string& path);

}  // namespace fl::tools::flconvert
