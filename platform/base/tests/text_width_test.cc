#include "platform/base/text_width.h"

#include <gtest/gtest.h>

namespace fl::base {
namespace {

TEST(TextWidth, CountsCharactersNotBytes) {
  struct Case {
    std::string text;
    size_t chars;
  };
  const Case cases[] = {
      {"", 0},
      {"Found Table:", 12},
      {"\xC3\xA9t\xC3\xA9", 3},            // two-byte characters
      {"\xE2\x82\xAC", 1},                 // a three-byte character
      {"\xF0\x9F\x98\x80x", 2},            // a four-byte character
      {"\xC3", 1},                         // a truncated sequence: one byte, one character
      {"a\x80\x80" "b", 4},                // stray continuation bytes count one each
  };
  for (const auto& c : cases) EXPECT_EQ(CharCount(c.text), c.chars) << c.text;
}

TEST(TextWidth, FixedWidthCutsAndPadsByCharacters) {
  struct Case {
    std::string text;
    size_t width;
    std::string held;
  };
  const Case cases[] = {
      {"Found", 8, "Found   "},
      {"Extracting Records:", 5, "Extra"},
      {"", 4, "    "},
      {"LBQL", 4, "LBQL"},
      // Never cut inside a sequence: the euro sign is one character.
      {"ab\xE2\x82\xAC" "cd", 3, "ab\xE2\x82\xAC"},
      {"\xC3\xA9", 3, "\xC3\xA9  "},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixedWidth(c.text, c.width), c.held) << c.text << " " << c.width;
    EXPECT_EQ(CharCount(FixedWidth(c.text, c.width)), c.width) << c.text;
  }
  EXPECT_EQ(FirstChars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
}

}  // namespace
}  // namespace fl::base
