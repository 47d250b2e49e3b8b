// Forms and their controls: the form record's header, one golden entry per
// control kind (hand-computed bytes), the object block's parts, and forms
// that fail while the others go on.
#include <gtest/gtest.h>

#include <cstdio>

#include "conduit/app/app_install.h"
#include "conduit/app/app_parts.h"
#include "conduit/app/tests/app_test_support.h"
#include "conduit/app/tests/dud_writer.h"

namespace fl::qlapp {
namespace {

using testing::Be16;
using testing::DudObject;
using testing::DudScript;
using testing::DudWriter;
using testing::Hex;
using testing::Unhex;

const std::string kRsrc = "ELBQL0401#MYAPP";

std::string H16(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}
// The 36-byte entry header: tag, 36, size, type, attributes, the six values
// 1 to 6, the value at 26, eight zero bytes.
std::string Header(uint16_t size, uint16_t type, uint32_t attributes, uint16_t at26) {
  return "4354524C 0024" + H16(size) + H16(type) + H16(attributes >> 16) + H16(attributes & 0xFFFF) +
         "0001 0002 0003 0004 0005 0006" + H16(at26) + "0000000000000000";
}
// The object block every control below carries: id 0x0A0B, nothing else.
const std::string kObject = "0A0B" + std::string(48, '0');
DudObject SmallObject() {
  DudObject o;
  o.id = 0x0A0B;
  return o;
}

struct ControlCase {
  const char* name;
  uint16_t type;
  uint32_t attributes;
  void (*items)(DudWriter&);
  std::string entry;  // hand-computed
};

std::vector<ControlCase> Cases() {
  return {
      {"2 none", 2, 0x100, [](DudWriter&) {}, Header(36, 2, 0x100, 0)},
      {"3 eight values and an object", 3, 0x100,
       [](DudWriter& w) {
         for (uint16_t v = 0x31; v <= 0x38; ++v) w.U16(v);
         w.Object(SmallObject());
       },
       Header(78, 3, 0x100, 0x31) + "0032 0033 0034 0035 0036 0037 0038 0010" + kObject},
      {"4 text", 4, 0x100, [](DudWriter& w) { w.Str("Hello"); }, Header(42, 4, 0x100, 0) + "48656C6C6F00"},
      {"5 text", 5, 0x100, [](DudWriter& w) { w.Str("Hi!"); }, Header(40, 5, 0x100, 0) + "48692100"},
      {"6 three values", 6, 0x100, [](DudWriter& w) { w.U16(0x61).U16(0x62).U16(0x63); },
       Header(40, 6, 0x100, 0x62) + "0061 0063"},
      {"7 bitmap id", 7, 0x100, [](DudWriter& w) { w.U16(0x71); }, Header(36, 7, 0x100, 0x71)},
      {"7 bitmap resource", 7, 0x101, [](DudWriter& w) { w.U16(1000).Str("\x01\x02\x03"); },
       Header(74, 7, 0x101, 0xFFFF) + "FF 0023 00 514C524C" + testing::HexOfText("RSRC:ELBQL0401#MYAPP:Tbmp:1000")},
      {"8 text and object", 8, 0x100,
       [](DudWriter& w) {
         w.Str("Hi");
         w.Object(SmallObject());
       },
       Header(68, 8, 0x100, 0) + "0006 486900 00" + kObject},
      {"9 two values, attribute 4", 9, 0x100, [](DudWriter& w) { w.U16(0x91).U16(0x92); },
       Header(40, 9, 0x104, 0x91) + "0001 0092"},
      {"10 groups and object", 10, 0x100,
       [](DudWriter& w) {
         w.U16(0xA0).U16(1);
         for (uint16_t v = 1; v <= 6; ++v) w.U16(v);
         w.Object(SmallObject());
       },
       Header(80, 10, 0x100, 0) + "00A0 0001 0012 0001 0002 0004 0005 0006 0003" + kObject},
      {"11 text, value, object", 11, 0x100,
       [](DudWriter& w) {
         w.Str("Ab").U16(0xB1);
         w.Object(SmallObject());
       },
       Header(72, 11, 0x100, 0xB1) + "00000000 000A 416200 00" + kObject},
      {"12 text, three values, object", 12, 0x100,
       [](DudWriter& w) {
         w.Str("Ab").U16(0xC1).U16(0xC2).U16(0xC3);
         w.Object(SmallObject());
       },
       Header(72, 12, 0x100, 0xC1) + "00C2 00C3 000A 416200 00" + kObject},
      {"13 one value", 13, 0x100, [](DudWriter& w) { w.U16(0xD1); }, Header(38, 13, 0x100, 0xD1) + "0000"},
      {"14 as 3", 14, 0x100,
       [](DudWriter& w) {
         for (uint16_t v = 0x31; v <= 0x38; ++v) w.U16(v);
         w.Object(SmallObject());
       },
       Header(78, 14, 0x100, 0x31) + "0032 0033 0034 0035 0036 0037 0038 0010" + kObject},
      {"15 four values", 15, 0x100, [](DudWriter& w) { w.U16(0xF1).U16(0xF2).U16(0xF3).U16(0xF4); },
       Header(46, 15, 0x100, 0xF1) + "00F2 00F3 0000 00F4 0000"},
      {"16 none", 16, 0x100, [](DudWriter&) {}, Header(36, 16, 0x100, 0)},
      {"17 value, script, object", 17, 0x100,
       [](DudWriter& w) {
         w.U16(0x171).Script(DudScript{1, 2, 3, "xyz"});
         w.Object(SmallObject());
       },
       Header(96, 17, 0x100, 0) + "0171 0016 0022" + std::string(32, '0') + "0008 0001 0002 03 00 78797A 00" +
           kObject},
  };
}

AppTarget MyApp() {
  AppTarget t;
  t.path = "/apps/MyApp.dud";
  t.major = 4;
  t.minor = 1;
  return t;
}

// One form holding one control of every kind, each entry against its
// hand-computed bytes.
TEST(FormRecord, GoldenEntryOfEveryControlKind) {
  const auto cases = Cases();
  DudWriter w(278);
  w.Form(0x1111, 0x2222, 0x3333, 0x4444, static_cast<uint32_t>(cases.size()), {DudScript{}});
  for (const auto& c : cases) {
    w.Control(c.type, c.attributes, {1, 2, 3, 4, 5, 6});
    c.items(w);
  }
  DudInput in(w.Bytes());
  std::vector<HeldBitmap> bitmaps;
  const auto record = CopyForm(in, 278, kRsrc, bitmaps, nullptr);
  EXPECT_TRUE(in.AtEnd());

  // FORM, third value, the count twice, first, second and fourth values,
  // the script table at 36, the first entry at 40.
  EXPECT_EQ(Hex({record.data(), 36}), Hex(Unhex("464F524D 3333 0011 0011 1111 2222 4444 0024 0028" +
                                                 std::string(32, '0'))));
  EXPECT_EQ(Hex({record.data() + 36, 4}), "00010000");
  size_t at = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = Unhex(c.entry);
    ASSERT_LE(at + expected.size(), record.size());
    EXPECT_EQ(Hex({record.data() + at, expected.size()}), Hex(expected));
    at += Be16(record, at + 6);
  }
  EXPECT_EQ(at, record.size());
  ASSERT_EQ(bitmaps.size(), 1u);
  EXPECT_EQ(bitmaps[0].id, 1000);
  EXPECT_EQ(Hex(bitmaps[0].bytes), "010203");
}

TEST(FormRecord, BeforeVersion259NoScriptTable) {
  DudWriter w(258);
  w.Form(1, 2, 3, 4, 1).Control(4, 0, {}).Str("Hello");
  DudInput in(w.Bytes());
  std::vector<HeldBitmap> bitmaps;
  const auto record = CopyForm(in, 258, kRsrc, bitmaps, nullptr);
  EXPECT_EQ(Be16(record, 16), 0);
  EXPECT_EQ(Be16(record, 18), 36);
  EXPECT_EQ(Be16(record, 36 + 6), 42);
  // Before 263 there is no sixth value.
  EXPECT_EQ(Be16(record, 36 + 24), 0);
  EXPECT_EQ(record.size(), 78u);
}

TEST(FormRecord, Type17BeforeVersion273HasNoObject) {
  DudWriter w(272);
  w.Form(0, 0, 0, 0, 1, std::vector<DudScript>(1)).Control(17, 0, {}).U16(9).Script(DudScript{1, 2, 3, "xyz"});
  DudInput in(w.Bytes());
  std::vector<HeldBitmap> bitmaps;
  const auto record = CopyForm(in, 272, kRsrc, bitmaps, nullptr);
  const size_t entry = Be16(record, 18);
  EXPECT_EQ(Be16(record, entry + 6), 36 + 22 + 12);
  EXPECT_EQ(Be16(record, entry + 40), 0);
}

// Entries with and without text, two items and a script: each part at the
// next even offset, the offsets in the header.
TEST(ObjectBlockLayout, PartsAtEvenOffsets) {
  DudObject o;
  o.id = 1;
  o.flags = 2;
  o.x = 3;
  o.y = 4;
  o.z = 5;
  o.s1 = "ab";
  o.s2 = "c";
  o.w1 = 0x01020304;
  o.w2 = 0x05060708;
  o.entries = {{0x11, 0x12, 0x8000, 0, "xyz"}, {0x21, 0x22, 0x0001, 0x23, ""}};
  o.itemHead = 0x77;
  o.items = {{1, 2, 3, 0x0A0B0C0D}, {4, 5, 6, 7}};
  o.script = {9, 8, 0x107, "s"};
  DudWriter w(278);
  w.Object(o);
  DudInput in(w.Bytes());
  const auto b = WriteObjectBlock(ReadObjectBlock(in, 278), 278);
  // Header: id, X, Y, Z, d, flags, the three offsets, eight zero bytes.
  EXPECT_EQ(Hex({b.data(), 26}), Hex(Unhex("0001 0003 0004 0005 0002 0002 003E 0050 0068 0000000000000000")));
  // Two entries of 16 bytes; the first's text at 58, right behind them.
  EXPECT_EQ(Hex({b.data() + 26, 32}), Hex(Unhex("0011 0012 8000 003A 0000000000000000"
                                                "0021 0022 0001 0023 0000000000000000")));
  EXPECT_EQ(Hex({b.data() + 58, 4}), "78797A00");
  // 62: the text block, S1 at 12 and S2 at 15 of it.
  EXPECT_EQ(Hex({b.data() + 62, 17}), Hex(Unhex("000C 000F 01020304 05060708 616200 6300")));
  // 79 is odd: the items at 80.
  EXPECT_EQ(Hex({b.data() + 80, 24}), Hex(Unhex("0002 0077 0001 0002 0003 0A0B0C0D 0004 0005 0006 00000007")));
  // 104: the script, padded to an even size.
  EXPECT_EQ(Hex({b.data() + 104, 10}), Hex(Unhex("0008 0009 0008 07 00 73 00")));
  EXPECT_EQ(b.size(), 114u);
}

TEST(ObjectBlockLayout, TextBlockOnlyWithFlag2) {
  DudObject o;
  o.s1 = "never";
  DudWriter w(278);
  w.Object(o);
  DudInput in(w.Bytes());
  const auto b = WriteObjectBlock(ReadObjectBlock(in, 278), 278);
  EXPECT_EQ(Be16(b, 12), 0);
  EXPECT_EQ(b.size(), 26u);
}

// A control of an unknown kind fails its form; the next form is read from
// where the reading stopped.
TEST(FormCopy, UnknownControlFailsOnlyItsForm) {
  DudWriter w(278);
  testing::DudHeader h;
  h.formCount = 2;
  w.Header(h);
  w.Form(0, 0, 0, 0, 1, {DudScript{}}).Control(18, 0, {});
  w.Form(0, 0, 0, 0, 1, {DudScript{}}).Control(4, 0, {}).Str("Hello");
  w.Trailer("", 0);
  const AppBuild b = ReadApplication(w.Bytes(), MyApp());
  ASSERT_EQ(b.outcome, AppBuild::Outcome::kOk) << b.cause;
  ASSERT_EQ(b.forms.size(), 2u);
  EXPECT_FALSE(b.forms[0].written);
  EXPECT_EQ(b.forms[0].failure, AppMessage::kFormCopyFailed);
  EXPECT_TRUE(b.forms[1].written);
  ASSERT_EQ(b.forms[1].controls.size(), 1u);
  EXPECT_EQ(b.forms[1].controls[0].entrySize, 42);
}

TEST(FormCopy, EntryPastTheLimitFailsTheForm) {
  DudWriter w(278);
  w.Form(0, 0, 0, 0, 70, {DudScript{}});
  for (int i = 0; i < 70; ++i) w.Control(4, 0, {}).Str(std::string(1000, 'x'));
  DudInput in(w.Bytes());
  std::vector<HeldBitmap> bitmaps;
  try {
    CopyForm(in, 278, kRsrc, bitmaps, nullptr);
    FAIL() << "a form of 70 kB was laid out";
  } catch (const FormFailure& f) {
    EXPECT_EQ(f.code, AppMessage::kFormCopyFailed);
  }
}

}  // namespace
}  // namespace fl::qlapp
