// The Text driver and its two readers: delimited text and schema.ini.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/temp.h"
#include "platform/jet/csv.h"
#include "platform/jet/dao.h"
#include "platform/jet/error.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::jet {
namespace {

using testing::ErrorOf;
using Records = std::vector<std::vector<std::string>>;

TEST(DelimitedTest, Cases) {
  struct Case {
    std::string text;
    Records want;
  } cases[] = {
      {"a,b\r\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
      {"\"two\nlines\",z", {{"two\nlines", "z"}}},
      {"a,,\n", {{"a", "", ""}}},
      {"\n\n1\n", {{"1"}}},
      {"\"never closed,1\n2", {{"never closed,1\n2"}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDelimited(c.text, ','), c.want) << c.text;
  EXPECT_EQ(ParseDelimited("a\tb;c\n", '\t'), (Records{{"a", "b;c"}}));
}

TEST(SchemaIniTest, SectionsFormatsAndColumns) {
  const auto specs = ParseSchemaIni(
      "; a comment\r\n"
      "[Orders.CSV]\r\n"
      "ColNameHeader=False\r\n"
      "Format=Delimited(;)\r\n"
      "CharacterSet=65001\r\n"
      "Col2=Amount Currency\r\n"
      "Col1=\"Order Date\" DateTime\r\n"
      "Col3=Name Text Width 20\r\n"
      "Col4=Odd Nonsense\r\n"
      "[tabs.txt]\nFormat=TabDelimited\n");
  ASSERT_EQ(specs.count("orders.csv"), 1u);
  const TextTableSpec& o = specs.at("orders.csv");
  EXPECT_FALSE(o.header);
  EXPECT_EQ(o.delimiter, ';');
  EXPECT_FALSE(o.ansi);
  ASSERT_EQ(o.columns.size(), 3u);
  EXPECT_EQ(o.columns[0].name, "Order Date");
  EXPECT_EQ(o.columns[0].type, FieldType::kDate);
  EXPECT_EQ(o.columns[1].type, FieldType::kCurrency);
  EXPECT_EQ(o.columns[2].size, 20);
  EXPECT_EQ(specs.at("tabs.txt").delimiter, '\t');
}

TEST(TextDriverTest, ReadsTypedRowsThroughTheDaoFace) {
  base::ScopedTempDir dir("fl-jet-text-");
  std::ofstream(dir.Path() / "SCHEMA.INI") << "[orders.csv]\nColNameHeader=True\n"
                                              "Col1=Id Long\nCol2=Name Text Width 10\n"
                                              "Col3=Day DateTime\nCol4=Price Currency\n";
  // Windows-1252 bytes: 0xE9 is "é".
  std::ofstream(dir.Path() / "orders.csv") << "Id,Name,Day,Price\n1,Caf\xE9,2001-03-04,2.5\nx,\"a,b\",,\n";
  std::ofstream(dir.Path() / "plain.txt") << "A,B\n1,2\n";
  std::ofstream(dir.Path() / "notes.doc") << "ignored";
  const Engine engine(Engine::Version::kDao36);
  Database db = engine.OpenDatabase(dir.Path(), false, false, "Text;");
  EXPECT_EQ(db.TableNames(), (std::vector<std::string>{"orders.csv", "plain.txt"}));
  auto rs = db.OpenRecordset("ORDERS.CSV");
  ASSERT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(rs->Get("Id"), Value(1));
  EXPECT_EQ(rs->Get("Name"), Value("Café"));
  EXPECT_EQ(rs->Get("Day"), Value(base::CivilTime{2001, 3, 4, 0, 0, 0}));
  EXPECT_EQ(rs->Get("Price"), Value(Currency{25000}));
  rs->MoveNext();
  EXPECT_TRUE(rs->Get("Id").IsNull());  // "x" is no Long
  EXPECT_EQ(rs->Get("Name"), Value("a,b"));
  auto plain = db.OpenRecordset("plain.txt");
  EXPECT_EQ(plain->FieldAt(1).name, "B");
  EXPECT_EQ(plain->Get("B"), Value("2"));
  EXPECT_EQ(ErrorOf([&] { db.OpenRecordset("notes.doc"); }), kErrNoTable);
  EXPECT_EQ(ErrorOf([&] { db.OpenRecordset("../etc.csv"); }), kErrNoTable);
}

}  // namespace
}  // namespace fl::jet
