// The dBase driver through the DAO face: tables found ignoring case, every
// type written and read back (by us and by dbfread), tables python3-dbf
// writes, the header-only table a converter writes byte by byte and then
// fills, changes and deletions, and damaged or hostile input.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/scratch_folder.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/dao.h"
#include "platform/jet/dbase_driver.h"
#include "platform/jet/dbf/dbf_codec.h"
#include "platform/jet/error.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::jet {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;
using testing::MakeField;
using testing::RunProgram;

const Engine kEngine(Engine::Version::kDao35);

class DbaseDriverTest : public ::testing::Test {
 protected:
  Database Open(bool readOnly = false) { return kEngine.OpenDatabase(dir_.Path(), false, readOnly, "Dbase 5.0;"); }
  fs::path Path(std::string_view name) const { return dir_.Path() / std::string(name); }
  void WriteBytes(std::string_view name, const std::vector<uint8_t>& bytes) {
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::vector<uint8_t> FileBytes(std::string_view name) { return base::ReadWholeFile(Path(name)); }
  testing::Outcome Oracle(const std::string& command, std::string_view file) {
    return RunProgram({FL_PYTHON, FL_TABLE_ORACLE, command, Path(file).string()});
  }
  base::ScopedTempDir dir_{"fl-dbase-"};
};

std::vector<std::vector<Value>> ReadAll(Database& db, std::string_view table) {
  std::vector<std::vector<Value>> rows;
  auto rs = db.OpenRecordset(table);
  for (; !rs->Eof(); rs->MoveNext()) {
    std::vector<Value> row;
    for (int i = 0; i < rs->FieldCount(); ++i) row.push_back(rs->Get(i));
    rows.push_back(std::move(row));
  }
  return rows;
}

void AddRow(Recordset& rs, const std::vector<Value>& values) {
  rs.AddNew();
  for (size_t i = 0; i < values.size(); ++i) rs.Set(static_cast<int>(i), values[i]);
  rs.Update();
}

// Every DAO type a converter creates, how the table reports it and what a
// value reads back as.
TEST_F(DbaseDriverTest, EveryTypeRoundTrips) {
  struct Case {
    Field field;
    Value written;
    FieldType reported;
    Value read;
  } cases[] = {
      {MakeField("NAME", FieldType::kText, 12), Value("Caf\xc3\xa9 au lait"), FieldType::kText, Value("Caf\xc3\xa9 au lait")},
      {MakeField("PADDED", FieldType::kText, 8), Value("  x"), FieldType::kText, Value("  x")},
      {MakeField("NOTE", FieldType::kMemo), Value(std::string(700, 'm')), FieldType::kMemo, Value(std::string(700, 'm'))},
      {MakeField("BLOB", FieldType::kLongBinary), Value(Bytes{0, 1, 0x1A, 0x1A, 255}), FieldType::kLongBinary,
       Value(Bytes{0, 1, 0x1A, 0x1A, 255})},
      {MakeField("OK", FieldType::kBoolean), Value(true), FieldType::kBoolean, Value(true)},
      {MakeField("DAY", FieldType::kDate), Value(base::CivilTime{2001, 12, 31, 13, 5, 0}), FieldType::kDate,
       Value(base::CivilTime{2001, 12, 31, 0, 0, 0})},
      {MakeField("B", FieldType::kByte), Value(uint8_t{255}), FieldType::kDouble, Value(255.0)},
      {MakeField("I", FieldType::kInteger), Value(int16_t{-32768}), FieldType::kDouble, Value(-32768.0)},
      {MakeField("L", FieldType::kLong), Value(int32_t{-2147483647}), FieldType::kDouble, Value(-2147483647.0)},
      {MakeField("CUR", FieldType::kCurrency), Value(Currency{-123456789}), FieldType::kDouble, Value(-12345.6789)},
      {MakeField("DBL", FieldType::kDouble), Value(0.125), FieldType::kDouble, Value(0.125)},
      {MakeField("SGL", FieldType::kSingle), Value(1.5f), FieldType::kDouble, Value(1.5)},
  };
  TableDef def;
  def.name = "Every";
  std::vector<Value> row, nulls;
  for (const Case& c : cases) {
    def.fields.push_back(c.field);
    row.push_back(c.written);
    nulls.push_back(Value::MakeNull());
  }
  {
    Database db = Open();
    db.AppendTableDef(def);
    auto rs = db.OpenRecordset("every");
    AddRow(*rs, row);
    AddRow(*rs, nulls);
    db.Close();
  }
  Database db = Open();
  EXPECT_EQ(db.TableNames(), std::vector<std::string>{"Every"});
  const TableDef got = db.GetTableDef("EVERY");
  ASSERT_EQ(got.fields.size(), std::size(cases));
  const auto rows = ReadAll(db, "Every");
  ASSERT_EQ(rows.size(), 2u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got.fields[i].name, cases[i].field.name);
    EXPECT_EQ(got.fields[i].type, cases[i].reported) << cases[i].field.name;
    EXPECT_EQ(rows[0][i], cases[i].read) << cases[i].field.name;
    // A Yes/No field holds no Null: it starts at No.
    EXPECT_EQ(rows[1][i], cases[i].field.type == FieldType::kBoolean ? Value(false) : Value::MakeNull())
        << cases[i].field.name;
  }
  EXPECT_EQ(got.fields[0].size, 12);
  EXPECT_EQ(FileBytes("Every.dbf")[0], 0x8B);
  EXPECT_TRUE(fs::exists(Path("Every.dbt")));
}

