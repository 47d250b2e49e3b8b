// JSON as every program of the product prints or serves it: ferrohost's
// event lines, fltable's rows, flpad's page states. It writes JSON text
// (RFC 8259) in UTF-8; it never reads any.
//
// One rule for every text, keys and values alike:
// - every well-formed UTF-8 character passes through as it is, except '"',
//   '\\' and the control characters below U+0020, which are escaped ("\n",
//   "\u0001");
// - every byte that is not part of a well-formed UTF-8 character (a text in
//   another code page, a cut sequence, an encoded surrogate) is written as
//   U+FFFD, the replacement character, one for each such byte.
// So the output is always valid UTF-8 JSON, a UTF-8 text reads back byte for
// byte, and what was not UTF-8 shows where it was without a guess at its
// code page. A number that is not finite is written as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fl::base {

// The text with the rule above applied, as a reader of the JSON gets it.
std::string ValidUtf8(std::string_view text);

// A JSON string literal of the text, quotes included.
std::string JsonString(std::string_view text);
// Numbers: the shortest text that reads back as the same number; null when
// it is not finite.
std::string JsonNumber(double value);
std::string JsonNumber(float value);
std::string JsonInteger(int64_t value);
// A JSON array of strings.
std::string JsonStrings(const std::vector<std::string>& texts);

// A JSON object, member by member in the order they are added.
class JsonObject {
 public:
  JsonObject& Text(std::string_view key, std::string_view value);
  JsonObject& Number(std::string_view key, double value);
  JsonObject& Integer(std::string_view key, int64_t value);
  JsonObject& Bool(std::string_view key, bool value);
  JsonObject& Null(std::string_view key);
  JsonObject& Texts(std::string_view key, const std::vector<std::string>& values);
  // A value that is JSON text already (an object, an array, a number).
  JsonObject& Json(std::string_view key, std::string_view json);

  // The object's text.
  std::string Close() const { return body_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string body_ = "{";
};

}  // namespace fl::base
