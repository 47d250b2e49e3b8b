// Access files through the DAO face: creating (real Jet files), the
// generations' reach, tables, values, names from outside; and the SQLite
// form that earlier files and the working copies keep, with what sqlite3
// reads in it.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/access_sqlite.h"
#include "platform/jet/dao.h"
#include "platform/jet/error.h"
#include "platform/jet/file_kind.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::jet {
namespace {

using testing::ErrorOf;
using testing::MakeField;
using testing::RunProgram;
namespace fs = std::filesystem;

using testing::kDao35;
using testing::kDao36;

// Runs the sqlite3 shell on `file`: -bail stops at the first failing statement with a non-zero
// status, and each result row prints as one line of its columns joined by '|'.
std::string Sqlite(const fs::path& file, const std::string& sql) {
  const auto r = RunProgram({"sqlite3", "-batch", "-bail", file.string(), sql});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

class AccessTest : public ::testing::Test {
 protected:
  fs::path File(const std::string& name) const { return dir_.Path() / name; }
  base::ScopedTempDir dir_{"fl-jet-"};
};

TEST_F(AccessTest, CreateWritesTheGenerationMarkerEachEngineReaches) {
  struct Case {
    const Engine* engine;
    int32_t options;
    int generation;
    int32_t error;
  } cases[] = {
      {&kDao36, kDbVersion30, 3, 0}, {&kDao36, kDbVersion40, 4, 0}, {&kDao36, 0, 4, 0},
      {&kDao35, kDbVersion30, 3, 0}, {&kDao35, 0, 3, 0},            {&kDao35, kDbVersion40, 0, kErrInvalidArgument},
  };
  // Names the files c0 to c5, one per case, so no case opens another's file.
  int n = 0;
  for (const Case& c : cases) {
    const fs::path file = File("c" + std::to_string(n++) + ".mdb");
    Database db;
    const int32_t err = ErrorOf([&] { db = c.engine->CreateDatabase(file, kLangGeneral, c.options); });
    EXPECT_EQ(err, c.error) << file;
    if (err != 0) {
      EXPECT_FALSE(fs::exists(file));
      continue;
    }
    EXPECT_EQ(db.Generation(), c.generation);
    db.Close();
    // The generation is checked twice: by ClassifyFile and by the outside mdb-ver tool.
    EXPECT_EQ(ClassifyFile(file), c.generation == 3 ? FileKind::kWrittenJet3 : FileKind::kWrittenJet4);
    const auto ver = RunProgram({"mdb-ver", file.string()});
    EXPECT_EQ(ver.out, c.generation == 3 ? "JET3\n" : "JET4\n") << ver.err;
  }
  // Only the new files: no temporary left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 5);
}

TEST_F(AccessTest, DaoThreeFiveRefusesAJetFourFileThatDaoThreeSixOpens) {
  kDao36.CreateDatabase(File("four.mdb"), kLangGeneral, kDbVersion40).Close();
  kDao36.CreateDatabase(File("three.mdb"), kLangGeneral, kDbVersion30).Close();
  EXPECT_EQ(ErrorOf([&] { kDao35.OpenDatabase(File("four.mdb")); }), kErrUnrecognizedFormat);
  EXPECT_EQ(ErrorOf([&] { kDao35.OpenDatabase(File("three.mdb")).Close(); }), 0);
  EXPECT_EQ(ErrorOf([&] { kDao36.OpenDatabase(File("four.mdb")).Close(); }), 0);
}

TEST_F(AccessTest, CreateNeverTouchesAnExistingFile) {
  // A file that is no database, and one whose name differs only in case.
  const std::string junk = "not a database, but somebody's data";
  for (const std::string name : {"junk.mdb", "Upper.MDB"}) {
    std::ofstream(File(name)) << junk;
  }
  EXPECT_EQ(ErrorOf([&] { kDao36.CreateDatabase(File("junk.mdb"), kLangGeneral, kDbVersion40); }),
            kErrDatabaseExists);
  // "upper.mdb" differs from the existing "Upper.MDB" only in case and still counts as an existing
  // database.
  EXPECT_EQ(ErrorOf([&] { kDao36.CreateDatabase(File("upper.mdb"), kLangGeneral, kDbVersion40); }),
            kErrDatabaseExists);
  EXPECT_EQ(base::ReadWholeText(File("junk.mdb")), junk);
  EXPECT_EQ(base::ReadWholeText(File("Upper.MDB")), junk);
  EXPECT_FALSE(fs::exists(File("upper.mdb")));
}

TEST_F(AccessTest, OpenErrors) {
  std::ofstream(File("text.mdb")) << "hello";
  // An SQLite file that is not ours (no marker).
  ASSERT_EQ(RunProgram({"sqlite3", File("plain.mdb").string(), "CREATE TABLE t(a)"}).status, 0);
  struct Case {
    const char* name;
    int32_t error;
  } cases[] = {{"missing.mdb", kErrFileNotFound}, {"text.mdb", kErrUnrecognizedFormat},
               {"plain.mdb", kErrUnrecognizedFormat}};
  // A missing file is not found, while a text file and an SQLite file without our marker are both
  // an unrecognized format.
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { kDao36.OpenDatabase(File(c.name)); }), c.error) << c.name;
  }
  // With a connect string the path is a folder: no driver answers to "Paradox 5.x;" (kErrNoIsam),
  // and the Text driver refuses a folder that does not exist (kErrBadPath).
  EXPECT_EQ(ErrorOf([&] { kDao36.OpenDatabase(dir_.Path(), false, false, "Paradox 5.x;"); }), kErrNoIsam);
  EXPECT_EQ(ErrorOf([&] { kDao36.OpenDatabase(File("nofolder"), false, false, "Text;"); }), kErrBadPath);
}