TEST_F(DbaseDriverTest, DbfreadReadsWhatWeWrite) {
  TableDef def;
  def.name = "orders";
  def.fields = {MakeField("CUSTOMERNAME1", FieldType::kText, 20), MakeField("QTY", FieldType::kLong),
                MakeField("PRICE", FieldType::kDouble), MakeField("OK", FieldType::kBoolean),
                MakeField("DAY", FieldType::kDate), MakeField("NOTE", FieldType::kMemo)};
  {
    Database db = Open();
    db.AppendTableDef(def);
    auto rs = db.OpenRecordset("orders");
    AddRow(*rs, {"Caf\xc3\xa9", int32_t{42}, 3.5, true, base::CivilTime{2001, 12, 31}, std::string(600, 'n')});
    AddRow(*rs, {Value::MakeNull(), Value::MakeNull(), Value::MakeNull(), false, Value::MakeNull(), Value::MakeNull()});
    db.Close();
  }
  const auto r = Oracle("dbf-dump", "orders.dbf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[\"CUSTOMERNA\", \"QTY\", \"PRICE\", \"OK\", \"DAY\", \"NOTE\"]\n"
            "[\"Caf\xc3\xa9\", 42, 3.5, true, \"2001-12-31\", \"" + std::string(600, 'n') + "\"]\n"
            "[\"\", null, null, false, null, null]\n");
}

TEST_F(DbaseDriverTest, ReadsWhatPythonWrites) {
  const auto w = Oracle("dbf-write", "PY.DBF");
  ASSERT_EQ(w.status, 0) << w.err;
  // The memo file is found ignoring case, and so is the table.
  for (const auto& e : fs::directory_iterator(dir_.Path())) {
    if (base::HasExtension(e.path().string(), ".dbt")) fs::rename(e.path(), Path("py.DBT"));
  }
  Database db = Open();
  EXPECT_EQ(db.TableNames(), std::vector<std::string>{"PY"});
  const TableDef def = db.GetTableDef("py");
  ASSERT_EQ(def.fields.size(), 6u);
  EXPECT_EQ(def.fields[0].type, FieldType::kText);
  EXPECT_EQ(def.fields[0].size, 12);
  EXPECT_EQ(def.fields[5].type, FieldType::kMemo);
  const auto rows = ReadAll(db, "Py");
  ASSERT_EQ(rows.size(), 3u);  // the deleted record is skipped
  std::string note;
  for (int i = 0; i < 60; ++i) note += "a long note ";
  EXPECT_EQ(rows[0], (std::vector<Value>{"Caf\xc3\xa9", 42.0, 3.5, true, base::CivilTime{2001, 12, 31}, note}));
  EXPECT_EQ(rows[1][0], Value::MakeNull());
  EXPECT_EQ(rows[1][2], Value(-0.25));
  EXPECT_EQ(rows[2][0], Value("\xc3\x9cn\xc3\xaf" "code"));
  EXPECT_EQ(rows[2][1], Value::MakeNull());
  EXPECT_EQ(rows[2][4], Value::MakeNull());
  EXPECT_EQ(rows[2][5], Value("short"));

  // Rows added to a dBase III table get dBase III memo entries.
  auto rs = db.OpenRecordset("py");
  rs->AddNew();
  rs->Set("NAME", "new");
  rs->Set("NOTE", "added later");
  rs->Update();
  db.Close();
  const auto r = Oracle("dbf-dump", "PY.DBF");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[\"new\", null, null, false, null, \"added later\"]"), std::string::npos) << r.out;
}

