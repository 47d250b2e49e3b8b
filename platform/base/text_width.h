// Widths of UTF-8 text counted in characters. A fixed-width field, a length
// limit or a minimum length of a property counts characters (code points of
// the UTF-8 text in memory; each one byte once the text is in the code page),
// never bytes, and nothing here ever cuts inside a UTF-8 sequence. A byte of
// malformed UTF-8 counts as one character of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fl::base {

// The number of characters of the text.
size_t CharCount(std::string_view text);
// The first `count` characters of the text (all of it when it is shorter).
std::string_view FirstChars(std::string_view text, size_t count);
// The text held at exactly `width` characters: cut on the right when longer,
// padded with blanks (" ") on the right when shorter.
std::string FixedWidth(std::string_view text, size_t width);

}  // namespace fl::base
