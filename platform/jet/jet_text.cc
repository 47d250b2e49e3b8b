/*
 * Converts between UTF-8 and the bytes Jet stores for text. Utf16Of and Utf8Of translate UTF-8 to
 * and from UTF-16 units, replacing bad input with U+FFFD. EncodeJet4Text then picks the compressed
 * form or plain little-endian UCS-2, while Jet 3 text goes through AnsiCodec. The ASCII shortcuts
 * in AppendJetText and DecodeJetText give the same result as the full path.
 */
#include "platform/jet/jet_text.h"

#include "platform/base/ansi.h"

namespace fl::jet {

std::u16string Utf16Of(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const std::optional<char32_t> ch = base::AnsiCodec::NextUtf8Char(utf8, i);
    // The loop moves on only as NextUtf8Char advances i; a sequence it rejects becomes one U+FFFD.
    const char32_t c = ch.value_or(U'\uFFFD');
    // Beyond the BMP, a surrogate pair is written: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD800+0x3D = D83D and 0xDC00+0x200 = DE00.
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Utf8Of(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // Reverses the split: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and ++i
      // consumes the low unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    base::AnsiCodec::AppendUtf8(out, c);
  }
  return out;
}

namespace {

std::vector<uint8_t> PlainUcs2(std::u16string_view units) {
  std::vector<uint8_t> out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  return out;
}

// The compressed form, or nothing when a unit cannot be stored in it.
std::optional<std::vector<uint8_t>> Compressed(std::u16string_view units) {
  std::vector<uint8_t> out{0xFF, 0xFE};
  bool oneByte = true;
  for (char16_t u : units) {
    // A unit such as U+0100 has the low byte 0x00, which a reader would take as a switch, so the
    // whole text falls back to plain UCS-2.
    if ((u & 0xFF) == 0) return std::nullopt;
    const bool narrow = (u >> 8) == 0;
    // The mode starts as one-byte after FF FE, and a 0x00 is written at each change, so "A€" gives
    // FF FE 41 00 AC 20.
    if (narrow != oneByte) {
      out.push_back(0x00);
      oneByte = narrow;
    }
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    if (!narrow) out.push_back(static_cast<uint8_t>(u >> 8));
  }
  return out;
}

}  // namespace

namespace {

// Whether every byte is a character 1..127, which the compressed form
// stores as itself.
bool IsPlainAscii(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == 0 || p[i] >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeJet4Text(std::string_view utf8, bool mayCompress) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  // The common case: ASCII text, compressed to itself (shorter from three
  // characters on).
  if (mayCompress && utf8.size() > 2 && IsPlainAscii(bytes, utf8.size())) {
    std::vector<uint8_t> out;
    out.reserve(utf8.size() + 2);
    out.push_back(0xFF);
    out.push_back(0xFE);
    out.insert(out.end(), bytes, bytes + utf8.size());
    return out;
  }
  const std::u16string units = Utf16Of(utf8);
  // Plain bytes that start FF FE would decode as compressed, so a leading U+FEFF forces the
  // compressed form even when compression is not allowed.
  const bool startsWithMark = !units.empty() && units[0] == 0xFEFF;
  if (mayCompress || startsWithMark) {
    std::optional<std::vector<uint8_t>> c = Compressed(units);
    // With the mark, the compressed form is taken whatever its length; without it, only when it is
    // shorter than two bytes per unit.
    if (c && (startsWithMark || c->size() < units.size() * 2)) return std::move(*c);
    if (startsWithMark) {
      // Not storable compressed: the mark goes as a character the reader
      // cannot take for one (U+FFFD) rather than garbling the rest.
      std::u16string changed = units;
      changed[0] = 0xFFFD;
      return PlainUcs2(changed);
    }
  }
  return PlainUcs2(units);
}

std::vector<uint8_t> EncodeJet3Text(std::string_view utf8) {
  const std::string bytes = base::AnsiCodec::FromUtf8(utf8);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void AppendJetText(int generation, std::string_view utf8, bool mayCompress, std::vector<uint8_t>& out) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  // Gives the same bytes the encoders would: ASCII is its own Windows-1252 form in Jet 3, and its
  // own compressed form in Jet 4 from three bytes on.
  if (IsPlainAscii(bytes, utf8.size()) && (generation == 3 || (mayCompress && utf8.size() > 2))) {
    if (generation == 4) {
      out.push_back(0xFF);
      out.push_back(0xFE);
    }
    out.insert(out.end(), bytes, bytes + utf8.size());
    return;
  }
  const std::vector<uint8_t> b = generation == 3 ? EncodeJet3Text(utf8) : EncodeJet4Text(utf8, mayCompress);
  out.insert(out.end(), b.begin(), b.end());
}

std::string DecodeJetText(int generation, const uint8_t* data, size_t size) {
  if (generation == 3) {
    if (IsPlainAscii(data, size)) return std::string(reinterpret_cast<const char*>(data), size);
    return base::AnsiCodec::ToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE && IsPlainAscii(data + 2, size - 2)) {
    return std::string(reinterpret_cast<const char*>(data) + 2, size - 2);
  }
  std::u16string units;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    bool oneByte = true;
    for (size_t i = 2; i < size;) {
      // Any zero byte toggles the mode, in either mode, which is why Compressed never writes a
      // unit with a zero low byte.
      if (data[i] == 0) {
        oneByte = !oneByte;
        ++i;
      } else if (oneByte) {
        units.push_back(data[i++]);
      } else if (i + 1 < size) {
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        i += 2;
      } else {
        break;
      }
    }
  } else {
    for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  return Utf8Of(units);
}

}  // namespace fl::jet
