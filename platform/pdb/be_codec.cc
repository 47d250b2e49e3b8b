/*
 * Implements the big-endian readers and writers declared in be_codec.h. Every fixed-width number
 * goes through LoadBE or StoreBE, and every position change goes through AdvancePosition. LoadBE
 * and StoreBE take a fast path when the whole value lies in the span. Otherwise they visit each
 * byte, reading zero for an index outside the span and skipping the store there, so a value that
 * straddles either end is read or written only in part. Text codecs convert through AnsiCodec, and
 * ReadZString also consults the caller's CodecContext.
 */
#include "platform/pdb/be_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/base/ansi.h"
#include "platform/base/text.h"

namespace fl::pdb {
namespace {

using fl::base::AnsiCodec;

// Assembles `width` bytes at pos, most significant first; bytes outside the
// buffer count as zero.
uint64_t LoadBE(ByteSpan buf, int32_t pos, int width) {
  const int64_t size = static_cast<int64_t>(buf.size());
  uint64_t v = 0;
  // The sum is taken in 64 bits so that a position near INT32_MAX cannot wrap and pass the check.
  if (pos >= 0 && int64_t{pos} + width <= size) {
    const uint8_t* p = buf.data() + pos;
    for (int k = 0; k < width; ++k) v = (v << 8) | p[k];
    return v;
  }
  // Slow path, byte by byte: with pos = size - 1 and width 2, the first byte comes from the buffer
  // and the second counts as zero, so the value is that byte shifted left by 8.
  for (int k = 0; k < width; ++k) {
    const int64_t idx = int64_t{pos} + k;
    v = (v << 8) | ((idx >= 0 && idx < size) ? buf[static_cast<size_t>(idx)] : 0u);
  }
  return v;
}

// Stores the low `width` bytes of v at pos, most significant first; bytes
// that fall outside the buffer are not stored.
void StoreBE(MutableByteSpan buf, int32_t pos, int width, uint64_t v) {
  const int64_t size = static_cast<int64_t>(buf.size());
  if (pos >= 0 && int64_t{pos} + width <= size) {
    uint8_t* p = buf.data() + pos;
    // Fills from the last byte back while shifting v right, so the low byte lands last: width 2
    // and v = 0x1234 store 0x12 then 0x34.
    for (int k = width - 1; k >= 0; --k, v >>= 8) p[k] = static_cast<uint8_t>(v);
    return;
  }
  for (int k = width - 1; k >= 0; --k, v >>= 8) {
    const int64_t idx = int64_t{pos} + k;
    if (idx >= 0 && idx < size) buf[static_cast<size_t>(idx)] = static_cast<uint8_t>(v);
  }
}

void StoreByte(MutableByteSpan buf, int64_t idx, uint8_t b) {
  if (idx >= 0 && idx < static_cast<int64_t>(buf.size())) buf[static_cast<size_t>(idx)] = b;
}

bool Inside(size_t size, int64_t idx) { return idx >= 0 && idx < static_cast<int64_t>(size); }

}  // namespace

int32_t AdvancePosition(int32_t pos, int64_t by) {
  // Summed in 64 bits and clamped, so a position past the end stays past the end instead of
  // wrapping negative: INT32_MAX advanced by 4 stays INT32_MAX.
  const int64_t next = int64_t{pos} + by;
  if (next > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (next < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(next);
}

// ---- Readers -------------------------------------------------------------

int16_t ReadIntegerBE(ByteSpan buf, int32_t& pos) {
  // Going through uint16_t then int16_t gives the two's-complement value: bytes FF FE read as -2.
  const auto v = static_cast<uint16_t>(LoadBE(buf, pos, 2));
  pos = AdvancePosition(pos, 2);
  return static_cast<int16_t>(v);
}

int32_t ReadLongBE(ByteSpan buf, int32_t& pos) {
  const auto v = static_cast<uint32_t>(LoadBE(buf, pos, 4));
  pos = AdvancePosition(pos, 4);
  return static_cast<int32_t>(v);
}

std::optional<uint32_t> ReadULongBE(ByteSpan buf, int32_t& pos) {
  // The 64-bit sum keeps a position near INT32_MAX from wrapping and passing this check.
  if (pos < 0 || int64_t{pos} + 4 > static_cast<int64_t>(buf.size())) return std::nullopt;
  const auto v = static_cast<uint32_t>(LoadBE(buf, pos, 4));
  pos = AdvancePosition(pos, 4);
  return v;
}

float ReadSingleBE(ByteSpan buf, int32_t& pos) {
  const auto bits = static_cast<uint32_t>(LoadBE(buf, pos, 4));
  pos = AdvancePosition(pos, 4);
  return std::bit_cast<float>(bits);
}

double ReadDoubleBE(ByteSpan buf, int32_t& pos) {
  const uint64_t bits = LoadBE(buf, pos, 8);
  pos = AdvancePosition(pos, 8);
  return std::bit_cast<double>(bits);
}

Currency ReadCurrencyBE(ByteSpan buf, int32_t& pos) {
  const uint64_t bits = LoadBE(buf, pos, 8);
  pos = AdvancePosition(pos, 8);
  // The eight bytes are taken as a two's-complement count of ten-thousandths.
  return Currency{static_cast<int64_t>(bits)};
}

fl::base::CivilTime ReadPalmDateTime(ByteSpan buf, int32_t& pos) {
  // The signed 32-bit read taken as unsigned is the count of seconds.
  const auto v = static_cast<uint32_t>(ReadLongBE(buf, pos));
  return fl::base::FromPalmDate(v);
}

std::string ReadZString(const CodecContext& ctx, ByteSpan buf, int32_t& pos, int32_t& maxLen) {
  int64_t n = 0;
  const int64_t start = pos;
  // A negative start fails Inside at once, giving n = 0. With limit mode on and maxLen 3, "ABCDE"
  // stops at n = 4, so the position advances by 5 and maxLen becomes 5.
  while (Inside(buf.size(), start + n) && buf[static_cast<size_t>(start + n)] != 0) {
    ++n;
    if (ctx.StringLimitMode && n > maxLen) break;
  }
  std::string text;
  // With nothing taken, the text stays empty, yet the position still advances by one for the
  // terminator.
  if (n > 0) {
    text = AnsiCodec::ToUtf8(buf.subspan(static_cast<size_t>(start), static_cast<size_t>(n)));
  }
  pos = AdvancePosition(pos, n + 1);
  // maxLen only grows, and it is clamped to INT32_MAX when n + 1 would not fit.
  if (n > maxLen) {
    maxLen = n + 1 > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                         : static_cast<int32_t>(n + 1);
  }
  return text;
}

// ---- Writers -------------------------------------------------------------

void WriteCurrencyBE(MutableByteSpan buf, int32_t& pos, Currency value) {
  // The scaled count is stored as its two's-complement bit pattern.
  StoreBE(buf, pos, 8, static_cast<uint64_t>(value.scaled));
  pos = AdvancePosition(pos, 8);
}

void WriteSingleBE(MutableByteSpan buf, int32_t& pos, float value) {
  StoreBE(buf, pos, 4, std::bit_cast<uint32_t>(value));
  pos = AdvancePosition(pos, 4);
}

void WriteDoubleBE(MutableByteSpan buf, int32_t& pos, double value) {
  StoreBE(buf, pos, 8, std::bit_cast<uint64_t>(value));
  pos = AdvancePosition(pos, 8);
}

void WriteIntegerBE(MutableByteSpan buf, int32_t& pos, int16_t value) {
  StoreBE(buf, pos, 2, static_cast<uint16_t>(value));
  pos = AdvancePosition(pos, 2);
}

void WriteLongBE(MutableByteSpan buf, int32_t& pos, int32_t value) {
  StoreBE(buf, pos, 4, static_cast<uint32_t>(value));
  pos = AdvancePosition(pos, 4);
}

void WriteULongBE(MutableByteSpan buf, int32_t& pos, uint32_t value) {
  StoreBE(buf, pos, 4, value);
  pos = AdvancePosition(pos, 4);
}

void WritePalmDateTime(MutableByteSpan buf, int32_t& pos, const fl::base::CivilTime& time) {
  // WriteULongBE advances the position by 4.
  WriteULongBE(buf, pos, fl::base::ToPalmDate(time));
}

void WriteZString(MutableByteSpan buf, int32_t& pos, std::string_view text) {
  const std::string bytes = AnsiCodec::FromUtf8(text, ' ');
  const int64_t start = pos;
  const auto len = static_cast<int64_t>(bytes.size());
  for (int64_t i = 0; i < len; ++i) {
    const auto b = static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
    // A NUL inside the text becomes a blank, so that a reader stopping at the first zero byte sees
    // the whole text.
    StoreByte(buf, start + i, b == 0 ? uint8_t{' '} : b);
  }
  // The terminator is skipped like any other byte when it falls outside the buffer.
  StoreByte(buf, start + len, 0);
  pos = AdvancePosition(pos, len + 1);
}

void WriteStringAt(MutableByteSpan buf, int32_t pos, int32_t length, std::string_view text) {
  const std::string bytes = AnsiCodec::FromUtf8(text);
  const auto len = static_cast<int64_t>(bytes.size());
  if (length >= 1) {
    // Only the part of the field that lies in the buffer is visited.
    const int64_t first = pos < 0 ? -int64_t{pos} : 0;
    const int64_t last = std::min<int64_t>(length, static_cast<int64_t>(buf.size()) - pos);
    for (int64_t i = first; i < last; ++i) {
      StoreByte(buf, pos + i, i < len ? static_cast<uint8_t>(bytes[static_cast<size_t>(i)]) : 0);
    }
    return;
  }
  // In the terminated form, bytes outside the buffer are dropped one by one by StoreByte.
  for (int64_t i = 0; i < len; ++i) {
    StoreByte(buf, pos + i, static_cast<uint8_t>(bytes[static_cast<size_t>(i)]));
  }
  StoreByte(buf, pos + len, 0);
}

std::string ReadStringAt(ByteSpan buf, int32_t pos, int32_t length) {
  std::string raw;
  const auto size = static_cast<int64_t>(buf.size());
  if (length >= 1) {
    // The field is clamped to the buffer: pos -2, length 5 and size 10 read bytes 0 to 2.
    const int64_t first = std::max<int64_t>(pos, 0);
    const int64_t last = std::min<int64_t>(int64_t{pos} + length, size);
    for (int64_t i = first; i < last; ++i) raw.push_back(static_cast<char>(buf[static_cast<size_t>(i)]));
  } else {
    // A negative or past-the-end position fails Inside at once and yields empty text.
    for (int64_t i = pos; Inside(buf.size(), i); ++i) {
      const uint8_t b = buf[static_cast<size_t>(i)];
      if (b == 0) break;
      raw.push_back(static_cast<char>(b));
    }
  }
  std::string kept;
  kept.reserve(raw.size());
  // NULs are removed before trimming, so a padded field holding "  AB " followed by zeros comes
  // back as "AB".
  for (char c : raw) {
    if (c != '\0') kept.push_back(c);
  }
  const std::string_view trimmed = base::TrimSpaces(kept);
  // A field of only blanks and NULs returns empty without calling the converter.
  if (trimmed.empty()) return {};
  return AnsiCodec::ToUtf8(trimmed);
}

}  // namespace fl::pdb
