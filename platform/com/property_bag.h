// A control's property bag: the values a container keeps for a control
// between runs, as key and typed value. A control reads each key with a load
// default (what comes back when the key is missing) and writes each key with
// a save default (a value equal to it is not stored, so the next load gives
// the load default again).
//
// A host keeps a bag in a file: a text file of one line per key (key, type,
// value, percent-escaped), written atomically. Parsing a file checks every
// line and never trusts a count or a length in it; a bag file that cannot be
// read is an error the host reports, never a crash. Keys compare ignoring
// ASCII case and keep the order in which they were first written.
//
// For tests a bag can be told to refuse a key: writing that key then throws
// the given ComError and stores nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/com/variant.h"

namespace fl::com {

// The error a refusing bag raises unless a test names another number
// (the error a container reports when it cannot save a property).
inline constexpr int32_t kErrCannotSaveProperty = 322;

// A bag file that is not a bag: ComError 380 "Invalid property value" with
// the reason as its description.
inline constexpr int32_t kErrInvalidPropertyValue = 380;

class PropertyBag {
 public:
  // The stored value of `key`, or `loadDefault` when the bag has no such key.
  Variant Read(std::string_view key, const Variant& loadDefault) const;
  // Stores `value` under `key`, unless `saveDefault` is given and the value
  // equals it: then any stored value of the key is removed. Equal means the
  // same value once the default is converted to the value's type. Throws the
  // refusal's ComError for a refused key, and kErrInvalidPropertyValue for
  // a missing argument or an object (nothing changes).
  void Write(std::string_view key, const Variant& value,
             const std::optional<Variant>& saveDefault = std::nullopt);

  bool Contains(std::string_view key) const;
  // The stored keys in the order they were first written.
  std::vector<std::string> Keys() const;
  size_t Size() const { return entries_.size(); }
  void Clear() { entries_.clear(); }

  // Test seam: writing `key` throws ComError(number, "PropertyBag", ...).
  void RefuseKey(std::string_view key, int32_t number = kErrCannotSaveProperty);

  // The file form. Parse throws ComError 380 for text that is not a bag.
  std::string Serialize() const;
  static PropertyBag Parse(std::string_view text);
  // Writes the file atomically (SystemError on failure); LoadFile throws
  // SystemError when the file cannot be read and ComError 380 when it is
  // not a bag.
  void SaveFile(const std::filesystem::path& path) const;
  static PropertyBag LoadFile(const std::filesystem::path& path);

 private:
  const Variant* Find(std::string_view key) const;

  std::vector<std::pair<std::string, Variant>> entries_;
  std::vector<std::pair<std::string, int32_t>> refused_;
};

// True when `value` equals `other` converted to the value's type (a default
// that cannot be converted is never equal).
bool SameValue(const Variant& value, const Variant& other);

}  // namespace fl::com
