/*
 * Tests the big-endian value codecs. Readers and writers move an int32_t position by the value's
 * width even when bytes fall outside the buffer: such bytes read as zero and are not stored. The
 * ZString and fixed-field string codecs convert between UTF-8 and code-page bytes, and Palm dates
 * map civil times to an unsigned seconds count from 1904. Hex renders bytes for failure messages,
 * and Written runs one writer on a 0xEE-filled buffer and checks its advance.
 */
#include "platform/pdb/be_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace fl::pdb {
namespace {

using fl::base::CivilTime;
using Bytes = std::vector<uint8_t>;

// High nibble then low nibble, a space between bytes; e.g. {0x3F, 0xC0} gives "3F C0".
std::string Hex(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) s += ' ';
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

// ---- Readers -------------------------------------------------------------

TEST(BeReaders, FixedWidthVectors) {
  // Each read starts again at 0; 0xFFFE read as a signed 16-bit value is -2, and currency holds
  // four decimals, so 0x075BB290 = 123450000 is 12345 whole units.
  int32_t pos = 0;
  EXPECT_EQ(ReadIntegerBE(Bytes{0xFF, 0xFE}, pos), -2);
  EXPECT_EQ(pos, 2);
  pos = 0;
  EXPECT_EQ(ReadLongBE(Bytes{0x80, 0, 0, 0}, pos), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(pos, 4);
  pos = 0;
  EXPECT_EQ(ReadULongBE(Bytes{0xFF, 0xFF, 0xFF, 0xFF}, pos), 4294967295u);
  EXPECT_EQ(pos, 4);
  pos = 0;
  EXPECT_EQ(ReadSingleBE(Bytes{0x3F, 0xC0, 0, 0}, pos), 1.5f);
  EXPECT_EQ(pos, 4);
  pos = 0;
  EXPECT_EQ(ReadDoubleBE(Bytes{0x3F, 0xF8, 0, 0, 0, 0, 0, 0}, pos), 1.5);
  EXPECT_EQ(pos, 8);
  pos = 0;
  EXPECT_EQ(ReadCurrencyBE(Bytes{0, 0, 0, 0, 0x07, 0x5B, 0xB2, 0x90}, pos), Currency::FromWhole(12345));
  EXPECT_EQ(pos, 8);
}

TEST(BeReaders, ValuesAreReadAtThePositionAndLaidEndToEnd) {
  // Starting at 1 skips 0xAA; reads of 2, 4 and 2 bytes laid end to end leave the position at 1 +
  // 8 = 9.
  const Bytes buf{0xAA, 0x01, 0x02, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x05};
  int32_t pos = 1;
  EXPECT_EQ(ReadIntegerBE(buf, pos), 0x0102);
  EXPECT_EQ(ReadLongBE(buf, pos), 0x7FFFFFFF);
  EXPECT_EQ(ReadIntegerBE(buf, pos), 5);
  EXPECT_EQ(pos, 9);
}

TEST(BeReaders, NanPatternsComeBackBitForBit) {
  int32_t pos = 0;
  // NaN never compares equal, so the payload bits are compared through memcpy.
  const float f = ReadSingleBE(Bytes{0x7F, 0xC0, 0x12, 0x34}, pos);
  EXPECT_TRUE(std::isnan(f));
  uint32_t fbits;
  std::memcpy(&fbits, &f, 4);
  EXPECT_EQ(fbits, 0x7FC01234u);
  pos = 0;
  const double d = ReadDoubleBE(Bytes{0xFF, 0xF8, 0, 0, 0, 0, 0xAB, 0xCD}, pos);
  uint64_t dbits;
  std::memcpy(&dbits, &d, 8);
  EXPECT_EQ(dbits, 0xFFF800000000ABCDull);
}

TEST(BeReaders, BytesPastTheEndReadAsZeroAndThePositionStillAdvances) {
  const Bytes buf{0x11, 0x22, 0x01, 0x02};
  // From 2 a long covers indexes 2..5; 4 and 5 are past the end, giving 0x01020000 and position 6.
  int32_t pos = 2;
  EXPECT_EQ(ReadLongBE(buf, pos), 0x01020000);
  EXPECT_EQ(pos, 6);
  pos = 3;
  EXPECT_EQ(ReadIntegerBE(buf, pos), 0x0200);
  EXPECT_EQ(pos, 5);
  pos = 2;
  EXPECT_EQ(ReadCurrencyBE(buf, pos), Currency::FromScaled(0x0102000000000000LL));
  EXPECT_EQ(pos, 10);
  pos = 4;
  EXPECT_EQ(ReadDoubleBE(buf, pos), 0.0);
  EXPECT_EQ(pos, 12);
  pos = 100;
  EXPECT_EQ(ReadSingleBE(buf, pos), 0.0f);
  EXPECT_EQ(pos, 104);
  // Before the start, too: bytes at negative indexes count as zero.
  pos = -2;
  // Indexes -2 and -1 read as zero, then 0x11 and 0x22 follow, giving 0x00001122.
  EXPECT_EQ(ReadLongBE(buf, pos), 0x00001122);
  EXPECT_EQ(pos, 2);
}

// Unlike the other readers, ReadULongBE reports a read that leaves the buffer and then keeps the
// position; INT32_MAX - 1 checks that the bounds test itself does not overflow.
TEST(BeReaders, ULongReportsAReadThatIsNotWhollyInside) {
  const Bytes buf{0x01, 0x02, 0x03, 0x04, 0x05};
  for (int32_t start : {2, 4, 5, 6, -1, std::numeric_limits<int32_t>::max() - 1}) {
    int32_t pos = start;
    EXPECT_FALSE(ReadULongBE(buf, pos)) << start;
    EXPECT_EQ(pos, start);
  }
  int32_t pos = 1;
  EXPECT_EQ(ReadULongBE(buf, pos), 0x02030405u);
  EXPECT_EQ(pos, 5);
}

struct PalmCase {
  Bytes bytes;
  CivilTime time;
};

// Read as an unsigned count, so 0x80000000 falls in 1972 and 0xFFFFFFFF in 2040, never before
// 1904.
TEST(BeReaders, PalmDateTimeVectors) {
  const PalmCase cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, {1904, 1, 1, 0, 0, 0}},
      {{0x7F, 0xE8, 0x17, 0x80}, {1972, 1, 1, 0, 0, 0}},
      {{0x80, 0x00, 0x00, 0x00}, {1972, 1, 19, 3, 14, 8}},
      {{0xB4, 0x92, 0xF4, 0x00}, {2000, 1, 1, 0, 0, 0}},
      {{0xFF, 0xFF, 0xFF, 0xFF}, {2040, 2, 6, 6, 28, 15}},
  };
  for (const auto& c : cases) {
    int32_t pos = 0;
    EXPECT_EQ(ReadPalmDateTime(c.bytes, pos), c.time) << Hex(c.bytes);
    EXPECT_EQ(pos, 4);
  }
}

