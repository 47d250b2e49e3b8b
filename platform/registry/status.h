// Results of the settings and registry store. Every operation reports its
// outcome as a Status (a Windows-style error number and a clear text) or a
// Result<T> (a Status, plus the value on success); nothing in this library
// throws to its callers. A caller that ignores a failure simply ignores the
// status: a store that is corrupt, not a database or locked by another
// process never crashes it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/base/win_error.h"

namespace fl::registry {

// Windows-style error numbers the store reports.
inline constexpr uint32_t kSuccess = 0;
// A key, value or setting that does not exist.
inline constexpr uint32_t kFileNotFound = fl::base::kWinFileNotFound;  // 2
// The hive root cannot be deleted; the store file cannot be written.
inline constexpr uint32_t kAccessDenied = fl::base::kWinAccessDenied;  // 5
// A Key handle that was never opened.
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kNotEnoughMemory = fl::base::kWinNotEnoughMemory;  // 8
// A value that cannot be stored (a multi-text item holding a NUL, a hive
// number out of range).
inline constexpr uint32_t kInvalidParameter = fl::base::kWinInvalidParameter;  // 87
inline constexpr uint32_t kDiskFull = fl::base::kWinDiskFull;  // 112
// A key path with an empty part ("\\Software", "a\\\\b").
inline constexpr uint32_t kBadPathname = 161;
// Enumeration past the last sub-key or value.
inline constexpr uint32_t kNoMoreItems = 259;
// The store file is corrupt, not a database, or not a registry store.
inline constexpr uint32_t kRegistryCorrupt = 1015;
// The store file cannot be opened, read or written.
inline constexpr uint32_t kRegistryIoFailed = 1016;
// The key behind a handle has been deleted since the handle was opened.
inline constexpr uint32_t kKeyDeleted = 1018;
// Another process held the store locked for longer than the busy time-out.
inline constexpr uint32_t kTimeout = fl::base::kWinTimeout;  // 1460
// A typed query (QueryText, QueryNumber) met a value of another kind.
inline constexpr uint32_t kUnsupportedType = 1630;

struct Status {
  uint32_t code = kSuccess;
  std::string text;  // empty on success; a sentence naming what failed

  bool ok() const { return code == kSuccess; }
  explicit operator bool() const { return ok(); }

  static Status Ok() { return {}; }
  static Status Error(uint32_t code, std::string text) { return Status{code, std::move(text)}; }
};

// A value, or the status that explains why there is none.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}                // NOLINT: implicit on purpose
  Result(Status status) : status_(std::move(status)), value_() {}  // NOLINT
  bool ok() const { return status_.ok(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }
  uint32_t code() const { return status_.code; }
  // The value; a default-constructed T when !ok().
  const T& value() const& { return value_; }
  T& value() & { return value_; }
  T&& value() && { return std::move(value_); }
  const T& operator*() const& { return value_; }
  T& operator*() & { return value_; }
  const T* operator->() const { return &value_; }
  T* operator->() { return &value_; }
  T value_or(T fallback) const& { return ok() ? value_ : std::move(fallback); }

 private:
  Status status_;
  T value_;
};

}  // namespace fl::registry
