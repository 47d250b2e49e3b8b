/*
 * Writes JSON text from strings and numbers. Every string passes through EachCharacter, which
 * turns malformed UTF-8 bytes into U+FFFD before any escaping. JsonObject accumulates its members
 * in body_: Key inserts the separating comma and the quoted key, each setter appends one value,
 * and Close returns the text with the closing brace without changing the builder.
 */
#include "platform/base/json.h"

#include <charconv>
#include <cmath>

#include "platform/base/ansi.h"

namespace fl::base {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Appends the text under the rule, each character through `put` (given the
// character and its bytes) and each bad byte as U+FFFD.
template <class Put>
void EachCharacter(std::string_view text, Put put) {
  size_t i = 0;
  // The loop relies on NextUtf8Char moving `i` forward both for a character and for a bad byte.
  while (i < text.size()) {
    const size_t start = i;
    const std::optional<char32_t> ch = AnsiCodec::NextUtf8Char(text, i);
    if (ch) {
      put(*ch, text.substr(start, i - start));
    } else {
      put(char32_t{0xFFFD}, kReplacementCharacter);
    }
  }
}

template <class T>
std::string ShortestNumber(T value) {
  // JSON has no literal for NaN or infinity.
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // Without a precision, to_chars gives the shortest text that reads back as the same value; 64
  // bytes hold any double.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  EachCharacter(text, [&out](char32_t, std::string_view bytes) { out.append(bytes); });
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  EachCharacter(text, [&out](char32_t ch, std::string_view bytes) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (ch < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[ch >> 4];
          out += kHex[ch & 15];
        } else {
          // The original bytes are copied, or the three replacement bytes for a bad one.
          out.append(bytes);
        }
    }
  });
  out += '"';
  return out;
}

std::string JsonNumber(double value) { return ShortestNumber(value); }

std::string JsonNumber(float value) { return ShortestNumber(value); }

std::string JsonInteger(int64_t value) { return std::to_string(value); }

std::string JsonStrings(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out += ',';
    out += JsonString(texts[i]);
  }
  return out + "]";
}

void JsonObject::Key(std::string_view key) {
  // body_ starts as "{", so a length above 1 means a member precedes and needs a comma, e.g.
  // "{\"a\":1" gains "," before the next key.
  if (body_.size() > 1) body_ += ',';
  body_ += JsonString(key);
  body_ += ':';
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value) {
  Key(key);
  body_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Number(std::string_view key, double value) {
  Key(key);
  body_ += JsonNumber(value);
  return *this;
}

JsonObject& JsonObject::Integer(std::string_view key, int64_t value) {
  Key(key);
  body_ += JsonInteger(value);
  return *this;
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Null(std::string_view key) {
  Key(key);
  body_ += "null";
  return *this;
}

JsonObject& JsonObject::Texts(std::string_view key, const std::vector<std::string>& values) {
  Key(key);
  body_ += JsonStrings(values);
  return *this;
}

JsonObject& JsonObject::Json(std::string_view key, std::string_view json) {
  Key(key);
  // The text is appended unchecked, so the caller must pass well-formed JSON.
  body_ += json;
  return *this;
}

}  // namespace fl::base
