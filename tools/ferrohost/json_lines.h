// What ferrohost's JSON lines hold beyond plain texts and numbers (those go
// through the product's one JSON writer, platform/base/json.h): a member's
// value and the error a call raised.
#pragma once

#include <exception>
#include <string>

#include "platform/com/variant.h"

namespace fl::ferrohost {

// A variant as JSON: null for empty, numbers, true/false, strings; a byte
// array or a picture as {"bytes":N} or {"picture":N} (its size).
std::string JsonValue(const com::Variant& value);
// The "error" member's value: a COM error's number, source and description;
// any other failure's text alone.
std::string JsonError(const std::exception& e);

}  // namespace fl::ferrohost