TEST_F(AccessTest, AFileOfOursInTheSqliteFormStillOpens) {
  const fs::path file = File("s.mdb");
  CreateAccessSqlite(file, 3, kLangGeneral).reset();
  EXPECT_EQ(ClassifyFile(file), FileKind::kOurJet3);
  // The SQLite form carries its generation's marker in application_id (kMarkerJet3 here) and 1 in
  // user_version, as the sqlite3 shell reads them.
  EXPECT_EQ(Sqlite(file, "PRAGMA application_id; PRAGMA user_version;"), std::to_string(kMarkerJet3) + "\n1\n");
  Database db = kDao36.OpenDatabase(file);
  EXPECT_EQ(db.Generation(), 3);
  EXPECT_FALSE(db.ReadOnly());
}

TEST_F(AccessTest, AFileOfOursWithATriggerIsRefused) {
  const fs::path file = File("t.mdb");
  CreateAccessSqlite(file, 4, kLangGeneral).reset();
  // The trigger is added by the sqlite3 shell, outside the engine; a file of ours that holds one
  // is refused as an unrecognized format.
  Sqlite(file,
         "CREATE TABLE x(a); CREATE TRIGGER boom AFTER INSERT ON x BEGIN DELETE FROM x; END;");
  EXPECT_EQ(ErrorOf([&] { kDao36.OpenDatabase(file); }), kErrUnrecognizedFormat);
}

TEST_F(AccessTest, OpensCaseInsensitively) {
  kDao36.CreateDatabase(File("Orders.MDB"), kLangGeneral, kDbVersion40).Close();
  Database db = kDao36.OpenDatabase(File("orders.mdb"));
  // Name reports the file as it is on disk, not as it was asked for.
  EXPECT_EQ(db.Name(), File("Orders.MDB"));
}

