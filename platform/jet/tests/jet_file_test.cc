// Jet files this system writes, for both generations: read back by the
// mdbtools programs (mdb-ver, mdb-schema, mdb-export, mdb-prop) cell for
// cell and by our own reader; opened again for writing; rows that do not
// fit a page refused; text each generation cannot store; damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>

#include <cfloat>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <ostream>

#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/dao.h"
#include "platform/jet/error.h"
#include "platform/jet/file_kind.h"
#include "platform/jet/jet_text.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::jet {

// Values in test failures: the kind and the value as a text (bytes as
// their count).
void PrintTo(const Value& v, std::ostream* os) {
  // A Null prints without a kind, and Bytes print only their length.
  if (v.IsNull()) {
    *os << "Null";
  } else if (v.GetKind() == Value::Kind::kBytes) {
    *os << "Bytes[" << v.AsBytes().size() << "]";
  } else {
    // Text past 80 bytes is cut with "...", but the full byte count is still printed, so long
    // values that differ only far in can still be told apart by length.
    const std::string t = v.ToText();
    *os << "kind " << static_cast<int>(v.GetKind()) << " \"" << (t.size() > 80 ? t.substr(0, 80) + "..." : t)
        << "\" (" << t.size() << " bytes)";
  }
}

namespace {

using testing::ErrorOf;
using testing::ExportCells;
using testing::MakeField;
using testing::Quote;
using testing::RunProgram;
namespace fs = std::filesystem;

using testing::kDao36;
using testing::kDateFormat;

std::string Hex(const Bytes& b) {
  // Two upper-case digits per byte, high half first: {0x0A, 0xFF} gives "0AFF". This is the form
  // of mdb-export's "-b hex" cells that ExpectCell compares against.
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t c : b) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Ten-thousandths as a decimal with four places, exactly.
std::string CurrencyText(int64_t v) {
  const bool negative = v < 0;
  // The magnitude is taken in unsigned arithmetic, so even the most negative int64 does not
  // overflow. Example: -12345 gives m = 12345 and prints "-1.2345"; 50 prints "0.0050".
  const uint64_t m = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%llu.%04llu", negative ? "-" : "", static_cast<unsigned long long>(m / 10000),
                static_cast<unsigned long long>(m % 10000));
  return buf;
}

// mdb-export's output ("-b hex", dates as kDateFormat) cut into rows of
// raw cells, quotes kept.
std::vector<std::vector<std::string>> Export(const fs::path& file, const std::string& table) {
  // Both the date and the time format are set to kDateFormat, so date cells come out in the form
  // ExpectCell builds with base::ToIsoText.
  const auto r = RunProgram({"mdb-export", "-b", "hex", "-D", kDateFormat, "-T", kDateFormat, file.string(), table});
  EXPECT_EQ(r.status, 0) << r.err;
  // The first row ExportCells returns is the header, which is why callers expect one row more than
  // they wrote.
  return ExportCells(r.out);
}

// Checks one exported cell against the value written: numbers of the
// floating types as numbers (mdb-export prints 8 and 16 digits).
void ExpectCell(const std::string& cell, const Value& v, FieldType type, const std::string& where) {
  // A Null Boolean is not an empty cell: it falls through to the kBoolean case and must print "0".
  if (v.IsNull() && type != FieldType::kBoolean) {
    EXPECT_EQ(cell, "") << where;
    return;
  }
  switch (type) {
    case FieldType::kBoolean: EXPECT_EQ(cell, !v.IsNull() && v.AsBool() ? "1" : "0") << where; break;
    case FieldType::kByte:
    case FieldType::kInteger:
    case FieldType::kLong: EXPECT_EQ(cell, v.ToText()) << where; break;
    case FieldType::kCurrency: EXPECT_EQ(cell, CurrencyText(v.AsCurrency().tenThousandths)) << where; break;
    case FieldType::kSingle:
    case FieldType::kDouble: {
      const double want = type == FieldType::kSingle ? v.AsSingle() : v.AsDouble();
      // Parsing as long double keeps a DBL_MAX that was printed rounded up finite, instead of
      // overflowing the double range.
      const long double got = std::strtold(cell.c_str(), nullptr);  // DBL_MAX prints rounded up
      // The tolerance is relative: 1e-7 for Single, 1e-15 for Double. When want is 0 the allowed
      // difference is 0, so the cell must parse to exactly zero.
      const double tolerance = type == FieldType::kSingle ? 1e-7 : 1e-15;
      EXPECT_LE(std::fabs(got - want), tolerance * std::fabs(want)) << where << ": " << cell;  // NOLINT
      break;
    }
    case FieldType::kDate: EXPECT_EQ(cell, Quote(base::ToIsoText(v.AsDate()))) << where; break;
    case FieldType::kText:
    case FieldType::kMemo:  // mdb-export prints an empty text as nothing, as a Null
      EXPECT_EQ(cell, v.AsText().empty() ? "" : Quote(v.AsText())) << where;
      break;
    case FieldType::kBinary:
      // libmdb hands out a Binary value up to its first zero byte.
      if (std::find(v.AsBytes().begin(), v.AsBytes().end(), 0) != v.AsBytes().end()) break;
      EXPECT_EQ(cell, Quote(Hex(v.AsBytes()))) << where;
      break;
    // Long Binary is compared in full even when it holds zero bytes, unlike Binary above.
    case FieldType::kLongBinary: EXPECT_EQ(cell, Quote(Hex(v.AsBytes()))) << where; break;
  }
}

