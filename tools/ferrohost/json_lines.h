// The pieces of ferrohost's JSON lines: texts, a member's value, the words
// of a call and the error a call raised.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"

namespace fl::ferrohost {

// The text as UTF-8: valid UTF-8 unchanged; any other text (a user name or a
// path in Windows-1252 bytes) decoded as a whole from Windows-1252, its five
// undefined bytes as U+FFFD. Never mixes the two readings in one text.
std::string Utf8Text(std::string_view text);
// A JSON string literal of Utf8Text(text): every line ferrohost prints is
// valid JSON in UTF-8.
std::string JsonString(std::string_view text);
// A variant as JSON: null for empty, numbers, true/false, strings; a byte
// array or a picture as {"bytes":N} or {"picture":N} (its size).
std::string JsonValue(const com::Variant& value);
// The words of a call as a JSON array of strings.
std::string JsonArgs(const std::vector<std::string>& args);
// The "error" member of a line (with its leading comma): a COM error's
// number, source and description; any other failure's text alone.
std::string JsonError(const std::exception& e);

}  // namespace fl::ferrohost
