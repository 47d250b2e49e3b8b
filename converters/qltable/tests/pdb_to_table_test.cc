// The forms-engine table import end to end: a table PDB of every column
// type and its edge values into each kind of target, read back through the
// engine and through independent dBase readers; the old output surviving
// every failure.
#include "converters/qltable/pdb_to_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "converters/qltable/table_writers.h"
#include "converters/qltable/tests/table_pdb_builder.h"
#include "platform/base/atomic_file.h"
#include "platform/base/clock.h"
#include "platform/base/journal_file.h"
#include "platform/base/paths.h"
#include "platform/base/temporaries.h"
#include "platform/base/testing/kill_at_step.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/access_mdb.h"
#include "platform/jet/dao.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::converters::qltable {
namespace {

namespace fs = std::filesystem;
using namespace fixture;
using jet::testing::Outcome;

// Each test gets its own temporary folder and a virtual clock installed as the default clock, so
// every date the converter writes comes from that clock. All Convert calls in one test share one
// ConverterContext: settings changed for one call still hold for the next, and the report
// describes only the latest call.
class PdbToTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The converter reads dates through the default clock, so the object dates checked against
    // clock_.LocalNow() in the made-Access-file test match only because this clock is installed
    // before any conversion runs.
    base::SetDefaultClock(&clock_);
  }
  // Resetting to nullptr keeps the default clock from pointing at clock_ after this fixture is
  // destroyed.
  void TearDown() override { base::SetDefaultClock(nullptr); }

  // Only builds the path inside the temporary folder; nothing is created.
  fs::path Path(const std::string& name) const { return dir_.Path() / name; }
  // Writes through WriteFileAtomic, so reusing a name within a test (as several tests do with
  // "t.pdb") replaces the earlier bytes whole.
  fs::path Put(const std::string& name, const Bytes& bytes) const {
    base::WriteFileAtomic(Path(name), bytes);
    return Path(name);
  }
  // Both outputs are reset first, so an assertion on creator_ or format_ sees only what this call
  // set, not a value left by an earlier conversion in the same test.
  int16_t Convert(const fs::path& pdb, const fs::path& target, int16_t useName = 0, int16_t deleted = 0,
                  int16_t mode = 0) {
    creator_.clear();
    format_ = 0;
    return QuilletPdbToTable(ctx_, pdb.string(), target.string(), useName, deleted, mode, creator_, format_);
  }
  // Runs a reader script beside these tests (python3) on `file`.
  static Outcome Oracle(const std::string& script, const fs::path& file) {
    // FL_QLTABLE_TEST_DIR "/" joins as one string literal before the script name is appended; the
    // file is the script's only argument.
    return jet::testing::RunProgram({"/usr/bin/python3", FL_QLTABLE_TEST_DIR "/" + script, file.string()});
  }
  // Every row of a table as the engine hands it out, each value as text.
  std::vector<std::vector<std::string>> Rows(const fs::path& mdb, const std::string& table) const {
    // Every generation is read through the DAO 3.6 engine. The database is closed before returning
    // so the same file can be converted or opened again right after.
    jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(mdb);
    auto rs = db.OpenRecordset(table);
    std::vector<std::vector<std::string>> rows;
    for (; !rs->Eof(); rs->MoveNext()) {
      std::vector<std::string> row;
      // Each value goes through ToText, so a missing value and an empty text both come out as "".
      for (int i = 0; i < rs->FieldCount(); ++i) row.push_back(rs->Get(i).ToText());
      rows.push_back(row);
    }
    db.Close();
    return rows;
  }

  base::ScopedRoot root_;
  base::ScopedTempDir dir_{"qltable-"};
  // Advance moves this clock forward; nothing else changes it during a test.
  base::VirtualClock clock_{base::CivilTime{2026, 5, 17, 10, 0, 0}};
  // Tests set ctx_.settings before converting and read ctx_.report (cause, rows, refused values)
  // afterwards.
  ConverterContext ctx_;
  std::string creator_;
  int16_t format_ = 0;
};

// One column per type code the tests cover; PRICE alone carries two decimals. The column at index
// 7 (STAMP, 'S') is the one whose field description is checked. The dBase test takes only the
// first nine columns, up to BIG, leaving out PIC and ODD.
const std::vector<Column> kAllTypes = {
    {"NAME", 'C', 20}, {"EMPTY", 'C', 10}, {"QTY", 'N', 11},  {"PRICE", 'F', 10, 2},
    {"OK", 'L', 1},    {"DAY", 'D', 8},    {"AT", 'T', 8},   {"STAMP", 'S', 8},
    {"BIG", 'Q', 19},  {"PIC", 'G', 100},  {"ODD", 'X', 4}};

