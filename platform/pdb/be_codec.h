// Big-endian value codecs of Palm databases: the readers and writers with
// which the converters take records apart and put them together.
//
// A buffer is a span of bytes indexed from 0; a position is a signed 32-bit
// index of the next byte, held by the caller and passed by reference. Every
// codec advances the position by the full width of its value, even where the
// value runs past the end of the buffer: bytes beyond the buffer (or before
// it, for a negative position) read as zero and are not stored. No codec
// ever touches memory outside the span. Callers that need to know whether a
// value was whole compare the position with the buffer's size.
//
// Text in memory is UTF-8; in the buffer it is one Windows-1252 byte per
// character (fl::base::AnsiCodec).
//
// Fixed fields (namespace be, at the end) are the raw form for code that has
// checked its lengths already (headers, entries, records it builds itself):
// a value at a pointer, or appended to a growing buffer. They check nothing.
// Every big-endian number of the product goes through one of the two forms.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/civil_time.h"

namespace fl::pdb {

using ByteSpan = std::span<const uint8_t>;
using MutableByteSpan = std::span<uint8_t>;

// The state the converters share while they run. One context per hosting
// thread; the owner passes it to the readers that consult it.
struct CodecContext {
  // While on, ReadZString also stops once it has taken more characters than
  // its limit. Off unless the Marbolinth reader (or its caller) switches it on.
  bool StringLimitMode = false;
};

// Switches StringLimitMode on (or to `on`) for the life of the guard and
// restores the previous value on every way out.
class ScopedStringLimitMode {
 public:
  explicit ScopedStringLimitMode(CodecContext& ctx, bool on = true)
      : ctx_(ctx), saved_(ctx.StringLimitMode) {
    ctx_.StringLimitMode = on;
  }
  ~ScopedStringLimitMode() { ctx_.StringLimitMode = saved_; }
  ScopedStringLimitMode(const ScopedStringLimitMode&) = delete;
  ScopedStringLimitMode& operator=(const ScopedStringLimitMode&) = delete;

 private:
  CodecContext& ctx_;
  bool saved_;
};

// A currency amount: a signed 64-bit count of ten-thousandths (1.5 is 15000).
struct Currency {
  int64_t scaled = 0;

  static constexpr Currency FromScaled(int64_t tenThousandths) { return Currency{tenThousandths}; }
  static constexpr Currency FromWhole(int64_t units) { return Currency{units * 10000}; }
  double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
  auto operator<=>(const Currency&) const = default;
};

// ---- Readers -------------------------------------------------------------

// 2 bytes, signed; position + 2.
int16_t ReadIntegerBE(ByteSpan buf, int32_t& pos);
// 4 bytes, signed; position + 4.
int32_t ReadLongBE(ByteSpan buf, int32_t& pos);
// 4 bytes, unsigned (0 to 4294967295); position + 4. Nothing, and the
// position left as it was, when the four bytes do not all lie in the buffer.
std::optional<uint32_t> ReadULongBE(ByteSpan buf, int32_t& pos);
// IEEE 754 patterns taken bit for bit (NaNs come back as they are).
float ReadSingleBE(ByteSpan buf, int32_t& pos);   // position + 4
double ReadDoubleBE(ByteSpan buf, int32_t& pos);  // position + 8
Currency ReadCurrencyBE(ByteSpan buf, int32_t& pos);  // position + 8
// A Palm date: 1904-01-01 00:00:00 plus the unsigned 32-bit count of
// seconds; position + 4.
fl::base::CivilTime ReadPalmDateTime(ByteSpan buf, int32_t& pos);
// Text up to the first zero byte or the end of the buffer (with
// ctx.StringLimitMode on, also once more than maxLen characters were taken).
// The position advances by the characters taken + 1; when more than maxLen
// characters were taken, maxLen becomes that count + 1.
std::string ReadZString(const CodecContext& ctx, ByteSpan buf, int32_t& pos, int32_t& maxLen);

// ---- Writers -------------------------------------------------------------

void WriteCurrencyBE(MutableByteSpan buf, int32_t& pos, Currency value);  // + 8
void WriteSingleBE(MutableByteSpan buf, int32_t& pos, float value);       // + 4
void WriteDoubleBE(MutableByteSpan buf, int32_t& pos, double value);      // + 8
void WriteIntegerBE(MutableByteSpan buf, int32_t& pos, int16_t value);    // + 2
void WriteLongBE(MutableByteSpan buf, int32_t& pos, int32_t value);       // + 4
// Unsigned 32-bit value (the same four bytes as WriteLongBE of its pattern).
void WriteULongBE(MutableByteSpan buf, int32_t& pos, uint32_t value);     // + 4
// The Palm date of `time`: exact from 1904-01-01 00:00:00 to
// 2040-02-06 06:28:15, 0 for every time outside that range; + 4.
void WritePalmDateTime(MutableByteSpan buf, int32_t& pos, const fl::base::CivilTime& time);
// One byte per character then one zero byte; position + characters + 1. A
// NUL character, or one the code page cannot hold, is stored as a blank.
void WriteZString(MutableByteSpan buf, int32_t& pos, std::string_view text);

// Fixed field (length >= 1): the first `length` characters, zero-filled when
// the text is shorter, no terminator when it is as long or longer.
// Terminated form (length < 1): the characters then one zero byte.
// A character the code page cannot hold is stored as "?". The position is
// not changed.
void WriteStringAt(MutableByteSpan buf, int32_t pos, int32_t length, std::string_view text);
// Fixed field (length >= 1) or up to the first zero byte / end of buffer
// (length < 1); every NUL removed, then leading and trailing blanks (0x20
// only) trimmed.
std::string ReadStringAt(ByteSpan buf, int32_t pos, int32_t length);

// Position arithmetic that saturates instead of overflowing.
int32_t AdvancePosition(int32_t pos, int64_t by);

// ---- Fixed fields ----------------------------------------------------------

// Assembled byte by byte whatever the host's byte order; the caller
// guarantees that every byte lies in its buffer.
namespace be {
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// The 24-bit unique id of a record entry.
inline uint32_t Get24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[2]}; }
inline uint32_t Get32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | Get24(p + 1); }
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
// The low 24 bits of v.
inline void Put24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  Put16(p + 1, static_cast<uint16_t>(v));
}
inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  Put24(p + 1, v);
}
// The value appended to the end of `out`.
inline void Append16(std::vector<uint8_t>& out, uint16_t v) {
  out.resize(out.size() + 2);
  Put16(out.data() + out.size() - 2, v);
}
inline void Append24(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 3);
  Put24(out.data() + out.size() - 3, v);
}
inline void Append32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  Put32(out.data() + out.size() - 4, v);
}
}  // namespace be

}  // namespace fl::pdb
