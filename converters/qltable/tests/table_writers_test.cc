// The empty desktop tables: the dBase header and memo header byte for byte,
// and the table definitions for Access and the other targets.
#include "converters/qltable/table_writers.h"

#include <gtest/gtest.h>

#include "platform/base/le_fields.h"

namespace fl::converters::qltable {
namespace {

using jet::FieldType;

ImportField F(const char* name, char letter, int16_t size, int16_t decimals = 0, const char* description = "") {
  return ImportField{name, letter, size, decimals, description};
}

std::vector<ImportField> EightColumns() {
  return {F("CUSTOMERNAME1", 'C', 20), F("QTY", 'N', 5), F("PRICE", 'F', 10, 2), F("OK", 'L', 1),
          F("DAY", 'D', 8, 0, "Date"), F("AT", 'T', 8, 0, "Time"), F("STAMP", 'S', 8, 0, "TimeStamp"),
          F("PIC", 'G', 100)};
}

TEST(DbfTableWriter, LaysOutTheHeaderAndTheMemoHeaderByteForByte) {
  const DbfTable t = BuildDbfTable(EightColumns(), "Customers", 0, 3);
  ASSERT_EQ(t.status, kStatusOk);
  const std::vector<uint8_t>& b = t.tableBytes;
  ASSERT_EQ(b.size(), 289u);
  EXPECT_EQ(b[0], 0x8B);
  EXPECT_EQ((std::vector<uint8_t>{b[1], b[2], b[3]}), (std::vector<uint8_t>{66, 2, 9}));
  EXPECT_EQ((std::vector<uint8_t>{b[4], b[5], b[6], b[7]}), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(base::le::Get16(b.data() + 8), 289);
  // 1 + 20 + 11 + 24 + 1 + 8 + 8 + 20 + 10: the numbers are wider than the
  // handheld's sizes, so that every value of their types fits.
  EXPECT_EQ(base::le::Get16(b.data() + 10), 103);
  EXPECT_EQ(b[29], 3);
  EXPECT_EQ(b[288], 0x0D);
  // First descriptor: ten characters of the name, zero at 10, letter at 11.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[32]), 10), "CUSTOMERNA");
  EXPECT_EQ(b[42], 0);
  EXPECT_EQ(b[43], 'C');
  EXPECT_EQ(b[48], 20);
  // The N column: N 11 (every 32-bit value); the F column: N 24.2 (every
  // double's shortest text); the S column: N 20 (every 64-bit value); the G
  // column: G 10.
  EXPECT_EQ(b[32 + 32 + 16], 11);
  EXPECT_EQ(b[32 + 64 + 11], 'N');
  EXPECT_EQ(b[32 + 64 + 16], 24);
  EXPECT_EQ(b[32 + 64 + 17], 2);
  EXPECT_EQ(b[32 + 6 * 32 + 16], 20);
  EXPECT_EQ(b[32 + 7 * 32 + 11], 'G');
  EXPECT_EQ(t.memoBytes, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 'C', 'u', 's', 't', 'o', 'm', 'e',
                                               'r', 0, 0, 0, 0, 0x00, 0x02}));
}

TEST(DbfTableWriter, MapsEachColumnAndRefusesWhatDbaseCannotHold) {
  std::vector<ImportField> noMemo = EightColumns();
  noMemo.pop_back();
  const DbfTable plain = BuildDbfTable(noMemo, "T", 0, 0);
  EXPECT_EQ(plain.tableBytes[0], 3);
  EXPECT_FALSE(plain.needsMemo);
  EXPECT_TRUE(plain.memoBytes.empty());

  struct Case {
    ImportField field;
    char letter;
    int width;
  };
  const Case cases[] = {{F("a", 'C', 253), 'C', 253}, {F("b", 'C', 254), 'M', 10}, {F("c", 'T', 8), 'C', 8},
                        {F("d", 'Q', 19), 'N', 20}, {F("e", '0', 32765), 'M', 10}, {F("f", 'N', 9), 'N', 11},
                        {F("g", 'N', 15), 'N', 15}, {F("h", 'F', 19, 7), 'N', 24}, {F("i", 'F', 30, 2), 'N', 30},
                        // A text of no stated size holds any text: a memo, as the DBF plug-in makes it.
                        {F("j", 'C', 0), 'M', 10}, {F("k", 'S', 8), 'N', 20}};
  for (const Case& c : cases) {
    const DbfTable t = BuildDbfTable({c.field}, "T", 0, 0);
    ASSERT_EQ(t.status, kStatusOk);
    EXPECT_EQ(t.header.columns[0].letter, c.letter) << c.field.name;
    EXPECT_EQ(t.header.columns[0].width, c.width) << c.field.name;
  }
  // With a mode the attribute column comes last.
  const DbfTable withMode = BuildDbfTable({F("a", 'C', 5)}, "T", 1, 0);
  EXPECT_EQ(withMode.header.columns.back().name, "REC__ATT");
  EXPECT_EQ(withMode.header.recordLength, 1 + 5 + 1);
  // More columns than a dBase table holds cannot be described.
  EXPECT_EQ(BuildDbfTable(std::vector<ImportField>(256, F("w", 'C', 1)), "T", 0, 0).status, kStatusTableFailed);
  EXPECT_EQ(BuildDbfTable(std::vector<ImportField>(255, F("w", 'C', 1)), "T", 1, 0).status, kStatusTableFailed);
}

// Names cut to ten characters are made unique, and the attribute column
// keeps its own name whatever a column is called.
TEST(DbfTableWriter, CutNamesAreMadeUnique) {
  const DbfTable t = BuildDbfTable({F("CUSTOMERNAME1", 'C', 5), F("CUSTOMERNAME2", 'C', 5), F("rec__att", 'C', 5)}, "T",
                                   1, 0);
  ASSERT_EQ(t.status, kStatusOk);
  std::vector<std::string> names;
  for (const auto& c : t.header.columns) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"CUSTOMERNA", "CUSTOMER_1", "rec__att_1", "REC__ATT"}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&t.tableBytes[32 + 32]), 10), "CUSTOMER_1");
}