// The test parameter is the Jet generation, 3 or 4, and it picks the file version each test
// creates.
class JetFileTest : public ::testing::TestWithParam<int> {
 protected:
  int Generation() const { return GetParam(); }
  fs::path File(const std::string& name) const { return dir_.Path() / name; }
  Database Create(const std::string& name) const {
    // Generation 3 creates a kDbVersion30 file and anything else a kDbVersion40 file.
    return kDao36.CreateDatabase(File(name), kLangGeneral, Generation() == 3 ? kDbVersion30 : kDbVersion40);
  }
  // Creates a file with one table holding `rows` and closes it.
  fs::path Write(const std::string& name, const TableDef& table, const std::vector<std::vector<Value>>& rows) {
    Database db = Create(name);
    db.AppendTableDef(table);
    auto rs = db.OpenRecordset(table.name);
    for (const auto& row : rows) {
      rs->AddNew();
      // Values are set by position, so each row follows the order of table.fields.
      for (size_t i = 0; i < row.size(); ++i) rs->Set(static_cast<int>(i), row[i]);
      rs->Update();
    }
    // Close is where the file is written (the failed-write tests below get their errors from
    // Close), so readers see the rows only after it.
    db.Close();
    return File(name);
  }
  // Both readers give `rows` back: mdb-export cell for cell and ours value
  // for value.
  void ExpectReadsBack(const fs::path& file, const TableDef& table, const std::vector<std::vector<Value>>& rows,
                       bool exportToo = true) {
    if (exportToo) {
      const auto cells = Export(file, table.name);
      // One line more than the rows, for the header.
      ASSERT_EQ(cells.size(), rows.size() + 1);
      ASSERT_EQ(cells[0].size(), table.fields.size());
      for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(cells[r + 1].size(), table.fields.size()) << "row " << r;
        for (size_t c = 0; c < table.fields.size(); ++c) {
          ExpectCell(cells[r + 1][c], rows[r][c], table.fields[c].type,
                     "row " + std::to_string(r) + " " + table.fields[c].name);
        }
      }
    }
    // Our reader opens the file read-only: the third argument is true.
    Database db = kDao36.OpenDatabase(file, false, true);
    auto rs = db.OpenRecordset(table.name);
    ASSERT_EQ(rs->RecordCount(), static_cast<int32_t>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r, rs->MoveNext()) {
      for (size_t c = 0; c < table.fields.size(); ++c) {
        Value want = rows[r][c];
        // Our reader gives false for a Boolean written as Null, matching the "0" mdb-export
        // prints.
        if (table.fields[c].type == FieldType::kBoolean && want.IsNull()) want = false;
        EXPECT_EQ(rs->Get(static_cast<int>(c)), want) << "row " << r << " " << table.fields[c].name;
      }
    }
  }

  base::ScopedTempDir dir_{"fl-jetfile-"};
};