// The header-only table (no records, no end byte) and the 22-byte memo
// header that a converter writes itself before it fills the table.
TEST_F(DbaseDriverTest, FillsTheHeaderOnlyTableAConverterWrites) {
  std::vector<uint8_t> dbf(32 + 3 * 32 + 1, 0);
  dbf[0] = 0x8B;
  dbf[1] = 66, dbf[2] = 2, dbf[3] = 9;
  dbf[8] = static_cast<uint8_t>(dbf.size());
  dbf[10] = 1 + 5 + 10 + 10;
  dbf[29] = 3;
  const struct { const char* name; char letter; uint8_t width, decimals; } cols[] = {
      {"NAME", 'C', 5, 0}, {"PRICE", 'N', 10, 2}, {"NOTE", 'M', 10, 0}};
  for (int i = 0; i < 3; ++i) {
    uint8_t* d = &dbf[32 + 32 * i];
    std::memcpy(d, cols[i].name, std::strlen(cols[i].name));
    d[11] = static_cast<uint8_t>(cols[i].letter);
    d[16] = cols[i].width;
    d[17] = cols[i].decimals;
  }
  dbf.back() = 0x0D;
  WriteBytes("cust.dbf", dbf);
  std::vector<uint8_t> dbt(22, 0);
  dbt[0] = 1;
  std::memcpy(&dbt[8], "cust", 4);
  dbt[20] = 0x00, dbt[21] = 0x02;
  WriteBytes("cust.dbt", dbt);

  Database db = Open();
  auto rs = db.OpenRecordset("cust");
  EXPECT_EQ(rs->RecordCount(), 0);
  AddRow(*rs, {"ab", 12.3456, "first memo"});
  AddRow(*rs, {"cd", -1.0, Value::MakeNull()});
  AddRow(*rs, {"ef", 0.0, "third"});
  db.Close();

  const std::vector<uint8_t> out = FileBytes("cust.dbf");
  ASSERT_EQ(out.size(), dbf.size() + 3 * 26 + 1);
  EXPECT_EQ(out[4], 3);
  EXPECT_EQ(out.back(), 0x1A);
  EXPECT_EQ(std::string(out.begin() + dbf.size(), out.begin() + dbf.size() + 26),
            " ab        12.35         1");
  const std::vector<uint8_t> memo = FileBytes("cust.dbt");
  ASSERT_EQ(memo.size(), 3u * 512);
  EXPECT_EQ(memo[0], 3);  // the next free block
  EXPECT_EQ(std::vector<uint8_t>(memo.begin() + 512, memo.begin() + 520),
            (std::vector<uint8_t>{0xFF, 0xFF, 0x08, 0x00, 18, 0, 0, 0}));
  const auto r = Oracle("dbf-dump", "cust.dbf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[\"NAME\", \"PRICE\", \"NOTE\"]\n[\"ab\", 12.35, \"first memo\"]\n[\"cd\", -1.0, null]\n"
            "[\"ef\", 0.0, \"third\"]\n");
}