// Six records. The fourth carries attribute 0x80 and is left out unless deleted records are asked
// for, so five rows come out. The fifth has a 21-character NAME for a 20-wide column, a time of
// 24:00:00 and an Int64 where a packed timestamp belongs; only nine values follow, so the last two
// columns have none. 9007199254740993 is 2^53+1, which a double cannot hold, so getting it back
// exactly shows the value never passed through a double. The PIC bytes {255, 0, 0} come out empty.
std::vector<Record> AllTypeRows() {
  return {
      {Row({Text("M\xFCller \x80"), Text(""), Long(INT32_MAX), Double(1.5), Raw("T"), Raw("19040101"),
            Raw("07:05:09"), Packed(2001, 3, 4, 5, 6, 7), Int64(INT64_MAX), Binary({'p', 'n', 'g'}), Raw("odd")})},
      {Row({Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Bytes{255, 0, 0}, Null()})},
      {Row({Text(std::string(20, 'z')), Text("x"), Long(INT32_MIN), Double(-0.25), Raw("F"), Raw("20400206"),
            Raw("23:59:59"), Packed(1999, 12, 31, 23, 59, 59), Int64(-999999999999999999LL), Binary({}), Null()})},
      {Row({Text("gone")}), 0x80},
      {Row({Text(std::string(21, 'z')), Null(), Null(), Null(), Null(), Raw("18991230"), Raw("24:00:00"),
            Int64(7), Int64(INT64_MIN)})},
      {Row({Text("short"), Null(), Long(1), Null(), Null(), Raw("20991231"), Null(), Null(), Int64(9007199254740993LL)}),
       0x40},
  };
}

TEST_F(PdbToTable, AccessTargetHoldsEveryTypeAndEdgeValue) {
  const fs::path pdb = Put("t.pdb", MakeTablePdb(kAllTypes, AllTypeRows()));
  // mdbVersion 1 asks for a Jet 3 file and 0 for Jet 4, as the Generation check and the file name
  // show.
  for (int16_t version : {1, 0}) {
    ctx_.settings.mdbVersion = version;
    const fs::path mdb = Path(version ? "jet3.mdb" : "jet4.mdb");
    ASSERT_EQ(Convert(pdb, mdb), kStatusOk);
    EXPECT_EQ(creator_, "LBQL");
    // A PDB built with the "QLTB" tag reports 40 here, and one built with "QLTD" reports 30.
    EXPECT_EQ(format_, 40);
    jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(mdb);
    EXPECT_EQ(db.Generation(), version ? 3 : 4);
    EXPECT_THAT(db.TableNames(), ::testing::ElementsAre("QLTable"));
    const jet::TableDef def = db.GetTableDef("QLTable");
    ASSERT_EQ(def.fields.size(), kAllTypes.size());
    // Index 7 is STAMP, the 'S' column.
    EXPECT_EQ(def.fields[7].FindProperty("Description")->value.AsText(), "TimeStamp");
    db.Close();
    // The PDB text bytes are read as Windows-1252: 0xFC becomes ü and 0x80 becomes €. A missing
    // logical reads back as "False", and a time-only value carries the 1899-12-30 base date.
    const std::vector<std::vector<std::string>> want = {
        {"Müller €", "", "2147483647", "1.5", "True", "1904-01-01", "1899-12-30 07:05:09", "2001-03-04 05:06:07",
         "9223372036854775807", "png", "odd"},
        {"", "", "", "", "False", "", "", "", "", "", ""},
        {std::string(20, 'z'), "x", "-2147483648", "-0.25", "False", "2040-02-06", "1899-12-30 23:59:59",
         "1999-12-31 23:59:59", "-999999999999999999", "", ""},
        // Too long for its column, no time of day, no timestamp: each
        // column stays empty, the row is kept; the smallest 64-bit value
        // has its 20 characters.
        {"", "", "", "", "False", "1899-12-30", "", "", "-9223372036854775808", "", ""},
        {"short", "", "1", "", "False", "2099-12-31", "", "", "9007199254740993", "", ""},
    };
    // The generation is added to the failure message because both passes share one expected table.
    EXPECT_EQ(Rows(mdb, "QLTable"), want) << "Jet " << (version ? 3 : 4);
  }
}

// With useName 1 the table takes the PDB's base name, Orders. With deleted 1 the 0x80 record is
// kept and an extra column marks each record's attribute: "D" for 0x80, "U" for 0x40, empty for
// none.
TEST_F(PdbToTable, OlderGenerationAndTheAttributeColumn) {
  const fs::path pdb = Put("Orders.pdb", MakeTablePdb({{"ID", 'N', 9}, {"PIC", 'G', 3}},
                                                       {{Row({Long(1), Binary({'a'})}), 0x80},
                                                        {Row({Long(2), Binary({'b'})}), 0x40},
                                                        {Row({Long(3)})}},
                                                       "QLTD"));
  ASSERT_EQ(Convert(pdb, Path("a.mdb"), 1, 1, 1), kStatusOk);
  EXPECT_EQ(format_, 30);
  const std::vector<std::vector<std::string>> want = {{"1", "a", "D"}, {"2", "b", "U"}, {"3", "", ""}};
  EXPECT_EQ(Rows(Path("a.mdb"), "Orders"), want);
}

// Mode 3999 reads the header and reports the creator and format without creating any file. With
// mode 4000 the unknown ending ".whatever" does not stop the call: the 79-byte PDB is refused as
// too short.
TEST_F(PdbToTable, ModeOf3999ChecksAndCreatesNothing) {
  const fs::path pdb = Put("t.pdb", MakeTablePdb({{"A", 'C', 4}}, {}, "QLTB", "ABCD"));
  EXPECT_EQ(Convert(pdb, Path("x.mdb"), 0, 0, 3999), kStatusOk);
  EXPECT_EQ(creator_, "ABCD");
  EXPECT_EQ(format_, 40);
  EXPECT_FALSE(fs::exists(Path("x.mdb")));
  EXPECT_EQ(Convert(Put("short.pdb", Bytes(79, 0)), Path("x.whatever"), 0, 0, 4000), kStatusTooShort);
}

