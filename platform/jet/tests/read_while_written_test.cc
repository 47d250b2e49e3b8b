// A table read over and over while another process replaces it, in turn,
// by two generations of different columns and row counts: every read sees
// one generation whole, its columns and its rows together, never one
// generation's layout over the other's rows. A text table (its file and
// its schema.ini section), a dBase table alone (one file, one rename) and a
// dBase table with its memo file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/journal_file.h"
#include "platform/base/paths.h"
#include "platform/base/scratch_folder.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/dao.h"
#include "platform/jet/dbase_driver.h"
#include "platform/jet/tests/jet_test_support.h"
#include "platform/jet/text_driver.h"

namespace fl::jet::read_while_written {
namespace {

namespace fs = std::filesystem;
using testing::MakeField;

const Engine kEngine(Engine::Version::kDao36);
// Generation A: ID, ALPHA ("a<id>"), 300 rows; B: ID, BETA ("b<id>"),
// GAMMA (2 * id), 301 rows.
constexpr int kRowsA = 300;
constexpr int kRowsB = 301;
// Reads per kind of table: enough to meet many replacements, bounded.
constexpr int kReads = 400;

struct Kind {
  const char* what;
  std::string_view connect;
  std::string table;      // as the engine names it
  std::string file;       // the table's file
  FieldType textType;     // of ALPHA and BETA
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.what; }

TableDef Generation(const Kind& k, bool b) {
  TableDef def;
  def.name = k.table;
  def.fields = {MakeField("ID", FieldType::kLong), MakeField(b ? "BETA" : "ALPHA", k.textType, 20)};
  if (b) def.fields.push_back(MakeField("GAMMA", FieldType::kLong));
  return def;
}

// Makes generation A or B of the table in `folder`.
void Write(const Kind& k, const fs::path& folder, bool b) {
  Database db = kEngine.OpenDatabase(folder, false, false, k.connect);
  db.AppendTableDef(Generation(k, b));
  auto rs = db.OpenRecordset(k.table);
  for (int i = 0; i < (b ? kRowsB : kRowsA); ++i) {
    rs->AddNew();
    rs->Set(0, Value(int32_t{i}));
    rs->Set(1, Value(std::string(b ? "b" : "a") + std::to_string(i)));
    if (b) rs->Set(2, Value(int32_t{2 * i}));
    rs->Update();
  }
  rs->Close();
  db.Close();
}

// "" when one read of the table is one generation whole, else what is wrong.
std::string ReadOnce(const Kind& k, const fs::path& folder) {
  try {
    Database db = kEngine.OpenDatabase(folder, false, true, k.connect);
    auto rs = db.OpenRecordset(k.table);
    const TableDef& def = rs->Definition();
    std::string names;
    for (const Field& f : def.fields) names += f.name + ",";
    const bool b = names == "ID,BETA,GAMMA,";
    if (!b && names != "ID,ALPHA,") return "columns " + names;
    int n = 0;
    for (; !rs->Eof(); rs->MoveNext(), ++n) {
      const std::string id = rs->Get(0).ToText();
      const std::string text = rs->Get(1).ToText();
      if (id != std::to_string(n) || text != std::string(b ? "b" : "a") + id ||
          (b && rs->Get(2).ToText() != std::to_string(2 * n))) {
        return names + " row " + std::to_string(n) + ": " + id + ", " + text;
      }
    }
    if (n != (b ? kRowsB : kRowsA)) return names + " " + std::to_string(n) + " rows";
    return "";
  } catch (const std::exception& e) {
    return std::string("failed: ") + e.what();
  }
}

class ReadWhileWritten : public ::testing::TestWithParam<Kind> {};

TEST_P(ReadWhileWritten, EveryReadSeesOneGenerationWhole) {
  const Kind& k = GetParam();
  base::ScopedTempDir dir("fl-read-written-");
  const fs::path folder = dir.Path() / "tables";
  const fs::path made[2] = {dir.Path() / "a", dir.Path() / "b"};
  for (const fs::path& p : {folder, made[0], made[1]}) fs::create_directory(p);
  Write(k, made[0], false);
  Write(k, made[1], true);
  Write(k, folder, false);
  ASSERT_EQ(ReadOnce(k, folder), "");

  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Replaces the table by A and B in turn until it is ended.
    for (int g = 1;; g ^= 1) {
      try {
        base::ScratchFolder scratch(folder / k.file);
        for (const auto& e : fs::directory_iterator(made[g])) fs::copy_file(e.path(), scratch.Path() / e.path().filename());
        if (k.connect == "Text;") {
          ReplaceTextTable(scratch.Path(), folder, k.file);
        } else {
          ReplaceDbaseTable(scratch.Path(), k.table, folder / k.file);
        }
      } catch (...) {
        ::_exit(1);
      }
    }
  }
  int mixed = 0;
  std::string first;
  for (int i = 0; i < kReads; ++i) {
    const std::string wrong = ReadOnce(k, folder);
    if (!wrong.empty() && mixed++ == 0) first = wrong;
  }
  int status = 0;
  const bool wasRunning = ::waitpid(writer, &status, WNOHANG) == 0;
  ::kill(writer, SIGKILL);
  ::waitpid(writer, &status, 0);
  EXPECT_TRUE(wasRunning) << "the writer stopped early";
  EXPECT_EQ(mixed, 0) << k.what << ": " << mixed << " of " << kReads << " reads were not one generation; first: " << first;
}

// The pipes between a reader (this process) and a writer held between its
// steps (a child): the reader's open hook lets the writer go on to where
// the test wants it, and waits till it is there.
struct Held {
  int toWriter = -1;     // a byte: go on
  int fromWriter = -1;   // a byte: arrived at the next stop
  pid_t writer = -1;
  int stops = 0;         // of the reader's hook, counted
};
Held g_held;

void Signal(int fd) {
  const char c = 'x';
  ASSERT_EQ(::write(fd, &c, 1), 1);
}
bool Await(int fd) {
  char c = 0;
  return ::read(fd, &c, 1) == 1;
}

// A reader meets a commit at each of the worst moments, in turn: it finds
// no commit running and then, before it opens the table, the writer puts
// its journal in place and renames the new table over the old; the reader
// opens the new table and reads the old schema.ini; then the writer renames
// schema.ini and removes its journal, before the reader checks what it
// read. The reader sees the new generation whole (or the old one), never
// the new rows under the old columns.
TEST(ReadWhileWritten, AReaderBetweenACommitsStepsSeesOneGenerationWhole) {
  const Kind k{"a text table", "Text;", "t.txt", "t.txt", FieldType::kText};
  base::ScopedTempDir dir("fl-read-held-");
  const fs::path folder = dir.Path() / "tables", made = dir.Path() / "b";
  for (const fs::path& p : {folder, made}) fs::create_directory(p);
  Write(k, made, true);
  Write(k, folder, false);

  int go[2], at[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(at), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Waits for a go before it places its journal, and again after its
    // first rename.
    g_held.toWriter = go[0];
    g_held.fromWriter = at[1];
    base::testing::SetCommitStepHook([](std::string_view step) {
      if (step == "journal written" || step == "step 1") {
        const char c = 'x';
        if (::write(g_held.fromWriter, &c, 1) != 1 || !Await(g_held.toWriter)) ::_exit(2);
      }
    });
    try {
      base::ScratchFolder scratch(folder / k.file);
      for (const auto& e : fs::directory_iterator(made)) fs::copy_file(e.path(), scratch.Path() / e.path().filename());
      ReplaceTextTable(scratch.Path(), folder, k.file);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  g_held = Held{go[1], at[0], writer, 0};
  ASSERT_TRUE(Await(g_held.fromWriter));  // the writer waits before its journal
  testing::SetTextOpenHook([](std::string_view step) {
    ++g_held.stops;
    if (step == "checked" && g_held.stops == 1) {
      Signal(g_held.toWriter);  // journal placed, the new table renamed in
      ASSERT_TRUE(Await(g_held.fromWriter));
    } else if (step == "read" && g_held.stops == 2) {
      Signal(g_held.toWriter);  // schema.ini renamed, the journal removed
      int status = 0;
      ASSERT_EQ(::waitpid(g_held.writer, &status, 0), g_held.writer);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
    }
  });
  const std::string wrong = ReadOnce(k, folder);
  testing::SetTextOpenHook(nullptr);
  EXPECT_GE(g_held.stops, 4) << "the reader did not open the table again";
  EXPECT_EQ(wrong, "");
  // The read saw the new generation.
  Database db = kEngine.OpenDatabase(folder, false, true, k.connect);
  EXPECT_EQ(db.OpenRecordset(k.table)->Definition().fields.size(), 3u);
  for (const int fd : {go[0], go[1], at[0], at[1]}) ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ReadWhileWritten,
    ::testing::Values(Kind{"a text table", "Text;", "t.txt", "t.txt", FieldType::kText},
                      Kind{"a dBase table", "Dbase 5.0;", "t", "t.dbf", FieldType::kText},
                      Kind{"a dBase table with a memo file", "Dbase 5.0;", "t", "t.dbf", FieldType::kMemo}),
    [](const ::testing::TestParamInfo<Kind>& info) {
      return std::string(info.index == 0 ? "Text" : info.index == 1 ? "Dbase" : "DbaseWithMemo");
    });

}  // namespace
}  // namespace fl::jet::read_while_written
