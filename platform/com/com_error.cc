/*
 * Formats a ComError's what() as "error <number> (<source>): <description>". For example, 429 with
 * source "Foo.Bar" and description "x" gives "error 429 (Foo.Bar): x"; an empty source drops the
 * parenthesis.
 */
#include "platform/com/com_error.h"

#include <utility>

namespace fl::com {

namespace {
std::string WhatText(int32_t number, const std::string& source, const std::string& description) {
  std::string text = "error " + std::to_string(number);
  if (!source.empty()) text += " (" + source + ")";
  text += ": " + description;
  return text;
}
}  // namespace

ComError::ComError(int32_t number, std::string source, std::string description)
    : std::runtime_error(WhatText(number, source, description)),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)) {}

}  // namespace fl::com