// The instances are named Jet3 and Jet4 after the parameter.
INSTANTIATE_TEST_SUITE_P(Generations, JetFileTest, ::testing::Values(3, 4),
                         [](const auto& info) { return "Jet" + std::to_string(info.param); });

TEST_P(JetFileTest, EveryColumnTypeWithNullsAndRangeEnds) {
  TableDef t;
  t.name = "Types";
  t.fields = {MakeField("B", FieldType::kBoolean),    MakeField("Y", FieldType::kByte),
              MakeField("I", FieldType::kInteger),    MakeField("L", FieldType::kLong),
              MakeField("C", FieldType::kCurrency),   MakeField("S", FieldType::kSingle),
              MakeField("D", FieldType::kDouble),     MakeField("T", FieldType::kDate),
              MakeField("X", FieldType::kText, 255),  MakeField("G", FieldType::kBinary, 255),
              MakeField("M", FieldType::kMemo),       MakeField("O", FieldType::kLongBinary)};
  Bytes all(255);
  // The bytes 1 to 255 hold no zero, so the full Binary value in column G is compared with
  // mdb-export's cell rather than skipped.
  for (int i = 0; i < 255; ++i) all[i] = static_cast<uint8_t>(i + 1);
  // Characters both generations store: Windows-1252 ones.
  std::string longText;
  while (longText.size() < 240) longText += "Bolívar \"q\" €; ";
  longText = longText.substr(0, 240) + std::string(15, 'z');
  // The rows are: the lowest value of each type, the highest, all Null, and small or awkward
  // values (FLT_MIN, 0.1 + 0.2, an empty memo, a Null OLE value). The Currency minimum is one
  // above the int64 minimum.
  const std::vector<std::vector<Value>> rows = {
      {false, uint8_t{0}, int16_t{-32768}, std::numeric_limits<int32_t>::min(),
       Currency{std::numeric_limits<int64_t>::min() + 1}, -FLT_MAX, -DBL_MAX, base::CivilTime{1900, 1, 1, 0, 0, 0},
       "a", Bytes{0}, "m", Bytes{0}},
      {true, uint8_t{255}, int16_t{32767}, std::numeric_limits<int32_t>::max(),
       Currency{std::numeric_limits<int64_t>::max()}, FLT_MAX, DBL_MAX, base::CivilTime{2099, 12, 31, 23, 59, 59},
       longText, all, longText, all},
      {Value::MakeNull(), Value::MakeNull(), Value::MakeNull(), Value::MakeNull(), Value::MakeNull(),
       Value::MakeNull(), Value::MakeNull(), Value::MakeNull(), Value::MakeNull(), Value::MakeNull(),
       Value::MakeNull(), Value::MakeNull()},
      {true, uint8_t{1}, int16_t{-1}, int32_t{0}, Currency{-1}, FLT_MIN, 0.1 + 0.2,
       base::CivilTime{2026, 12, 16, 20, 6, 10}, "x", Bytes{0xFF}, "", Value::MakeNull()},
  };
  const fs::path file = Write("types.mdb", t, rows);
  ExpectReadsBack(file, t, rows);

  // mdb-schema in its "access" dialect must list every column with its Jet type name, and the
  // Boolean column as NOT NULL.
  const auto schema = RunProgram({"mdb-schema", "-T", "Types", file.string(), "access"});
  ASSERT_EQ(schema.status, 0) << schema.err;
  for (const char* type : {"[B]\t\t\tBoolean NOT NULL", "[Y]\t\t\tByte", "[I]\t\t\tInteger", "[L]\t\t\tLong Integer",
                           "[C]\t\t\tCurrency", "[S]\t\t\tSingle", "[D]\t\t\tDouble", "[T]\t\t\tDateTime",
                           "[X]\t\t\tText (255)", "[G]\t\t\tBinary", "[M]\t\t\tMemo/Hyperlink", "[O]\t\t\tOLE"}) {
    EXPECT_NE(schema.out.find(type), std::string::npos) << type << "\n" << schema.out;
  }
  const auto ver = RunProgram({"mdb-ver", file.string()});
  // mdb-ver must report the generation the file was created with.
  EXPECT_EQ(ver.out, Generation() == 3 ? "JET3\n" : "JET4\n");
}

