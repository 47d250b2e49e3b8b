// A value or a clear error, and success or a clear error: the result types of
// the file-format readers and writers. `Kind` is an error-kind enumeration
// whose value-initialised member (the first, kNone) means "no error".
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace fl::base {

template <class T, class Kind>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  static Result Fail(Kind kind, std::string message) {
    Result r;
    r.kind_ = kind;
    r.error_ = std::move(message);
    return r;
  }
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  Kind kind() const { return kind_; }
  const std::string& error() const { return error_; }

 private:
  Result() = default;
  std::optional<T> value_;
  Kind kind_{};
  std::string error_;
};

// Success or a clear error, for operations without a value.
template <class Kind>
struct Status {
  Kind kind{};
  std::string error;
  bool ok() const { return kind == Kind{}; }
  explicit operator bool() const { return ok(); }
  static Status Ok() { return {}; }
  static Status Fail(Kind k, std::string message) { return {k, std::move(message)}; }
};

}  // namespace fl::base
