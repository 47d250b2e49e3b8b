/*
 * Checks AnsiCodec, which maps each of the 256 bytes to one character and back. It covers the
 * round trip, chosen bytes with their characters and UTF-8, characters with no byte and malformed
 * UTF-8 (each becomes one replacement byte), the count of what was lost, NUL bytes, and stepping
 * through UTF-8 one character or one bad byte at a time.
 */
#include "platform/base/ansi.h"

#include <gtest/gtest.h>

#include <string>

namespace fl::base {
namespace {

std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// Both directions must be exact inverses over all 256 bytes: no two bytes share a character, and
// ToUtf8 never loses a byte that FromUtf8 cannot restore.
TEST(AnsiCodec, EveryByteSurvivesARoundTrip) {
  const std::string bytes = AllBytes();
  const std::string text = AnsiCodec::ToUtf8(bytes);
  EXPECT_EQ(AnsiCodec::FromUtf8(text), bytes);
  for (int b = 0; b < 256; ++b) {
    const char32_t ch = AnsiCodec::CharOf(static_cast<uint8_t>(b));
    ASSERT_EQ(AnsiCodec::ByteOf(ch), static_cast<uint8_t>(b)) << b;
  }
}

struct CharCase {
  uint8_t byte;
  char32_t ch;
  const char* utf8;
};

// Each case is checked four ways (byte to character, character to byte, and both through UTF-8),
// so one wrong table entry fails on that byte alone.
TEST(AnsiCodec, MapsTheTypographicRowAndTheUndefinedBytes) {
  const CharCase cases[] = {
      {0x41, U'A', "A"},
      {0x80, U'\u20AC', "\xE2\x82\xAC"},  // euro sign
      {0x8A, U'\u0160', "\xC5\xA0"},
      {0x93, U'\u201C', "\xE2\x80\x9C"},
      {0x99, U'\u2122', "\xE2\x84\xA2"},
      {0x9F, U'\u0178', "\xC5\xB8"},
      {0xA0, U'\u00A0', "\xC2\xA0"},
      {0xE9, U'\u00E9', "\xC3\xA9"},
      {0xFF, U'\u00FF', "\xC3\xBF"},
      // The five undefined bytes stand for the C1 control of the same number.
      {0x81, U'\u0081', "\xC2\x81"},
      {0x8D, U'\u008D', "\xC2\x8D"},
      {0x8F, U'\u008F', "\xC2\x8F"},
      {0x90, U'\u0090', "\xC2\x90"},
      {0x9D, U'\u009D', "\xC2\x9D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiCodec::CharOf(c.byte), c.ch) << int{c.byte};
    EXPECT_EQ(AnsiCodec::ByteOf(c.ch), c.byte) << int{c.byte};
    EXPECT_EQ(AnsiCodec::ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8);
    EXPECT_EQ(AnsiCodec::FromUtf8(c.utf8), std::string(1, static_cast<char>(c.byte)));
  }
}

// ByteOf gives no value for these characters, and FromUtf8 puts '?' in their place, or the second
// argument when one is given.
TEST(AnsiCodec, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  // U+0080 and U+0099 are C1 controls whose bytes hold other characters.
  EXPECT_FALSE(AnsiCodec::ByteOf(U'\u0080'));
  EXPECT_FALSE(AnsiCodec::ByteOf(U'\u0099'));
  EXPECT_FALSE(AnsiCodec::ByteOf(U'\u4E00'));
  EXPECT_FALSE(AnsiCodec::ByteOf(U'\U0001F600'));
  // One character gives one byte, whatever its UTF-8 length.
  EXPECT_EQ(AnsiCodec::FromUtf8("a\xE4\xB8\x80" "b\xF0\x9F\x98\x80" "c\xC2\x80"), "a?b?c?");
  EXPECT_EQ(AnsiCodec::FromUtf8("x\xE4\xB8\x80y", ' '), "x y");
}

// A bad sequence yields one '?' per byte it spans, not one per sequence; the last case shows
// well-formed characters keeping their own bytes around a stray continuation byte.
TEST(AnsiCodec, MalformedUtf8GivesOneQuestionMarkPerBadByte) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"\x80", "?"},                        // stray continuation byte
      {"a\xC3", "a?"},                      // truncated at the end
      {"\xE2\x82", "??"},                   // truncated three-byte sequence
      {"\xC0\xAF", "??"},                   // overlong "/"
      {"\xE0\x80\xAF", "???"},              // overlong three-byte form
      {"\xED\xA0\x80", "???"},              // UTF-16 surrogate
      {"\xF4\x90\x80\x80", "????"},         // above U+10FFFF
      {"\xFF\xFE", "??"},
      {"\xC3" "A", "?A"},                   // lead byte followed by ASCII
      {"\xE2\x82\xAC\x80\xC3\xA9", "\x80?\xE9"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiCodec::FromUtf8(c.in), c.out) << c.in;
}

// The lost count covers unmapped characters and malformed bytes alike, FromUtf8Exact gives nullopt
// whenever that count is above zero, and FirstUnmapped shows a malformed byte as a "\x" escape.
TEST(AnsiCodec, WritersOfNamesAndValuesLearnWhatHadNoByte) {
  struct Case {
    std::string in;
    std::string out;
    size_t lost;
    std::string first;  // the first character without a byte
  } cases[] = {
      {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xE9 \x80", 0, ""},
      {"\xCE\xA9" "mega", "?mega", 1, "\xCE\xA9"},                          // U+03A9
      {"a\xF0\x9F\x98\x80" "b\x80", "a?b?", 2, "\xF0\x9F\x98\x80"},      // an emoji and a stray byte
      {"b\x80", "b?", 1, "\\x80"},
      {"", "", 0, ""},
  };
  for (const auto& c : cases) {
    size_t lost = 0;
    EXPECT_EQ(AnsiCodec::FromUtf8(c.in, &lost), c.out) << c.in;
    EXPECT_EQ(lost, c.lost) << c.in;
    EXPECT_EQ(AnsiCodec::FromUtf8Exact(c.in), c.lost == 0 ? std::optional(c.out) : std::nullopt) << c.in;
    EXPECT_EQ(AnsiCodec::FirstUnmapped(c.in).value_or(""), c.first) << c.in;
  }
  // The refusal of a name stays valid UTF-8 text whatever the name holds.
  EXPECT_EQ(AnsiCodec::RefusedName("\xCE\xA9.dbf"), "\"\xCE\xA9.dbf\" holds \"\xCE\xA9\", which Windows-1252 cannot hold");
  // A name whose bytes are not valid UTF-8 shows '?' inside the quotes and the bad byte as an
  // escape, so the message stays valid UTF-8.
  EXPECT_EQ(AnsiCodec::RefusedName("caf\xE9"), "\"caf?\" holds \"\\xE9\", which Windows-1252 cannot hold");
}

// NUL is an ordinary byte here: the three-byte string keeps its length both ways.
TEST(AnsiCodec, NulAndAsciiPassUnchanged) {
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(AnsiCodec::ToUtf8(withNul), withNul);
  EXPECT_EQ(AnsiCodec::FromUtf8(withNul), withNul);
  EXPECT_EQ(AnsiCodec::ToUtf8(std::string()), "");
  EXPECT_EQ(AnsiCodec::FromUtf8(""), "");
}

// i moves past a whole character on success and past one byte on each failure: at 0 it reads two
// bytes (i=2); the cut-short lead at 2, the lone continuation at 3 and the final lead at 4 each
// fail and move i by one.
TEST(AnsiCodec, NextUtf8CharStepsOverBadBytesOneAtATime) {
  const std::string s = "\xC3\xA9\xE2\x82\xC3";
  size_t i = 0;
  EXPECT_EQ(AnsiCodec::NextUtf8Char(s, i), U'\u00E9');
  EXPECT_EQ(i, 2u);
  EXPECT_FALSE(AnsiCodec::NextUtf8Char(s, i));
  EXPECT_EQ(i, 3u);
  EXPECT_FALSE(AnsiCodec::NextUtf8Char(s, i));
  EXPECT_EQ(i, 4u);
  EXPECT_FALSE(AnsiCodec::NextUtf8Char(s, i));
  EXPECT_EQ(i, 5u);
}

}  // namespace
}  // namespace fl::base