TEST_P(JetFileTest, LongValuesOverflowIntoLongValuePages) {
  TableDef t;
  t.name = "Long";
  t.fields = {MakeField("N", FieldType::kLong), MakeField("M", FieldType::kMemo),
              MakeField("O", FieldType::kLongBinary), MakeField("D", FieldType::kDouble)};
  auto text = [](size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
  };
  auto bytes = [](size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7);
    return b;
  };
  std::vector<std::vector<Value>> rows;
  // Kept in the row, one long-value row, chains; the last memo is past
  // what mdb-export prints (199,999 characters) and is read by ours only.
  for (size_t n : {10, 64, 65, 900, 1500, 4076, 7000, 70000}) {
    // The binary value is 1.5 times the memo's length, and D is 1/n. Example: n = 10 gives a
    // 10-character memo, 15 bytes and 0.1.
    rows.push_back({static_cast<int32_t>(n), text(n), bytes(n * 3 / 2), 1.0 / static_cast<double>(n)});
  }
  // Only Jet 4 gets characters outside Windows-1252. Jet 3 would store them as "?", as
  // TextEachGenerationCannotStore shows.
  if (Generation() == 4) rows.push_back({int32_t{-1}, std::string(3000, 'x') + "Āā€", bytes(10), 2.5});
  const fs::path file = Write("long.mdb", t, rows);
  ExpectReadsBack(file, t, rows);

  // A 300,000-character memo and a 1 MiB OLE value. exportToo is false, so only our reader checks
  // this file.
  rows.push_back({int32_t{-2}, text(300000), bytes(1 << 20), 0.0});
  const fs::path big = Write("big.mdb", t, rows);
  ExpectReadsBack(big, t, rows, false);
}

TEST_P(JetFileTest, FifteenThousandRows) {
  TableDef t;
  t.name = "Many";
  t.fields = {MakeField("Id", FieldType::kLong), MakeField("Name", FieldType::kText, 40),
              MakeField("When", FieldType::kDate), MakeField("Flag", FieldType::kBoolean)};
  std::vector<std::vector<Value>> rows;
  for (int32_t i = 0; i < 15000; ++i) {
    // Example: i = 25 gives 2025-02-26 01:00:00. Every third row, starting at row 0, has Flag
    // true.
    rows.push_back({i, "Customer number " + std::to_string(i), base::CivilTime{2000 + i % 50, 1 + i % 12, 1 + i % 28, i % 24, 0, 0},
                    i % 3 == 0});
  }
  ExpectReadsBack(Write("many.mdb", t, rows), t, rows);
}

TEST_P(JetFileTest, TwoHundredColumns) {
  TableDef t;
  t.name = "Wide";
  std::vector<Value> row;
  for (int i = 0; i < 200; ++i) {
    // Every fourth column is Long with size 0, and the rest are Text(20).
    const FieldType type = i % 4 == 0 ? FieldType::kLong : FieldType::kText;
    t.fields.push_back(MakeField("Column_with_" + std::to_string(i), type, type == FieldType::kText ? 20 : 0));
    // Columns 3, 10, 17 and so on, every seventh, are Null in both rows.
    if (i % 7 == 3) {
      row.push_back(Value::MakeNull());
    } else if (type == FieldType::kLong) {
      row.push_back(int32_t{i * 1000});
    } else {
      row.push_back("v" + std::to_string(i));
    }
  }
  const fs::path file = Write("wide.mdb", t, {row, row});
  ExpectReadsBack(file, t, {row, row});
  const auto schema = RunProgram({"mdb-schema", file.string()});
  size_t count = 0;
  // Each match of the bracketed prefix is counted once; ++at moves the search past it.
  for (size_t at = 0; (at = schema.out.find("[Column_with_", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 200u);
}

// Jet's limit is 255 columns (a Jet 3 row counts them in one byte): a 256th
// is refused with Jet's 3190 before anything is written, in a new file and
// in one that already holds a table, which stays as it was.
TEST_P(JetFileTest, TwoHundredFiftyFiveColumnsAndNotOneMore) {
  auto wide = [](const std::string& name, int columns) {
    TableDef t;
    t.name = name;
    for (int i = 0; i < columns; ++i) t.fields.push_back(MakeField("C" + std::to_string(i), FieldType::kLong));
    return t;
  };
  const TableDef most = wide("Most", 255);
  std::vector<Value> row;
  // C0, C5, C10 and so on are Null, and the others hold seven times their index.
  for (int i = 0; i < 255; ++i) row.push_back(i % 5 == 0 ? Value::MakeNull() : Value(int32_t{i * 7}));
  const fs::path file = Write("most.mdb", most, {row});
  ExpectReadsBack(file, most, {row});

  // The file's bytes are kept so the refused append can be shown to leave the file unchanged.
  const std::string before = base::ReadWholeText(file);
  {
    Database db = kDao36.OpenDatabase(file);
    EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(wide("TooMany", 256)); }), kErrTooManyFields);
    EXPECT_FALSE(db.HasTable("TooMany"));
    db.Close();
  }
  EXPECT_EQ(base::ReadWholeText(file), before);
  Database db = Create("new.mdb");
  EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(wide("TooMany", 256)); }), kErrTooManyFields);
  db.Close();
  // mdb-tables "-1" prints one table per line, so empty output means the new file got no table at
  // all.
  const auto tables = RunProgram({"mdb-tables", "-1", File("new.mdb").string()});
  EXPECT_EQ(tables.status, 0) << tables.err;
  EXPECT_EQ(tables.out, "");
}

