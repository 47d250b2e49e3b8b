// Text widths in pixels of the desktop fonts, without a display: fixed
// tables of our own, so every layout that measures text comes out the same
// on every machine. (Widths counted in characters are text_width.h.) It
// reads no font or picture file and needs no drawing library.
//
// The forms-engine conduit lays out an application's menu bars in the bold,
// italic 11-pixel font the handheld menus use ("LBQL_Bold9", weight 700,
// ANSI character set). No such font exists here; MenuFontMetrics() is its
// substitute: one width in pixels per code-page byte, the sum of the widths
// for a text (no kerning, no overhang).
//
// Texts are code-page bytes (Windows-1252), as they come from an
// application file; nothing here decodes UTF-8.
#pragma once

#include <cstdint>
#include <string_view>

namespace fl::base {

// What measures a text: the width in pixels of code-page bytes.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual int32_t Width(std::string_view codePageBytes) const = 0;
};

// Every byte the same width (tests lay out by hand with it).
class FixedPitchMeasurer final : public TextMeasurer {
 public:
  explicit FixedPitchMeasurer(int32_t pixelsPerChar) : pitch_(pixelsPerChar) {}
  int32_t Width(std::string_view codePageBytes) const override {
    return static_cast<int32_t>(codePageBytes.size()) * pitch_;
  }

 private:
  int32_t pitch_;
};

// The substitute for the menu font: bold, italic, 11 pixels high.
const TextMeasurer& MenuFontMetrics();
// The width of one code-page byte in that font (control bytes are 0 wide).
int32_t MenuFontCharWidth(uint8_t byte);

}  // namespace fl::base