// Three broken PDBs, each converted into an Access target and a dBase target whose existing files
// must come through unchanged.
TEST_F(PdbToTable, AFailedConversionLeavesTheOldOutputAsItWas) {
  const Bytes good = MakeTablePdb({{"A", 'C', 4}}, {{Row({Text("new")})}});
  Bytes lying = good;
  // Offset 76 is where the "lying count" case writes its false value of 60000.
  Put16(lying, 76, 60000);
  Bytes noTag = good;
  std::memcpy(&noTag[88], "XXXX", 4);
  const struct {
    const char* what;
    Bytes pdb;
    int16_t status;
  } cases[] = {{"79 bytes", Bytes(79, 0), kStatusTooShort},
               {"lying count", lying, kStatusBadPdb},
               {"unknown tag", noTag, kStatusBadPdb}};
  // The old files are named in other letter cases than the targets passed ("Target.MDB" against
  // "Target.MDB", "CUST.DBF" against "cust.dbf"). The converter finds them ignoring case, so a
  // failure must leave these same files, memo included, untouched.
  const Bytes oldMdb{'o', 'l', 'd', 'm'}, oldDbf{'o', 'l', 'd', 'd'}, oldDbt{'o', 'l', 'd', 't'};
  for (const auto& c : cases) {
    // The old contents are rewritten on every pass so each case starts from the same files.
    base::WriteFileAtomic(Path("Target.MDB"), oldMdb);
    base::WriteFileAtomic(Path("CUST.DBF"), oldDbf);
    base::WriteFileAtomic(Path("cust.DBT"), oldDbt);
    const fs::path pdb = Put("bad.pdb", c.pdb);
    EXPECT_EQ(Convert(pdb, Path("Target.MDB")), c.status) << c.what;
    EXPECT_EQ(Convert(pdb, Path("cust.dbf")), c.status) << c.what;
    EXPECT_EQ(base::ReadWholeFile(Path("Target.MDB")), oldMdb) << c.what;
    EXPECT_EQ(base::ReadWholeFile(Path("CUST.DBF")), oldDbf) << c.what;
    EXPECT_EQ(base::ReadWholeFile(Path("cust.DBT")), oldDbt) << c.what;
  }
  // A valid ending with a PDB that does not exist is reported as a bad PDB.
  EXPECT_EQ(Convert(Path("missing.pdb"), Path("Target.MDB")), kStatusBadPdb);
  // An ending that names no target touches nothing, not even a bad PDB.
  EXPECT_EQ(Convert(Path("missing.pdb"), Path("orders.mdbx")), kStatusBadTarget);
  // A target folder that does not exist.
  EXPECT_EQ(Convert(Put("good.pdb", good), Path("nofolder/x.dbf")), kStatusNoDatabase);
  EXPECT_EQ(Convert(Path("good.pdb"), Path("nofolder/x.mdb")), kStatusNoDatabase);
  // Nothing temporary is left behind.
  for (const auto& e : fs::directory_iterator(dir_.Path())) {
    // Any name containing ".tmp" counts as left behind.
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

// An Access target keeps every table but the one the conversion writes,
// found ignoring case; a file written by Access itself is refused (3027,
// naming it) and stays as it was.
TEST_F(PdbToTable, AnAccessTargetKeepsItsOtherTables) {
  const fs::path pdb = Put("t.pdb", MakeTablePdb({{"A", 'C', 4}}, {{Row({Text("new")})}}));
  // The first conversion creates Orders.MDB holding the default table name, QLTable.
  ASSERT_EQ(Convert(pdb, Path("Orders.MDB")), kStatusOk);
  {
    jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(Path("Orders.MDB"));
    jet::TableDef other;
    other.name = "Other";
    other.fields = {jet::Field{"X", jet::FieldType::kLong, 4}};
    db.AppendTableDef(other);
    auto rs = db.OpenRecordset("Other");
    rs->AddNew();
    rs->Set(0, jet::Value(int32_t{42}));
    rs->Update();
    rs->Close();
    db.Close();
  }
  const fs::path again = Put("again.pdb", MakeTablePdb({{"B", 'N', 9}}, {{Row({Long(7)})}}));
  // The lower-case name resolves to the existing Orders.MDB, which still holds the table added
  // above.
  ASSERT_EQ(Convert(again, Path("orders.mdb")), kStatusOk) << ctx_.report.cause;
  EXPECT_FALSE(fs::exists(Path("orders.mdb")));  // the file of the other case is the one written
  // QLTable is replaced whole, columns included: the new one has only B, with 7.
  EXPECT_EQ(Rows(Path("Orders.MDB"), "QLTable"), (std::vector<std::vector<std::string>>{{"7"}}));
  EXPECT_EQ(Rows(Path("Orders.MDB"), "Other"), (std::vector<std::vector<std::string>>{{"42"}}));

  // Converting again onto the same files, named another way, keeps them.
  const fs::path memoPdb = Put("m.pdb", MakeTablePdb({{"NOTE", 'C', 300}}, {{Row({Text("memo")})}}));
  // Two passes through paths with a "." part: each run must resolve to the same files and leave
  // them in place. The 300-wide NOTE column gives the dBase table a memo file.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Convert(pdb, dir_.Path() / "." / "Orders.MDB"), kStatusOk);
    ASSERT_EQ(Convert(memoPdb, dir_.Path() / "." / "notes.dbf"), kStatusOk);
    EXPECT_TRUE(fs::exists(Path("Orders.MDB")));
    EXPECT_TRUE(fs::exists(Path("notes.dbf")));
    EXPECT_TRUE(fs::exists(Path("notes.dbt")));
  }
  EXPECT_EQ(Rows(Path("Orders.MDB"), "Other"), (std::vector<std::vector<std::string>>{{"42"}}));

  for (const char* made : {"nwind.mdb", "DateTestDatabase.mdb"}) {
    // These fixture files are copied from a folder shared across tests; they are made writable so
    // any refusal comes from the file being Access-made, not from its permissions.
    fs::copy_file(fs::path(FL_JET_FIXTURES) / made, Path(made));
    fs::permissions(Path(made), fs::perms::owner_write, fs::perm_options::add);
    const Bytes before = base::ReadWholeFile(Path(made));
    ctx_.settings.mdbVersion = 1;  // a Jet 4 file is opened all the same
    // The report's cause must say "read-only" and name the file, and not one byte of the file may
    // change.
    EXPECT_EQ(Convert(pdb, Path(made)), kStatusWriterFailed) << made;
    EXPECT_NE(ctx_.report.cause.find("read-only"), std::string::npos) << ctx_.report.cause;
    EXPECT_NE(ctx_.report.cause.find(made), std::string::npos) << ctx_.report.cause;
    EXPECT_EQ(base::ReadWholeFile(Path(made)), before) << made;
  }
}

// A new Access file (Jet 3 or Jet 4) appears whole with its table or not at
// all: a conversion ended at every step of its commit, or failing, leaves
// no file under the name; the next run leaves no hidden file of the killed
// one.
// The settings are the context's: two contexts on one thread, used in
// turn, each write the Jet format and the DBF code page of their own.
TEST_F(PdbToTable, EachContextConvertsWithItsOwnSettings) {
  const fs::path pdb = Put("t.pdb", MakeTablePdb({{"A", 'C', 4}}, {{Row({Text("one")})}}));
  // Contexts with different settings take turns on one thread, older, then newer, then older
  // again, so a setting kept anywhere outside the context would show up in the next run.
  ConverterContext older;
  older.settings.mdbVersion = 1;
  older.settings.dbfCodePage = 3;
  ConverterContext newer;  // all settings zero, as a new context has them
  const struct {
    ConverterContext* ctx;
    const char* name;
    int generation;
    uint8_t codePage;
  } cases[] = {
      {&older, "older1", 3, 3},
      {&newer, "newer", 4, 0},
      {&older, "older2", 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* ending : {".mdb", ".dbf"}) {
      std::string creator;
      int16_t format = 0;
      const fs::path out = Path(c.name + std::string(ending));
      ASSERT_EQ(QuilletPdbToTable(*c.ctx, pdb.string(), out.string(), 0, 0, 0, creator, format), kStatusOk)
          << c.ctx->report.cause;
    }
    // Generation 3 comes from mdbVersion 1, and 4 from the zero settings.
    jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(Path(c.name + std::string(".mdb")));
    EXPECT_EQ(db.Generation(), c.generation);
    db.Close();
    const std::vector<uint8_t> dbf = base::ReadWholeFile(Path(c.name + std::string(".dbf")));
    // Byte 29 of a dBase header holds the code page mark, so the file must reach past it.
    ASSERT_GT(dbf.size(), 29u);
    EXPECT_EQ(dbf[29], c.codePage);
  }
}

TEST_F(PdbToTable, ANewAccessFileAppearsWithItsTableOrNotAtAll) {
  const fs::path pdb = Put("t.pdb", MakeTablePdb({{"A", 'C', 4}}, {{Row({Text("new")})}, {Row({Text("two")})}}));
  // The name "A!B" makes the conversion fail, which shows that a failed run into a new file leaves
  // no file at all.
  const fs::path refused = Put("bad.pdb", MakeTablePdb({{"A!B", 'C', 4}}, {{Row({Text("x")})}}));
  for (const int16_t version : {int16_t{0}, int16_t{1}}) {
    ctx_.settings.mdbVersion = version;
    const fs::path out = Path("New" + std::to_string(version) + ".mdb");
    EXPECT_NE(Convert(refused, out), kStatusOk);
    EXPECT_FALSE(fs::exists(out)) << "a failed run made " << out;
    // Each pass kills the conversion at a later step until a run finishes. Out is removed first,
    // so any file seen afterwards was made by the killed run and must hold both rows.
    int killAt = 1;
    for (;; ++killAt) {
      ASSERT_LT(killAt, 10);
      fs::remove(out);
      const auto run = base::testing::RunKilledAtStep(killAt, [&] { Convert(pdb, out); });
      ASSERT_NE(run, base::testing::StepRun::kFailed);
      if (fs::exists(out)) {
        EXPECT_EQ(Rows(out, "QLTable"), (std::vector<std::vector<std::string>>{{"new"}, {"two"}}))
            << "killed at step " << killAt;
      }
      if (run == base::testing::StepRun::kFinished) break;
    }
    // Finishing before step 3 would mean the commit was never split into writing and naming.
    EXPECT_GE(killAt, 3) << "the file written, then named";
    // One full run after the killed ones must leave no temporary name in the folder.
    ASSERT_EQ(Convert(pdb, out), kStatusOk) << ctx_.report.cause;
    for (const auto& e : fs::directory_iterator(dir_.Path())) {
      EXPECT_FALSE(base::IsTemporaryName(e.path().filename().string())) << e.path();
    }
  }
}

// A failed conversion into an Access file this system made leaves it byte
// for byte as it was; a successful one changes only the table it replaces:
// every other object keeps its dates, and the file its first page.
TEST_F(PdbToTable, AConversionIntoAMadeAccessFileChangesOnlyItsTable) {
  for (const int16_t version : {int16_t{0}, int16_t{1}}) {
    ctx_.settings.mdbVersion = version;
    const fs::path out = Path("Made" + std::to_string(version) + ".mdb");
    // The first conversion makes the file, so this system wrote it.
    ASSERT_EQ(Convert(Put("t.pdb", MakeTablePdb({{"A", 'C', 4}}, {{Row({Text("old")})}})), out), kStatusOk);
    // The clock moves a day before Other is added and another day before the conversions under
    // test. Other's dates then differ from QLTable's old ones, and the replaced QLTable's new
    // dates differ from both.
    clock_.Advance(std::chrono::hours(24));
    {
      jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(out);
      jet::TableDef other;
      other.name = "Other";
      other.fields = {jet::Field{"X", jet::FieldType::kLong, 4}};
      db.AppendTableDef(other);
      db.Close();
    }
    clock_.Advance(std::chrono::hours(24));
    // Reads each catalog object's dates straight from the file, opening Jet 3 for mdbVersion 1 and
    // Jet 4 otherwise.
    const auto catalog = [&] {
      std::vector<jet::ObjectDates> dates;
      jet::OpenAccessMdb(out, version == 1 ? 3 : 4, true, &dates);
      return dates;
    };
    const Bytes before = base::ReadWholeFile(out);
    const std::vector<jet::ObjectDates> datesBefore = catalog();
    // At least seven catalog objects, so more than QLTable and Other are compared.
    ASSERT_GE(datesBefore.size(), 7u);

    const fs::path refused = Put("bad.pdb", MakeTablePdb({{"A!B", 'C', 4}}, {{Row({Text("x")})}}));
    EXPECT_NE(Convert(refused, out), kStatusOk);
    // A refused conversion must not change a single byte of the file.
    EXPECT_EQ(base::ReadWholeFile(out), before) << out;

    ASSERT_EQ(Convert(Put("n.pdb", MakeTablePdb({{"B", 'N', 9}}, {{Row({Long(7)})}})), out), kStatusOk);
    EXPECT_EQ(Rows(out, "QLTable"), (std::vector<std::vector<std::string>>{{"7"}}));
    const Bytes after = base::ReadWholeFile(out);
    // Jet 3 pages are 2048 bytes and Jet 4 pages 4096.
    const size_t page = version == 1 ? 2048 : 4096;
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + page, after.begin())) << "the first page changed";
    const base::CivilTime now = clock_.LocalNow();
    size_t replaced = 0;
    // Only QLTable may change: its created and updated dates are now exactly, and every other
    // object must match an entry from before in full, name and dates.
    for (const jet::ObjectDates& d : catalog()) {
      if (d.name == "QLTable") {
        ++replaced;
        EXPECT_EQ(d.created, now);
        EXPECT_EQ(d.updated, now);
        continue;
      }
      EXPECT_NE(std::find(datesBefore.begin(), datesBefore.end(), d), datesBefore.end()) << d.name << " changed its dates";
    }
    EXPECT_EQ(replaced, 1u);
  }
}