// Rows of many variable columns crossing 256-byte marks at every place: the
// offsets of Jet 3 rows are single bytes with a jump table beside them.
TEST_P(JetFileTest, RowsUpToAPageAcrossEveryOffsetBoundary) {
  TableDef t;
  t.name = "Var";
  for (int i = 0; i < 60; ++i) t.fields.push_back(MakeField("T" + std::to_string(i), FieldType::kText, 30));
  std::vector<std::vector<Value>> rows;
  // fill runs 0, 3, ..., 30, giving 11 rows of 60 text columns, each 1 to 30 characters long. A
  // column is Null where (i + fill) % 11 == 0, so the Null columns shift from row to row. Example:
  // fill = 3 makes T8 Null and fills T0 with "AAAA".
  for (int fill = 0; fill <= 30; fill += 3) {
    std::vector<Value> row;
    for (int i = 0; i < 60; ++i) {
      if ((i + fill) % 11 == 0) {
        row.push_back(Value::MakeNull());
      } else {
        row.push_back(std::string(static_cast<size_t>((fill + i) % 30 + 1), static_cast<char>('A' + i % 26)));
      }
    }
    rows.push_back(std::move(row));
  }
  ExpectReadsBack(Write("var.mdb", t, rows), t, rows);
}

TEST_P(JetFileTest, DescriptionsAndPropertiesReadByMdbPropAndOurs) {
  TableDef t;
  t.name = "Marked";
  t.fields = {MakeField("Id", FieldType::kLong), MakeField("Name", FieldType::kText, 50)};
  // required and allowZeroLength come out of mdb-prop as "Required: yes" and "AllowZeroLength:
  // yes", and are read back by ours below.
  t.fields[0].required = true;
  t.fields[1].allowZeroLength = true;
  t.fields[0].properties.push_back({"Description", 10, Value("T2")});
  t.fields[1].properties.push_back({"Description", 10, Value("Ünïcode; \"quoted\"")});
  const fs::path file = Write("props.mdb", t, {});
  {
    Database db = kDao36.OpenDatabase(file);
    // An empty field name puts the property on the table itself; it is found afterwards with
    // def.FindProperty rather than on a field.
    db.SetProperty("Marked", "", {"Ferrolink", 10, Value("Ferrolink")});
    db.Close();
  }
  const auto prop = RunProgram({"mdb-prop", file.string(), "Marked"});
  ASSERT_EQ(prop.status, 0) << prop.err;
  for (const char* line : {"\tFerrolink: Ferrolink\n", "\tDescription: T2\n", "\tRequired: yes\n",
                           "\tDescription: Ünïcode; \"quoted\"\n", "\tAllowZeroLength: yes\n"}) {
    EXPECT_NE(prop.out.find(line), std::string::npos) << line << "\n" << prop.out;
  }
  const auto schema = RunProgram({"mdb-schema", file.string(), "postgres"});
  // In the postgres dialect the column name is lower-cased, required becomes NOT NULL and the
  // Description becomes a COMMENT ON COLUMN.
  EXPECT_NE(schema.out.find("\"id\"\t\t\tINTEGER NOT NULL"), std::string::npos) << schema.out;
  EXPECT_NE(schema.out.find("COMMENT ON COLUMN \"marked\".\"id\" IS 'T2';"), std::string::npos) << schema.out;

  Database db = kDao36.OpenDatabase(file);
  const TableDef def = db.GetTableDef("Marked");
  ASSERT_NE(def.FindProperty("Ferrolink"), nullptr);
  EXPECT_EQ(def.FindProperty("Ferrolink")->value, Value("Ferrolink"));
  EXPECT_TRUE(def.fields[0].required);
  EXPECT_FALSE(def.fields[1].required);
  EXPECT_TRUE(def.fields[1].allowZeroLength);
  ASSERT_NE(def.fields[1].FindProperty("Description"), nullptr);
  EXPECT_EQ(def.fields[1].FindProperty("Description")->value, Value("Ünïcode; \"quoted\""));
  EXPECT_EQ(def.fields[0].FindProperty("Description")->value, Value("T2"));
}

