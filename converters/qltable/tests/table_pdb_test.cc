// Reading the table description and record list of a table PDB, and the
// checks that refuse a bad file before any output is touched.
#include "converters/qltable/table_pdb.h"

#include <gtest/gtest.h>

#include <functional>

#include "converters/qltable/tests/table_pdb_builder.h"

namespace fl::converters::qltable {
namespace {

using namespace fixture;

// A QLTB file with two columns and one record: the record list ends at 88, the 122-byte
// description runs to 210, and the record follows it.
Bytes TwoColumns() {
  return MakeTablePdb({{"NAME", 'C', 20}, {"QTY", 'N', 5}}, {{Row({Text("abc"), Long(7)})}});
}

TEST(TablePdbChecks, RefusesBadFilesWithThePartsStatus) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    int16_t status;
  };
  // Each case spoils one field of a good file; 5000 records need a list far longer than the file,
  // and 88 + 34 + 22 leaves a 56-byte block, 34 plus half a descriptor, which counts as none,
  // unlike the one and a half read as two further down.
  const Case cases[] = {
      {"79 bytes", [](Bytes& b) { b.resize(79); }, kStatusTooShort},
      {"no app info", [](Bytes& b) { Put32(b, 52, 0); }, kStatusBadPdb},
      {"unknown tag", [](Bytes& b) { std::memcpy(&b[88], "QLTX", 4); }, kStatusBadPdb},
      {"app-info offset 2^31", [](Bytes& b) { Put32(b, 52, 0x80000000u); }, kStatusBadPdb},
      {"sort-info offset 2^31", [](Bytes& b) { Put32(b, 56, 0x80000000u); }, kStatusBadPdb},
      {"record offset 2^31", [](Bytes& b) { Put32(b, 78, 0x80000000u); }, kStatusBadPdb},
      {"app info past the first record", [](Bytes& b) { Put32(b, 52, 0x7FFFFFF0u); }, kStatusBadPdb},
      {"app info behind the file's end", [](Bytes& b) { Put32(b, 56, 0x7FFFFFF0u); }, kStatusBadPdb},
      {"record count past the list", [](Bytes& b) { Put16(b, 76, 5000); }, kStatusBadPdb},
      {"half a descriptor rounds to none", [](Bytes& b) { Put32(b, 78, 88 + 34 + 22); }, kStatusBadPdb},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh file, so the spoils never add up.
    Bytes b = TwoColumns();
    c.spoil(b);
    EXPECT_EQ(ParseTablePdb(b).status, c.status) << c.what;
  }
  std::unique_ptr<ByteSource> file;
  // A file that cannot be opened is refused as a bad PDB, not as too short.
  EXPECT_EQ(ReadTablePdbFile("/nonexistent/x.pdb", file).status, kStatusBadPdb);
}

TEST(TablePdbChecks, ReadsTheCreatorAndTheGenerationIgnoringTheTagsCase) {
  // QLTB in any case gives generation 40, and QLTD gives 30.
  for (const auto& [tag, format] : {std::pair{"QLTB", 40}, {"qltb", 40}, {"QLTD", 30}, {"qLtD", 30}}) {
    // The name's trailing space is trimmed, the letter 'n' comes back upper-cased, and the N size
    // 0x0109 comes back as its low byte, 9.
    const TablePdb pdb = ParseTablePdb(MakeTablePdb({{"A NAME ", 'C', 12}, {"N", 'n', 0x0109}}, {}, tag, "ABCD"));
    ASSERT_EQ(pdb.status, kStatusOk) << tag;
    EXPECT_EQ(pdb.format, format);
    EXPECT_EQ(pdb.creator, "ABCD");
    ASSERT_EQ(pdb.fields.size(), 2u) << tag;
    EXPECT_EQ(pdb.fields[0].name, "A NAME");
    EXPECT_EQ(pdb.fields[0].size, 12);
    EXPECT_EQ(pdb.fields[1].typeLetter, 'N');
    EXPECT_EQ(pdb.fields[1].size, 9);
  }
}

