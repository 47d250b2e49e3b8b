// The commit rule for several files: a writer killed at any step leaves the
// whole old set or (after the next program's recovery) the whole new one,
// and no file of its own behind; stale temporaries go, live ones stay.
#include "platform/base/file_commit.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/base/paths.h"
#include "platform/base/temp.h"
#include "platform/base/testing/kill_at_step.h"
#include "platform/base/win_error.h"

namespace fl::base {
namespace {
namespace fs = std::filesystem;

void PutText(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

std::string TextOf(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(p, ec)) return "(none)";
  return ReadWholeText(p);
}

std::vector<std::string> EntriesOf(const fs::path& folder) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(folder)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// Runs `work` in a child ended at its `killAt`-th commit step; true when it
// was ended there, false when it ran to its end first.
template <class F>
bool KilledAt(int killAt, F&& work) {
  const testing::StepRun run = testing::RunKilledAtStep(killAt, std::forward<F>(work));
  EXPECT_NE(run, testing::StepRun::kFailed);
  return run == testing::StepRun::kKilled;
}

class FileCommitTest : public ::testing::Test {
 protected:
  fs::path Dir() const { return dir_.Path(); }
  ScopedTempDir dir_{"file-commit-"};
};

// A table and its memo file replaced together, a third file removed: a kill
// at every step of the commit, and again at every step of the recovery that
// follows, leaves the whole old set or the whole new one.
TEST_F(FileCommitTest, AKillAtEveryStepLeavesTheOldSetOrTheNew) {
  const fs::path a = Dir() / "t.dbf", b = Dir() / "t.dbt", c = Dir() / "T.DBT";
  auto commitNew = [&] {
    AtomicFile na(a), nb(b);
    na.Write("new a");
    nb.Write("new b");
    FileSet set(a);
    set.Replace(na);
    set.Replace(nb);
    set.Remove(c);
    set.Commit();
  };
  int killAt = 1;
  for (;; ++killAt) {
    ASSERT_LT(killAt, 20);
    PutText(a, "old a");
    PutText(b, "old b");
    PutText(c, "old c");
    if (!KilledAt(killAt, commitNew)) break;
    const std::string state = TextOf(a) + "|" + TextOf(b) + "|" + TextOf(c);
    const bool whole = state == "old a|old b|old c" || state == "new a|new b|(none)";
    // Between the renames a journal tells every reader to complete them.
    if (!whole) {
      EXPECT_TRUE(HasPendingCommit(Dir())) << "killed at step " << killAt << ": " << state;
    }
    // The next program completes a commit whose journal was placed; one
    // whose journal was not leaves the old set. The dead writer's
    // temporaries go either way.
    RecoverFolder(Dir());
    const std::string after = TextOf(a) + "|" + TextOf(b) + "|" + TextOf(c);
    const bool isNew = after == "new a|new b|(none)";
    EXPECT_TRUE(isNew || after == "old a|old b|old c") << "killed at step " << killAt << ": " << after;
    EXPECT_EQ(EntriesOf(Dir()).size(), isNew ? 2u : 3u) << "killed at step " << killAt << ": litter left";
  }
  EXPECT_EQ(killAt, 8) << "sealed, journal written, journal placed, three steps, journal removed";
  EXPECT_EQ(TextOf(a) + "|" + TextOf(b) + "|" + TextOf(c), "new a|new b|(none)");

  // A recovery killed at each of its own steps is completed by the next.
  for (int killAt = 1; killAt <= 4; ++killAt) {
    PutText(a, "old a");
    PutText(b, "old b");
    PutText(c, "old c");
    KilledAt(3, commitNew);  // journal placed, nothing renamed
    KilledAt(killAt, [&] { RecoverFolder(Dir()); });
    RecoverFolder(Dir());
    EXPECT_EQ(TextOf(a) + "|" + TextOf(b) + "|" + TextOf(c), "new a|new b|(none)") << "recovery killed at step " << killAt;
    EXPECT_EQ(EntriesOf(Dir()), (std::vector<std::string>{"t.dbf", "t.dbt"}));
  }
}

TEST_F(FileCommitTest, OneReplacementIsOneRenameWithoutJournal) {
  PutText(Dir() / "x.txt", "old");
  KilledAt(2, [&] {
    AtomicFile f(Dir() / "x.txt");
    f.Write("new");
    FileSet set(Dir() / "x.txt");
    set.Replace(f);
    set.Commit();
  });
  EXPECT_EQ(TextOf(Dir() / "x.txt"), "new");
  EXPECT_EQ(EntriesOf(Dir()), std::vector<std::string>{"x.txt"});
}

TEST_F(FileCommitTest, AFailedCommitLeavesTheOldFilesAndNoTemporary) {
  PutText(Dir() / "a", "old a");
  fs::create_directory(Dir() / "b");
  {
    AtomicFile na(Dir() / "a"), nb(Dir() / "b");
    na.Write("new a");
    FileSet set(Dir() / "a");
    set.Replace(na);
    set.Replace(nb);  // a folder cannot be replaced by a file
    EXPECT_THROW(set.Commit(), SystemError);
  }
  EXPECT_EQ(TextOf(Dir() / "a"), "old a");
  EXPECT_EQ(EntriesOf(Dir()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(FileCommitTest, MovedFilesComeFromAScratchFolder) {
  PutText(Dir() / "t.dbf", "old");
  {
    ScratchFolder scratch(Dir() / "t.dbf");
    EXPECT_TRUE(IsTemporaryName(scratch.Path().filename().string()));
    PutText(scratch.Path() / "t.dbf", "new table");
    PutText(scratch.Path() / "t.dbt", "new memo");
    FileSet set(Dir() / "t.dbf");
    set.Move(scratch.Path() / "t.dbf", Dir() / "t.dbf");
    set.Move(scratch.Path() / "t.dbt", Dir() / "t.dbt");
    set.Commit();
  }
  EXPECT_EQ(TextOf(Dir() / "t.dbf"), "new table");
  EXPECT_EQ(TextOf(Dir() / "t.dbt"), "new memo");
  EXPECT_EQ(EntriesOf(Dir()), (std::vector<std::string>{"t.dbf", "t.dbt"}));
  {
    // Not committed: the moved file goes, the old one stays.
    ScratchFolder scratch(Dir() / "t.dbf");
    PutText(scratch.Path() / "t.dbf", "newer");
    FileSet set(Dir() / "t.dbf");
    set.Move(scratch.Path() / "t.dbf", Dir() / "t.dbf");
  }
  EXPECT_EQ(TextOf(Dir() / "t.dbf"), "new table");
  EXPECT_EQ(EntriesOf(Dir()), (std::vector<std::string>{"t.dbf", "t.dbt"}));
}

TEST_F(FileCommitTest, StaleTemporariesGoAndLiveOnesStay) {
  // A writer that has gone: a child that made a temporary and ended.
  KilledAt(0, [&] {
    AtomicFile f(Dir() / "gone.dbf");
    f.Write("half");
    f.Seal();
    ScratchFolder scratch(Dir() / "gone.txt");
    PutText(scratch.Path() / "x", "y");
    _exit(0);  // no destructor runs: as if killed
  });
  AtomicFile live(Dir() / "live.dbf");
  live.Write("being written");
  PutText(Dir() / ".user.tmp-abc", "not ours");
  PutText(Dir() / "x~fl1-2-ab", "not hidden: not ours");
  // The name of a temporary whose pid now runs another program (its start
  // time differs).
  const std::string reused = ".r.dbf~fl" + std::to_string(getppid()) + "-1-abcdef";
  PutText(Dir() / reused, "pid reused");
  EXPECT_EQ(EntriesOf(Dir()).size(), 6u);
  RecoverFolder(Dir());
  std::vector<std::string> left = EntriesOf(Dir());
  EXPECT_EQ(left, (std::vector<std::string>{live.TempPath().filename().string(), ".user.tmp-abc", "x~fl1-2-ab"}));
  EXPECT_TRUE(IsTemporaryName(live.TempPath().filename().string()));
  EXPECT_FALSE(IsStaleTemporary(live.TempPath().filename().string()));
}

// A child made by fork after its parent named a temporary names its own
// with its own start time: while it runs, no program takes it for stale.
TEST_F(FileCommitTest, ATemporaryOfAForkedChildThatRunsIsNotStale) {
  const std::string mine = TemporaryNameFor(Dir() / "parent.dbf").filename().string();
  EXPECT_FALSE(IsStaleTemporary(mine));
  // The child must start in a later clock tick than this process, or the
  // two start times would be one: wait a tick or two (20 ms at most).
  const size_t at = mine.find('-', mine.rfind("~fl")) + 1;
  const double started = std::stod(mine.substr(at, mine.find('-', at) - at));
  const auto ticksNow = [] {
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    return uptime * static_cast<double>(::sysconf(_SC_CLK_TCK));
  };
  while (ticksNow() < started + 2) ::usleep(1000);
  int up[2], hold[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(up[0]);
    ::close(hold[1]);
    const std::string name = TemporaryNameFor(Dir() / "child.dbf").filename().string();
    if (::write(up[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(2);
    ::close(up[1]);
    char c;
    while (::read(hold[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(hold[0]);
  std::string name;
  char buf[256];
  for (ssize_t n; (n = ::read(up[0], buf, sizeof buf)) > 0;) name.append(buf, static_cast<size_t>(n));
  ::close(up[0]);
  EXPECT_TRUE(IsTemporaryName(name)) << name;
  EXPECT_FALSE(IsStaleTemporary(name)) << name;
  ::close(hold[1]);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(IsStaleTemporary(name)) << name;
}

TEST(TemporaryNames, AreHiddenAndCarryNoTableExtension) {
  const fs::path t = TemporaryNameFor("/a/b/orders.dbf");
  EXPECT_EQ(t.parent_path(), fs::path("/a/b"));
  const std::string name = t.filename().string();
  EXPECT_EQ(name.rfind(".orders.dbf~fl" + std::to_string(getpid()) + "-", 0), 0u) << name;
  EXPECT_FALSE(HasExtension(name, ".dbf"));
  EXPECT_TRUE(IsTemporaryName(name));
  EXPECT_FALSE(IsTemporaryName("orders.dbf"));
  EXPECT_FALSE(IsTemporaryName(".orders.dbf~fl12-34-"));
  EXPECT_FALSE(IsTemporaryName(".orders.dbf~flx-34-ab"));
  EXPECT_TRUE(IsJournalName(JournalPathFor("/a/orders.dbf").filename().string()));
  EXPECT_FALSE(IsTemporaryName(JournalPathFor("/a/orders.dbf").filename().string()));
}

TEST_F(FileCommitTest, AJournalNotWrittenWholeIsDropped) {
  PutText(Dir() / "t.dbf", "old");
  PutText(JournalPathFor(Dir() / "t.dbf"), "FLJOURNAL1\ngarbage");
  RecoverFolder(Dir());
  EXPECT_EQ(EntriesOf(Dir()), std::vector<std::string>{"t.dbf"});
  EXPECT_EQ(TextOf(Dir() / "t.dbf"), "old");
}

}  // namespace
}  // namespace fl::base
