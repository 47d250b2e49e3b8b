// A variant: the value that COM calls pass where the type is decided at run
// time. It holds nothing (empty), an unsigned byte, a 16- or 32-bit integer,
// a double, a Boolean, a text, a byte array, a picture, a reference to an
// object seen through its dispatch interface (or Nothing), or the marker of
// an optional argument that was left out. Types are numbered as COM numbers
// them; the picture, a value here, is numbered outside COM's numbers.
//
// An object reference is counted: copies of the variant share the object,
// and the last one to go releases it. Two variants are equal when they refer
// to the same object.
//
// Conversions follow the rules a Basic host applies: empty converts to 0,
// False and ""; True is -1 as a number; a double converts to an integer by
// rounding half to even; a number converts to text in its shortest decimal
// form ("1", "0.5", "1E+20") and a Boolean to "True" / "False"; a text
// converts to a number when it holds one (blanks around it allowed) and to a
// Boolean when it reads "True" / "False" (any case) or a number. A value out
// of the target's range raises ComError 6 "Overflow"; a value that cannot be
// converted at all raises ComError 13 "Type mismatch". Texts are UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fl::com {

class Dispatch;  // dispatch.h

enum class VarType : uint16_t {
  kEmpty = 0,      // VT_EMPTY
  kInt16 = 2,      // VT_I2
  kInt32 = 3,      // VT_I4
  kDouble = 5,     // VT_R8
  kText = 8,       // VT_BSTR
  kObject = 9,     // VT_DISPATCH: an object, or Nothing
  kPicture = 0x109,  // a picture held by value (COM would pass a picture object)
  kMissing = 10,   // VT_ERROR: an optional argument left out
  kBool = 11,      // VT_BOOL
  kByte = 17,      // VT_UI1
  kBytes = 0x2011  // VT_ARRAY | VT_UI1
};

// "Empty", "Byte", "Integer", "Long", "Double", "String", "Boolean", "Byte()",
// "Picture", "Object", "Error".
std::string_view VarTypeName(VarType type);

// A picture object as a property holds it: the bytes of the picture file it
// was loaded from (a bitmap, icon, GIF or JPEG file). Decoding it into pixels
// is the picture layer's job; an empty picture is "no picture".
struct Picture {
  std::vector<uint8_t> fileBytes;
  bool operator==(const Picture&) const = default;
};

// The value of a left-out optional argument.
struct Missing {
  bool operator==(const Missing&) const = default;
};

class Variant {
 public:
  Variant() = default;  // empty
  Variant(uint8_t v) : value_(v) {}                    // NOLINT: implicit on purpose
  Variant(int16_t v) : value_(v) {}                    // NOLINT
  Variant(int32_t v) : value_(v) {}                    // NOLINT
  Variant(double v) : value_(v) {}                     // NOLINT
  Variant(bool v) : value_(v) {}                       // NOLINT
  Variant(std::string v) : value_(std::move(v)) {}     // NOLINT
  Variant(std::string_view v) : value_(std::string(v)) {}  // NOLINT
  Variant(const char* v) : value_(std::string(v)) {}   // NOLINT
  Variant(std::vector<uint8_t> v) : value_(std::move(v)) {}  // NOLINT
  Variant(Picture v) : value_(std::move(v)) {}         // NOLINT
  Variant(Missing v) : value_(v) {}                    // NOLINT
  // An object; a null pointer is Nothing.
  Variant(std::shared_ptr<Dispatch> v) : value_(std::move(v)) {}  // NOLINT
  static Variant Nothing() { return Variant(std::shared_ptr<Dispatch>()); }

  VarType Type() const;
  bool IsEmpty() const { return value_.index() == 0; }
  bool IsMissing() const { return std::holds_alternative<Missing>(value_); }
  bool IsObject() const { return std::holds_alternative<std::shared_ptr<Dispatch>>(value_); }

  // Conversions (see above); they throw ComError 6 or 13. A picture, an
  // object or a missing argument converts to nothing but itself (13).
  uint8_t ToByte() const;
  int16_t ToInt16() const;
  int32_t ToInt32() const;
  double ToDouble() const;
  bool ToBool() const;
  std::string ToText() const;
  // A byte array as it is; a text as its bytes; empty as no bytes.
  std::vector<uint8_t> ToBytes() const;
  // A picture as it is; empty as no picture.
  Picture ToPicture() const;
  // The object (nullptr for Nothing); anything else raises 13.
  std::shared_ptr<Dispatch> ToObject() const;

  // The same value converted to another type (kEmpty gives an empty variant).
  Variant ConvertTo(VarType type) const;

  // Same type and same value.
  bool operator==(const Variant& other) const { return value_ == other.value_; }

 private:
  std::variant<std::monostate, int16_t, int32_t, double, bool, std::string, std::vector<uint8_t>,
               uint8_t, Picture, Missing, std::shared_ptr<Dispatch>>
      value_;
};

}  // namespace fl::com