// A row longer than an Access page holds loses its longest texts, each
// refused and reported, never the row.
TEST_F(PdbToTable, ARowTooLongForAnAccessPageKeepsTheRow) {
  // Twenty-four 253-wide text columns holding 200 through 223 characters: 24 × 200 + (0 + … + 23)
  // = 4800 + 276 = 5076 characters, more than a 4096-byte Jet 4 page (mdbVersion is 0 here).
  std::vector<Column> columns;
  Bytes row;
  for (int i = 0; i < 24; ++i) {
    columns.push_back({"T" + std::to_string(i), 'C', 253});
    const Bytes v = Text(std::string(200 + i, static_cast<char>('a' + i)));
    row.insert(row.end(), v.begin(), v.end());
  }
  const fs::path pdb = Put("wide.pdb", MakeTablePdb(columns, {{row}, {Row({Text("short")})}}));
  ASSERT_EQ(Convert(pdb, Path("wide.mdb")), kStatusOk) << ctx_.report.cause;
  EXPECT_EQ(ctx_.report.rows, 2u);
  EXPECT_EQ(ctx_.report.rowsRefused, 0u);
  ASSERT_GT(ctx_.report.valuesRefused, 0u);
  // Places count written rows from 1. The 223-character T23 is refused first; as the texts are
  // dropped longest first, T0 with 200 characters survives.
  EXPECT_EQ(ctx_.report.firstRefused, (ValuePlace{1, "T23"}));  // the longest goes first
  const auto rows = Rows(Path("wide.mdb"), "QLTable");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], std::string(200, 'a'));
  EXPECT_EQ(rows[0][23], "");
  EXPECT_EQ(rows[1][0], "short");
}

