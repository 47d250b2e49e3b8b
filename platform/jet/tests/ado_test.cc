// The ADO face: columns of every ADO type the plug-in builds come back with
// their ADO types, descriptions stay, and the engine's errors arrive as the
// provider's HRESULTs.
#include <gtest/gtest.h>

#include "platform/base/testing/temp.h"
#include "platform/jet/ado.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::jet::ado {
namespace {

using testing::ErrorOf;

TEST(AdoTest, ColumnsRoundTripWithTheirAdoTypes) {
  base::ScopedTempDir dir("fl-ado-");
  const auto file = dir.Path() / "a.mdb";
  // The file is made as generation 3; creating it again raises kDuplicateDataSource even with
  // another generation asked.
  CreateDatabase(file, 3);
  EXPECT_EQ(ErrorOf([&] { CreateDatabase(file, 4); }), kDuplicateDataSource);
  Connection c(file);
  EXPECT_EQ(c.Db().Generation(), 3);
  // One column per ADO type, each with a defined size and column attributes; only b, the Boolean,
  // is not nullable.
  const std::vector<Column> cols = {{"t", adVarWChar, 10, adColNullable},      {"m", adLongVarWChar, 300, adColNullable},
                                    {"i", adInteger, 5, adColNullable},       {"d", adDouble, 8, adColNullable},
                                    {"w", adDate, 10, adColNullable},         {"b", adBoolean, 2, 0},
                                    {"g", adLongVarBinary, 100, adColNullable}};
  c.AppendTable("QLTable", cols);
  c.SetDescription("QLTable", "w", "Time");
  EXPECT_EQ(c.Description("QLTable", "w"), "Time");
  EXPECT_EQ(c.Description("QLTable", "t"), "");
  Recordset rs(c, "QLTable");
  ASSERT_EQ(rs.FieldCount(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(rs.FieldName(i), cols[i].name);
    // The type read back must equal the ADO type asked for, column by column.
    EXPECT_EQ(rs.FieldType(i), cols[i].type) << cols[i].name;
  }
  EXPECT_EQ(rs.DefinedSize(0), 10);
  rs.AddNew();
  rs.Set("t", "abc");
  rs.Set("b", int16_t{1});
  rs.UpdateBatch();
  EXPECT_EQ(rs.RecordCount(), 1);
  // ActualSize counts what "abc" holds, 3, while DefinedSize stays the column's 10.
  EXPECT_EQ(rs.ActualSize(0), 3);
  EXPECT_EQ(ErrorOf([&] { rs.Set("i", 9); }), kEFail);  // outside AddNew: no edit buffer
  rs.AddNew();
  // "nine" cannot become an adInteger, which the provider reports as kTypeMismatch.
  EXPECT_EQ(ErrorOf([&] { rs.Set("i", "nine"); }), kTypeMismatch);
  EXPECT_EQ(ErrorOf([&] { c.DeleteTable("Nope"); }), kNoTable);
  // DeleteAllRows empties the table but keeps it, so a new Recordset on it counts 0.
  c.DeleteAllRows("QLTable");
  EXPECT_EQ(Recordset(c, "QLTable").RecordCount(), 0);
  // adBigInt is refused, unlike the seven types above.
  EXPECT_EQ(ErrorOf([&] { c.AppendTable("x", {{"a", adBigInt, 8, 0}}); }), kEFail);
}

}  // namespace
}  // namespace fl::jet::ado
