// The AppForge application-info block: the layout the builder writes, the
// parser's reading of it, and blocks that lie about their contents.
#include "converters/appforge/appforge_appinfo.h"

#include <gtest/gtest.h>

#include "platform/pdb/tests/pdb_test_support.h"

namespace fl::converters::appforge {
namespace {

// Exercises the AppForge app-info block, with Table building a description for
// BuildAppForgeAppInfo and ParseAppForgeAppInfo and Slice copying the half-open byte range [from,
// to) of a block for comparison. The tests pin the builder's exact bytes for one Long field, read
// a built block back into the same table, and check that the signature is compared case for case
// and that blocks over kMaxAppInfoSize are refused. They also feed blocks whose length, count or
// offsets lie and check that parsing reads nothing outside them.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, size_t from, size_t to) {
  return std::vector<uint8_t>(b.begin() + from, b.begin() + to);
}

// Only the name and fields are set; every other member keeps its default, so categories and ids
// stay empty.
AppForgeDbInfo Table(std::string name, std::vector<AppForgeField> fields) {
  AppForgeDbInfo info;
  info.tableName = std::move(name);
  info.fields = std::move(fields);
  return info;
}

TEST(AppForgeAppInfo, OneLongFieldGivesTheWorkedBlock) {
  const auto block = BuildAppForgeAppInfo(Table("T", {{"ID", kAfLong, 0}}));
  ASSERT_TRUE(block);
  // With no category names or ids set, everything before the signature at 276 is zero, and the
  // one-field block ends at 311 bytes.
  ASSERT_EQ(block->size(), 311u);
  EXPECT_EQ(Slice(*block, 0, 276), std::vector<uint8_t>(276, 0));
  EXPECT_EQ(Slice(*block, 276, 284), std::vector<uint8_t>({'A', 'P', 'P', 'F', 'O', 'R', 'G', '2'}));
  EXPECT_EQ(Slice(*block, 288, 296), std::vector<uint8_t>({0x00, 0x22, 0x00, 0x1E, 0x00, 0x01, 0x00, 0x04}));
  EXPECT_EQ(Slice(*block, 300, 311),
            std::vector<uint8_t>({0x00, 0x20, 0x00, 0x03, 0x00, 0x00, 0x54, 0x00, 0x49, 0x44, 0x00}));
}

// The parser takes a block with no fields as valid; refusing such a file is left to the file
// reader, whose Open lists no field among its refusals.
TEST(AppForgeAppInfo, NoFieldsParsesWithoutErrorAndNoFields) {
  const auto block = BuildAppForgeAppInfo(Table("T", {}));
  ASSERT_TRUE(block);
  ASSERT_EQ(block->size(), 302u);
  EXPECT_EQ(Slice(*block, 288, 296), std::vector<uint8_t>({0x00, 0x19, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00}));
  const AppForgeDbInfo back = ParseAppForgeAppInfo(*block);
  EXPECT_EQ(back.errorFlag, 0);
  EXPECT_EQ(back.fieldCount, 0);
  EXPECT_EQ(back.tableName, "T");
}

TEST(AppForgeAppInfo, RecordSizeCountsEachTypesEmptyBytes) {
  EXPECT_EQ(AppForgeRecordSize(Table("T", {{"a", kAfByte, 0}, {"b", kAfString, 0}, {"c", kAfDate, 0},
                                           {"d", kAfCurrency, 0}})),
            14);
  // A type code the builder does not know (42 here) adds no bytes to the record size.
  EXPECT_EQ(AppForgeRecordSize(Table("T", {{"a", 42, 0}})), 0);
}

TEST(AppForgeAppInfo, BuildThenParseGivesTheSameTable) {
  AppForgeDbInfo info = Table("Orders", {{"Name", kAfString, 0}, {"Qty", kAfInteger, 0}, {"When", kAfDate, 0},
                                         {"Pr\xC3\xA9is", kAfCurrency, 0}});
  info.categoryFlags = 0x1234;
  info.categoryNames[0] = "Unfiled";
  info.categoryNames[3] = "A category name of 20";  // cut at 16, no terminator
  info.categoryIds[3] = 7;
  info.lastUniqueId = 9;
  const auto block = BuildAppForgeAppInfo(info);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), AppForgeAppInfoSize(info));
  const AppForgeDbInfo back = ParseAppForgeAppInfo(*block);
  EXPECT_EQ(back.errorFlag, 0);
  EXPECT_EQ(back.categoryFlags, 0x1234);
  EXPECT_EQ(back.categoryNames[0], "Unfiled");
  EXPECT_EQ(back.categoryNames[3], "A category name");  // 16 characters, trailing blank trimmed
  EXPECT_EQ(back.categoryIds[3], 7);
  EXPECT_EQ(back.lastUniqueId, 9);
  EXPECT_EQ(back.tableName, "Orders");
  ASSERT_EQ(back.fieldCount, 4);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(back.fields[i].name, info.fields[i].name);
    EXPECT_EQ(back.fields[i].type, info.fields[i].type);
    // Each parsed field's maxLen starts at 1, the width counter's value before any record has been
    // measured.
    EXPECT_EQ(back.fields[i].maxLen, 1);
  }
}

