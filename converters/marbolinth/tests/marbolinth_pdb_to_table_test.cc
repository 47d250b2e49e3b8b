// The Marbolinth conversion of files into tables, end to end: files laid
// out by hand written as desktop tables, the columns the live field ids
// give, the decoded values, hostile files, the statuses, and the old table
// surviving every failure.
#include "converters/marbolinth/marbolinth_convert.h"

#include <gtest/gtest.h>

#include "converters/common/testing/table_fixture.h"
#include "converters/marbolinth/marbolinth_file.h"
#include "converters/marbolinth/tests/marbolinth_test_support.h"
#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_image.h"

namespace fl::converters::marbolinth {
namespace {

using base::CivilTime;
using jet::FieldType;
using jet::Value;
using testing::Column;
using testing::TableRows;

// Lays out a Marbolinth file by hand: each entry of `records` becomes one PDB record through
// AppendRecord, with the fields in the order given and each entry's size taken from its value
// bytes, so a test controls ids, type codes and value sizes directly.
struct MbBuilder {
  struct F {
    std::string id;
    uint16_t type;
    std::vector<uint8_t> value;
  };
  std::vector<std::vector<F>> records;
  // The attribute byte of record i, such as pdb::kRecAttrDeleted; a record past the end of this
  // list gets 0.
  std::vector<uint8_t> attributes;