TEST(TablePdbDescriptors, FollowTheRulesForEachLetter) {
  struct Case {
    Column column;
    char letter;
    int16_t size;
    int16_t decimals;
    const char* description;
  };
  // C sizes are capped at 32767, L always becomes 1, F keeps the low byte of 0x0110 (16), D, T, S
  // and Q gain a description, and an unknown letter becomes '0' with size 32765.
  const Case cases[] = {
      {{"c", 'C', 40000}, 'C', 32767, 0, ""},
      {{"g", 'G', 500}, 'G', 500, 0, ""},
      {{"l", 'L', 9}, 'L', 1, 0, ""},
      {{"f", 'F', 0x0110, 2}, 'F', 16, 2, ""},
      {{"d", 'D', 8}, 'D', 8, 0, "Date"},
      {{"t", 't', 8}, 'T', 8, 0, "Time"},
      {{"s", 'S', 8}, 'S', 8, 0, "TimeStamp"},
      {{"q", 'Q', 19}, 'Q', 19, 0, "Int64"},
      {{"x", 'X', 4}, '0', 32765, 0, ""},
  };
  for (const Case& c : cases) {
    // Each column is parsed alone, in a QLTB file without records.
    const TablePdb pdb = ParseTablePdb(MakeTablePdb({c.column}, {}));
    ASSERT_EQ(pdb.status, kStatusOk);
    ASSERT_EQ(pdb.fields.size(), 1u);
    EXPECT_EQ(pdb.fields[0].typeLetter, c.letter) << c.column.name;
    EXPECT_EQ(pdb.fields[0].size, c.size) << c.column.name;
    EXPECT_EQ(pdb.fields[0].decimals, c.decimals) << c.column.name;
    EXPECT_EQ(pdb.fields[0].description, c.description) << c.column.name;
  }
  // The older generation takes every binary column at the largest size.
  EXPECT_EQ(ParseTablePdb(MakeTablePdb({{"g", 'G', 500}}, {}, "QLTD")).fields[0].size, 32767);
}

TEST(TablePdbDescriptors, CountFollowsTheBlocksLengthNotTheStoredCount) {
  Bytes b = MakeTablePdb({{"A", 'C', 1}, {"B", 'C', 1}, {"", 'C', 1}, {"   ", 'C', 1}, {"E", 'C', 1}}, {});
  // With no records the description starts at 80, so its stored count lies at 92.
  Put16(b, 80 + 12, 2);  // the stored count says two
  const TablePdb pdb = ParseTablePdb(b);
  ASSERT_EQ(pdb.fields.size(), 5u);
  // Empty and blank names become "ERR" plus the 1-based column position plus "NoName".
  EXPECT_EQ(pdb.fields[2].name, "ERR3NoName");
  EXPECT_EQ(pdb.fields[3].name, "ERR4NoName");

  // 34 + 66 bytes: one and a half descriptors round to two; the second is
  // read from the bytes behind the block (here the file's end: zeros).
  Bytes c = MakeTablePdb({{"ONE", 'N', 4}, {"TWO", 'C', 5}}, {});
  // The file now ends at 180, so the second descriptor's name, at 158, still fits, while its size
  // at 190 and its letter do not.
  c.resize(80 + 34 + 66);
  const TablePdb two = ParseTablePdb(c);
  ASSERT_EQ(two.status, kStatusOk);
  ASSERT_EQ(two.fields.size(), 2u);
  EXPECT_EQ(two.fields[1].name, "TWO");
  EXPECT_EQ(two.fields[1].typeLetter, '0');  // the letter lay past the end
  EXPECT_EQ(two.fields[1].size, 32765);
}

TEST(TablePdbRecords, SpansAreClampedToTheFileAndNeverRepeat) {
  Bytes b = MakeTablePdb({{"A", 'C', 5}},
                     {{Row({Text("one")}), 0x80}, {Row({Text("two")}), 0x40}, {Row({Text("three")})},
                      {Row({Text("four")})}});
  const TablePdb good = ParseTablePdb(b);
  ASSERT_EQ(good.records.size(), 4u);
  // Attribute 0x80 sets the deleted flag and 0x40 the dirty flag.
  EXPECT_TRUE(good.records[0].deleted);
  EXPECT_TRUE(good.records[1].dirty);
  // Text("two") is 1 + 3 + 1 = 5 bytes.
  EXPECT_EQ(good.records[1].length, 5u);
  EXPECT_EQ(good.records[3].start + good.records[3].length, b.size());

  // A record's length is the distance to the next entry's offset, held to the file; a start or
  // successor outside that range leaves length 0, and the status stays ok.
  Put32(b, 78 + 8 * 1, 0x7FFFFFFFu);     // second record past the end
  Put32(b, 78 + 8 * 3, 20);              // fourth inside the header
  const TablePdb bad = ParseTablePdb(b);
  ASSERT_EQ(bad.status, kStatusOk);
  EXPECT_GT(bad.records[0].length, 0u);
  EXPECT_EQ(bad.records[1].length, 0u);
  EXPECT_EQ(bad.records[2].length, 0u);  // its successor lies before it
  EXPECT_EQ(bad.records[3].length, 0u);
}

}  // namespace
}  // namespace fl::converters::qltable