TEST_F(DbaseDriverTest, ChangesAndDeletionsRewriteTheTable) {
  TableDef def;
  def.name = "t";
  def.fields = {MakeField("ID", FieldType::kLong), MakeField("NOTE", FieldType::kMemo)};
  Database db = Open();
  db.AppendTableDef(def);
  {
    auto rs = db.OpenRecordset("t");
    for (int32_t i = 1; i <= 3; ++i) AddRow(*rs, {i, "note " + std::to_string(i)});
  }
  {
    auto rs = db.OpenRecordset("t");
    rs->MoveNext();
    rs->Edit();
    rs->Set("NOTE", "changed");
    rs->Update();
    rs->MoveNext();
    rs->Delete();
  }
  EXPECT_EQ(ReadAll(db, "t"), (std::vector<std::vector<Value>>{{1.0, "note 1"}, {2.0, "changed"}}));
  db.Close();
  const std::vector<uint8_t> out = FileBytes("t.dbf");
  EXPECT_EQ(out[4], 3);  // the deleted row keeps its place, marked
  EXPECT_EQ(out[out.size() - 1 - 22], '*');
}

TEST_F(DbaseDriverTest, ARefusedRowLeavesTheOthersAndTheFileWhole) {
  TableDef def;
  def.name = "n";
  def.fields = {MakeField("QTY", FieldType::kInteger), MakeField("NAME", FieldType::kText, 3)};
  Database db = Open();
  db.AppendTableDef(def);
  auto rs = db.OpenRecordset("n");
  AddRow(*rs, {int16_t{1}, "abc"});
  db.CommitTrans();
  const std::vector<uint8_t> before = FileBytes("n.dbf");
  // Reopened, the column is a Double of width 6: a million does not fit.
  auto again = db.OpenRecordset("n");
  again->AddNew();
  again->Set("QTY", 1e6);
  EXPECT_EQ(ErrorOf([&] { again->Update(); }), kErrFieldTooSmall);
  again->CancelUpdate();
  EXPECT_EQ(ErrorOf([&] { again->Set("NAME", "abcd"); }), kErrUpdateWithoutAddNew);
  AddRow(*again, {2.0, "xy"});
  db.Close();
  Database reopened = Open();
  EXPECT_EQ(ReadAll(reopened, "n"), (std::vector<std::vector<Value>>{{1.0, "abc"}, {2.0, "xy"}}));
  EXPECT_EQ(FileBytes("n.dbf").size(), before.size() + 10);
}

TEST_F(DbaseDriverTest, AWriteThatFailsLeavesTheOldFilesAsTheyWere) {
  TableDef def;
  def.name = "m";
  def.fields = {MakeField("NAME", FieldType::kText, 5), MakeField("NOTE", FieldType::kMemo)};
  {
    Database db = Open();
    db.AppendTableDef(def);
    AddRow(*db.OpenRecordset("m"), {"a", Value::MakeNull()});
    db.Close();
  }
  // A memo file whose block size is no block size: no entry can be added.
  std::vector<uint8_t> memo = FileBytes("m.dbt");
  memo[20] = 4, memo[21] = 0;
  WriteBytes("m.dbt", memo);
  const std::vector<uint8_t> table = FileBytes("m.dbf");
  Database db = Open();
  auto rs = db.OpenRecordset("m");
  rs->AddNew();
  rs->Set("NAME", "b");
  rs->Set("NOTE", "lost");
  EXPECT_EQ(ErrorOf([&] { rs->Update(); }), kErrBadExternalTable);
  db.Close();
  EXPECT_EQ(FileBytes("m.dbf"), table);
  EXPECT_EQ(FileBytes("m.dbt"), memo);
  for (const auto& e : fs::directory_iterator(dir_.Path())) {
    EXPECT_TRUE(e.path().filename() == "m.dbf" || e.path().filename() == "m.dbt") << e.path();  // no temporaries left
  }
}

TEST_F(DbaseDriverTest, DropRemovesTheTableAndItsMemoFile) {
  TableDef def;
  def.name = "gone";
  def.fields = {MakeField("NOTE", FieldType::kMemo)};
  Database db = Open();
  db.AppendTableDef(def);
  ASSERT_TRUE(fs::exists(Path("gone.dbt")));
  EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(def); }), kErrTableExists);
  db.DeleteTableDef("GONE");
  EXPECT_FALSE(fs::exists(Path("gone.dbf")));
  EXPECT_FALSE(fs::exists(Path("gone.dbt")));
  EXPECT_EQ(ErrorOf([&] { db.DeleteTableDef("gone"); }), kErrNotFound);
}