struct ZCase {
  Bytes bytes;
  bool limitMode;
  int32_t maxLenIn;
  std::string text;
  int32_t advance;
  int32_t maxLenOut;
};

// Each row gives the input bytes, limit mode, maxLen going in, the text, the advance, and maxLen
// coming out; maxLen grows to the bytes used, terminator included, e.g. "ABCDE" plus its zero
// gives 6.
TEST(BeReaders, ZStringVectors) {
  const ZCase cases[] = {
      {{0x00, 0x41}, false, 1, "", 1, 1},
      {{0x41, 0x42, 0x00}, false, 10, "AB", 3, 10},
      {{0x41, 0x42, 0x43, 0x44, 0x45, 0x00}, false, 1, "ABCDE", 6, 6},
      {{0x41, 0x42, 0x00}, false, 6, "AB", 3, 6},
      {{0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x00}, true, 3, "ABCD", 5, 5},
      // Limit mode with a text that fits: stops at the zero byte as usual.
      {{0x41, 0x42, 0x00}, true, 3, "AB", 3, 3},
      // No zero byte: the text runs to the end, one byte passed over all the same.
      {{0x41, 0x42, 0x43}, false, 0, "ABC", 4, 4},
      // Code-page bytes come back as UTF-8.
      {{0x43, 0x61, 0x66, 0xE9, 0x80, 0x00}, false, 0, "Caf\xC3\xA9\xE2\x82\xAC", 6, 6},
      {{}, false, 0, "", 1, 0},
  };
  for (const auto& c : cases) {
    CodecContext ctx;
    ctx.StringLimitMode = c.limitMode;
    int32_t pos = 0;
    int32_t maxLen = c.maxLenIn;
    EXPECT_EQ(ReadZString(ctx, c.bytes, pos, maxLen), c.text) << Hex(c.bytes);
    EXPECT_EQ(pos, c.advance) << Hex(c.bytes);
    EXPECT_EQ(maxLen, c.maxLenOut) << Hex(c.bytes);
  }
}

