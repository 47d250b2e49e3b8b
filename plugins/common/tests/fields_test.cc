// The shared records: copy rules, the packed timestamp, the swaps, the boxes
// and reading a value by its kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/msgbox.h"
#include "plugins/common/fields.h"
#include "plugins/common/messages.h"

namespace {

// Builds a String by hand, with a zeroed buffer of bufferSize + 1 bytes and any stated length.
// This lets cases give a length shorter than the bytes, or one that counts a zero byte.
FieldValue RawString(const char* bytes, uint32_t bufferSize, uint32_t length) {
  FieldValue v;
  v.kind = kValueString;
  v.length = length;
  v.data.text = new char[bufferSize + 1]();
  std::memcpy(v.data.text, bytes, bufferSize);
  return v;
}

TEST(FieldInfoTest, NameIsCutAndTypeKept) {
  FieldInfo f;
  EXPECT_EQ(f.GetType(), kFieldUnset);
  f.SetType(kFieldDate);
  f.SetName(std::string(130, 'n'));
  EXPECT_EQ(std::string(f.GetName()), std::string(127, 'n'));
  EXPECT_EQ(f.GetType(), kFieldDate);
  f.SetName(std::string(126, 'n') + "\xc3\xa9");  // never cut inside a character
  EXPECT_EQ(std::string(f.GetName()), std::string(126, 'n'));
}

TEST(FieldValueTest, StringCopiesTrimBlanksAndCorrectTheLength) {
  struct Case {
    const char* bytes;
    uint32_t size, length;
    const char* text;
    uint32_t copyLength;
  };
  // A copy keeps only the first length bytes ("ABCDEF" with length 3 gives "ABC"), trims only
  // 0x20, and keeps blanks when the last counted byte is zero.
  const std::vector<Case> cases = {
      {"AB  ", 4, 4, "AB", 2},
      {"  ", 2, 2, "", 0},
      {"ABCDEF", 6, 3, "ABC", 3},
      {"AB  \0", 5, 5, "AB  ", 4},  // the length counts the zero byte
      {"A\tB\n ", 5, 5, "A\tB\n", 4},
  };
  for (const Case& c : cases) {
    const FieldValue source = RawString(c.bytes, c.size, c.length);
    const FieldValue copy(source);
    EXPECT_EQ(copy.Text(), c.text) << c.bytes;
    EXPECT_EQ(copy.length, c.copyLength) << c.bytes;
  }
}

// Covers a deep Binary copy, an empty Binary copying to a null buffer, assignment releasing a
// String, self-assignment, and the trimming push_back of a temporary.
TEST(FieldValueTest, BinaryCopiesDeepAndAssignmentReleases) {
  const uint8_t bytes[3] = {1, 2, 3};
  FieldValue source = FieldValue::Binary(bytes);
  FieldValue copy = source;
  source.data.bytes[0] = 9;
  EXPECT_EQ(copy.Bytes()[0], 1);
  const FieldValue empty = FieldValue::Binary({});
  const FieldValue emptyCopy = empty;
  EXPECT_EQ(emptyCopy.data.bytes, nullptr);
  EXPECT_EQ(emptyCopy.length, 0u);

  FieldValue s = FieldValue::String("text");
  s = FieldValue::Double(2.5);  // the text buffer goes (ASan sees a leak otherwise)
  EXPECT_EQ(s.kind, kValueDouble);
  FieldValue& self = s;
  // Assigning s to itself through a reference must leave 2.5 in place.
  s = self;
  EXPECT_EQ(s.data.d, 2.5);
  FieldValueList row;
  // A temporary goes through SettleAsCopy, so its trailing blanks are dropped just as a copy would
  // drop them.
  row.push_back(FieldValue::String("x  "));
  EXPECT_EQ(row[0].Text(), "x");
}

TEST(TimestampTest, PacksToTheDocumentedBytes) {
  struct Case {
    fl::base::CivilTime t;
    uint64_t packed;
  };
  const std::vector<Case> cases = {
      {{2001, 3, 4, 5, 6, 7}, 0x0078650304050607ull},
      {{1999, 12, 31, 23, 59, 59}, 0x0077C70C1F173B3Bull},
      {{1900, 1, 1, 0, 0, 0}, 0x0077640101000000ull},
      {{2099, 12, 31, 0, 0, 0}, 0x0078C70C1F000000ull},
  };
  // Each case must pack to its expected bits and unpack back, and each packed value must print as
  // 17 decimal digits, the text ValueAsText gives a Timestamp.
  for (const Case& c : cases) {
    EXPECT_EQ(PackTimestamp(c.t), c.packed);
    EXPECT_EQ(UnpackTimestamp(c.packed), c.t);
    EXPECT_EQ(std::to_string(c.packed).size(), 17u);
  }
}

TEST(SwapTest, ReversesBytes) {
  EXPECT_EQ(SwapInt32(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapInt16(0x1234), 0x3412);
  EXPECT_EQ(SwapInt64(0x0102030405060708ull), 0x0807060504030201ull);
  // SwapDouble is applied twice because each swap is its own inverse; a single swap would leave
  // reordered bits to compare.
  EXPECT_EQ(SwapDouble(SwapDouble(3.25)), 3.25);
  EXPECT_EQ(SwapInt8(7), 7);
}

TEST(MessagesTest, NumberedBoxAndCutFormattedBox) {
  // The sink collects the boxes in the order they are shown instead of displaying them.
  fl::base::ScopedMessageBoxSink sink;
  ShowDllError("1190Could not open specified table file - ", "/x/y.dbf");
  ShowDllError("Unknown type in CTabrelDBF::AddValue");  // no code: shown whole
  // 2000 characters overflow the 1024-byte buffer, so 1023 remain. The style checked below is the
  // one MessageBoxF passes.
  MessageBoxF("%s", std::string(2000, 'x').c_str());
  const auto shown = sink.Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "Quillet DLL Error 1190: Could not open specified table file - \n/x/y.dbf");
  EXPECT_EQ(shown[1].text, "Unknown type in CTabrelDBF::AddValue");
  EXPECT_EQ(shown[2].text.size(), 1023u);
  EXPECT_EQ(shown[2].style, 48u);
}

TEST(ValueByKindTest, ReadsEachKindAsAskedOrGivesNothing) {
  EXPECT_EQ(ValueAsInt64(FieldValue::Int32(-5)), -5);
  EXPECT_EQ(ValueAsInt64(FieldValue::String(" 42 ")), 42);
  EXPECT_EQ(ValueAsInt64(FieldValue::String("abc")), std::nullopt);
  // 2.5 rounds away from zero to 3.
  EXPECT_EQ(ValueAsInt64(FieldValue::Double(2.5)), 3);
  EXPECT_EQ(ValueAsDouble(FieldValue::Int32(7)), 7.0);
  EXPECT_EQ(ValueAsDouble(FieldValue::String("1.25")), 1.25);
  EXPECT_EQ(ValueAsText(FieldValue::Int64(-9)), "-9");
  EXPECT_EQ(ValueAsText(FieldValue::Binary({})), std::nullopt);
  EXPECT_EQ(ValueAsText(FieldValue::EmptyOf(kValueDate)), std::nullopt);
  EXPECT_EQ(ValueAsBool(FieldValue::String("Y")), true);
  EXPECT_EQ(ValueAsBool(FieldValue::Int32(0)), false);
  EXPECT_EQ(ValueAsBool(FieldValue::Null()), std::nullopt);
  // A default FieldValue is unset, so it counts as null and gives nothing.
  EXPECT_EQ(ValueAsBool(FieldValue()), std::nullopt);
}

}  // namespace