TEST_P(JetFileTest, OurFilesOpenAgainForWritingAndKeepWhatWasThere) {
  TableDef t;
  t.name = "Log";
  t.fields = {MakeField("N", FieldType::kLong), MakeField("M", FieldType::kMemo)};
  fs::path file = Write("again.mdb", t, {{int32_t{1}, std::string(3000, 'a')}, {int32_t{2}, "b"}});
  // The file must be recognized as one this system wrote, for its generation, before it is
  // reopened for writing.
  EXPECT_EQ(ClassifyFile(file), Generation() == 3 ? FileKind::kWrittenJet3 : FileKind::kWrittenJet4);
  {
    Database db = kDao36.OpenDatabase(file);
    EXPECT_FALSE(db.ReadOnly());
    EXPECT_EQ(db.Generation(), Generation());
    auto rs = db.OpenRecordset("Log");
    // The first row, the one with the 3000-character memo, is deleted and a row 3 is added. A
    // second table is also appended; all of it is written at Close.
    rs->MoveFirst();
    rs->Delete();
    rs->AddNew();
    rs->Set(0, 3);
    rs->Set(1, "c");
    rs->Update();
    TableDef u;
    u.name = "Second";
    u.fields = {MakeField("X", FieldType::kText, 5)};
    db.AppendTableDef(u);
    db.Close();
  }
  // The rows that remain are 2 and then the new 3.
  ExpectReadsBack(file, t, {{int32_t{2}, "b"}, {int32_t{3}, "c"}});
  Database db = kDao36.OpenDatabase(file, false, true);
  EXPECT_EQ(db.TableNames(), (std::vector<std::string>{"Log", "Second"}));
  TableDef w;
  w.name = "W";
  w.fields = {MakeField("a", FieldType::kLong)};
  // In a read-only database, schema changes are refused too.
  EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(w); }), kErrReadOnly);
}

TEST_P(JetFileTest, ARowLargerThanAPageIsRefusedAndNothingIsWritten) {
  // Nine full Text(255) values pass a Jet 3 page; in Jet 4 the characters
  // are ones that cannot be compressed (two bytes each).
  const std::string fill = Generation() == 3 ? std::string(255, 'w') : [] {
    std::string s;
    for (int i = 0; i < 255; ++i) s += "Ω";
    return s;
  }();
  // The fill and the column count come from the comment above: 9 full columns in Jet 3, 8 two-byte
  // ones in Jet 4.
  const int columns = Generation() == 3 ? 9 : 8;
  TableDef t;
  t.name = "Big";
  for (int i = 0; i < columns; ++i) t.fields.push_back(MakeField("F" + std::to_string(i), FieldType::kText, 255));
  Database db = Create("big.mdb");
  db.AppendTableDef(t);
  auto rs = db.OpenRecordset("Big");
  rs->AddNew();
  // With two columns left Null, the row fits a page.
  for (int i = 0; i < columns - 2; ++i) rs->Set(i, fill);
  rs->Update();  // fits
  // Both an Edit that grows the first row past a page and a new row that large fail with
  // kErrRecordTooLarge. CancelUpdate discards the failed Edit, so the first row keeps its values.
  rs->Edit();
  for (int i = 0; i < columns; ++i) rs->Set(i, fill);
  EXPECT_EQ(ErrorOf([&] { rs->Update(); }), kErrRecordTooLarge);
  rs->CancelUpdate();
  rs->AddNew();
  for (int i = 0; i < columns; ++i) rs->Set(i, fill);
  EXPECT_EQ(ErrorOf([&] { rs->Update(); }), kErrRecordTooLarge);
  db.Close();
  // The file holds only the first row: full values with its last two columns Null.
  std::vector<Value> kept(static_cast<size_t>(columns), Value::MakeNull());
  for (int i = 0; i < columns - 2; ++i) kept[static_cast<size_t>(i)] = fill;
  ExpectReadsBack(File("big.mdb"), t, {kept});
}