TEST_F(DbaseDriverTest, NamesThatCollideOrEscapeAreRefused) {
  Database db = Open();
  TableDef def;
  def.name = "x";
  def.fields = {MakeField("CUSTOMERNAME1", FieldType::kText), MakeField("CUSTOMERNAME2", FieldType::kText)};
  EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(def); }), kErrFieldTwice);
  def.fields.pop_back();
  for (const char* name : {"../up", "a/b", "c:d"}) {
    def.name = name;
    EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(def); }), kErrNameInvalid) << name;
  }
  // A column the code page cannot hold is refused, and nothing is written;
  // one it holds is stored in its byte.
  def.name = "omega";
  def.fields = {MakeField("\xCE\xA9MEGA", FieldType::kText)};
  EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(def); }), kErrNameInvalid);
  EXPECT_FALSE(fs::exists(Path("omega.dbf")));
  def.name = "caf\xC3\xA9";
  def.fields = {MakeField("CAF\xC3\x89", FieldType::kText)};
  db.AppendTableDef(def);
  EXPECT_EQ(db.GetTableDef("caf\xC3\xA9").fields.at(0).name, "CAF\xC3\x89");
  // Quotes, semicolons and SQL are only characters of a file name.
  def.fields = {MakeField("CUSTOMERNAME1", FieldType::kText)};
  def.name = "it's; DROP TABLE x";
  db.AppendTableDef(def);
  EXPECT_TRUE(fs::exists(Path("it's; DROP TABLE x.dbf")));
  EXPECT_EQ(ErrorOf([&] { db.OpenRecordset("../fl-dbase-x"); }), kErrNoTable);
  EXPECT_EQ(ErrorOf([&] { db.SetProperty("it's; DROP TABLE x", "", Property{"Description", 10, "d"}); }),
            kErrNotSupported);
}

TEST_F(DbaseDriverTest, DamagedFilesGiveTheFormatError) {
  std::vector<uint8_t> good(32 + 32 + 1 + 11 + 1, ' ');
  std::fill(good.begin(), good.begin() + 64, 0);
  good[0] = 0x83, good[4] = 1, good[8] = 65, good[10] = 11, good[64] = 0x0D;
  std::memcpy(&good[32], "NOTE", 4);
  good[43] = 'M', good[48] = 10;
  std::memcpy(&good[66], "         9", 10);
  good.back() = 0x1A;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool withMemo;
  } cases[] = {
      {"a memo block past the end", good, true},
      {"no memo file", good, false},
      {"a header length past the end", [&] { auto b = good; b[9] = 0x10; return b; }(), false},
      {"a record shorter than its columns", [&] { auto b = good; b[10] = 5; return b; }(), false},
      {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 40), false},
  };
  for (const Case& c : cases) {
    WriteBytes("bad.dbf", c.bytes);
    fs::remove(Path("bad.dbt"));
    if (c.withMemo) WriteBytes("bad.dbt", std::vector<uint8_t>(512, 0));
    Database db = Open();
    EXPECT_EQ(ErrorOf([&] { ReadAll(db, "bad"); }), kErrBadExternalTable) << c.what;
    try {
      ReadAll(db, "bad");
    } catch (const com::ComError& e) {
      EXPECT_NE(e.Description().find("bad.db"), std::string::npos) << e.Description();
    }
  }
}

