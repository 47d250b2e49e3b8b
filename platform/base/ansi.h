// The "ANSI code page" of the system: Windows-1252. Bytes that go to the
// handheld or into PDB, PRC, DBF and DBT files are in this code page; text in
// memory is UTF-8. Conversions never fail: a character the code page cannot
// hold becomes "?", and so does every byte of malformed UTF-8.
//
// The five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the control characters of the same number (U+0081, U+008D,
// U+008F, U+0090, U+009D) and back, so every byte string survives
// ToUtf8 followed by FromUtf8 unchanged. The other characters U+0080..U+009F
// are not in the code page (their bytes hold the typographic characters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fl::base {

class AnsiCodec {
 public:
  // The byte stored for a character the code page cannot hold.
  static constexpr uint8_t kReplacement = '?';

  // Code-page bytes to UTF-8. Every byte has a character, so nothing is lost.
  static std::string ToUtf8(std::string_view bytes);
  static std::string ToUtf8(std::span<const uint8_t> bytes);

  // UTF-8 to code-page bytes. A character outside the code page becomes
  // `unmapped` ("?" unless the caller asks otherwise); each byte of
  // malformed UTF-8 becomes "?". One character gives exactly one byte.
  static std::string FromUtf8(std::string_view text, uint8_t unmapped = kReplacement);
  // The same, counting into *lost the characters (and malformed bytes) that
  // became "?": a writer of table values reports them.
  static std::string FromUtf8(std::string_view text, size_t* lost);
  // UTF-8 to code-page bytes when every character has a byte of its own;
  // nothing otherwise. Names the product must find again (database, file and
  // column names written into a stored format) go through this one and are
  // refused when it gives nothing.
  static std::optional<std::string> FromUtf8Exact(std::string_view text);
  // The first character of `text` that has no byte of its own, as it stands
  // in the text ("\xNN" for a byte of malformed UTF-8); nothing when
  // FromUtf8Exact succeeds.
  static std::optional<std::string> FirstUnmapped(std::string_view text);
  // The error for a name FromUtf8Exact refuses, naming the name and its
  // first such character: `"Ω.dbf" holds "Ω", which Windows-1252 cannot
  // hold`.
  static std::string RefusedName(std::string_view name);

  // The code of one Unicode character in the code page, or nothing when the
  // code page cannot hold it.
  static std::optional<uint8_t> ByteOf(char32_t ch);
  // The Unicode character of one code-page byte.
  static char32_t CharOf(uint8_t byte);

  // Decodes one UTF-8 character starting at text[i] and moves i past it.
  // Malformed input (a stray continuation byte, a truncated or overlong
  // sequence, a surrogate, a value above U+10FFFF) gives nothing and moves i
  // by one byte. i must be below text.size().
  static std::optional<char32_t> NextUtf8Char(std::string_view text, size_t& i);
  // Appends the UTF-8 form of one character (a value that is no character
  // appends U+FFFD).
  static void AppendUtf8(std::string& out, char32_t ch);
};

}  // namespace fl::base