TEST(DaoTableWriter, MapsEachColumnByTarget) {
  struct Case {
    ImportField field;
    FieldType access;
    FieldType other;
  };
  const Case cases[] = {
      {F("g", 'G', 10), FieldType::kLongBinary, FieldType::kLongBinary},
      {F("c", 'C', 253), FieldType::kText, FieldType::kText},
      {F("m", 'C', 254), FieldType::kMemo, FieldType::kMemo},
      {F("z", 'C', 0), FieldType::kMemo, FieldType::kMemo},
      {F("l", 'L', 1), FieldType::kBoolean, FieldType::kBoolean},
      {F("n", 'N', 9), FieldType::kLong, FieldType::kLong},
      {F("q", 'Q', 19, 0, "Int64"), FieldType::kText, FieldType::kText},
      {F("f", 'F', 10, 2), FieldType::kDouble, FieldType::kDouble},
      {F("s", 'S', 8, 0, "TimeStamp"), FieldType::kDate, FieldType::kText},
      {F("d", 'D', 8, 0, "Date"), FieldType::kDate, FieldType::kDate},
      {F("t", 'T', 8, 0, "Time"), FieldType::kDate, FieldType::kText},
      {F("x", '0', 32765), FieldType::kMemo, FieldType::kMemo},
  };
  for (const Case& c : cases) {
    const jet::TableDef a = BuildDaoTable({c.field}, "T", 0, true);
    const jet::TableDef o = BuildDaoTable({c.field}, "T", 0, false);
    EXPECT_EQ(a.fields[0].type, c.access) << c.field.name;
    EXPECT_EQ(o.fields[0].type, c.other) << c.field.name;
    EXPECT_FALSE(a.fields[0].required);
    const jet::Property* d = a.fields[0].FindProperty("Description");
    EXPECT_EQ(d != nullptr, !c.field.description.empty()) << c.field.name;
    if (d != nullptr) { EXPECT_EQ(d->value.AsText(), c.field.description); }
    EXPECT_EQ(o.fields[0].FindProperty("Description"), nullptr);
  }
  // A 64-bit value's 20 characters, wherever it is kept as text.
  EXPECT_EQ(BuildDaoTable({F("q", 'Q', 19)}, "T", 0, true).fields[0].size, 20);
  EXPECT_EQ(BuildDaoTable({F("q", 'Q', 19)}, "T", 0, false).fields[0].size, 20);
  EXPECT_EQ(BuildDaoTable({F("s", 'S', 8)}, "T", 0, false).fields[0].size, 20);
  EXPECT_EQ(BuildDaoTable({F("t", 'T', 8)}, "T", 0, false).fields[0].size, 8);
  const jet::TableDef withMode = BuildDaoTable({F("CUSTOMERNAME1", 'C', 5)}, "T", 2, true);
  EXPECT_EQ(withMode.fields[0].name, "CUSTOMERNAME1");
  EXPECT_EQ(withMode.fields.back().name, "REC__ATT");
  EXPECT_EQ(withMode.fields.back().size, 1);
}

}  // namespace
}  // namespace fl::converters::qltable