// maxLen only grows: the later 3-byte string leaves it at 6, and the position ends after both
// strings at 6 + 3 = 9.
TEST(BeReaders, ZStringMaxLenGrowsAcrossAColumn) {
  CodecContext ctx;
  const Bytes buf{0x41, 0x42, 0x43, 0x44, 0x45, 0x00, 0x41, 0x42, 0x00};
  int32_t pos = 0;
  int32_t maxLen = 1;
  EXPECT_EQ(ReadZString(ctx, buf, pos, maxLen), "ABCDE");
  EXPECT_EQ(maxLen, 6);
  EXPECT_EQ(ReadZString(ctx, buf, pos, maxLen), "AB");
  EXPECT_EQ(maxLen, 6);
  EXPECT_EQ(pos, 9);
}

// The guard sets the flag (true unless given) for its scope and restores the earlier value on
// leaving, so guards nest.
TEST(BeReaders, ScopedStringLimitModeRestoresTheContext) {
  CodecContext ctx;
  {
    ScopedStringLimitMode on(ctx);
    EXPECT_TRUE(ctx.StringLimitMode);
    {
      ScopedStringLimitMode off(ctx, false);
      EXPECT_FALSE(ctx.StringLimitMode);
    }
    EXPECT_TRUE(ctx.StringLimitMode);
  }
  EXPECT_FALSE(ctx.StringLimitMode);
}

// ---- Writers -------------------------------------------------------------

template <class F>
Bytes Written(size_t size, int32_t start, int32_t expectedAdvance, F write) {
  // The 0xEE fill shows which bytes a writer left untouched.
  Bytes buf(size, 0xEE);
  int32_t pos = start;
  write(buf, pos);
  EXPECT_EQ(pos, start + expectedAdvance);
  return buf;
}