TEST_F(PdbToTable, HostileNamesAreNamesNeverSql) {
  // A double quote, a quote with SQL text, and a semicolon, all in column names.
  const std::vector<Column> columns = {{"a\"b", 'C', 5}, {"x'); DROP TABLE QLTable;--", 'C', 5}, {"semi;colon", 'N', 4}};
  const fs::path pdb = Put("Robert'); DROP TABLE t;--.pdb", MakeTablePdb(columns, {{Row({Text("1"), Text("2"), Long(3)})}}));
  // useName 1, so the table takes the PDB's base name, SQL text included.
  ASSERT_EQ(Convert(pdb, Path("h.mdb"), 1), kStatusOk);
  jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(Path("h.mdb"));
  const jet::TableDef def = db.GetTableDef("Robert'); DROP TABLE t;--");
  EXPECT_EQ(def.fields[1].name, "x'); DROP TABLE QLTable;--");
  db.Close();
  EXPECT_EQ(Rows(Path("h.mdb"), "Robert'); DROP TABLE t;--"), (std::vector<std::vector<std::string>>{{"1", "2", "3"}}));

  // A name the engine cannot hold fails the table, and the old file stays.
  ASSERT_EQ(Convert(pdb, Path("keep.mdb")), kStatusOk);
  const Bytes kept = base::ReadWholeFile(Path("keep.mdb"));
  const fs::path brackets = Put("b.pdb", MakeTablePdb({{"[x]", 'C', 5}}, {{Row({Text("1")})}}));
  // A bracketed column name fails in the writer, and the earlier file survives byte for byte.
  EXPECT_EQ(Convert(brackets, Path("keep.mdb")), kStatusWriterFailed);
  EXPECT_EQ(base::ReadWholeFile(Path("keep.mdb")), kept);
  // A file of that name that is no Access file is no target, and stays.
  base::WriteFileAtomic(Path("junk.mdb"), std::string("old"));
  // A .mdb file with text in it is not opened as a database; it is refused as no database and
  // stays as it was.
  EXPECT_EQ(Convert(pdb, Path("junk.mdb")), kStatusNoDatabase);
  EXPECT_EQ(base::ReadWholeText(Path("junk.mdb")), "old");
}

