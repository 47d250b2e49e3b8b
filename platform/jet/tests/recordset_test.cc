// Recordsets read rows as they move and hold only a window of them: every
// way of moving over a table many windows long gives the rows in order,
// with rows large enough that the window's byte bound matters, for each
// form a table comes from (a Jet file read through libmdb, a Jet file open
// for writing, the SQLite form, a dBase folder, read whole); changes made
// through a recordset as it moves; a rollback; a Jet file damaged after it
// was opened.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/base/testing/temp.h"
#include "platform/jet/access_sqlite.h"
#include "platform/jet/dao.h"
#include "platform/jet/error.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::jet {
namespace {

using testing::ErrorOf;
using testing::kDao36;
using testing::MakeField;
namespace fs = std::filesystem;

constexpr int32_t kRows = 700;

enum class Form { kJetRead, kJetWrite, kSqlite, kDbase };

// Row i: its Id, a name, and every 50th row a memo of 400,000 characters,
// so a few such rows pass the window's bytes.
std::string NameOf(int32_t i) { return "row " + std::to_string(i); }
Value MemoOf(int32_t i) {
  if (i % 50 != 0) return Value::MakeNull();
  return std::string(400000, static_cast<char>('a' + i % 26));
}

TableDef Seq() {
  TableDef t;
  t.name = "Seq";
  t.fields = {MakeField("Id", FieldType::kLong), MakeField("Name", FieldType::kText, 40),
              MakeField("Note", FieldType::kMemo)};
  return t;
}

class RecordsetTest : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    Database db;
    switch (GetParam()) {
      case Form::kJetRead:
      case Form::kJetWrite:
        path_ = dir_.Path() / "seq.mdb";
        db = kDao36.CreateDatabase(path_, kLangGeneral, kDbVersion40);
        break;
      case Form::kSqlite:
        path_ = dir_.Path() / "seq.mdb";
        CreateAccessSqlite(path_, 4, kLangGeneral).reset();
        db = kDao36.OpenDatabase(path_);
        break;
      case Form::kDbase:
        path_ = dir_.Path();
        db = kDao36.OpenDatabase(path_, false, false, "dBase IV;");
        break;
    }
    db.AppendTableDef(Seq());
    auto rs = db.OpenRecordset("Seq");
    db.BeginTrans();
    for (int32_t i = 0; i < kRows; ++i) {
      rs->AddNew();
      rs->Set(0, i);
      rs->Set(1, NameOf(i));
      rs->Set(2, MemoOf(i));
      rs->Update();
    }
    db.CommitTrans();
    db.Close();
  }

  Database Open() const {
    switch (GetParam()) {
      case Form::kJetRead: return kDao36.OpenDatabase(path_, false, true);
      case Form::kDbase: return kDao36.OpenDatabase(path_, false, false, "dBase IV;");
      default: return kDao36.OpenDatabase(path_);
    }
  }

  // The current row's Id (a dBase number reads as a Double), after
  // checking its other values are row Id's.
  static int32_t Current(const Recordset& rs) {
    const auto id = static_cast<int32_t>(rs.At(0).ToNumber());
    EXPECT_EQ(rs.At(1), Value(NameOf(id))) << id;
    EXPECT_EQ(rs.At(2), MemoOf(id)) << id;
    return id;
  }

  base::ScopedTempDir dir_{"fl-recordset-"};
  fs::path path_;
};

