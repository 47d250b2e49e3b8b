#include "tools/ferrohost/json_lines.h"

#include <cmath>
#include <cstdio>

#include "platform/base/ansi.h"
#include "platform/com/com_error.h"

namespace fl::ferrohost {

std::string Utf8Text(std::string_view text) {
  bool valid = true;
  for (std::size_t i = 0; i < text.size() && valid;) {
    valid = base::AnsiCodec::NextUtf8Char(text, i).has_value();
  }
  if (valid) return std::string(text);
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<uint8_t>(ch);
    const bool undefined =
        byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
    const char32_t ch32 = undefined ? char32_t{0xFFFD} : base::AnsiCodec::CharOf(byte);
    base::AnsiCodec::AppendUtf8(out, ch32);
  }
  return out;
}

std::string JsonString(std::string_view raw) {
  const std::string text = Utf8Text(raw);
  std::string s = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\r':
        s += "\\r";
        break;
      case '\t':
        s += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          s += buf;
        } else {
          s += ch;
        }
    }
  }
  return s + "\"";
}

std::string JsonValue(const com::Variant& value) {
  switch (value.Type()) {
    case com::VarType::kEmpty:
    case com::VarType::kMissing:
      return "null";
    case com::VarType::kBool:
      return value.ToBool() ? "true" : "false";
    case com::VarType::kByte:
    case com::VarType::kInt16:
    case com::VarType::kInt32:
      return std::to_string(value.ToInt32());
    case com::VarType::kDouble: {
      const double d = value.ToDouble();
      if (!std::isfinite(d)) return "null";
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", d);
      return buf;
    }
    case com::VarType::kText:
      return JsonString(value.ToText());
    case com::VarType::kBytes:
      return "{\"bytes\":" + std::to_string(value.ToBytes().size()) + "}";
    case com::VarType::kPicture:
      return "{\"picture\":" + std::to_string(value.ToPicture().fileBytes.size()) + "}";
  }
  return "null";
}

std::string JsonArgs(const std::vector<std::string>& args) {
  std::string s = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) s += ",";
    s += JsonString(args[i]);
  }
  return s + "]";
}

std::string JsonError(const std::exception& e) {
  if (const auto* c = dynamic_cast<const com::ComError*>(&e)) {
    return ",\"error\":{\"number\":" + std::to_string(c->Number()) +
           ",\"source\":" + JsonString(c->Source()) +
           ",\"description\":" + JsonString(c->Description()) + "}";
  }
  return ",\"error\":{\"description\":" + JsonString(e.what()) + "}";
}

}  // namespace fl::ferrohost
