// Every output of the folder drivers that spans several files (a dBase table
// and its memo file, a text table and its schema.ini section) and every
// replacement of a table made in a scratch folder, with its writer killed
// at each step of its commit in turn: the next program to open the folder
// reads the whole old table or the whole new one, and finds no file the
// writer left.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/paths.h"
#include "platform/base/scratch_folder.h"
#include "platform/base/testing/kill_at_step.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/dao.h"
#include "platform/jet/dbase_driver.h"
#include "platform/jet/excel_driver.h"
#include "platform/jet/tests/jet_test_support.h"
#include "platform/jet/text_driver.h"

namespace fl::jet {
namespace {

namespace fs = std::filesystem;
using base::testing::RunKilledAtStep;
using base::testing::StepRun;
using testing::MakeField;

const Engine kCommitEngine(Engine::Version::kDao36);

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(folder)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// The columns and rows of a table as text ("a Text 20|a=1;b=x|..."), read
// the way a program that next opens the folder reads them, and the
// folder's schema.ini; "(no table)" when there is none.
std::string TableState(const fs::path& folder, std::string_view connect, std::string_view table) {
  Database db = kCommitEngine.OpenDatabase(folder, false, false, connect);
  std::error_code ec;
  const std::string ini = fs::exists(folder / "schema.ini", ec) ? base::ReadWholeText(folder / "schema.ini") : "";
  if (!db.HasTable(table)) return "(no table)" + ini;
  std::string out = ini;
  for (const Field& f : db.GetTableDef(table).fields) {
    out += f.name + " " + std::string(FieldTypeName(f.type)) + " " + std::to_string(f.size) + "|";
  }
  auto rs = db.OpenRecordset(table);
  for (; !rs->Eof(); rs->MoveNext()) {
    for (int i = 0; i < rs->FieldCount(); ++i) out += (i ? ";" : "") + rs->FieldAt(i).name + "=" + rs->Get(i).ToText();
    out += "|";
  }
  return out;
}

void AddCommitRows(Database& db, std::string_view table, const std::vector<std::vector<Value>>& rows) {
  auto rs = db.OpenRecordset(table);
  for (const auto& row : rows) {
    rs->AddNew();
    for (size_t i = 0; i < row.size(); ++i) rs->Set(static_cast<int>(i), row[i]);
    rs->Update();
  }
}

// Opens the folder `d` through the driver of `connect`, makes the tables
// `defs`, adds `rows` to the last of them and closes the folder.
void WriteTables(const fs::path& d, std::string_view connect, const std::vector<TableDef>& defs,
                 const std::vector<std::vector<Value>>& rows = {}) {
  Database db = kCommitEngine.OpenDatabase(d, false, false, connect);
  for (const TableDef& def : defs) db.AppendTableDef(def);
  if (!rows.empty()) AddCommitRows(db, defs.back().name, rows);
  db.Close();
}

TableDef KeyMemoTable(std::string name) {
  TableDef def;
  def.name = std::move(name);
  def.fields = {MakeField("KEY", FieldType::kLong), MakeField("NOTE", FieldType::kMemo)};
  return def;
}

TableDef OneColumnTable(std::string name, std::string column) {
  TableDef def;
  def.name = std::move(name);
  def.fields = {MakeField(std::move(column), FieldType::kText, 20)};
  return def;
}

struct CommitCase {
  const char* what;
  std::string_view connect;
  std::string table;
  std::function<void(const fs::path&)> setUp;  // the old table
  std::function<void(const fs::path&)> work;   // the writer that is killed
};

class FolderCommitTest : public ::testing::TestWithParam<int> {};

const std::vector<CommitCase>& CommitCases() {
  static const std::vector<CommitCase> cases = {
      {"rows with memos added to a dBase table", "Dbase 5.0;", "t",
       [](const fs::path& d) {
         WriteTables(d, "Dbase 5.0;", {KeyMemoTable("t")}, {{1, "old one"}, {2, "old two"}});
       },
       [](const fs::path& d) {
         Database db = kCommitEngine.OpenDatabase(d, false, false, "Dbase 5.0;");
         AddCommitRows(db, "t", {{3, "new three"}, {4, std::string(900, 'n')}});
         db.Close();
       }},
      {"a row of a dBase table changed", "Dbase 5.0;", "t",
       [](const fs::path& d) {
         WriteTables(d, "Dbase 5.0;", {KeyMemoTable("t")}, {{1, "old one"}, {2, "old two"}});
       },
       [](const fs::path& d) {
         Database db = kCommitEngine.OpenDatabase(d, false, false, "Dbase 5.0;");
         auto rs = db.OpenRecordset("t");
         rs->Edit();
         rs->Set(1, Value("changed"));
         rs->Update();
         db.Close();
       }},
      {"a dBase table and its memo file dropped", "Dbase 5.0;", "t",
       [](const fs::path& d) {
         WriteTables(d, "Dbase 5.0;", {KeyMemoTable("t")}, {{1, "old one"}});
       },
       [](const fs::path& d) { kCommitEngine.OpenDatabase(d, false, false, "Dbase 5.0;").DeleteTableDef("t"); }},
      {"a dBase table made in a scratch folder put in place", "Dbase 5.0;", "t",
       [](const fs::path& d) {
         WriteTables(d, "Dbase 5.0;", {KeyMemoTable("t")}, {{1, "old one"}, {2, "old two"}});
       },
       [](const fs::path& d) {
         base::ScratchFolder scratch(d / "t.dbf");
         WriteTables(scratch.Path(), "Dbase 5.0;", {KeyMemoTable("t")}, {{7, "new seven"}});
         ReplaceDbaseTable(scratch.Path(), "t", d / "t.dbf");
       }},
      {"a text table and its schema.ini section made", "Text;", "new.txt",
       [](const fs::path& d) { WriteTables(d, "Text;", {OneColumnTable("other.txt", "KEEP")}, {{"kept"}}); },
       [](const fs::path& d) { WriteTables(d, "Text;", {OneColumnTable("new.txt", "FRESH")}); }},
      {"a text table and its schema.ini section dropped", "Text;", "old.txt",
       [](const fs::path& d) {
         WriteTables(d, "Text;", {OneColumnTable("other.txt", "KEEP"), OneColumnTable("old.txt", "GONE")},
                     {{"old row"}});
       },
       [](const fs::path& d) { kCommitEngine.OpenDatabase(d, false, false, "Text;").DeleteTableDef("old.txt"); }},
      {"a text table made in a scratch folder put in place", "Text;", "orders.txt",
       [](const fs::path& d) {
         WriteTables(d, "Text;", {OneColumnTable("other.txt", "KEEP"), OneColumnTable("orders.txt", "OLDCOL")},
                     {{"old row"}});
       },
       [](const fs::path& d) {
         base::ScratchFolder scratch(d / "orders.txt");
         WriteTables(scratch.Path(), "Text;", {OneColumnTable("orders.txt", "NEWCOL")}, {{"new row"}, {"another"}});
         ReplaceTextTable(scratch.Path(), d, "orders.txt");
       }},
      {"a sheet made in a scratch folder put in place", "Excel 3.0;", "s.xls",
       [](const fs::path& d) { WriteTables(d, "Excel 3.0;", {OneColumnTable("s.xls", "OLDCOL")}, {{"old row"}}); },
       [](const fs::path& d) {
         base::ScratchFolder scratch(d / "s.xls");
         WriteTables(scratch.Path(), "Excel 3.0;", {OneColumnTable("s.xls", "NEWCOL")}, {{"new row"}});
         ReplaceExcelTable(scratch.Path(), d, "s.xls");
       }},
  };
  return cases;
}

TEST_P(FolderCommitTest, AKillAtEveryStepLeavesTheOldTableOrTheNew) {
  const CommitCase& c = CommitCases()[GetParam()];
  // What the folder holds before and after a whole run.
  std::string before, after;
  std::vector<std::string> namesBefore, namesAfter;
  {
    base::ScopedTempDir dir("fl-commit-");
    c.setUp(dir.Path());
    before = TableState(dir.Path(), c.connect, c.table);
    namesBefore = FolderEntries(dir.Path());
    ASSERT_EQ(RunKilledAtStep(0, [&] { c.work(dir.Path()); }), StepRun::kFinished) << c.what;
    after = TableState(dir.Path(), c.connect, c.table);
    namesAfter = FolderEntries(dir.Path());
    ASSERT_NE(before, after) << c.what;
  }
  int killAt = 1;
  for (;; ++killAt) {
    ASSERT_LT(killAt, 40) << c.what;
    base::ScopedTempDir dir("fl-commit-");
    c.setUp(dir.Path());
    const StepRun run = RunKilledAtStep(killAt, [&] { c.work(dir.Path()); });
    ASSERT_NE(run, StepRun::kFailed) << c.what << ", killed at step " << killAt;
    const std::string seen = TableState(dir.Path(), c.connect, c.table);
    EXPECT_TRUE(seen == before || seen == after) << c.what << ", killed at step " << killAt << ": " << seen;
    // The next program found the folder as a whole run or no run leaves
    // it: nothing of the killed writer's is left.
    EXPECT_EQ(FolderEntries(dir.Path()), seen == before ? namesBefore : namesAfter) << c.what << ", killed at step " << killAt;
    if (run == StepRun::kFinished) break;
  }
  EXPECT_GE(killAt, 2) << c.what << ": the commit has steps to be killed at";
}

INSTANTIATE_TEST_SUITE_P(EachCommit, FolderCommitTest, ::testing::Range(0, 8));

}  // namespace
}  // namespace fl::jet