// Numbers of more digits than a double gives back keep every one: a
// number column reads as Double, as Jet's dBase driver reports it, and a
// value the double would change carries its digits beside it (value.h),
// which a number cell and a text table are written from. dbfread and
// Python's csv read the same digits.
TEST_F(DbaseDriverTest, WideNumbersAreDoublesThatKeepTheirDigits) {
  dbf::Header h;
  h.codePage = 3;
  h.columns = {{"BIG", 'N', {}, 18, 0, 0}, {"HUGE", 'N', {}, 20, 0, 0}, {"SMALL", 'N', {}, 15, 0, 0},
               {"DEC", 'N', {}, 20, 6, 0}};
  {
    auto w = dbf::TableWriter::Create(Path("wide.dbf"), h);
    const char* cells[][4] = {{"9007199254740993", "-9223372036854775808", "999999999999999", "-12345678.500000"},
                              {"", "********************", "", ""},
                              {"+000000000000042", "99999999999999999999", "-0", "1234567890123.123456"},
                              {"9007199254740992", "18446744073709551615", "1", "99999999999.999999"}};
    for (const auto& c : cells) {
      char rec[80];
      std::snprintf(rec, sizeof rec, " %18s%20s%15s%20s", c[0], c[1], c[2], c[3]);
      w->AddRecord(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(rec), 74));
    }
    w->Commit();
  }
  Database db = Open();
  const TableDef def = db.GetTableDef("wide");
  for (const Field& f : def.fields) EXPECT_EQ(f.type, FieldType::kDouble) << f.name;
  const auto digits = [](const char* text) { return *Value::FromDecimalText(text); };
  const Value null = Value::MakeNull();
  const auto rows = ReadAll(db, "wide");
  EXPECT_EQ(rows, (std::vector<std::vector<Value>>{
                      {digits("9007199254740993"), -9223372036854775808.0, 999999999999999.0, -12345678.5},
                      {null, null, null, null},
                      {42.0, digits("99999999999999999999"), -0.0, digits("1234567890123.123456")},
                      {9007199254740992.0, digits("18446744073709551615"), 1.0, digits("99999999999.999999")}}));
  // Kept digits only where the double would change the number.
  ASSERT_NE(rows[0][0].Digits(), nullptr);
  EXPECT_EQ(*rows[0][0].Digits(), "9007199254740993");
  EXPECT_EQ(rows[0][0].AsDouble(), 9007199254740992.0);
  EXPECT_EQ(rows[2][0].Digits(), nullptr);
  EXPECT_EQ(rows[3][0].Digits(), nullptr);
  EXPECT_EQ(rows[2][3].ToText(), "1234567890123.123456");
  EXPECT_EQ(rows[2][3].CoerceTo(FieldType::kText), Value("1234567890123.123456"));
  // Written back into the table: digit for digit.
  AddRow(*db.OpenRecordset("wide"), rows[0]);
  AddRow(*db.OpenRecordset("wide"), rows[2]);
  // And into a text table, whose Double columns hold what the text says.
  {
    Database text = testing::kDao36.OpenDatabase(dir_.Path(), false, false, "Text;");
    TableDef t = def;
    t.name = "wide.txt";
    text.AppendTableDef(t);
    auto rs = text.OpenRecordset("wide.txt");
    for (const auto& row : rows) AddRow(*rs, row);
    text.Close();
  }
  db.Close();
  // dbfread reads the whole numbers as they are (its decimals go through
  // a double): the two rows written back are the rows read.
  const auto r = Oracle("dbf-dump", "wide.dbf");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"[9007199254740993, -9223372036854775808, 999999999999999, -12345678.5]\n",
                           "[42, 99999999999999999999, 0, "}) {
    const size_t first = r.out.find(line);
    ASSERT_NE(first, std::string::npos) << line << r.out;
    EXPECT_NE(r.out.find(line, first + 1), std::string::npos) << line << r.out;
  }
  const std::string bytes = base::ReadWholeText(Path("wide.dbf"));
  const size_t kept = bytes.find("1234567890123.123456");
  ASSERT_NE(kept, std::string::npos);
  EXPECT_NE(bytes.find("1234567890123.123456", kept + 1), std::string::npos);
  const auto csv = Oracle("csv-dump", "wide.txt");
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "[\"BIG\", \"HUGE\", \"SMALL\", \"DEC\"]\n"
            "[\"9007199254740993\", \"-9223372036854775808\", \"999999999999999\", \"-12345678.5\"]\n"
            "[\"\", \"\", \"\", \"\"]\n"
            "[\"42\", \"99999999999999999999\", \"-0\", \"1234567890123.123456\"]\n"
            "[\"9007199254740992\", \"18446744073709551615\", \"1\", \"99999999999.999999\"]\n");
}