  std::vector<uint8_t> Build() const {
    pdb::PdbImage img;
    img.header.name = "m";
    for (size_t i = 0; i < records.size(); ++i) {
      std::vector<uint8_t> data;
      std::vector<std::array<uint8_t, 4>> ids;
      std::vector<uint16_t> types, sizes;
      std::vector<uint8_t> values;
      for (const F& f : records[i]) {
        ids.push_back(IdBytes(f.id));
        types.push_back(f.type);
        sizes.push_back(static_cast<uint16_t>(f.value.size()));
        values.insert(values.end(), f.value.begin(), f.value.end());
      }
      AppendRecord(data, ids, types, sizes, values);
      // An attribute list shorter than the record list leaves the later records with attribute 0,
      // so a test only lists attributes up to the last record it marks.
      img.records.push_back({i < attributes.size() ? attributes[i] : uint8_t{0}, 0, data});
    }
    return *pdb::SerializePdbImage(img, {0x20, pdb::FillerPlacement::kAfterList});
  }
};

// A text value: the characters, a terminating zero and, when that makes an odd count, one more
// zero so the size is even; "abcd" gives 5 bytes and then 6, while "abcde" gives 6 at once.
std::vector<uint8_t> Text(std::string s) {
  std::vector<uint8_t> b(s.begin(), s.end());
  b.push_back(0);
  if (b.size() % 2) b.push_back(0);
  return b;
}
// The four big-endian bytes that the date, time, long and date-and-time types hold.
std::vector<uint8_t> Long(uint32_t v) {
  std::vector<uint8_t> b;
  pdb::be::Append32(b, v);
  return b;
}

// Every failing case must leave table "good" in db.mdb with its old row; only the final conversion
// into db.mdb replaces it, with the Long 1.
TEST_F(Marbolinth, PdbToTableStatusesKeepTheOldTarget) {
  MbBuilder good;
  good.records = {{{"ID", kMbLong, Long(1)}}};
  PutBytes("good.pdb", good.Build());
  // One byte under the 80-byte minimum, so the reader refuses it before any target is touched.
  PutBytes("short.pdb", std::vector<uint8_t>(79, 0));
  // A plain file, so a path that runs through it as a folder cannot be written.
  PutBytes("plain", std::vector<uint8_t>{1});
  const TableRows old = testing::Table("good", {Column("Old", FieldType::kText, 5)}, {{"old"}});
  testing::MakeAccessTable(P("db.mdb"), old);
  struct Case {
    std::string in, out;
    int16_t status;
  } cases[] = {
      {P("short.pdb"), P("db.mdb"), kToTableBadInput},
      {P("missing.pdb"), P("db.mdb"), kToTableBadInput},
      {P("good.pdb"), P("out.txt"), kToTableBadExtension},
      {P("short.pdb"), P("out.txt"), kToTableBadExtension},
      {P("good.pdb"), "/x.mdb", kToTableBadPath},
      {P("good.pdb"), "x.mdb", kToTableBadPath},
      {P("good.pdb"), P("plain") + "/x.mdb", kToTableBadPath},
      {P("good.pdb"), P("plain") + ".mdb", kToTableOk},  // the sibling "plain.mdb" is a new file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " -> " + c.out);
    EXPECT_EQ(ToTable(c.in, c.out), c.status) << ctx().report.cause;
    EXPECT_EQ(testing::ReadTable(P("db.mdb"), "good").rows, (std::vector<std::vector<Value>>{{"old"}}));
  }
  // A file that is no database of ours: the target cannot be opened.
  PutBytes("junk.mdb", std::vector<uint8_t>(100, 'j'));
  // A file that has the right extension but holds no database gives a bad target, and its 100
  // bytes stay as they were.
  EXPECT_EQ(ToTable(P("good.pdb"), P("junk.mdb")), kToTableBadTarget);
  EXPECT_EQ(Bytes("junk.mdb"), std::vector<uint8_t>(100, 'j'));
  ASSERT_EQ(ToTable(P("good.pdb"), P("db.mdb")), kToTableOk);
  EXPECT_EQ(testing::ReadTable(P("db.mdb"), "good").rows, (std::vector<std::vector<Value>>{{int32_t{1}}}));
}

// Record 2 is deleted, so "Gone" gives no column. "name" in record 1 lands in the NAME column, and
// of the two NAME fields in record 3 the later one, "last", is kept. Only the three live records
// give rows.
TEST_F(Marbolinth, ColumnsAreTheSortedUnionOfTheLiveIds) {
  MbBuilder f;
  f.records = {
      {{"NAME", kMbText, Text("abcde")}, {"AGE", kMbLong, Long(30)}},
      {{"Addr", kMbText, Text("123456789")}, {"name", kMbText, Text("x")}},
      {{"Gone", kMbLong, Long(1)}},
      {{"NAME", kMbText, Text("first")}, {"NAME", kMbText, Text("last")}},
  };
  f.attributes = {0, 0, pdb::kRecAttrDeleted, 0};
  PutBytes("m.pdb", f.Build());
  ASSERT_EQ(ToTable(P("m.pdb"), P("m.mdb")), kToTableOk) << ctx().report.cause;
  const TableRows back = testing::ReadTable(P("m.mdb"), "m");
  ASSERT_EQ(back.def.fields.size(), 3u);
  EXPECT_EQ(back.def.fields[0].name, "Addr");
  EXPECT_EQ(back.def.fields[1].name, "AGE ");  // the id, blanks and all
  EXPECT_EQ(back.def.fields[2].name, "NAME");
  // Addr's largest value is 10 bytes ("123456789" and its zero), so the column is 20 wide; NAME's
  // largest is 6, which gives 12.
  EXPECT_EQ(back.def.fields[0].size, 20);  // size 10, doubled
  EXPECT_EQ(back.def.fields[2].size, 12);
  const Value null = Value::MakeNull();
  EXPECT_EQ(back.rows, (std::vector<std::vector<Value>>{
                           {null, int32_t{30}, "abcde"}, {"123456789", null, "x"}, {null, null, "last"}}));
}

// Day 35064 is 2000-01-01 counted from 1904-01-01, and Min 825 is 13*60+45, a time on 1899-12-30.
// Ok {0,2} is nonzero and reads as true. Type 9 is unknown, so it gives a Memo column holding a
// Null. Huge's 256 bytes make a Memo, and Nil's empty value gives a text column of size 1.
TEST_F(Marbolinth, DecodedValuesAndTheirColumns) {
  MbBuilder f;
  f.records = {
      {{"Day", kMbDate, Long(35064)}, {"Min", kMbTime, Long(825)}, {"Ok", kMbBoolean, {0, 2}},
       {"Blob", kMbBinary, {1, 2, 3, 4, 5, 0}}, {"At", kMbDateTime, Long(0xB492F400)}, {"Odd", 9, {1, 2}},
       {"Big", kMbText, Text(std::string(200, 'b'))}, {"Huge", kMbText, Text(std::string(254, 'h'))},
       {"Nil", kMbText, {}}},
      {{"Day", kMbDate, Long(0)}, {"Min", kMbTime, Long(5)}, {"Ok", kMbBoolean, {0, 0}},
       {"Blob", kMbBinary, {}}, {"At", kMbDateTime, Long(0)}},
      {{"Min", kMbTime, Long(1440)}},
  };
  PutBytes("v.pdb", f.Build());
  // With a last argument of 1 the target is a database that the DAO 3.6 engine opens as generation
  // 3, as the end of the test checks.
  ASSERT_EQ(ToTable(P("v.pdb"), P("v.mdb"), 1), kToTableOk) << ctx().report.cause;
  const TableRows back = testing::ReadTable(P("v.mdb"), "v");
  const std::vector<std::string> names = {"At  ", "Big ", "Blob", "Day ", "Huge", "Min ", "Nil ", "Odd ", "Ok  "};
  const FieldType types[] = {FieldType::kDate, FieldType::kText, FieldType::kLongBinary, FieldType::kDate,
                             FieldType::kMemo, FieldType::kDate, FieldType::kText, FieldType::kMemo,
                             FieldType::kBoolean};
  ASSERT_EQ(back.def.fields.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(back.def.fields[i].name, names[i]);
    EXPECT_EQ(back.def.fields[i].type, types[i]) << names[i];
  }
  EXPECT_EQ(back.def.fields[1].size, 252);
  EXPECT_EQ(back.def.fields[6].size, 1);  // every text empty
  const Value null = Value::MakeNull();
  // The blob keeps its pad byte, and 0xB492F400 as a Palm date is 2000-01-01 midnight, like the
  // day count.
  const std::vector<Value> row0 = {CivilTime{2000, 1, 1, 0, 0, 0}, std::string(200, 'b'), jet::Bytes{1, 2, 3, 4, 5, 0},
                                   CivilTime{2000, 1, 1, 0, 0, 0}, std::string(254, 'h'),
                                   CivilTime{1899, 12, 30, 13, 45, 0}, "", null, true};
  EXPECT_EQ(back.rows[0], row0);
  // A day count or a Palm date of 0 is the start of the range, 1904-01-01, and not a Null.
  EXPECT_EQ(back.rows[1][0], Value(CivilTime{1904, 1, 1, 0, 0, 0}));
  EXPECT_EQ(back.rows[1][3], Value(CivilTime{1904, 1, 1, 0, 0, 0}));
  EXPECT_EQ(back.rows[1][5], Value(CivilTime{1899, 12, 30, 0, 5, 0}));
  EXPECT_EQ(back.rows[1][8], Value(false));
  // 1440 minutes is 24:00, which is past the last minute of a day, so the value reads as Null.
  EXPECT_EQ(back.rows[2][5], null);  // 24:00 is no time of day
  const jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(P("v.mdb"), false, true);
  EXPECT_EQ(db.Generation(), 3);
}

// Records without fields give no columns, so the table gets the single NODATA column of size 4; no
// row is written for them.
TEST_F(Marbolinth, AFileWithoutFieldsGivesTheNodataColumn) {
  MbBuilder f;
  f.records = {{}, {}};
  PutBytes("n.pdb", f.Build());
  ASSERT_EQ(ToTable(P("n.pdb"), P("n.mdb")), kToTableOk);
  const TableRows back = testing::ReadTable(P("n.mdb"), "n");
  ASSERT_EQ(back.def.fields.size(), 1u);
  EXPECT_EQ(back.def.fields[0].name, "NODATA");
  EXPECT_EQ(back.def.fields[0].size, 4);
  EXPECT_TRUE(back.rows.empty());
}

TEST_F(Marbolinth, AnAccessTargetKeepsItsOtherTables) {
  const TableRows other = testing::Table("U", {Column("K", FieldType::kText, 5)}, {{"keep"}});
  testing::MakeAccessTable(P("db.mdb"), other);
  MbBuilder f;
  f.records = {{{"ID", kMbLong, Long(7)}}};
  PutBytes("T.PDB", f.Build());
  ASSERT_EQ(ToTable(P("T.PDB"), P("db.mdb")), kToTableOk);
  // The second run into the same database replaces table T, so it still holds one row.
  ASSERT_EQ(ToTable(P("T.PDB"), P("db.mdb")), kToTableOk);  // replaced, not appended
  const TableRows t = testing::ReadTable(P("db.mdb"), "T");
  EXPECT_EQ(t.rows, (std::vector<std::vector<Value>>{{int32_t{7}}}));
  EXPECT_EQ(t.def.fields[0].name, "ID  ");
  // The Description "T4" records the Marbolinth type, so the way back writes a Long entry: count
  // 1, id "ID  ", type 4, size 4 and the value 7.
  EXPECT_EQ(t.def.fields[0].FindProperty("Description")->value, Value("T4"));
  EXPECT_EQ(testing::ReadTable(P("db.mdb"), "U").rows, (std::vector<std::vector<Value>>{{"keep"}}));
  // The id with its blanks names the column on the way back.
  ASSERT_EQ(ToPdb(P("db.mdb"), P("again.pdb"), "T"), kToPdbOk);
  EXPECT_EQ(testing::Hex(Record("again.pdb", 0)), "0001" "4944202000040004" "00000007");
}

// Each edit is at a fixed place in the header: byte 76 holds the record count, and the list
// entries are 8 bytes each from byte 78, so 78, 86 and 94 hold the offsets of records 0, 1 and 2.
// In a record the count takes 2 bytes, and the first entry's id starts at +2 and its size at +8.
TEST_F(Marbolinth, HostileFilesGiveTheReadableRows) {
  MbBuilder f;
  f.records = {{{"ID", kMbLong, Long(1)}}, {{"ID", kMbLong, Long(2)}}, {{"ID", kMbLong, Long(3)}}};
  const auto good = f.Build();
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
    size_t rows;
  } cases[] = {
      {"count of 0xFFFF", [](auto& b) { pdb::be::Put16(b.data() + 76, 0xFFFF); }, 3},
      {"offset past the end", [](auto& b) { pdb::be::Put32(b.data() + 78, 0xFFFFFF00u); }, 3},
      {"field count 0xFFFF", [](auto& b) { pdb::be::Put16(b.data() + pdb::be::Get32(b.data() + 86), 0xFFFF); }, 3},
      {"size past the record", [](auto& b) { pdb::be::Put16(b.data() + pdb::be::Get32(b.data() + 94) + 8, 0xFFFF); }, 3},
      {"id with control characters and brackets",
       [](auto& b) { std::copy_n("\x01[.]", 4, b.begin() + pdb::be::Get32(b.data() + 94) + 2); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case edits its own copy of the good image, so the cases do not build on one another.
    auto bytes = good;
    c.edit(bytes);
    const fl::pdb::testing::ExactBlock exact(bytes);
    std::string why;
    // The read must succeed on the edited bytes before the conversion is tried.
    ASSERT_TRUE(ReadMarbolinthFile(exact.Bytes(), why));
    PutBytes("h.pdb", bytes);
    // Removed first, so each case converts into a new file and not into the previous case's table.
    std::filesystem::remove(P("h.mdb"));
    EXPECT_EQ(ToTable(P("h.pdb"), P("h.mdb")), kToTableOk) << ctx().report.cause;
    EXPECT_EQ(testing::ReadTable(P("h.mdb"), "h").rows.size(), c.rows);
  }
}

}  // namespace
}  // namespace fl::converters::marbolinth