TEST_F(AccessTest, ValuesOfEveryTypeRoundTripInBothForms) {
  // A new file (Jet pages) and a file in the SQLite form opened for writing.
  const fs::path jet = File("types.mdb");
  const fs::path legacy = File("legacy.mdb");
  kDao36.CreateDatabase(jet, kLangGeneral, kDbVersion40).Close();
  CreateAccessSqlite(legacy, 4, kLangGeneral).reset();
  // One value per field below, in the same order: 200 a Byte, -300 an Integer, 70000 a Long,
  // 127500 ten-thousandths as Currency, "Bolívar" within the Text of 10, 5000 characters in the
  // Memo, the bytes in the OLE Object and the Null in the Long N.
  const std::vector<Value> in = {true, uint8_t{200}, int16_t{-300}, int32_t{70000},
                                 Currency{127500}, 0.5f, 1.25,
                                 base::CivilTime{1999, 12, 31, 23, 59, 59}, "Bolívar",
                                 std::string(5000, 'm'), Bytes{0, 1, 255}, Value::MakeNull()};
  for (const fs::path& file : {jet, legacy}) {
    Database db = kDao36.OpenDatabase(file);
    TableDef t;
    t.name = "All";
    t.fields = {MakeField("B", FieldType::kBoolean),   MakeField("Y", FieldType::kByte),
                MakeField("I", FieldType::kInteger),   MakeField("L", FieldType::kLong),
                MakeField("C", FieldType::kCurrency),  MakeField("S", FieldType::kSingle),
                MakeField("D", FieldType::kDouble),    MakeField("T", FieldType::kDate),
                MakeField("X", FieldType::kText, 10),  MakeField("M", FieldType::kMemo),
                MakeField("G", FieldType::kLongBinary), MakeField("N", FieldType::kLong)};
    // The Description goes on the Memo field and is looked up after reopening under a lower-case
    // name.
    t.fields[9].properties.push_back({"Description", 10, Value("a memo")});
    db.AppendTableDef(t);
    // "all" finds the table named "All": table names compare without regard to case.
    auto rs = db.OpenRecordset("all");
    rs->AddNew();
    for (int i = 0; i < 12; ++i) rs->Set(i, in[i]);
    rs->Update();
    db.Close();

    Database again = kDao35.CreateDatabase(File("x" + file.filename().string()), kLangGeneral);  // unrelated
    again.Close();
    db = kDao36.OpenDatabase(file);
    const TableDef def = db.GetTableDef("ALL ");
    ASSERT_EQ(def.fields.size(), 12u);
    // Field 8 is the Text of 10 and field 4 the Currency, whose size is FixedSize's 8.
    EXPECT_EQ(def.fields[8].size, 10);
    EXPECT_EQ(def.fields[4].size, 8);
    ASSERT_NE(def.fields[9].FindProperty("description"), nullptr);
    EXPECT_EQ(def.fields[9].FindProperty("description")->value, Value("a memo"));
    rs = db.OpenRecordset("All");
    ASSERT_EQ(rs->RecordCount(), 1);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(rs->Get(i), in[i]) << file << " " << def.fields[i].name;
    db.Close();
  }

  // The sqlite3 shell sees the stored forms BindValue writes: the Boolean as 1, Currency as the
  // integer 127500, the Date as ISO text, the Memo by its length, the bytes in hex, and 1 for N IS
  // NULL.
  EXPECT_EQ(Sqlite(legacy, "SELECT B, Y, I, L, C, S, D, T, X, length(M), hex(G), N IS NULL FROM \"All\""),
            "1|200|-300|70000|127500|0.5|1.25|1999-12-31 23:59:59|Bolívar|5000|0001FF|1\n");
  // The definitions live in "jet.fields" keyed by ordinal, which keeps the Text's declared size
  // 10; "jet.properties" keeps the Description against field number 9.
  EXPECT_EQ(Sqlite(legacy, "SELECT name, type, size FROM \"jet.fields\" WHERE ordinal IN (0, 8) ORDER BY ordinal"),
            "B|1|1\nX|10|10\n");
  EXPECT_EQ(Sqlite(legacy, "SELECT name, value FROM \"jet.properties\" WHERE field = 9"), "Description|a memo\n");
}

TEST_F(AccessTest, AssignmentChecks) {
  Database db = kDao36.CreateDatabase(File("c.mdb"), kLangGeneral);
  TableDef t;
  t.name = "T";
  t.fields = {MakeField("X", FieldType::kText, 3), MakeField("I", FieldType::kInteger),
              MakeField("R", FieldType::kLong, 0, true), MakeField("D", FieldType::kDate)};
  db.AppendTableDef(t);
  auto rs = db.OpenRecordset("T");
  // Set before AddNew has no row to write to and raises kErrUpdateWithoutAddNew.
  EXPECT_EQ(ErrorOf([&] { rs->Set("X", "a"); }), kErrUpdateWithoutAddNew);
  rs->AddNew();
  struct Case {
    const char* field;
    Value value;
    int32_t error;
  } cases[] = {
      {"X", "abcd", kErrFieldTooSmall}, {"X", "äöü", 0},           {"I", 40000, kErrConversion},
      {"I", "12", 0},                   {"I", "twelve", kErrConversion}, {"I", 2.5, 0},
      {"D", "2001-03-04", 0},           {"D", "soon", kErrConversion}, {"Nope", 1, kErrNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { rs->Set(c.field, c.value); }), c.error) << c.field << " " << c.value.ToText();
  }
  EXPECT_EQ(rs->Get("I"), Value(int16_t{2}));  // 2.5 rounds half to even
  // R was made with MakeField's last argument true and is still unset, so Update raises
  // kErrRequired; once R is set the same row saves.
  EXPECT_EQ(ErrorOf([&] { rs->Update(); }), kErrRequired);
  rs->Set("R", 1);
  rs->Update();
  EXPECT_EQ(rs->RecordCount(), 1);
  // The date-only text "2001-03-04" was stored as midnight of that day.
  EXPECT_EQ(rs->Get("D"), Value(base::CivilTime{2001, 3, 4, 0, 0, 0}));
}

