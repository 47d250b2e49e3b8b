/*
 * Converts between Windows-1252 bytes and UTF-8. Each byte stands for the code point of the same
 * number, except 0x80..0x9F, which go through kHigh; encoding reverses that by searching the
 * table. Both directions copy ASCII runs whole, found by AsciiRun eight bytes at a time, and
 * handle other characters one at a time through NextUtf8Char and AppendUtf8. The FromUtf8 variants
 * differ only in how they treat characters with no byte: substitute a chosen byte, count them, or
 * fail. FirstUnmapped and RefusedName turn the first such character into a message.
 */
#include "platform/base/ansi.h"

#include <cstdio>
#include <cstring>

namespace fl::base {
namespace {

// Characters of the bytes 0x80..0x9F. The five bytes the code page leaves
// undefined stand for the control character of the same number.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

char32_t AnsiCodec::CharOf(uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
  return byte;
}

// Code points below 0x80 and 0xA0..0xFF are their own byte. Any other code point needs a match in
// kHigh, so U+0081 gives 0x81, while U+0080 has no byte.
std::optional<uint8_t> AnsiCodec::ByteOf(char32_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<uint8_t>(ch);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == ch) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

// Code points past U+10FFFF and surrogates become U+FFFD first. U+20AC, for example, takes three
// bytes: E0|2=E2, 80|02=82 and 80|2C=AC.
void AnsiCodec::AppendUtf8(std::string& out, char32_t ch) {
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = 0xFFFD;
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

// The caller must have i < text.size(). Leads C0 and C1 are refused because they can only start
// overlong forms. The min check catches longer overlong forms, and the range check catches F4
// sequences past U+10FFFF.
std::optional<char32_t> AnsiCodec::NextUtf8Char(std::string_view text, size_t& i) {
  const size_t start = i;
  const auto lead = static_cast<uint8_t>(text[start]);
  ++i;  // a malformed sequence costs one byte
  if (lead < 0x80) return lead;
  int extra;
  char32_t ch;
  char32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, ch = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, ch = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, ch = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;  // continuation byte, C0/C1 or F5..FF
  }
  // Needs all extra continuation bytes after the lead, or the sequence is malformed and only the
  // lead is consumed.
  if (text.size() - start <= static_cast<size_t>(extra)) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<uint8_t>(text[start + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    ch = (ch << 6) | (b & 0x3F);
  }
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return std::nullopt;
  i = start + 1 + extra;
  return ch;
}

namespace {

// How many bytes from `from` on are ASCII (below 0x80): the same in both
// forms, so runs of them are copied whole.
size_t AsciiRun(std::string_view text, size_t from) {
  size_t i = from;
  // Eight bytes at a time while none has its top bit set.
  while (i + 8 <= text.size()) {
    // memcpy loads the eight bytes without an unaligned read; the mask has the top bit of each
    // byte.
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
    i += 8;
  }
  while (i < text.size() && static_cast<uint8_t>(text[i]) < 0x80) ++i;
  return i - from;
}

}  // namespace

// All-ASCII input is returned as a copy. Otherwise the reserve allows one and a half times the
// input, since each high byte grows to two or three UTF-8 bytes.
std::string AnsiCodec::ToUtf8(std::string_view bytes) {
  std::string out;
  size_t i = AsciiRun(bytes, 0);
  if (i == bytes.size()) return std::string(bytes);
  out.reserve(bytes.size() + bytes.size() / 2);
  out.append(bytes.substr(0, i));
  while (i < bytes.size()) {
    AppendUtf8(out, CharOf(static_cast<uint8_t>(bytes[i++])));
    const size_t run = AsciiRun(bytes, i);
    out.append(bytes.substr(i, run));
    i += run;
  }
  return out;
}

std::string AnsiCodec::ToUtf8(std::span<const uint8_t> bytes) {
  return ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {

// UTF-8 to code-page bytes; counts what had no byte.
std::string Encode(std::string_view text, uint8_t unmapped, size_t& lost) {
  // Each character with no byte adds one to lost. A well-formed one writes unmapped, and a
  // malformed byte writes kReplacement and is consumed alone.
  size_t i = AsciiRun(text, 0);
  if (i == text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  out.append(text.substr(0, i));
  while (i < text.size()) {
    if (const size_t run = AsciiRun(text, i); run != 0) {
      out.append(text.substr(i, run));
      i += run;
      continue;
    }
    const std::optional<char32_t> ch = AnsiCodec::NextUtf8Char(text, i);
    const std::optional<uint8_t> code = ch ? AnsiCodec::ByteOf(*ch) : std::nullopt;
    if (!code) ++lost;
    out.push_back(static_cast<char>(code ? *code : ch ? unmapped : AnsiCodec::kReplacement));
  }
  return out;
}

}  // namespace

std::string AnsiCodec::FromUtf8(std::string_view text, uint8_t unmapped) {
  size_t lost = 0;
  return Encode(text, unmapped, lost);
}

// lost is added to, not reset, so one counter can total several calls.
std::string AnsiCodec::FromUtf8(std::string_view text, size_t* lost) {
  size_t n = 0;
  std::string out = Encode(text, kReplacement, n);
  if (lost != nullptr) *lost += n;
  return out;
}

std::optional<std::string> AnsiCodec::FromUtf8Exact(std::string_view text) {
  size_t lost = 0;
  std::string out = Encode(text, kReplacement, lost);
  if (lost != 0) return std::nullopt;
  return out;
}

// A malformed byte is shown as a \xNN escape. Otherwise the UTF-8 bytes of the first character
// with no code-page byte are returned, and nullopt means every character maps.
std::optional<std::string> AnsiCodec::FirstUnmapped(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    const std::optional<char32_t> ch = NextUtf8Char(text, i);
    if (!ch) {
      char shown[8];
      std::snprintf(shown, sizeof shown, "\\x%02X", static_cast<unsigned>(static_cast<uint8_t>(text[start])));
      return std::string(shown);
    }
    if (!ByteOf(*ch)) return std::string(text.substr(start, i - start));
  }
  return std::nullopt;
}

std::string AnsiCodec::RefusedName(std::string_view name) {
  const std::optional<std::string> ch = FirstUnmapped(name);
  // Malformed UTF-8 is shown with "?" for its bytes: the message stays text.
  bool wellFormed = true;
  // Stops at the first malformed sequence, since one is enough to switch to the replaced form of
  // the name.
  for (size_t i = 0; i < name.size() && wellFormed;) wellFormed = NextUtf8Char(name, i).has_value();
  const std::string shown = wellFormed ? std::string(name) : ToUtf8(FromUtf8(name));
  // For a name that FirstUnmapped finds fully mappable, the quoted character is empty.
  return "\"" + shown + "\" holds \"" + ch.value_or("") + "\", which Windows-1252 cannot hold";
}

}  // namespace fl::base
