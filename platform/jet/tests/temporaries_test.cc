// What writers of Access files leave behind: a writer killed while it adds
// rows has no file open under a name a listing shows and leaves only the
// file it was given, and the hidden temporaries of writers that are gone
// are removed by the next writer in that folder, and nothing else is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "platform/base/temporaries.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/access_sqlite.h"
#include "platform/jet/dao.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::jet {
namespace {

using testing::kDao36;
using testing::MakeField;
namespace fs = std::filesystem;

std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The regular files a process has open under a name (a deleted or an
// unnamed file shows as "... (deleted)", which names nothing).
std::set<std::string> NamedOpenFiles(pid_t pid) {
  std::set<std::string> named;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(e.path(), ec);
    struct stat st {};
    if (ec || target.string().rfind("/", 0) != 0 || ::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    named.insert(target.string());
  }
  return named;
}

// Writes rows into `file` in a child process that is killed while it
// writes; the files the child had open under a name (besides those it
// had from this process).
std::set<std::string> KillWhileWriting(const fs::path& file, bool create) {
  const std::set<std::string> inherited = NamedOpenFiles(::getpid());
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    try {
      Database db = create ? kDao36.CreateDatabase(file, kLangGeneral, kDbVersion40) : kDao36.OpenDatabase(file);
      if (create) {
        TableDef t;
        t.name = "T";
        t.fields = {MakeField("N", FieldType::kLong), MakeField("M", FieldType::kMemo)};
        db.AppendTableDef(t);
      }
      auto rs = db.OpenRecordset("T");
      for (int32_t i = 0;; ++i) {
        rs->AddNew();
        rs->Set(0, i);
        rs->Set(1, std::string(static_cast<size_t>(i % 300), 'm'));
        rs->Update();
        if (i == 5000 && ::write(ready[1], "x", 1) != 1) ::_exit(2);
      }
    } catch (...) {
      ::_exit(1);
    }
  }
  ::close(ready[1]);
  char c = 0;
  EXPECT_EQ(::read(ready[0], &c, 1), 1);
  std::set<std::string> named = NamedOpenFiles(pid);
  for (const std::string& n : inherited) named.erase(n);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(ready[0]);
  EXPECT_TRUE(WIFSIGNALED(status));
  return named;
}

TEST(TemporariesTest, AWriterKilledWhileAddingRowsLeavesOnlyItsFile) {
  base::ScopedRoot root;
  // A new file, and a file of ours opened again for writing.
  for (const bool create : {true, false}) {
    base::ScopedTempDir dir("fl-killed-");
    const fs::path file = dir.Path() / "k.mdb";
    if (!create) {
      Database db = kDao36.CreateDatabase(file, kLangGeneral);
      TableDef t;
      t.name = "T";
      t.fields = {MakeField("N", FieldType::kLong), MakeField("M", FieldType::kMemo)};
      db.AppendTableDef(t);
      db.Close();
    }
    const std::set<std::string> named = KillWhileWriting(file, create);
    for (const std::string& n : named) EXPECT_EQ(n, file.string()) << "open under a name while writing";
    EXPECT_EQ(Listing(dir.Path()), std::set<std::string>{"k.mdb"});
    // Nor does anything stay in the root's temporary folder.
    if (fs::exists(root.Path() / "tmp")) {
      EXPECT_EQ(Listing(root.Path() / "tmp"), std::set<std::string>{});
    }
    // The file is as it was last closed.
    Database db = kDao36.OpenDatabase(file, false, true);
    if (create) {
      EXPECT_EQ(db.TableNames(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(db.OpenRecordset("T")->RecordCount(), 0);
    }
  }
}

// The name of a temporary that a child process makes for `target` (and
// the file under it); the child then waits until the pipe `hold` is closed,
// or ends at once when there is none.
std::string TemporaryOfChild(const fs::path& target, const int* hold, pid_t* child) {
  int name[2];
  EXPECT_EQ(::pipe(name), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(name[0]);
    const std::string made = base::TemporaryNameFor(target).filename().string();
    std::ofstream(target.parent_path() / made) << "being written";
    if (::write(name[1], made.data(), made.size()) != static_cast<ssize_t>(made.size())) ::_exit(2);
    ::close(name[1]);
    if (hold) {
      ::close(hold[1]);
      char c;
      while (::read(hold[0], &c, 1) > 0) {
      }
    }
    ::_exit(0);
  }
  ::close(name[1]);
  std::string made;
  char buf[256];
  for (ssize_t n; (n = ::read(name[0], buf, sizeof buf)) > 0;) made.append(buf, static_cast<size_t>(n));
  ::close(name[0]);
  *child = pid;
  return made;
}

TEST(TemporariesTest, StaleTemporariesOfWritersThatAreGoneAreSwept) {
  base::ScopedTempDir dir("fl-stale-");
  pid_t gone = 0;
  const std::string stale = TemporaryOfChild(dir.Path() / "a.mdb", nullptr, &gone);
  ::waitpid(gone, nullptr, 0);
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  pid_t running = 0;
  const std::string live = TemporaryOfChild(dir.Path() / "b.mdb", hold, &running);
  ::close(hold[0]);
  const std::string tag = stale.substr(stale.find("~fl"));  // "~fl<pid>-<start>-<hex>"
  const std::set<std::string> kept = {
      live,                                                          // its writer still runs
      ".c.mdb.tmp-" + std::to_string(gone),                          // not this writer's
      "d.mdb" + tag,                                                 // not hidden
      ".e.mdb" + tag.substr(0, tag.rfind('-')) + "-notahexnumber",
  };
  // A temporary whose pid now runs another program (its start time differs).
  const std::string reused = ".r.mdb~fl" + std::to_string(::getppid()) + "-1-0123456789";
  // A new Jet file and a new file of the SQLite form each sweep the folder.
  for (const bool sqlite : {false, true}) {
    for (const std::string& name : kept) {
      if (name != live) std::ofstream(dir.Path() / name) << "data";
    }
    std::ofstream(dir.Path() / stale) << "left by a killed writer";
    std::ofstream(dir.Path() / reused) << "left by a killed writer";
    const fs::path file = dir.Path() / (sqlite ? "s.mdb" : "j.mdb");
    if (sqlite) {
      CreateAccessSqlite(file, 4, kLangGeneral).reset();
    } else {
      kDao36.CreateDatabase(file, kLangGeneral).Close();
    }
    const std::set<std::string> names = Listing(dir.Path());
    EXPECT_EQ(names.count(stale), 0u) << sqlite;
    EXPECT_EQ(names.count(reused), 0u) << sqlite;
    for (const std::string& name : kept) EXPECT_EQ(names.count(name), 1u) << name;
  }
  ::close(hold[1]);
  ::waitpid(running, nullptr, 0);
}

}  // namespace
}  // namespace fl::jet