TEST_F(AccessTest, NamesFromOutsideAreNeverRunAsSql) {
  const fs::path file = File("n.mdb");
  Database db = kDao36.CreateDatabase(file, kLangGeneral);
  // Each name becomes a table name, its first field's name and the stored text, so quotes,
  // semicolons and SQL fragments pass through every place a name is used.
  const std::vector<std::string> names = {
      "a\"b", "x'; DROP TABLE \"a\"\"b\"; --", "semi;colon", "\"); DELETE FROM sqlite_schema --",
      "Ümlaut name"};
  for (const std::string& name : names) {
    TableDef t;
    t.name = name;
    t.fields = {MakeField(name, FieldType::kText, 50), MakeField("v", FieldType::kLong)};
    db.AppendTableDef(t);
    auto rs = db.OpenRecordset(name);
    rs->AddNew();
    rs->Set(name, name);
    rs->Update();
  }
  db.Close();
  db = kDao36.OpenDatabase(file);
  // The comparison checks order too: TableNames gives the tables in the order they were made.
  EXPECT_EQ(db.TableNames(), names);
  for (const std::string& name : names) {
    auto rs = db.OpenRecordset(name);
    ASSERT_EQ(rs->RecordCount(), 1) << name;
    EXPECT_EQ(rs->Get(0), Value(name));
    EXPECT_EQ(rs->FieldAt(0).name, name);
  }
  // Names Jet refuses: brackets, dots, a leading blank, control bytes, 65 characters.
  for (const std::string& bad : std::vector<std::string>{"a[b]", "a.b", " lead", "tab\there", std::string(65, 'n'), ""}) {
    // Each bad name is tried first as the table name and then as the only field's name; the empty
    // name is refused as well.
    TableDef t;
    t.name = bad;
    t.fields = {MakeField("f", FieldType::kLong)};
    EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(t); }), kErrNameInvalid) << bad;
    t.name = "ok";
    t.fields[0].name = bad;
    EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(t); }), kErrNameInvalid) << bad;
  }
  EXPECT_FALSE(db.HasTable("ok"));
}

TEST_F(AccessTest, TableDefinitionErrorsAndTrailingBlanks) {
  Database db = kDao36.CreateDatabase(File("d.mdb"), kLangGeneral);
  TableDef t;
  // Both names end in a blank, yet lookups without it and in another case still find them.
  t.name = "Ids ";
  t.fields = {MakeField("Id ", FieldType::kLong)};
  db.AppendTableDef(t);
  EXPECT_TRUE(db.HasTable("ids"));
  EXPECT_EQ(db.GetTableDef("IDS").FieldIndex("id"), 0);
  EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(t); }), kErrTableExists);
  t.name = "dup";
  // "a" and "A " name the same field once case and the trailing blank are set aside, hence
  // kErrFieldTwice.
  t.fields = {MakeField("a", FieldType::kLong), MakeField("A ", FieldType::kText)};
  EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(t); }), kErrFieldTwice);
  t.fields = {};
  EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(t); }), kErrNoFields);
  // A Text size runs from 1 to 255, so 256 is an invalid argument.
  t.fields = {MakeField("a", FieldType::kText, 256)};
  EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(t); }), kErrInvalidArgument);
  // A missing table is kErrNotFound to DeleteTableDef but kErrNoTable to OpenRecordset.
  EXPECT_EQ(ErrorOf([&] { db.DeleteTableDef("missing"); }), kErrNotFound);
  EXPECT_EQ(ErrorOf([&] { db.OpenRecordset("missing"); }), kErrNoTable);
  db.DeleteTableDef("IDS");
  EXPECT_TRUE(db.TableNames().empty());
}

