// The error of a COM call: a number, the source that raised it and a
// description, as a host sees them in its error object. Thrown as an
// exception; it may cross a library boundary (a class library's object
// throws, HotSync Manager catches), so the class has default visibility.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace fl::com {

// Error numbers of the run time that this layer raises itself.
inline constexpr int32_t kErrOverflow = 6;             // "Overflow"
inline constexpr int32_t kErrTypeMismatch = 13;        // "Type mismatch"
inline constexpr int32_t kErrInvalidProcedureCall = 5;  // "Invalid procedure call or argument"
inline constexpr int32_t kErrCannotCreateObject = 429;  // "ActiveX component can't create object"

class [[gnu::visibility("default")]] ComError : public std::runtime_error {
 public:
  ComError(int32_t number, std::string source, std::string description);

  int32_t Number() const { return number_; }
  const std::string& Source() const { return source_; }
  const std::string& Description() const { return description_; }

 private:
  int32_t number_;
  std::string source_;
  std::string description_;
};

}  // namespace fl::com
