// Text by ASCII rules: letter case, comparison ignoring case, fields,
// blanks, and bytes as hexadecimal digits. Only the letters A-Z and a-z
// change case; every other byte (the bytes of UTF-8 sequences included)
// stays as it is and compares as itself.
// Ordering text as a language's users expect is the collation's job
// (collation/collation.h), never this file's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fl::base {

constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);

// Comparisons that ignore the case of ASCII letters.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);
// True when `text` contains `needle` (always for an empty needle).
bool ContainsIgnoringCase(std::string_view text, std::string_view needle);

// Splits at every separator, with no quoting: "A|b|" gives {"A", "b", ""},
// "" gives {""}.
std::vector<std::string> SplitFields(std::string_view text, char separator = '|');

// The text without the blanks and tabs at its ends.
std::string_view TrimBlanks(std::string_view s);
// The text without the blanks (" " only) at its ends.
std::string_view TrimSpaces(std::string_view s);
// A line of a text file cut at its line feed: without the blanks and tabs
// at its ends and the carriage returns at its end, whatever ends its lines.
std::string_view TrimLine(std::string_view s);

// Bytes as two hexadecimal digits each, behind `prefix`: {0x1A, 0xFF} is
// "1aff" in lower case, "0x1AFF" in upper case behind "0x".
enum class HexCase { kLower, kUpper };
std::string HexText(std::span<const uint8_t> bytes, HexCase letters, std::string_view prefix = {});

}  // namespace fl::base
