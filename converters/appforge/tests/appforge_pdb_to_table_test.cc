// The AppForge conversion of files into tables, end to end: files laid out
// by hand written as desktop tables, what each status means, deleted
// records, text widths, short records and hostile names, the Jet format of
// a new file, and the old table surviving every failure.
#include "converters/appforge/appforge_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "converters/appforge/appforge_appinfo.h"
#include "converters/appforge/tests/appforge_test_support.h"
#include "converters/common/testing/table_fixture.h"
#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_image.h"

namespace fl::converters::appforge {
namespace {

using base::CivilTime;
using jet::FieldType;
using jet::Value;
using testing::Column;
using testing::TableRows;

// An AppForge file laid out by hand: the header, the entries, the block,
// the filler and the records.
struct AfBuilder {
  std::vector<AppForgeField> fields;
  std::string table = "T";
  std::vector<std::vector<uint8_t>> records;
  std::vector<uint8_t> attributes;
  bool sortInfo = false;

  std::vector<uint8_t> Build() const {
    pdb::PdbImage img;
    img.header.name = table;
    img.appInfo = *BuildAppForgeAppInfo(AppForgeDbInfo{.tableName = table, .fields = fields});
    if (sortInfo) img.sortInfo = {0, 0};
    for (size_t i = 0; i < records.size(); ++i) {
      img.records.push_back({i < attributes.size() ? attributes[i] : uint8_t{0}, static_cast<uint32_t>(i + 1),
                             records[i]});
    }
    return *pdb::SerializePdbImage(img, {0x20, pdb::FillerPlacement::kBeforeData});
  }
};

TEST_F(AppForge, PdbToTableStatuses) {
  AfBuilder good;
  good.fields = {{"ID", kAfLong, 0}};
  good.records = {{0, 0, 0, 1}};
  PutBytes("good.pdb", good.Build());
  PutBytes("short.pdb", std::vector<uint8_t>(79, 0));
  PutBytes("plain", std::vector<uint8_t>{1});
  auto withBlock = [&](auto edit) {
    auto b = good.Build();
    edit(b);
    return b;
  };
  PutBytes("noappinfo.pdb", withBlock([](auto& b) { pdb::be::Put32(b.data() + 52, 0); }));
  PutBytes("lower.pdb", withBlock([](auto& b) { std::copy_n("appforg2", 8, b.begin() + 86 + 276); }));
  PutBytes("nofield.pdb", withBlock([](auto& b) { pdb::be::Put16(b.data() + 86 + 292, 0); }));
  PutBytes("count.pdb", withBlock([](auto& b) { pdb::be::Put16(b.data() + 76, 65535); }));
  PutBytes("small.pdb", withBlock([](auto& b) { pdb::be::Put32(b.data() + 78, 86 + 199); }));
  PutBytes("huge.pdb", withBlock([](auto& b) { pdb::be::Put32(b.data() + 56, 86 + 64001); }));
  PutBytes("sortpast.pdb", withBlock([](auto& b) { pdb::be::Put32(b.data() + 56, 0xFFFFFFF0u); }));
  struct Case {
    std::string in, out;
    int16_t status;
  } cases[] = {
      {P("short.pdb"), P("out.mdb"), kToTableBadInput},
      {P("missing.pdb"), P("out.mdb"), kToTableBadInput},
      {P("noappinfo.pdb"), P("out.mdb"), kToTableBadInput},
      {P("lower.pdb"), P("out.mdb"), kToTableBadInput},
      {P("nofield.pdb"), P("out.mdb"), kToTableBadInput},
      {P("count.pdb"), P("out.mdb"), kToTableBadInput},
      {P("small.pdb"), P("out.mdb"), kToTableBadInput},
      {P("huge.pdb"), P("out.mdb"), kToTableBadInput},
      {P("sortpast.pdb"), P("out.mdb"), kToTableBadInput},
      {P("good.pdb"), P("out.TXT"), kToTableBadExtension},
      {P("short.pdb"), P("out.txt"), kToTableBadExtension},
      {P("good.pdb"), "/T.mdb", kToTableBadPath},
      {P("good.pdb"), "T.mdb", kToTableBadPath},
      {P("good.pdb"), P("plain") + "/T.mdb", kToTableBadPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " -> " + c.out);
    EXPECT_EQ(ToTable(c.in, c.out), c.status) << ctx().report.cause;
    EXPECT_FALSE(std::filesystem::exists(P("out.mdb")));
  }
  EXPECT_EQ(ToTable(P("good.pdb"), P("out.mdb")), kToTableOk);
}

TEST_F(AppForge, DeletedRecordsAndTheSortInfoBlock) {
  AfBuilder f;
  f.fields = {{"Word", kAfString, 0}};
  f.records = {{'a', 0}, {'l', 'o', 'n', 'g', 'e', 'r', 0}, {'b', 0}};
  f.attributes = {0, pdb::kRecAttrDeleted, 0};
  // Without a sort-info block a deleted record is read (its text counts
  // for the width) but gives no row.
  PutBytes("plain.pdb", f.Build());
  ASSERT_EQ(ToTable(P("plain.pdb"), P("a.mdb")), kToTableOk);
  TableRows back = testing::ReadTable(P("a.mdb"), "T");
  EXPECT_EQ(back.rows, (std::vector<std::vector<Value>>{{"a"}, {"b"}}));
  EXPECT_EQ(back.def.fields[0].size, 7);
  // With one, it is not even read.
  f.sortInfo = true;
  PutBytes("sorted.pdb", f.Build());
  ASSERT_EQ(ToTable(P("sorted.pdb"), P("b.mdb")), kToTableOk);
  back = testing::ReadTable(P("b.mdb"), "T");
  EXPECT_EQ(back.rows.size(), 2u);
  EXPECT_EQ(back.def.fields[0].size, 1);
}

TEST_F(AppForge, TextWidthsChooseTextOrMemo) {
  struct Case {
    size_t chars;
    FieldType type;
    int32_t size;
  } cases[] = {{0, FieldType::kText, 1}, {1, FieldType::kText, 1}, {252, FieldType::kText, 253},
               {253, FieldType::kMemo, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chars);
    AfBuilder f;
    f.fields = {{"Word", kAfString, 0}};
    std::vector<uint8_t> rec(c.chars, 'w');
    rec.push_back(0);
    f.records = {rec};
    PutBytes("w.pdb", f.Build());
    ASSERT_EQ(ToTable(P("w.pdb"), P("w.mdb")), kToTableOk);
    const TableRows back = testing::ReadTable(P("w.mdb"), "T");
    EXPECT_EQ(back.def.fields[0].type, c.type);
    EXPECT_EQ(back.def.fields[0].size, c.size);
    EXPECT_EQ(back.rows[0][0], Value(std::string(c.chars, 'w')));
  }
}

TEST_F(AppForge, ShortAndEmptyRecordsGiveEmptyColumns) {
  AfBuilder f;
  f.fields = {{"L", kAfLong, 0}, {"B", kAfBoolean, 0}, {"Y", kAfByte, 0}, {"X", 42, 0}, {"D", kAfDate, 0}};
  f.records = {
      {0, 0, 0, 9, 0x7F},  // every value up to Boolean; Byte beyond the end; an unknown code takes nothing
      {0, 0},              // Long cut short: its missing bytes read as zeros
  };
  auto bytes = f.Build();
  // A third entry with the same offset as the second: the second has no size.
  PutBytes("short.pdb", bytes);
  ASSERT_EQ(ToTable(P("short.pdb"), P("s.mdb")), kToTableOk) << ctx().report.cause;
  const TableRows back = testing::ReadTable(P("s.mdb"), "T");
  EXPECT_EQ(back.def.fields[3].type, FieldType::kMemo);
  ASSERT_EQ(back.rows.size(), 2u);
  const Value null = Value::MakeNull();
  EXPECT_EQ(back.rows[0], (std::vector<Value>{int32_t{9}, true, null, null, CivilTime{1904, 1, 1, 0, 0, 0}}));
  EXPECT_EQ(back.rows[1], (std::vector<Value>{int32_t{0}, false, null, null, CivilTime{1904, 1, 1, 0, 0, 0}}));

  // Two entries with one offset: the first record has no size and gives a
  // row of empty columns; an offset past the end gives one too.
  auto dup = bytes;
  pdb::be::Put32(dup.data() + 78, pdb::be::Get32(dup.data() + 86));
  PutBytes("dup.pdb", dup);
  ASSERT_EQ(ToTable(P("dup.pdb"), P("d.mdb")), kToTableOk);
  const TableRows d = testing::ReadTable(P("d.mdb"), "T");
  ASSERT_EQ(d.rows.size(), 2u);
  EXPECT_EQ(d.rows[0], (std::vector<Value>{null, false, null, null, null}));
  auto past = bytes;
  pdb::be::Put32(past.data() + 86, 0x7FFFFFF0u);
  PutBytes("past.pdb", past);
  ASSERT_EQ(ToTable(P("past.pdb"), P("p.mdb")), kToTableOk);
  EXPECT_EQ(testing::ReadTable(P("p.mdb"), "T").rows[1], (std::vector<Value>{null, false, null, null, null}));
}

TEST_F(AppForge, AnAccessTargetKeepsItsOtherTablesAndFailuresKeepTheOldTable) {
  const TableRows other = testing::Table("Other", {Column("K", FieldType::kText, 5)}, {{"keep"}});
  testing::MakeAccessTable(P("db.mdb"), other);
  const TableRows old = testing::Table("T", {Column("Old", FieldType::kText, 5)}, {{"old"}});
  testing::MakeAccessTable(P("db.mdb"), old);

  AfBuilder f;
  f.fields = {{"ID", kAfLong, 0}};
  f.records = {{0, 0, 0, 2}};
  PutBytes("t.pdb", f.Build());
  // Column names the table cannot take: the new table is refused, the old
  // one stays as it was.
  for (const auto& bad : std::vector<std::vector<AppForgeField>>{{{"ID", kAfLong, 0}, {"id", kAfByte, 0}},
                                                                 {{"a[b]", kAfLong, 0}}}) {
    AfBuilder b;
    b.fields = bad;
    b.records = {{0, 0, 0, 1, 1}};
    PutBytes("bad.pdb", b.Build());
    EXPECT_EQ(ToTable(P("bad.pdb"), P("db.mdb")), kToTableBadTarget);
    EXPECT_EQ(testing::ReadTable(P("db.mdb"), "T").rows, (std::vector<std::vector<Value>>{{"old"}}));
  }
  ASSERT_EQ(ToTable(P("t.pdb"), P("db.mdb")), kToTableOk);
  EXPECT_EQ(testing::ReadTable(P("db.mdb"), "T").rows, (std::vector<std::vector<Value>>{{int32_t{2}}}));
  EXPECT_EQ(testing::ReadTable(P("db.mdb"), "Other").rows, (std::vector<std::vector<Value>>{{"keep"}}));
  // A file the call created is gone again when the table is refused.
  PutBytes("bad.pdb", [] {
    AfBuilder b;
    b.fields = {{"x.y", kAfLong, 0}};
    return b.Build();
  }());
  EXPECT_EQ(ToTable(P("bad.pdb"), P("new.mdb")), kToTableBadTarget);
  EXPECT_FALSE(std::filesystem::exists(P("new.mdb")));
}

TEST_F(AppForge, HostileTableNamesAreNamesOnly) {
  const TableRows other = testing::Table("Other", {Column("K", FieldType::kText, 5)}, {{"keep"}});
  testing::MakeAccessTable(P("db.mdb"), other);
  const std::string names[] = {"Robert'); DROP TABLE Other;--", "x\" OR \"1\"=\"1", "semi;colon"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    AfBuilder f;
    f.table = name;
    f.fields = {{"ID", kAfLong, 0}};
    f.records = {{0, 0, 0, 3}};
    PutBytes("h.pdb", f.Build());
    ASSERT_EQ(ToTable(P("h.pdb"), P("db.mdb")), kToTableOk) << ctx().report.cause;
    EXPECT_EQ(testing::ReadTable(P("db.mdb"), name).rows, (std::vector<std::vector<Value>>{{int32_t{3}}}));
    EXPECT_EQ(testing::ReadTable(P("db.mdb"), "Other").rows, (std::vector<std::vector<Value>>{{"keep"}}));
    // And back out under the same name.
    ASSERT_EQ(ToPdb(P("db.mdb"), P("back.pdb"), name), kToPdbOk) << ctx().report.cause;
  }
  // A name the engine refuses: the table cannot be made, nothing changes.
  AfBuilder f;
  f.table = "[bracketed]";
  f.fields = {{"ID", kAfLong, 0}};
  PutBytes("h.pdb", f.Build());
  EXPECT_EQ(ToTable(P("h.pdb"), P("db.mdb")), kToTableBadTarget);
  EXPECT_EQ(testing::ReadTable(P("db.mdb"), "Other").rows, (std::vector<std::vector<Value>>{{"keep"}}));
}

TEST_F(AppForge, MdbVersionChoosesTheFormatOfANewFile) {
  AfBuilder f;
  f.fields = {{"ID", kAfLong, 0}};
  PutBytes("t.pdb", f.Build());
  for (int16_t version : {int16_t{0}, int16_t{1}}) {
    const std::string out = P("v" + std::to_string(version) + ".mdb");
    ASSERT_EQ(ToTable(P("t.pdb"), out, version), kToTableOk);
    const jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(out, false, true);
    EXPECT_EQ(db.Generation(), version == 0 ? 4 : 3);
  }
}

}  // namespace
}  // namespace fl::converters::appforge
