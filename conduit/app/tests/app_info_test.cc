// The application file's header and the application-info block laid out
// from it: a golden block computed by hand, the items each version adds, the
// table directory and records, the text list, the second text, the trailer,
// and the 64,512-byte limit.
#include <gtest/gtest.h>

#include "conduit/app/app_install.h"
#include "conduit/app/app_parts.h"
#include "conduit/app/tests/app_test_support.h"
#include "conduit/app/tests/dud_writer.h"

namespace fl::qlapp {
namespace {

using testing::DudField;
using testing::DudHeader;
using testing::DudScript;
using testing::DudTable;
using testing::DudWriter;
using testing::Hex;
using testing::Unhex;

std::vector<uint8_t> BlockOf(const std::vector<uint8_t>& file, uint32_t creator = kCreatorLbql) {
  DudInput in(file);
  in.Tag();
  AppHeader h;
  h.version = in.U32();
  ReadHeaderBody(in, h);
  return BuildAppInfoBlock(h, creator, 4, 1);
}

TEST(AppInfoBlock, GoldenLayoutOfEveryItem) {
  DudWriter w(278);
  DudHeader h;
  h.valueA = 0x01020304;
  h.name = "Orders";
  h.flags = 0x00010005;
  h.valueB = 0x0B0B;
  h.secondText = "Hi";
  h.valueC = 0x0C01;
  h.valueD = 0x0D02;
  h.valueE = 0x0E03;
  h.valueF = 0x0F0F;
  h.valueG = 0x1004;
  h.formCount = 0x00010002;
  h.menuBarCount = 3;
  h.tables = {DudTable{"Customer List", 0x11111111, 0x2222, 0x33333333, 0x4444, {DudField{"Name", 0x5555, 0x66, 0x77, 0x8888}}}};
  h.textList = {"Yes", "No"};
  h.script1 = {DudScript{1, 2, 0x0103, "ab"}, DudScript{}};
  h.script2 = {DudScript{}};
  w.Header(h).Trailer("Build 7", 0x99AABBCC);

  const std::string expected =
      "51 4C 41 50"                                             // 0 QLAP
      "4F 72 64 65 72 73" + std::string(26 * 2, '0') +          // 4 name, zero-padded to 32
      "02 30"                                                   // 36 560
      "00 05"                                                   // 38 flags, low 16 bits
      "00 02 00 03 00 01"                                       // 40 forms (low 16), menu bars, tables
      "0B 0B"                                                   // 46 B
      "01 02 03 04"                                             // 48 A
      "00 F4"                                                   // 52 second text at 244
      "01 02 03 04"                                             // 54 C, D, E, G (low bytes)
      "42 75 69 6C 64 20 37" + std::string(25 * 2, '0') +       // 58 trailer text
      "99 AA BB CC"                                             // 90 trailer value
      "00 02 00 E4"                                             // 94 two texts at 228
      "0F 0F"                                                   // 98 F
      "00 F7 01 07"                                             // 100 scripts at 247 and 263
      + std::string(12 * 2, '0') +                              // 104 zero
      // 116 directory: ELBQL0401_CUSTOMER_LIST, record at 150
      "45 4C 42 51 4C 30 34 30 31 5F 43 55 53 54 4F 4D 45 52 5F 4C 49 53 54" + std::string(9 * 2, '0') +
      "00 96"
      // 150 table record: the four values, one field, 20 zero bytes
      "11 11 11 11 22 22 33 33 33 33 44 44 00 01" + std::string(20 * 2, '0') +
      // 184 field: name, first, the two raw bytes, second, 6 zero bytes
      "4E 61 6D 65" + std::string(28 * 2, '0') + "55 55 66 77 88 88 00 00 00 00 00 00"
      // 228 text list: slots 8 bytes from each slot, "Yes", "No", a zero
      "00 08 00 00 00 08 00 00 59 65 73 00 4E 6F 00 00"
      // 244 second text
      "48 69 00"
      // 247 first script table: two scripts, the first at 6
      "00 02 00 06 00 00 00 08 00 01 00 02 03 00 61 62"
      // 263 second script table: one empty script
      "00 01 00 00";
  EXPECT_EQ(Hex(BlockOf(w.Bytes())), Hex(Unhex(expected)));
}

// Each version adds items; those it lacks stay zero in the block.
TEST(AppInfoBlock, ItemsByVersion) {
  struct Case {
    uint32_t version;
    uint16_t at52, c54, g57, count94, list96, f98, s100, s102;
    bool trailer;
  };
  // No tables: the first free byte is 116.
  const Case cases[] = {
      {257, 0, 0, 0, 0, 0, 0, 0, 0, false},
      {258, 116, 0, 0, 0, 0, 0, 0, 0, false},
      {260, 116, 0x0C, 0, 0, 0, 0, 0, 0, false},
      // The text list: one slot, an empty text, the closing zero, to 122.
      {261, 122, 0x0C, 0, 1, 116, 0, 0, 0, false},
      {262, 122, 0x0C, 0, 1, 116, 0xF, 0, 0, false},
      {272, 122, 0x0C, 0x47, 1, 116, 0xF, 0, 0, false},
      {275, 122, 0x0C, 0x47, 1, 116, 0xF, 0, 0, true},
      // The script tables follow the second text's terminator directly.
      {277, 122, 0x0C, 0x47, 1, 116, 0xF, 123, 0, true},
      {278, 122, 0x0C, 0x47, 1, 116, 0xF, 123, 129, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    DudWriter w(c.version);
    DudHeader h;
    h.secondText = "";
    h.valueC = 0x0C;
    h.valueF = 0xF;
    h.valueG = 0x47;
    h.textList = {""};
    h.script1 = std::vector<DudScript>(c.version >= 264 ? 2 : 8);
    h.script2 = std::vector<DudScript>(c.version >= 264 ? 1 : 8);
    w.Header(h);
    if (c.version >= 275) w.Trailer("T", 5);
    const auto b = BlockOf(w.Bytes());
    using testing::Be16;
    EXPECT_EQ(Be16(b, 52), c.at52);
    EXPECT_EQ(b[54], c.c54);
    EXPECT_EQ(b[57], c.g57);
    EXPECT_EQ(Be16(b, 94), c.count94);
    EXPECT_EQ(Be16(b, 96), c.list96);
    EXPECT_EQ(Be16(b, 98), c.f98);
    EXPECT_EQ(Be16(b, 100), c.s100);
    EXPECT_EQ(Be16(b, 102), c.s102);
    EXPECT_EQ(b[58], c.trailer ? 'T' : 0);
    EXPECT_EQ(b[93], c.trailer ? 5 : 0);
  }
}

TEST(AppInfoBlock, SecondTextFlagZeroLeavesItsOffsetZero) {
  DudWriter w(258);
  w.Header(DudHeader{});
  const auto b = BlockOf(w.Bytes());
  EXPECT_EQ(testing::Be16(b, 52), 0);
  EXPECT_EQ(b.size(), 116u);
}

TEST(AppInfoBlock, TablesRecordsFollowTheDirectory) {
  DudWriter w(258);
  DudHeader h;
  h.tables = {DudTable{"A", 0, 0, 0, 0, {DudField{"x"}, DudField{"y"}, DudField{"z"}}}, DudTable{"B", 0, 0, 0, 0, {}}};
  w.Header(h);
  const auto b = BlockOf(w.Bytes());
  EXPECT_EQ(testing::Be16(b, 116 + 32), 184);
  EXPECT_EQ(testing::Be16(b, 150 + 32), 350);
  EXPECT_EQ(b.size(), 384u);
}

TEST(AppInfoBlock, TableCreatorFollowsTheFlags) {
  for (const uint32_t flags : {0u, 0x400u}) {
    DudWriter w(258);
    DudHeader h;
    h.flags = flags;
    h.tables = {DudTable{"Customer List", 0, 0, 0, 0, {}}};
    w.Header(h);
    const auto b = BlockOf(w.Bytes());
    const std::string name(b.begin() + 116, b.begin() + 116 + 23);
    EXPECT_EQ(name, flags ? "ELBQE0401_CUSTOMER_LIST" : "ELBQL0401_CUSTOMER_LIST");
  }
}

TEST(AppInfoBlock, NameAndTrailerTextAreCutTo31) {
  DudWriter w(275);
  DudHeader h;
  h.name = std::string(40, 'n');
  w.Header(h).Trailer(std::string(40, 't'), 1);
  const auto b = BlockOf(w.Bytes());
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 36), std::string(31, 'n') + '\0');
  EXPECT_EQ(std::string(b.begin() + 58, b.begin() + 90), std::string(31, 't') + '\0');
}

// One table of 1,462 fields fills the block to exactly 64,512 bytes; one
// byte more (an empty second text) cannot be laid out.
TEST(AppInfoBlock, LimitIs64512Bytes) {
  for (const bool secondText : {false, true}) {
    DudWriter w(258);
    DudHeader h;
    h.tables = {DudTable{"T", 0, 0, 0, 0, std::vector<DudField>(1462)}};
    if (secondText) h.secondText = "";
    w.Header(h);
    if (secondText) {
      EXPECT_THROW(BlockOf(w.Bytes()), RecordOverflow);
    } else {
      EXPECT_EQ(BlockOf(w.Bytes()).size(), 64512u);
    }
  }
}

}  // namespace
}  // namespace fl::qlapp
