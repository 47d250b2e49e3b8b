/*
 * Counts and cuts UTF-8 text by characters, each AnsiCodec::NextUtf8Char call moving a byte index
 * on by one. FixedWidth cuts with FirstChars, then pads blanks up to the width.
 */
#include "platform/base/text_width.h"

#include "platform/base/ansi.h"

namespace fl::base {

namespace {

// The byte offset after `count` characters, or text.size().
size_t OffsetAfter(std::string_view text, size_t count) {
  size_t i = 0;
  // Stops at the end of the text, so a count larger than the text gives text.size().
  for (size_t n = 0; n < count && i < text.size(); ++n) AnsiCodec::NextUtf8Char(text, i);
  return i;
}

}  // namespace

size_t CharCount(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) AnsiCodec::NextUtf8Char(text, i);
  return n;
}

std::string_view FirstChars(std::string_view text, size_t count) {
  return text.substr(0, OffsetAfter(text, count));
}

std::string FixedWidth(std::string_view text, size_t width) {
  std::string out(FirstChars(text, width));
  const size_t have = CharCount(out);
  if (have < width) out.append(width - have, ' ');
  return out;
}

}  // namespace fl::base