// Splits text at '\n' without keeping an empty piece after a final newline: "a\nb\n" gives {"a",
// "b"}, "a\n\nb" gives {"a", "", "b"}, and "" gives nothing.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from < text.size()) {
    const size_t nl = text.find('\n', from);
    out.push_back(text.substr(from, nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return out;
}

// Only the nine columns before PIC are used. Code page 3 must leave a file the Python dbf reader
// decodes to the same texts.
TEST_F(PdbToTable, DbaseTargetIsReadByPythonsReaders) {
  ctx_.settings.dbfCodePage = 3;
  std::vector<Column> plain(kAllTypes.begin(), kAllTypes.begin() + 9);
  std::vector<Record> rows = AllTypeRows();
  const fs::path pdb = Put("t.pdb", MakeTablePdb(plain, rows));
  base::WriteFileAtomic(Path("CUST.DBT"), Bytes{'o', 'l', 'd'});
  ASSERT_EQ(Convert(pdb, Path("cust.dbf")), kStatusOk);
  EXPECT_EQ(ctx_.report.rows, 5u);           // the deleted record is left out
  // With the 0x80 record left out, the 21-character name is in the fourth written row, hence place
  // 4.
  EXPECT_EQ(ctx_.report.valuesRefused, 1u);  // 21 characters into 20
  EXPECT_EQ(ctx_.report.firstRefused, (ValuePlace{4, "NAME"}));
  EXPECT_FALSE(base::ResolveIgnoringCase(Path("cust.dbt")).has_value());  // no memo column: the old memo goes
  const Outcome r = Oracle("dbf_oracle.py", Path("cust.dbf"));
  ASSERT_EQ(r.status, 0) << r.err;
  // Unlike in the Access target, a missing logical is null here, and 24:00:00 is kept as text.
  const std::vector<std::string> want = {
      R"({"reader": "dbf", "fields": ["name", "empty", "qty", "price", "ok", "day", "at", "stamp", "big"]})",
      R"(["M\u00fcller \u20ac", "", 2147483647, 1.5, true, "1904-01-01", "07:05:09", 33888060832024071, 9223372036854775807])",
      R"(["", "", null, null, null, null, "", null, null])",
      R"(["zzzzzzzzzzzzzzzzzzzz", "x", -2147483648, -0.25, false, "2040-02-06", "23:59:59", 33714377103719227, -999999999999999999])",
      R"(["", "", null, null, null, "1899-12-30", "24:00:00", 7, -9223372036854775808])",
      R"(["short", "", 1, null, null, "2099-12-31", "", null, 9007199254740993])",
  };
  EXPECT_EQ(Lines(r.out), want);
}

TEST_F(PdbToTable, DbaseMemoTargetAndEmptyTable) {
  // NOTE is 300 wide, so its 600 characters go to the memo file; PIC holds {'a', 'b'} in one row
  // and {255, 0, 0} in the other.
  const fs::path pdb = Put("t.pdb", MakeTablePdb({{"ID", 'N', 4}, {"NOTE", 'C', 300}, {"PIC", 'G', 10}},
                                                 {{Row({Long(1), Text(std::string(600, 'x')), Binary({'a', 'b'})})},
                                                  {Row({Long(2), Text("short"), Bytes{255, 0, 0}})}}));
  ASSERT_EQ(Convert(pdb, Path("memo.dbf")), kStatusOk);
  const Outcome r = Oracle("dbf_oracle.py", Path("memo.dbf"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> want = {
      R"({"reader": "dbfread", "fields": ["ID", "NOTE", "PIC"]})",
      "[1, \"" + std::string(600, 'x') + "\", \"ab\"]",
      R"([2, "short", null])",
  };
  EXPECT_EQ(Lines(r.out), want);

  // A table PDB without records gives the empty table exactly as the
  // writer lays it out, and its 22-byte memo header.
  const std::vector<Column> columns = {{"NAME", 'C', 20}, {"PIC", 'G', 10}};
  ASSERT_EQ(Convert(Put("e.pdb", MakeTablePdb(columns, {})), Path("empty.dbf")), kStatusOk);
  // The expected bytes come from the same builder the writer uses, so the file is compared byte
  // for byte.
  const DbfTable expected = BuildDbfTable({{"NAME", 'C', 20, 0, ""}, {"PIC", 'G', 10, 0, ""}}, "empty", 0, 0);
  EXPECT_EQ(base::ReadWholeFile(Path("empty.dbf")), expected.tableBytes);
  EXPECT_EQ(base::ReadWholeFile(Path("empty.dbt")), expected.memoBytes);
}

TEST_F(PdbToTable, TextTargetKeepsTheFoldersOtherTables) {
  // A section for another table already in the folder, which must still be there after the
  // conversion.
  const std::string schema = "[other.txt]\nColNameHeader=True\nFormat=CSVDelimited\nCol1=\"X\" Text Width 5\n";
  base::WriteFileAtomic(Path("schema.ini"), schema);
  base::WriteFileAtomic(Path("other.txt"), std::string("\"X\"\n\"keep\"\n"));
  base::WriteFileAtomic(Path("out.txt"), std::string("old"));
  const std::vector<Column> columns = {{"NAME", 'C', 20}, {"QTY", 'N', 11}, {"PRICE", 'F', 10, 2}, {"OK", 'L', 1},
                                       {"DAY", 'D', 8},   {"AT", 'T', 8},   {"BIG", 'Q', 19}};
  const fs::path pdb = Put("t.pdb", MakeTablePdb(columns, {{Row({Text("M\xFCller, \"Q\""), Long(INT32_MIN), Double(1.5),
                                                                  Raw("T"), Raw("19040101"), Raw("07:05:09"),
                                                                  Int64(9007199254740992LL)})},
                                                         {Row({Text(""), Null(), Null(), Raw("F")})}}));
  ASSERT_EQ(Convert(pdb, Path("out.txt")), kStatusOk) << ctx_.report.cause;
  // Python's csv reader decodes the file as cp1252, so the ü written from 0xFC must come back.
  const Outcome r = jet::testing::RunProgram(
      {"/usr/bin/python3", "-c",
       "import csv,json,sys\nfor row in csv.reader(open(sys.argv[1], encoding='cp1252', newline='')): "
       "print(json.dumps(row))",
       Path("out.txt").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The quoted comma must survive CSV quoting. A missing logical is "False", other missing values
  // are empty, and 9007199254740992 (2^53) keeps all its digits.
  const std::vector<std::string> want = {
      R"(["NAME", "QTY", "PRICE", "OK", "DAY", "AT", "BIG"])",
      R"(["M\u00fcller, \"Q\"", "-2147483648", "1.5", "True", "1904-01-01", "07:05:09", "9007199254740992"])",
      R"(["", "", "", "False", "", "", ""])",
  };
  EXPECT_EQ(Lines(r.out), want);
  const std::string ini = base::ReadWholeText(Path("schema.ini"));
  EXPECT_NE(ini.find("[other.txt]"), std::string::npos);
  EXPECT_NE(ini.find("[out.txt]"), std::string::npos);
  EXPECT_EQ(base::ReadWholeText(Path("other.txt")), "\"X\"\n\"keep\"\n");

  // A column the text driver cannot describe fails the table; the old one
  // and every section stay.
  const std::string before = base::ReadWholeText(Path("out.txt"));
  // The text driver cannot describe a column whose name holds a double quote, so the conversion
  // fails.
  const fs::path quoted = Put("q.pdb", MakeTablePdb({{"a\"b", 'C', 5}}, {{Row({Text("1")})}}));
  EXPECT_EQ(Convert(quoted, Path("out.txt")), kStatusWriterFailed);
  EXPECT_EQ(base::ReadWholeText(Path("out.txt")), before);
  EXPECT_EQ(base::ReadWholeText(Path("schema.ini")), ini);
}

// The old text table and its schema.ini section stay whole until the new
// table is: a conversion killed at any step of its writing leaves the old
// table or the new one (and no file of its own once the folder is opened
// again).
TEST_F(PdbToTable, ATextTargetKilledAtAnyStepKeepsTheOldTableOrTheNew) {
  const fs::path pdb = Put("t.pdb", MakeTablePdb({{"NAME", 'C', 20}}, {{Row({Text("new one")})}, {Row({Text("new two")})}}));
  // One string per folder state: the rows a CSV reader sees in out.txt, the schema.ini text, and
  // the sorted file names. Two states compare equal only if all three match.
  auto state = [&] {
    // Opening the folder completes or drops what a killed writer left.
    jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(dir_.Path(), false, false, "Text;").Close();
    const Outcome rows = jet::testing::RunProgram(
        {"/usr/bin/python3", "-c", "import csv,sys\nprint(list(csv.reader(open(sys.argv[1], encoding='cp1252'))))",
         Path("out.txt").string()});
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string all = rows.out + base::ReadWholeText(Path("schema.ini"));
    for (const std::string& n : names) all += n + " ";
    return all;
  };
  auto setUp = [&] {
    // CRLF line endings and a different column make the old state differ from any state the
    // converter writes.
    base::WriteFileAtomic(Path("schema.ini"), std::string("[out.txt]\r\nColNameHeader=True\r\nCol1=\"OLD\" Text Width 9\r\n"));
    base::WriteFileAtomic(Path("out.txt"), std::string("\"OLD\"\r\n\"old row\"\r\n"));
  };
  setUp();
  // Before and after come from a full run, so every killed run must leave exactly one of them.
  const std::string before = state();
  ASSERT_EQ(Convert(pdb, Path("out.txt")), kStatusOk) << ctx_.report.cause;
  const std::string after = state();
  ASSERT_NE(before, after);
  int killAt = 1;
  for (;; ++killAt) {
    ASSERT_LT(killAt, 30);
    // The old files are written again before each run, so each killed run starts from the same old
    // state.
    setUp();
    const auto run = base::testing::RunKilledAtStep(killAt, [&] { Convert(pdb, Path("out.txt")); });
    ASSERT_NE(run, base::testing::StepRun::kFailed);
    const std::string seen = state();
    EXPECT_TRUE(seen == before || seen == after) << "killed at step " << killAt << ":\n" << seen;
    if (run == base::testing::StepRun::kFinished) break;
  }
  // More than three steps shows the write is split into several steps, each of which could be
  // interrupted.
  EXPECT_GT(killAt, 3);
}

// A writer killed at any step of its commit leaves nothing hidden once the
// same writer has run again, with no reader in between.
TEST_F(PdbToTable, TheNextRunOfAWriterRemovesWhatItsKilledRunLeft) {
  // The 300-wide NOTE column gives the dBase target a memo file as well.
  const fs::path pdb = Put("t.pdb", MakeTablePdb({{"NAME", 'C', 20}, {"NOTE", 'C', 300}},
                                                 {{Row({Text("one"), Text("a note")})}}));
  for (const char* target : {"out.txt", "Out.xls", "out.dbf", "out.mdb"}) {
    for (int killAt = 1;; ++killAt) {
      ASSERT_LT(killAt, 30) << target;
      // The full run that follows right away, with no reader opening the folder first, must clear
      // whatever the killed run left.
      const auto run = base::testing::RunKilledAtStep(killAt, [&] { Convert(pdb, Path(target)); });
      ASSERT_NE(run, base::testing::StepRun::kFailed) << target;
      ASSERT_EQ(Convert(pdb, Path(target)), kStatusOk) << target << ": " << ctx_.report.cause;
      for (const auto& e : fs::directory_iterator(dir_.Path())) {
        const std::string name = e.path().filename().string();
        // Neither a temporary nor a journal file may remain.
        EXPECT_FALSE(base::IsTemporaryName(name) || base::IsJournalName(name))
            << target << ", killed at step " << killAt << ": " << name;
      }
      if (run == base::testing::StepRun::kFinished) break;
    }
  }
}

TEST_F(PdbToTable, ExcelTargetIsReadByXlrd) {
  // Another workbook in the folder must keep its text.
  base::WriteFileAtomic(Path("other.xls"), std::string("not touched"));
  const std::vector<Column> columns = {{"NAME", 'C', 20}, {"QTY", 'N', 11}, {"PRICE", 'F', 10, 2}, {"OK", 'L', 1},
                                       {"DAY", 'D', 8},   {"AT", 'T', 8},   {"BIG", 'Q', 19}};
  // 1900-03-01 is the day after the 29 February 1900 that Excel's 1900 date system counts, so it
  // checks the date serials past that point.
  const fs::path pdb =
      Put("t.pdb", MakeTablePdb(columns, {{Row({Text("M\xFCller \x80"), Long(INT32_MIN), Double(1.5), Raw("T"),
                                                 Raw("19040101"), Raw("07:05:09"), Int64(9007199254740993LL)})},
                                           {Row({Text(""), Long(INT32_MAX), Null(), Raw("F"), Raw("20400206")})},
                                           {Row({Null(), Null(), Null(), Null(), Raw("19000301")})}}));
  ASSERT_EQ(Convert(pdb, Path("Out.xls")), kStatusOk) << ctx_.report.cause;
  const Outcome r = Oracle("xls_oracle.py", Path("Out.xls"));
  ASSERT_EQ(r.status, 0) << r.err;
  // Dates come back as date-times at midnight and a missing time as null. BIG, at 2^53+1, comes
  // back as text with all its digits.
  const std::vector<std::string> want = {
      R"(["NAME", "QTY", "PRICE", "OK", "DAY", "AT", "BIG"])",
      R"(["M\u00fcller \u20ac", -2147483648, 1.5, true, "1904-01-01 00:00:00", "07:05:09", "9007199254740993"])",
      R"(["", 2147483647, null, false, "2040-02-06 00:00:00", null, null])",
      R"([null, null, null, false, "1900-03-01 00:00:00", null, null])",
  };
  EXPECT_EQ(Lines(r.out), want);
  EXPECT_EQ(base::ReadWholeText(Path("other.xls")), "not touched");
}

}  // namespace
}  // namespace fl::converters::qltable