// A number cell reads as the double nearest its text, as strtod reads it,
// however many digits it has and wherever its point stands: texts whose
// digits a double holds exactly, texts past that (2^53 + 1, more than 15
// digits) and zeros that end the decimals.
TEST_F(DbaseDriverTest, NumbersReadAsTheDoubleNearestTheirText) {
  const std::vector<std::string> texts = {
      "3388806083.000000",   "-9007199254740993",   "9007199254740992.00", "9007199254740995",
      "0.000001",            "12345678901234.5678", "1.",                  ".5",
      "-.25",                "0000000000000000.1",  "0.1000000000000000",  "123456789.123456789",
      "1.0000000000000002",  "-0.000",              "99999999999999.9999", "0.3"};
  dbf::Header h;
  h.codePage = 3;
  h.columns = {{"N", 'N', {}, 20, 6, 0}};
  {
    auto w = dbf::TableWriter::Create(Path("nums.dbf"), h);
    for (const std::string& t : texts) {
      char rec[24];
      std::snprintf(rec, sizeof rec, " %20s", t.c_str());
      w->AddRecord(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(rec), 21));
    }
    w->Commit();
  }
  Database db = Open();
  const auto rows = ReadAll(db, "nums");
  ASSERT_EQ(rows.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const double want = std::strtod(texts[i].c_str(), nullptr);
    ASSERT_EQ(rows[i][0].GetKind(), Value::Kind::kDouble) << texts[i];
    const double got = rows[i][0].AsDouble();
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << texts[i] << " read as " << ShortestText(got);
  }
}

// A memo entry that starts with a zero byte is how the DBF plug-in once
// wrote a Null text: it reads as Null, as a text cell starting so does.
TEST_F(DbaseDriverTest, AMemoEntryOfAZeroByteReadsAsNull) {
  dbf::Header h;
  h.version = dbf::kVersionDbase4Memo;
  h.columns = {{"NOTE", 'M', {}, 10, 0, 0}};
  {
    auto w = dbf::TableWriter::Create(Path("z.dbf"), h);
    auto m = dbf::MemoWriter::Create(Path("z.dbt"), "z");
    const uint8_t zero = 0;
    for (uint32_t block : {m->Add(std::span<const uint8_t>(&zero, 1)), m->Add(std::vector<uint8_t>{'a', 'b'})}) {
      char rec[12];
      std::snprintf(rec, sizeof rec, " %010u", block);
      w->AddRecord(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(rec), 11));
    }
    dbf::CommitTable(*w, m.get());
  }
  Database db = Open();
  EXPECT_EQ(ReadAll(db, "z"), (std::vector<std::vector<Value>>{{Value::MakeNull()}, {"ab"}}));
}

// A table whose header counts more records than the file holds gives the
// records present and says so once among the database's warnings, without
// failing the read; rows added to it follow them.
TEST_F(DbaseDriverTest, ATableCutShortGivesTheRecordsPresent) {
  TableDef def;
  def.name = "cut";
  def.fields = {MakeField("N", FieldType::kLong)};
  {
    Database db = Open();
    db.AppendTableDef(def);
    auto rs = db.OpenRecordset("cut");
    for (int32_t i = 1; i <= 3; ++i) AddRow(*rs, {i});
    db.Close();
  }
  std::vector<uint8_t> bytes = FileBytes("cut.dbf");
  bytes.resize(bytes.size() - 5);  // the last record and the end byte cut short
  WriteBytes("cut.dbf", bytes);
  Database db = Open();
  EXPECT_EQ(db.Warnings(), std::vector<ReadWarning>{});
  EXPECT_EQ(ReadAll(db, "cut"), (std::vector<std::vector<Value>>{{1.0}, {2.0}}));
  EXPECT_EQ(ReadAll(db, "cut"), (std::vector<std::vector<Value>>{{1.0}, {2.0}}));
  const std::vector<ReadWarning> cutShort = {
      {Path("cut.dbf").string(), "cut short: its header counts 3 records, the file holds 2; those are read"}};
  EXPECT_EQ(db.Warnings(), cutShort);
  AddRow(*db.OpenRecordset("cut"), {int32_t{9}});
  db.Close();
  EXPECT_EQ(db.Warnings(), cutShort);  // kept after Close
  Database again = Open();
  EXPECT_EQ(ReadAll(again, "cut"), (std::vector<std::vector<Value>>{{1.0}, {2.0}, {9.0}}));
  // Whole again: nothing to say.
  EXPECT_EQ(again.Warnings(), std::vector<ReadWarning>{});
}