TEST_F(AccessTest, TheSqliteFormTakesNoMoreColumnsThanJet) {
  const fs::path file = File("wide.mdb");
  CreateAccessSqlite(file, 3, kLangGeneral).reset();
  Database db = kDao36.OpenDatabase(file);
  TableDef t;
  t.name = "Wide";
  // 256 columns is one past Jet's limit of 255, which the SQLite form keeps too; the table with
  // one fewer is accepted whole.
  for (int i = 0; i < 256; ++i) t.fields.push_back(MakeField("C" + std::to_string(i), FieldType::kText, 5));
  EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(t); }), kErrTooManyFields);
  t.fields.pop_back();
  db.AppendTableDef(t);
  EXPECT_EQ(db.GetTableDef("Wide").fields.size(), 255u);
}

TEST_F(AccessTest, AClosedDatabaseReportsItselfClosedToEveryHandle) {
  Database db = kDao36.CreateDatabase(File("h.mdb"), kLangGeneral);
  TableDef t;
  t.name = "T";
  t.fields = {MakeField("a", FieldType::kLong)};
  db.AppendTableDef(t);
  auto rs = db.OpenRecordset("T");
  // The copy is another handle on the same database: once db is closed, the copy, the recordset
  // and a default-constructed Database all raise kErrObjectInvalid.
  Database copy = db;
  db.Close();
  db.Close();  // twice is fine
  EXPECT_EQ(ErrorOf([&] { copy.TableNames(); }), kErrObjectInvalid);
  EXPECT_EQ(ErrorOf([&] { rs->AddNew(); }), kErrObjectInvalid);
  EXPECT_EQ(ErrorOf([&] { rs->RecordCount(); }), kErrObjectInvalid);
  EXPECT_EQ(ErrorOf([&] { Database().TableNames(); }), kErrObjectInvalid);
}

TEST_F(AccessTest, MovesAndRollback) {
  Database db = kDao36.CreateDatabase(File("m.mdb"), kLangGeneral);
  TableDef t;
  t.name = "T";
  t.fields = {MakeField("a", FieldType::kLong)};
  db.AppendTableDef(t);
  auto rs = db.OpenRecordset("T");
  // An empty recordset is at both Eof and Bof and has no record to move to.
  EXPECT_TRUE(rs->Eof());
  EXPECT_TRUE(rs->Bof());
  EXPECT_EQ(ErrorOf([&] { rs->MoveFirst(); }), kErrNoCurrentRecord);
  for (int i = 1; i <= 3; ++i) {
    rs->AddNew();
    rs->Set(0, i);
    rs->Update();
  }
  // The rows hold 1, 2 and 3, so the walk sums to 6 and ends at Eof, where MoveNext raises.
  rs->MoveFirst();
  int sum = 0;
  for (; !rs->Eof(); rs->MoveNext()) sum += rs->Get(0).AsInt32();
  EXPECT_EQ(sum, 6);
  EXPECT_EQ(ErrorOf([&] { rs->MoveNext(); }), kErrNoCurrentRecord);
  // MoveLast and Edit turn 3 into 30, and deleting the first row drops 1, leaving 2 and 30.
  rs->MoveLast();
  rs->Edit();
  rs->Set(0, 30);
  rs->Update();
  rs->MoveFirst();
  rs->Delete();

  // The 99 added inside the transaction is undone by Rollback, so the reopened table still has
  // only two rows.
  db.BeginTrans();
  auto in = db.OpenRecordset("T");
  in->AddNew();
  in->Set(0, 99);
  in->Update();
  db.Rollback();
  db.Close();
  db = kDao36.OpenDatabase(File("m.mdb"));
  rs = db.OpenRecordset("T");
  ASSERT_EQ(rs->RecordCount(), 2);
  // Rows come back in the order they were added: 2 first, then 30.
  EXPECT_EQ(rs->Get(0), Value(2));
  rs->MoveNext();
  EXPECT_EQ(rs->Get(0), Value(30));
}

TEST_F(AccessTest, ReadOnlyOpenRefusesWrites) {
  kDao36.CreateDatabase(File("r.mdb"), kLangGeneral).Close();
  // The third argument opens read-only, so changing the definitions raises kErrReadOnly.
  Database db = kDao36.OpenDatabase(File("r.mdb"), false, true);
  TableDef t;
  t.name = "T";
  t.fields = {MakeField("a", FieldType::kLong)};
  EXPECT_EQ(ErrorOf([&] { db.AppendTableDef(t); }), kErrReadOnly);
}

}  // namespace
}  // namespace fl::jet