// Currency is scaled by 10000: 15000 is 1.5 and stores 0x3A98, and -1 is -10000, whose two's
// complement ends D8 F0.
TEST(BeWriters, FixedWidthVectors) {
  struct Case {
    const char* what;
    Bytes bytes;
    Bytes expected;
  } cases[] = {
      {"currency 1.5", Written(8, 0, 8, [](auto& b, auto& p) { WriteCurrencyBE(b, p, Currency::FromScaled(15000)); }),
       {0, 0, 0, 0, 0, 0, 0x3A, 0x98}},
      {"currency -1", Written(8, 0, 8, [](auto& b, auto& p) { WriteCurrencyBE(b, p, Currency::FromWhole(-1)); }),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD8, 0xF0}},
      {"integer -2", Written(2, 0, 2, [](auto& b, auto& p) { WriteIntegerBE(b, p, -2); }), {0xFF, 0xFE}},
      {"integer min", Written(2, 0, 2, [](auto& b, auto& p) { WriteIntegerBE(b, p, INT16_MIN); }), {0x80, 0x00}},
      {"long", Written(4, 0, 4, [](auto& b, auto& p) { WriteLongBE(b, p, 16909060); }), {1, 2, 3, 4}},
      {"long min", Written(4, 0, 4, [](auto& b, auto& p) { WriteLongBE(b, p, INT32_MIN); }), {0x80, 0, 0, 0}},
      {"ulong max", Written(4, 0, 4, [](auto& b, auto& p) { WriteULongBE(b, p, 0xFFFFFFFFu); }),
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {"single 1.0", Written(4, 0, 4, [](auto& b, auto& p) { WriteSingleBE(b, p, 1.0f); }), {0x3F, 0x80, 0, 0}},
      {"double 1.0", Written(8, 0, 8, [](auto& b, auto& p) { WriteDoubleBE(b, p, 1.0); }),
       {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"double -0.0", Written(8, 0, 8, [](auto& b, auto& p) { WriteDoubleBE(b, p, -0.0); }),
       {0x80, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(c.bytes), Hex(c.expected)) << c.what;
}

// Values of every kind written back to back must read back equal and end at the same position, so
// writers and readers agree on every width, the UTF-8 string included.
TEST(BeWriters, EveryValueReadsBackAsWritten) {
  Bytes buf(64, 0);
  int32_t pos = 0;
  WriteCurrencyBE(buf, pos, Currency::FromScaled(-922337203685477580LL));
  WriteSingleBE(buf, pos, -3.25f);
  WriteDoubleBE(buf, pos, 6.02214076e23);
  WriteIntegerBE(buf, pos, 12345);
  WriteLongBE(buf, pos, -1);
  WritePalmDateTime(buf, pos, {2024, 2, 29, 23, 59, 59});
  WriteZString(buf, pos, "Z\xC3\xBCrich");
  const int32_t end = pos;
  pos = 0;
  CodecContext ctx;
  int32_t maxLen = 0;
  EXPECT_EQ(ReadCurrencyBE(buf, pos), Currency::FromScaled(-922337203685477580LL));
  EXPECT_EQ(ReadSingleBE(buf, pos), -3.25f);
  EXPECT_EQ(ReadDoubleBE(buf, pos), 6.02214076e23);
  EXPECT_EQ(ReadIntegerBE(buf, pos), 12345);
  EXPECT_EQ(ReadLongBE(buf, pos), -1);
  EXPECT_EQ(ReadPalmDateTime(buf, pos), (CivilTime{2024, 2, 29, 23, 59, 59}));
  EXPECT_EQ(ReadZString(ctx, buf, pos, maxLen), "Z\xC3\xBCrich");
  EXPECT_EQ(pos, end);
}

// Writing takes the same seconds count; a time before 1904-01-01 or past the last second
// 0xFFFFFFFF can represent is stored as 0, as the last five rows show.
TEST(BeWriters, PalmDateTimeVectors) {
  const PalmCase cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, {1904, 1, 1, 0, 0, 0}},
      {{0x7F, 0xE8, 0x17, 0x80}, {1972, 1, 1, 0, 0, 0}},
      {{0x7F, 0xFF, 0xFF, 0xFF}, {1972, 1, 19, 3, 14, 7}},
      {{0x80, 0x00, 0x00, 0x00}, {1972, 1, 19, 3, 14, 8}},
      {{0xB4, 0x92, 0xF4, 0x00}, {2000, 1, 1, 0, 0, 0}},
      {{0xFF, 0xE8, 0x17, 0x7F}, {2040, 1, 19, 3, 14, 7}},
      // Beyond the old signed-count limit, still exact.
      {{0xFF, 0xE8, 0x17, 0x80}, {2040, 1, 19, 3, 14, 8}},
      {{0xFF, 0xFF, 0xFF, 0xFF}, {2040, 2, 6, 6, 28, 15}},
      // Outside the range: 0, never a wrapped count.
      {{0x00, 0x00, 0x00, 0x00}, {1903, 12, 31, 23, 59, 59}},
      {{0x00, 0x00, 0x00, 0x00}, {1835, 12, 12, 20, 45, 52}},
      {{0x00, 0x00, 0x00, 0x00}, {1800, 1, 1, 0, 0, 0}},
      {{0x00, 0x00, 0x00, 0x00}, {2040, 2, 6, 6, 28, 16}},
      {{0x00, 0x00, 0x00, 0x00}, {2100, 1, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const Bytes got = Written(4, 0, 4, [&](auto& b, auto& p) { WritePalmDateTime(b, p, c.time); });
    EXPECT_EQ(Hex(got), Hex(c.bytes)) << fl::base::ToIsoText(c.time);
  }
}

TEST(BeWriters, PalmDatesRoundTripAcrossTheWholeRange) {
  Bytes buf(4);
  // A stride prime to the day, so every time of day is visited over the range.
  for (int64_t s = 0; s <= 4294967295LL; s += 9999991) {
    const CivilTime t = fl::base::FromSecondsSince1904(s);
    int32_t pos = 0;
    WritePalmDateTime(buf, pos, t);
    pos = 0;
    ASSERT_EQ(ReadPalmDateTime(buf, pos), t) << fl::base::ToIsoText(t);
  }
}

// Out-of-range times store 0, so they come back as the 1904 epoch.
TEST(BeWriters, DatesOutsideTheRangeReadBackAs1904) {
  for (const CivilTime t : {CivilTime{1903, 12, 31, 23, 59, 59}, CivilTime{2040, 2, 6, 6, 28, 16}}) {
    Bytes buf(4, 0xEE);
    int32_t pos = 0;
    WritePalmDateTime(buf, pos, t);
    pos = 0;
    EXPECT_EQ(ReadPalmDateTime(buf, pos), (CivilTime{1904, 1, 1, 0, 0, 0}));
  }
}

TEST(BeWriters, BytesOutsideTheBufferAreNotStored) {
  // Guard bytes on both sides of the visible window.
  Bytes backing{0xEE, 0xEE, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE};
  // The window is backing[2..7]; the 0xEE guards on each side must survive every write.
  MutableByteSpan window(backing.data() + 2, 6);
  int32_t pos = 4;
  // From window position 4 only 01 02 fit; 03 04 are dropped and the position still moves to 8.
  WriteLongBE(window, pos, 16909060);
  EXPECT_EQ(pos, 8);
  pos = -2;
  // From -2 the bytes 0A 0B fall before the window, and 0C 0D land at window positions 0 and 1.
  WriteLongBE(window, pos, 0x0A0B0C0D);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(Hex(backing), "EE EE 0C 0D 00 00 01 02 EE EE");
  pos = 6;
  WriteDoubleBE(window, pos, 1.0);
  WriteZString(window, pos, "abc");
  // Wholly outside, the double's 8 bytes and "abc" plus its terminator (4) still advance 6 to 18.
  EXPECT_EQ(pos, 18);
  EXPECT_EQ(Hex(backing), "EE EE 0C 0D 00 00 01 02 EE EE");
}

struct ZWriteCase {
  const char* what;
  std::string text;
  Bytes expected;  // at position 10 of a 20-byte buffer
  int32_t advance;
};

// A NUL or a character outside the code page becomes a space (0x20), malformed UTF-8 becomes '?'
// (0x3F), and the guard bytes at 9 and 10 + advance stay 0xEE.
TEST(BeWriters, ZStringVectors) {
  const ZWriteCase cases[] = {
      {"plain", "AB", {0x41, 0x42, 0x00}, 3},
      {"empty", "", {0x00}, 1},
      {"NUL character", std::string("A\0B", 3), {0x41, 0x20, 0x42, 0x00}, 4},
      {"outside the code page", "A\xE4\xB8\x80" "B", {0x41, 0x20, 0x42, 0x00}, 4},
      {"code-page characters", "\xC3\xA9\xE2\x82\xAC", {0xE9, 0x80, 0x00}, 3},
      {"malformed UTF-8", "A\xC3", {0x41, 0x3F, 0x00}, 3},
  };
  for (const auto& c : cases) {
    Bytes buf(20, 0xEE);
    int32_t pos = 10;
    WriteZString(buf, pos, c.text);
    EXPECT_EQ(pos, 10 + c.advance) << c.what;
    EXPECT_EQ(Hex(Bytes(buf.begin() + 10, buf.begin() + 10 + c.advance)), Hex(c.expected)) << c.what;
    EXPECT_EQ(buf[9], 0xEE) << c.what;
    EXPECT_EQ(buf[10 + c.advance], 0xEE) << c.what;
  }
}

TEST(BeWriters, StringAtFixedAndTerminatedForms) {
  Bytes buf(24, 0xEE);
  // With a length the field is padded with zeros to 16 bytes, and a longer text is cut to exactly
  // 16 with no terminator.
  WriteStringAt(buf, 2, 16, "ABCDEFGH");
  EXPECT_EQ(Hex(buf), "EE EE 41 42 43 44 45 46 47 48 00 00 00 00 00 00 00 00 EE EE EE EE EE EE");

  buf.assign(24, 0xEE);
  WriteStringAt(buf, 2, 16, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(Hex(buf), "EE EE 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 EE EE EE EE EE EE");

  buf.assign(8, 0xEE);
  // Length 0 writes the text in code-page bytes plus one zero byte; the two-byte UTF-8 character
  // becomes the single byte E4.
  WriteStringAt(buf, 1, 0, "N\xC3\xA4me");
  EXPECT_EQ(Hex(buf), "EE 4E E4 6D 65 00 EE EE");

  // A character outside the code page keeps its place as "?".
  buf.assign(6, 0xEE);
  WriteStringAt(buf, 0, 4, "a\xE4\xB8\x80" "b");
  EXPECT_EQ(Hex(buf), "61 3F 62 00 EE EE");

  // Parts of a field outside the buffer are dropped, the rest is written.
  buf.assign(4, 0xEE);
  // From -2 the first two characters are dropped; from 2 with length 0 only two bytes fit, so
  // neither the rest nor the terminator is stored.
  WriteStringAt(buf, -2, 5, "ABCDE");
  EXPECT_EQ(Hex(buf), "43 44 45 EE");
  buf.assign(4, 0xEE);
  WriteStringAt(buf, 2, 0, "ABCDE");
  EXPECT_EQ(Hex(buf), "EE EE 41 42");
}

// The rows show spaces at either end of the text being dropped, and the text ending at a zero byte
// only when no length is given.
TEST(BeWriters, ReadStringAtVectors) {
  struct Case {
    Bytes bytes;
    int32_t pos;
    int32_t length;
    std::string text;
  } cases[] = {
      {{0x41, 0x50, 0x50, 0x46, 0x4F, 0x52, 0x47, 0x32}, 0, 8, "APPFORG2"},
      {{0x20, 0x41, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, 8, "AB"},
      {{0x4E, 0x61, 0x6D, 0x65, 0x00, 0x58}, 0, 0, "Name"},
      // NULs inside a fixed field are removed, not a terminator.
      {{0x41, 0x00, 0x42, 0x20}, 0, 4, "AB"},
      // No zero byte before the end: what was gathered.
      {{0x58, 0x20, 0x59, 0x5A}, 1, 0, "YZ"},
      {{0x58, 0x59}, 1, 8, "Y"},
      {{0x58, 0x59}, 5, 8, ""},
      {{0x58, 0x59}, -1, 2, "X"},
      {{0x58, 0x59}, -1, 0, ""},
      {{0xE9, 0x74, 0xE9}, 0, 3, "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadStringAt(c.bytes, c.pos, c.length), c.text) << Hex(c.bytes);
}

// Every codec at every position around a small buffer held in a heap block
// of exactly its size: nothing may touch a byte outside it (the sanitizer
// build sees a write one past the end, and any access to an empty block).
TEST(BeCodecs, NoCodecTouchesMemoryOutsideTheBuffer) {
  CodecContext ctx;
  for (size_t size : {0u, 1u, 3u, 7u, 9u}) {
    for (int32_t start = -10; start <= static_cast<int32_t>(size) + 10; ++start) {
      const auto block = std::make_unique<uint8_t[]>(size);
      uint8_t* raw = block.get();
      std::memset(raw, 0x41, size);
      MutableByteSpan buf(raw, size);
      ByteSpan in(raw, size);
      int32_t p = start;
      int32_t maxLen = 0;
      // Comma operators chain each read on the same p, so every codec is tried from its own
      // shifted position; the ULong result is discarded.
      ReadIntegerBE(in, p), ReadLongBE(in, p), (void)ReadULongBE(in, p), ReadSingleBE(in, p);
      ReadDoubleBE(in, p), ReadCurrencyBE(in, p), ReadPalmDateTime(in, p);
      p = start;
      ReadZString(ctx, in, p, maxLen);
      ReadStringAt(in, start, 0);
      ReadStringAt(in, start, 12);
      p = start;
      WriteCurrencyBE(buf, p, Currency{-1}), WriteSingleBE(buf, p, 1.f), WriteDoubleBE(buf, p, 2.0);
      WriteIntegerBE(buf, p, -1), WriteLongBE(buf, p, -1), WritePalmDateTime(buf, p, {2000, 1, 1, 0, 0, 0});
      p = start;
      WriteZString(buf, p, "hello world");
      WriteStringAt(buf, start, 0, "hello world");
      WriteStringAt(buf, start, 12, "hello");
    }
  }
}

// An 8-byte read from INT32_MAX - 1 clamps the position at INT32_MAX instead of wrapping negative,
// and a further read stays there.
TEST(BeCodecs, PositionsSaturateInsteadOfOverflowing) {
  const Bytes buf{1, 2, 3, 4};
  int32_t pos = std::numeric_limits<int32_t>::max() - 1;
  EXPECT_EQ(ReadDoubleBE(buf, pos), 0.0);
  EXPECT_EQ(pos, std::numeric_limits<int32_t>::max());
  CodecContext ctx;
  int32_t maxLen = 0;
  EXPECT_EQ(ReadZString(ctx, buf, pos, maxLen), "");
  EXPECT_EQ(pos, std::numeric_limits<int32_t>::max());
}

TEST(BeFixedFields, ValuesSitMostSignificantByteFirst) {
  Bytes b(9, 0);
  be::Put16(b.data(), 0x0102);
  // Put24 stores only the low three bytes, so 0xAA is dropped.
  be::Put24(b.data() + 2, 0xAA030405);  // only the low 24 bits
  be::Put32(b.data() + 5, 0x06070809);
  EXPECT_EQ(Hex(b), "01 02 03 04 05 06 07 08 09");
  EXPECT_EQ(be::Get16(b.data()), 0x0102);
  EXPECT_EQ(be::Get24(b.data() + 2), 0x030405u);
  EXPECT_EQ(be::Get32(b.data() + 5), 0x06070809u);

  Bytes appended{0xEE};
  // The Append helpers add after what the vector already holds, most significant byte first.
  be::Append16(appended, 0xFFFE);
  be::Append24(appended, 0x123456);
  be::Append32(appended, 0x80000001);
  EXPECT_EQ(Hex(appended), "EE FF FE 12 34 56 80 00 00 01");
}

}  // namespace
}  // namespace fl::pdb