// The rows through the driver's cursor: from any live row on, deleted
// records skipped, and the live count from the deletion flags.
TEST_F(DbaseDriverTest, TheCursorStartsAtAnyRowAndCountsTheLiveOnes) {
  TableDef def;
  def.name = "c";
  def.fields = {MakeField("N", FieldType::kLong)};
  {
    Database db = Open();
    db.AppendTableDef(def);
    auto rs = db.OpenRecordset("c");
    for (int32_t i = 1; i <= 5; ++i) AddRow(*rs, {i});
    db.Close();
  }
  {
    Database db = Open();
    auto rs = db.OpenRecordset("c");
    rs->MoveNext();
    rs->Delete();  // 2
    db.Close();
  }
  const auto driver = OpenDbaseFolder(dir_.Path(), true);
  const TableDef t = driver->Describe("c");
  EXPECT_EQ(driver->CountRows(t), 4);
  for (int64_t skip : {0, 1, 3, 4, 9}) {
    std::vector<double> got;
    const auto cursor = driver->OpenRows(t, skip);
    for (Row row; cursor->Next(row);) got.push_back(row.values[0].AsDouble());
    const std::vector<double> all = {1, 3, 4, 5};
    EXPECT_EQ(got, std::vector<double>(all.begin() + std::min<int64_t>(skip, 4), all.end())) << skip;
  }
}

TEST_F(DbaseDriverTest, MoreColumnsThanDbaseHoldsAreRefusedBeforeAnythingIsWritten) {
  TableDef def;
  def.name = "wide";
  for (int i = 0; i < 256; ++i) def.fields.push_back(MakeField("C" + std::to_string(i), FieldType::kText, 1));
  Database db = Open();
  EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(def); }), kErrTooManyFields);
  def.fields.pop_back();
  db.AppendTableDef(def);
  EXPECT_EQ(db.GetTableDef("wide").fields.size(), 255u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 1);
}

// Files a writer that has gone left behind are removed when the folder is
// next opened; a listing never shows a writer's temporaries; one that
// still runs keeps its own.
TEST_F(DbaseDriverTest, WhatAKilledWriterLeftIsRemovedAndNeverListed) {
  TableDef def;
  def.name = "t";
  def.fields = {MakeField("NOTE", FieldType::kMemo)};
  Open().AppendTableDef(def);
  const pid_t child = fork();
  if (child == 0) {
    // A writer killed while it wrote: its temporaries and scratch folder stay.
    Database db = Open();
    AddRow(*db.OpenRecordset("t"), {"never committed"});
    base::AtomicFile loose(Path("t.dbf"));
    loose.Write("half");
    base::ScratchFolder scratch(Path("u.dbf"));
    std::ofstream(scratch.Path() / "u.dbf") << "half";
    _exit(0);  // no destructor runs
  }
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  base::AtomicFile live(Path("live.dbf"));
  live.Write("being written");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.Path())) ++entries;
  EXPECT_GE(entries, 6u);
  Database db = Open(true);
  EXPECT_EQ(db.TableNames(), std::vector<std::string>{"t"});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.Path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{live.TempPath().filename().string(), "t.dbf", "t.dbt"}));
  EXPECT_EQ(ReadAll(db, "t").size(), 0u);
}

TEST_F(DbaseDriverTest, AReadOnlyOpenWritesNothing) {
  TableDef def;
  def.name = "r";
  def.fields = {MakeField("A", FieldType::kText)};
  Open().AppendTableDef(def);
  Database db = Open(true);
  auto rs = db.OpenRecordset("r");
  EXPECT_EQ(ErrorOf([&] { rs->AddNew(); }), kErrReadOnly);
  EXPECT_EQ(ErrorOf([&] { db.DeleteTableDef("r"); }), kErrReadOnly);
  EXPECT_EQ(ErrorOf([&] { kEngine.OpenDatabase(Path("none"), false, false, "Dbase 5.0;"); }), kErrBadPath);
}

}  // namespace
}  // namespace fl::jet
