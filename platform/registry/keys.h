// Registry keys of the simulated machine: a machine hive (HKEY_LOCAL_MACHINE)
// and a user hive (HKEY_CURRENT_USER), each a tree of keys holding named
// values. Key paths use "\\" between their parts, as on Windows
// ("SOFTWARE\\Orvane\\Quillet Enterprise\\CurrentVersion"); the empty path is
// the hive's root. Key and value names compare ignoring ASCII case and keep
// the case they were first written in. The unnamed (default) value of a key
// has the name "".
//
// Keys and values live in the one registry store under the root
// (fl::base::RegistryStorePath()), shared by every process; each change is one
// transaction. Every operation returns a Status or Result (status.h):
// kFileNotFound (2) for a missing key or value, kKeyDeleted (1018) for a
// handle whose key has gone, kNoMoreItems (259) past the end of an
// enumeration, kBadPathname (161) for a path with an empty part, and the
// store's own failures (kRegistryCorrupt, kTimeout, ...).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/status.h"

namespace fl::registry {

enum class Hive : uint8_t {
  kLocalMachine = 0,  // HKEY_LOCAL_MACHINE
  kCurrentUser = 1,   // HKEY_CURRENT_USER
};

// "HKEY_LOCAL_MACHINE" / "HKEY_CURRENT_USER".
std::string_view HiveName(Hive hive);
// Accepts "HKEY_LOCAL_MACHINE", "HKLM", "HKEY_CURRENT_USER", "HKCU" (any case).
bool ParseHiveName(std::string_view text, Hive* hive);

// The kinds of value, numbered as the Windows registry numbers them.
enum class ValueKind : uint32_t {
  kNone = 0,
  kText = 1,        // REG_SZ
  kExpandText = 2,  // REG_EXPAND_SZ (stored and returned unexpanded)
  kBinary = 3,      // REG_BINARY
  kNumber = 4,      // REG_DWORD, 32-bit
  kMultiText = 7,   // REG_MULTI_SZ
  kNumber64 = 11,   // REG_QWORD, 64-bit
};

// "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY", "REG_DWORD", "REG_MULTI_SZ",
// "REG_QWORD", "REG_NONE".
std::string_view ValueKindName(ValueKind kind);
// Accepts those names with or without "REG_", any case.
bool ParseValueKindName(std::string_view text, ValueKind* kind);

// One registry value: its kind and its data. Text is UTF-8 without a
// terminating NUL.
class Value {
 public:
  Value() = default;  // kNone, no data
  static Value Text(std::string_view text);
  static Value ExpandText(std::string_view text);
  static Value Binary(std::span<const uint8_t> bytes);
  static Value Number(uint32_t number);
  static Value Number64(uint64_t number);
  // Items may be empty; an item holding a NUL cannot be stored
  // (SetValue gives kInvalidParameter).
  static Value MultiText(std::vector<std::string> items);

  ValueKind kind() const { return kind_; }
  // kText, kExpandText: the text; other kinds: "".
  const std::string& text() const { return text_; }
  // kNumber, kNumber64: the number; other kinds: 0.
  uint64_t number() const { return number_; }
  // kBinary: the bytes; other kinds: empty.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // kMultiText: the items; other kinds: empty.
  const std::vector<std::string>& items() const { return items_; }

  bool operator==(const Value&) const = default;

 private:
  ValueKind kind_ = ValueKind::kNone;
  std::string text_;
  uint64_t number_ = 0;
  std::vector<uint8_t> bytes_;
  std::vector<std::string> items_;
};

// An open key: a handle on one key of one hive. Handles are plain values and
// need no closing; a handle whose key is deleted answers kKeyDeleted.
class Key {
 public:
  Key() = default;  // no key: every operation gives kInvalidHandle

  // The hive's root key (always present).
  static Key Root(Hive hive);
  // Opens the key at path; kFileNotFound when it (or a parent) is missing.
  static Result<Key> Open(Hive hive, std::string_view path);
  // Opens the key at path, creating it and any missing parents.
  static Result<Key> Create(Hive hive, std::string_view path);
  // Deletes the key at path with all its sub-keys and values; kFileNotFound
  // when it is missing, kAccessDenied for the hive root.
  static Status Delete(Hive hive, std::string_view path);

  bool valid() const { return id_ != 0; }
  Hive hive() const { return hive_; }
  // The key's path below its hive root, each part in its first-written case
  // ("" for the root).
  const std::string& path() const { return path_; }

  // Sub-keys by a path relative to this key.
  Result<Key> OpenSubKey(std::string_view path) const;
  Result<Key> CreateSubKey(std::string_view path) const;
  Status DeleteSubKey(std::string_view path) const;

  // Creates or replaces a value ("" is the default value). A replaced value
  // keeps its place in the value order and its first-written name.
  Status SetValue(std::string_view name, const Value& value) const;
  // kFileNotFound when the value does not exist.
  Result<Value> QueryValue(std::string_view name) const;
  // kText or kExpandText values only (kUnsupportedType otherwise).
  Result<std::string> QueryText(std::string_view name) const;
  // kNumber values only (kUnsupportedType otherwise).
  Result<uint32_t> QueryNumber(std::string_view name) const;
  // kFileNotFound when the value does not exist.
  Status DeleteValue(std::string_view name) const;

  // Names of the direct sub-keys, ordered by name ignoring case.
  Result<std::vector<std::string>> SubKeyNames() const;
  // The index-th sub-key name in that order; kNoMoreItems past the end.
  Result<std::string> SubKeyName(uint32_t index) const;
  // Values in the order they were first written.
  Result<std::vector<std::pair<std::string, Value>>> Values() const;
  // The index-th value in that order; kNoMoreItems past the end.
  Result<std::pair<std::string, Value>> ValueAt(uint32_t index) const;

 private:
  Key(Hive hive, int64_t id, std::string path) : hive_(hive), id_(id), path_(std::move(path)) {}
  friend class KeyAccess;

  Hive hive_ = Hive::kLocalMachine;
  int64_t id_ = 0;
  std::string path_;
};

}  // namespace fl::registry
