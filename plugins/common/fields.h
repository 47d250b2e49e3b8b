// The records every desktop-database plug-in exchanges with its callers: a
// column is a FieldInfo, a row is a FieldValueList of one FieldValue per
// column. The same records cross library boundaries (a list filled by a
// plug-in is read and copied by the table converters), so their layout and
// copy rules are fixed here and compiled alike into every library.
//
// Invariants:
// - A String value owns a zero-terminated buffer of at least length + 1
//   bytes; its length counts the bytes of its UTF-8 text (a producer that
//   counts the terminating zero byte too gets a copy that keeps its trailing
//   blanks). A Binary value owns a buffer of exactly length bytes, or none
//   when the length is 0. Every other kind owns nothing.
// - Copying a value trims a String's trailing blanks and corrects its
//   length; moving a value hands its buffer over unchanged.
// - Only the library that owns a list empties or destroys it.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/civil_time.h"

#define FL_PLUGIN_API __attribute__((visibility("default")))

enum FieldType : uint8_t {
  kFieldText = 0,
  kFieldNumeric = 1,
  kFieldLogical = 2,
  kFieldDate = 3,
  kFieldTime = 4,
  kFieldBinary = 5,
  kFieldTimestamp = 6,
  kFieldUnset = 255,
};

enum ValueKind : uint8_t {
  kValueString = 0,
  kValueInt32 = 1,
  kValueInt64 = 2,
  kValueDouble = 3,
  kValueBool = 4,
  kValueDate = 5,       // yyyymmdd; length 0 = empty date
  kValueTime = 6,       // hhmmss; length 0 = empty time
  kValueTimestamp = 7,  // packed (PackTimestamp); length 0 = empty timestamp
  kValueBinary = 8,
  kValueNull = 9,
  kValueUnset = 255,
};

// One column: a plain value, copied byte for byte.
class FL_PLUGIN_API FieldInfo {
 public:
  static constexpr size_t kNameBytes = 128;  // at most 127 bytes and a zero

  FieldInfo();
  FieldInfo(std::string_view name, uint8_t type, uint16_t size, uint8_t decimals, int32_t extra);

  // Stores at most 127 bytes of the name, cut at a character boundary.
  void SetName(std::string_view name);
  void SetType(uint8_t type) { type_ = type; }
  void SetSize(uint16_t size) { size_ = size; }
  void SetDecimals(uint8_t decimals) { decimals_ = decimals; }
  void SetExtra(int32_t extra) { extra_ = extra; }

  const char* GetName() const { return name_; }
  uint8_t GetType() const { return type_; }
  uint16_t GetSize() const { return size_; }
  uint8_t GetDecimals() const { return decimals_; }
  int32_t GetExtra() const { return extra_; }

 private:
  char name_[kNameBytes];
  uint8_t type_;
  uint16_t size_;
  uint8_t decimals_;
  int32_t extra_;
};

// One value of a row.
class FL_PLUGIN_API FieldValue {
 public:
  FieldValue();
  FieldValue(const FieldValue& other);
  FieldValue(FieldValue&& other) noexcept;
  FieldValue& operator=(const FieldValue& other);
  FieldValue& operator=(FieldValue&& other) noexcept;
  virtual ~FieldValue();

  // Values of each kind (the text is copied as given, trailing blanks kept).
  static FieldValue String(std::string_view text);
  // A String whose stated length counts its terminating zero byte.
  static FieldValue StringCountingZero(std::string_view text);
  static FieldValue Int32(int32_t v);
  static FieldValue Int64(int64_t v);
  static FieldValue Double(double v);
  static FieldValue Bool(bool v);
  static FieldValue Date(int32_t yyyymmdd);
  static FieldValue Time(int32_t hhmmss);
  static FieldValue Timestamp(uint64_t packed);
  static FieldValue EmptyOf(ValueKind kind);  // an empty Date, Time or Timestamp
  static FieldValue Binary(std::span<const uint8_t> bytes);
  static FieldValue Null();

  uint8_t kind;
  uint32_t length;
  union Data {
    char* text;
    uint8_t* bytes;
    int32_t i32;
    int64_t i64;
    double d;
    uint8_t b;
    uint64_t raw;
  } data;

  // The text of a String (empty for any other kind) and the bytes of a Binary.
  std::string_view Text() const;
  std::span<const uint8_t> Bytes() const;

  // Brings the value to what a copy of it holds (a String's trailing blanks
  // dropped and its length corrected) without copying its buffer.
  void SettleAsCopy();

 private:
  void Release();
  void CopyFrom(const FieldValue& other);
};

// The `extra` of a column the table PDB reader adds: bit 0 is the
// descriptor's flag bit, bits 8 to 15 the column's type letter on the
// handheld ("N", "Q" and "F" are all Numeric), so a dBase writer gives the
// column the same plan whichever route brings the table PDB to it. 0 in
// bits 8 to 15 says no handheld column stands behind the FieldInfo.
inline constexpr int32_t kExtraFlagBit = 0x1;
inline int32_t TablePdbColumnExtra(uint8_t flagByte, char letter) {
  return (flagByte & kExtraFlagBit) | (static_cast<int32_t>(static_cast<uint8_t>(letter)) << 8);
}
inline char HandheldLetterOf(const FieldInfo& field) { return static_cast<char>((field.GetExtra() >> 8) & 0xFF); }

using FieldInfoList = std::vector<FieldInfo>;
// Appending a value always copies it by the rules above, even from a
// temporary; growing the list moves the values it holds unchanged.
class FieldValueList : public std::vector<FieldValue> {
 public:
  using std::vector<FieldValue>::vector;
  void push_back(const FieldValue& v) { std::vector<FieldValue>::push_back(v); }
  // A temporary ends up as its copy would, its buffer taken over.
  void push_back(FieldValue&& v) {
    v.SettleAsCopy();
    std::vector<FieldValue>::push_back(std::move(v));
  }
};

// A new buffer holding the first `length` bytes of `text` without their
// trailing blanks (0x20 only), zero-terminated; "" for a null text. The
// caller frees it with delete[].
char* TrimCopy(const char* text, uint32_t length);

// Byte order between the host and the handheld; each is its own inverse.
inline uint8_t SwapInt8(uint8_t v) { return v; }
inline uint16_t SwapInt16(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t SwapInt32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t SwapInt64(uint64_t v) { return __builtin_bswap64(v); }
inline double SwapDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  bits = __builtin_bswap64(bits);
  std::memcpy(&v, &bits, 8);
  return v;
}

// The packed timestamp of the forms engine (fl::base::PackFormsTimestamp);
// unpacked, nothing when it holds no date and time or a year before 100.
uint64_t PackTimestamp(const fl::base::CivilTime& t);
std::optional<fl::base::CivilTime> UnpackTimestamp(uint64_t packed);

// A value read by its kind, whatever the column that receives it. Null,
// unset and empty Date/Time/Timestamp values give nothing, as does a value
// that cannot be read as asked (a text that is no number, a Binary as a
// number, a number out of range).
bool IsNullValue(const FieldValue& v);
std::optional<std::string> ValueAsText(const FieldValue& v);
std::optional<int64_t> ValueAsInt64(const FieldValue& v);
std::optional<double> ValueAsDouble(const FieldValue& v);
std::optional<bool> ValueAsBool(const FieldValue& v);
// The bytes of a Binary, or the bytes of a String's text.
std::optional<std::vector<uint8_t>> ValueAsBytes(const FieldValue& v);