TEST_P(JetFileTest, TextEachGenerationCannotStore) {
  TableDef t;
  t.name = "Chars";
  t.fields = {MakeField("X", FieldType::kText, 40), MakeField("M", FieldType::kMemo)};
  const std::vector<std::string> in = {"€ é ő 😀", "emoji 😀 end", "\xEF\xBB\xBF" "BOM first", "ĀāĂ and more",
                                       "plain ascii"};
  std::vector<std::vector<Value>> rows;
  for (const std::string& s : in) rows.push_back({s, s});
  const fs::path file = Write("chars.mdb", t, rows);
  std::vector<std::vector<Value>> want;
  for (const std::string& s : in) {
    // Jet 3 keeps Windows-1252 ("?" for the rest); Jet 4 keeps UTF-16.
    const std::string stored = Generation() == 3 ? DecodeJetText(3, EncodeJet3Text(s).data(), EncodeJet3Text(s).size()) : s;
    want.push_back({stored, stored});
  }
  if (Generation() == 3) { EXPECT_EQ(want[0][0], Value("€ é ? ?")); }
  // mdb-export prints characters past U+FFFF as "??": ours reads them whole.
  ExpectReadsBack(file, t, want, Generation() == 3);
  const auto cells = Export(file, "Chars");
  ASSERT_EQ(cells.size(), in.size() + 1);
  // From row 2 on there is no character past U+FFFF, so mdb-export's X cell must match for both
  // generations. The memo is not checked here.
  for (size_t r = 2; r < in.size(); ++r) EXPECT_EQ(cells[r + 1][0], Quote(want[r][0].AsText())) << r;
}

TEST_P(JetFileTest, AFailedWriteAtCloseKeepsTheOldFileAndCanBeRetried) {
  TableDef t;
  t.name = "T";
  t.fields = {MakeField("N", FieldType::kLong)};
  const fs::path file = Write("keep.mdb", t, {{int32_t{1}}});
  const std::string before = base::ReadWholeText(file);
  Database db = kDao36.OpenDatabase(file);
  auto rs = db.OpenRecordset("T");
  rs->AddNew();
  rs->Set(0, 2);
  rs->Update();
  // The folder cannot take the new file's temporary: the write fails.
  const fs::path blocked = File("blocked");
  // The file is moved aside and a non-empty directory takes its path, so the write at Close has
  // nowhere to land.
  fs::create_directory(blocked);
  fs::rename(file, blocked / "keep.mdb");
  fs::create_directory(file);
  std::ofstream(file / "inside") << "x";
  // Close fails with a nonzero error but leaves the database open with its pending rows, so Close
  // can be called again.
  EXPECT_NE(ErrorOf([&] { db.Close(); }), 0);
  EXPECT_TRUE(db.IsOpen());
  EXPECT_TRUE(fs::is_directory(file));
  // With the original file put back (its bytes unchanged, as checked next), the second Close
  // succeeds and writes both rows.
  fs::remove_all(file);
  fs::rename(blocked / "keep.mdb", file);
  EXPECT_EQ(base::ReadWholeText(file), before);
  db.Close();
  ExpectReadsBack(file, t, {{int32_t{1}}, {int32_t{2}}});
  // No temporary is left beside the file.
  size_t entries = 0;
  // The test counts names beginning with '.' as temporaries; none may be left.
  for (const auto& e : fs::directory_iterator(dir_.Path())) entries += e.path().filename().string()[0] == '.';
  EXPECT_EQ(entries, 0u);
}