std::string FormName(const ::testing::TestParamInfo<Form>& info) {
  static const char* const kNames[] = {"JetRead", "JetWrite", "Sqlite", "Dbase"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Forms, RecordsetTest,
                         ::testing::Values(Form::kJetRead, Form::kJetWrite, Form::kSqlite, Form::kDbase), FormName);

// The forms that take changes, and those of them with transactions.
class ChangedRecordsetTest : public RecordsetTest {};
INSTANTIATE_TEST_SUITE_P(Forms, ChangedRecordsetTest, ::testing::Values(Form::kJetWrite, Form::kSqlite, Form::kDbase),
                         FormName);
class TransactedRecordsetTest : public RecordsetTest {};
INSTANTIATE_TEST_SUITE_P(Forms, TransactedRecordsetTest, ::testing::Values(Form::kJetWrite, Form::kSqlite), FormName);

TEST_P(RecordsetTest, EveryWayOfMovingGivesTheRowsInOrder) {
  Database db = Open();
  auto rs = db.OpenRecordset("Seq");
  ASSERT_EQ(rs->RecordCount(), kRows);
  int32_t want = 0;
  for (; !rs->Eof(); rs->MoveNext()) ASSERT_EQ(Current(*rs), want++);
  EXPECT_EQ(want, kRows);
  EXPECT_EQ(ErrorOf([&] { rs->MoveNext(); }), kErrNoCurrentRecord);

  rs->MoveLast();
  for (want = kRows - 1; !rs->Bof(); rs->MovePrevious()) ASSERT_EQ(Current(*rs), want--);
  EXPECT_EQ(want, -1);
  EXPECT_EQ(ErrorOf([&] { rs->MovePrevious(); }), kErrNoCurrentRecord);

  // Long jumps both ways, and back and forth across window edges.
  struct Step {
    enum { kFirst, kLast, kNext, kPrevious } move;
    int times;
    int32_t lands;
  } steps[] = {{Step::kFirst, 1, 0},       {Step::kNext, 500, 500},      {Step::kPrevious, 300, 200},
               {Step::kNext, 1, 201},      {Step::kPrevious, 130, 71},   {Step::kLast, 1, kRows - 1},
               {Step::kPrevious, 1, kRows - 2}, {Step::kFirst, 1, 0},    {Step::kNext, kRows - 1, kRows - 1}};
  for (const Step& s : steps) {
    for (int k = 0; k < s.times; ++k) {
      switch (s.move) {
        case Step::kFirst: rs->MoveFirst(); break;
        case Step::kLast: rs->MoveLast(); break;
        case Step::kNext: rs->MoveNext(); break;
        case Step::kPrevious: rs->MovePrevious(); break;
      }
    }
    ASSERT_EQ(Current(*rs), s.lands);
  }
}

TEST_P(ChangedRecordsetTest, ChangesAsItMovesAreKeptInPlace) {
  {
    Database db = Open();
    auto rs = db.OpenRecordset("Seq");
    for (int k = 0; k < 600; ++k) rs->MoveNext();
    rs->Edit();
    rs->Set(1, "changed");
    rs->Update();
    EXPECT_EQ(rs->At(1), Value("changed"));
    rs->MoveNext();
    rs->Delete();  // row 601; the next one becomes current
    EXPECT_EQ(rs->At(0).ToNumber(), 602);
    rs->MovePrevious();
    EXPECT_EQ(rs->At(1), Value("changed"));
    rs->AddNew();
    rs->Set(0, kRows);
    rs->Set(1, NameOf(kRows));
    rs->Update();
    EXPECT_EQ(rs->At(0).ToNumber(), kRows);
    EXPECT_EQ(rs->RecordCount(), kRows);
    rs->MovePrevious();
    EXPECT_EQ(Current(*rs), kRows - 1);
    rs->MoveFirst();
    EXPECT_EQ(Current(*rs), 0);
    db.Close();
  }
  Database db = Open();
  auto rs = db.OpenRecordset("Seq");
  std::vector<int32_t> ids;
  for (; !rs->Eof(); rs->MoveNext()) {
    ids.push_back(static_cast<int32_t>(rs->At(0).ToNumber()));
    if (ids.back() == 600) {
      EXPECT_EQ(rs->At(1), Value("changed"));
    }
  }
  std::vector<int32_t> want;
  for (int32_t i = 0; i <= kRows; ++i) {
    if (i != 601) want.push_back(i);
  }
  EXPECT_EQ(ids, want);
}

TEST_P(TransactedRecordsetTest, ARollbackShowsTheTableAsItThenIs) {
  Database db = Open();
  auto rs = db.OpenRecordset("Seq");
  rs->MoveLast();
  db.BeginTrans();
  for (int32_t i = 0; i < 3; ++i) {
    rs->AddNew();
    rs->Set(0, kRows + i);
    rs->Set(1, NameOf(kRows + i));
    rs->Update();
  }
  rs->MoveFirst();
  rs->Delete();
  EXPECT_EQ(rs->RecordCount(), kRows + 2);
  db.Rollback();
  EXPECT_EQ(rs->RecordCount(), kRows);
  rs->MoveLast();
  EXPECT_EQ(Current(*rs), kRows - 1);
  rs->MoveFirst();
  EXPECT_EQ(Current(*rs), 0);
}

// The reader's children read the file that was opened: data pages wiped
// under an open database give 3343 naming the file when the rows run out
// before the table's count, never a shorter table.
TEST(JetReadTest, RowsLostAfterTheFileWasOpenedGiveAnErrorNamingIt) {
  base::ScopedTempDir dir("fl-recordset-cut-");
  const fs::path file = dir.Path() / "cut.mdb";
  {
    Database db = kDao36.CreateDatabase(file, kLangGeneral, kDbVersion40);
    db.AppendTableDef(Seq());
    auto rs = db.OpenRecordset("Seq");
    db.BeginTrans();
    for (int32_t i = 0; i < 20000; ++i) {
      rs->AddNew();
      rs->Set(0, i);
      rs->Set(1, NameOf(i));
      rs->Update();
    }
    db.CommitTrans();
    db.Close();
  }
  Database db = kDao36.OpenDatabase(file, false, true);
  {
    const size_t size = fs::file_size(file);
    const std::string zeros(size / 6, '\0');
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size / 3 / 4096 * 4096));
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  int32_t seen = 0;
  try {
    auto rs = db.OpenRecordset("Seq");
    for (; !rs->Eof(); rs->MoveNext()) ++seen;
    ADD_FAILURE() << "a table cut short read as " << seen << " rows";
  } catch (const com::ComError& e) {
    EXPECT_EQ(e.Number(), kErrUnrecognizedFormat);
    EXPECT_NE(e.Description().find(file.string()), std::string::npos) << e.Description();
  }
  EXPECT_LT(seen, 20000);
}

}  // namespace
}  // namespace fl::jet