// Only the letter case differs from the real signature, and that alone gives errorFlag -1 with no
// fields kept.
TEST(AppForgeAppInfo, TheSignatureIsComparedExactly) {
  auto block = *BuildAppForgeAppInfo(Table("T", {{"ID", kAfLong, 0}}));
  std::copy_n("appforg2", 8, block.begin() + 276);
  const AppForgeDbInfo back = ParseAppForgeAppInfo(block);
  EXPECT_EQ(back.errorFlag, -1);
  EXPECT_TRUE(back.fields.empty());
}

TEST(AppForgeAppInfo, BlocksOver64000BytesAreRefused) {
  AppForgeDbInfo info = Table("T", {});
  // Names of 61 to 63 characters, one thousand of them, push the block past kMaxAppInfoSize, so
  // the builder gives nothing at all.
  for (int i = 0; i < 1000; ++i) info.fields.push_back({std::string(60, 'x') + std::to_string(i), kAfString, 0});
  EXPECT_GT(AppForgeAppInfoSize(info), kMaxAppInfoSize);
  EXPECT_FALSE(BuildAppForgeAppInfo(info));
}

TEST(AppForgeAppInfo, LyingBlocksReadNothingOutside) {
  const auto good = *BuildAppForgeAppInfo(Table("T", {{"ID", kAfLong, 0}}));
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    int16_t errorFlag;
    const char* tableName;
    const char* firstField;
  };
  std::vector<Case> cases;
  // A block cut before its entry table ends, or a count far beyond the block, gives errorFlag -1
  // and an empty table name.
  cases.push_back({"cut after the signature", Slice(good, 0, 290), -1, "", ""});
  cases.push_back({"cut inside the entry table", Slice(good, 0, 303), -1, "", ""});
  auto many = good;
  many[292] = 0xFF, many[293] = 0xFF;  // n = 65535 in a 311-byte block
  cases.push_back({"a count of 65535", many, -1, "", ""});
  auto farName = good;
  farName[290] = 0xFF, farName[291] = 0xFF;
  farName[300] = 0xFF, farName[301] = 0xFF;
  // Name offsets pointing past the block still parse with errorFlag 0, but give empty names rather
  // than bytes read from outside.
  cases.push_back({"name offsets of 0xFFFF", farName, 0, "", ""});
  auto noNul = good;
  noNul.back() = 'Z';  // the last name runs to the end of the block
  // A final name without its zero byte is read up to the block's end, so the trailing 'Z' becomes
  // part of "IDZ".
  cases.push_back({"a last name without its zero byte", noNul, 0, "T", "IDZ"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fl::pdb::testing::ExactBlock exact(c.block);
    const AppForgeDbInfo info = ParseAppForgeAppInfo(exact.Bytes());
    EXPECT_EQ(info.errorFlag, c.errorFlag);
    EXPECT_EQ(info.tableName, c.tableName);
    if (c.errorFlag == 0) {
      ASSERT_EQ(info.fields.size(), 1u);
      EXPECT_EQ(info.fields[0].name, c.firstField);
    }
  }
}

}  // namespace
}  // namespace fl::converters::appforge