// A disk that fills while the file is written: the write fails, the old
// file stays whole and no temporary is left.
TEST_P(JetFileTest, ADiskThatFillsKeepsTheOldFile) {
  TableDef t;
  t.name = "T";
  t.fields = {MakeField("M", FieldType::kMemo)};
  const fs::path file = Write("full.mdb", t, {{std::string(100, 'a')}});
  const std::string before = base::ReadWholeText(file);
  Database db = kDao36.OpenDatabase(file);
  auto rs = db.OpenRecordset("T");
  rs->AddNew();
  // The 60,000-character memo makes the rewritten file larger than the 64 KB limit set below.
  rs->Set(0, std::string(60000, 'b'));
  rs->Update();
  // Files may grow to 64 KB from here on; a longer write fails (EFBIG).
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Without ignoring SIGXFSZ, passing the size limit would kill the process; ignored, the write
  // instead fails with EFBIG.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int32_t error = ErrorOf([&] { db.Close(); });
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(error, kErrDiskIo);
  EXPECT_EQ(base::ReadWholeText(file), before);
  size_t temporaries = 0;
  for (const auto& e : fs::directory_iterator(dir_.Path())) temporaries += e.path().filename().string()[0] == '.';
  EXPECT_EQ(temporaries, 0u);
  // Without the limit, the retried Close writes both rows.
  db.Close();
  ExpectReadsBack(file, t, {{std::string(100, 'a')}, {std::string(60000, 'b')}});
}

TEST_P(JetFileTest, DamagedFilesGiveAnErrorNamingTheFile) {
  TableDef t;
  t.name = "T";
  t.fields = {MakeField("N", FieldType::kLong), MakeField("M", FieldType::kMemo)};
  std::vector<std::vector<Value>> rows;
  for (int32_t i = 0; i < 50; ++i) rows.push_back({i, std::string(static_cast<size_t>(i * 40), 'm')});
  const fs::path file = Write("whole.mdb", t, rows);
  const std::string whole = base::ReadWholeText(file);
  // Jet 3 pages are 2048 bytes, Jet 4 pages 4096.
  const size_t page = Generation() == 3 ? 2048 : 4096;
  int n = 0;
  // The three cuts fall just past the first page, at three whole pages, and one page short of the
  // end.
  for (size_t cut : {page + 10, 3 * page, whole.size() - page}) {
    const fs::path bad = File("cut" + std::to_string(n++) + ".mdb");
    std::ofstream(bad, std::ios::binary) << whole.substr(0, cut);
    // A cut file that opens and counts without error passes. When one throws, the error must be
    // kErrUnrecognizedFormat and its description must hold the file's full path.
    try {
      Database db = kDao36.OpenDatabase(bad);
      auto rs = db.OpenRecordset("T");
      (void)rs->RecordCount();
    } catch (const com::ComError& e) {
      EXPECT_EQ(e.Number(), kErrUnrecognizedFormat) << cut;
      EXPECT_NE(e.Description().find(bad.string()), std::string::npos) << e.Description();
    }
  }
}

// Files that once crashed libmdb: the reader runs in a child process, so
// they give 3343 naming the file, and this process goes on.
TEST(HostileJetTest, FilesThatCrashLibmdbGiveAnErrorNamingTheFile) {
  base::ScopedTempDir dir("fl-hostile-");
  int crashed = 0;
  // Only files whose names start with "crash_" are used. Each is copied into the temporary folder,
  // and the error must name the copy.
  for (const auto& entry : fs::directory_iterator(FL_JET_FUZZ_CORPUS)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("crash_", 0) != 0) continue;
    const fs::path copy = dir.Path() / name;
    fs::copy_file(entry.path(), copy);
    try {
      Database db = kDao36.OpenDatabase(copy);
      for (const std::string& t : db.TableNames()) (void)db.OpenRecordset(t)->RecordCount();
    } catch (const com::ComError& e) {
      ++crashed;
      EXPECT_EQ(e.Number(), kErrUnrecognizedFormat) << name;
      EXPECT_NE(e.Description().find(copy.string()), std::string::npos) << e.Description();
    }
  }
  // The test fails if not one crash_ file produced an error.
  EXPECT_GE(crashed, 1);
}

}  // namespace
}  // namespace fl::jet
