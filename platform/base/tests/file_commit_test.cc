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
  EXPECT_TRUE(IsJournalOf(JournalPathFor("/a/orders.dbf", 3).filename().string(), "orders.dbf"));
  EXPECT_FALSE(IsJournalOf(JournalPathFor("/a/orders.dbf").filename().string(), "orders.db"));
  EXPECT_FALSE(IsJournalOf(".orders.dbf~x~fljournal", "orders.dbf"));
  EXPECT_FALSE(IsTemporaryName(JournalPathFor("/a/orders.dbf").filename().string()));
}

// Journal bytes as a writer lays them out (journal_codec.h), whatever steps
// they name: what a planted journal could hold.
std::string JournalBytes(const std::string& anchor, const std::vector<JournalStep>& steps) {
  auto put16 = [](std::string& o, size_t v) {
    o += static_cast<char>(v & 0xFF);
    o += static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::string& o, uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
  };
  std::string out = "FLJOURNAL2\n";
  put16(out, anchor.size());
  out += anchor;
  put32(out, static_cast<uint32_t>(steps.size()));
  for (const JournalStep& s : steps) {
    out += s.op;
    if (s.op == 'R') {
      put16(out, s.from.size());
      out += s.from;
    }
    put16(out, s.to.size());
    out += s.to;
  }
  uint32_t h = 2166136261u;
  for (unsigned char c : out) h = (h ^ c) * 16777619u;
  put32(out, h);
  return out;
}

TEST(JournalCodec, DecodesToWhatWasEncodedAndRefusesStepsOutsideTheTableSet) {
  const Journal j{"t.dbf", {{'R', ".t.dbf~fl12-34-ab", "t.dbf"}, {'R', ".T.DBT~fl12-34-cd", "T.DBT"},
                            {'R', ".schema.ini~fl12-34-ef", "schema.ini"}, {'D', "", "T.dbf"}}};
  EXPECT_EQ(DecodeJournal(EncodeJournal(j)), j);
  EXPECT_EQ(JournalBytes(j.anchor, j.steps), EncodeJournal(j));
  const std::vector<std::vector<JournalStep>> refused = {
      {{'D', "", "notes.txt"}},                          // a user's file outside the set
      {{'R', ".notes.txt~fl12-34-ab", "notes.txt"}},     // a temporary over one
      {{'R', "report.xls", "t.dbf"}},                    // no temporary
      {{'R', ".other.dbf~fl12-34-ab", "t.dbf"}},         // a temporary of another target
      {{'D', "", "t.dbx"}},                              // not the memo file
      {{'X', "", "t.dbf"}},                              // no such step
  };
  for (const auto& steps : refused) {
    std::string why;
    EXPECT_FALSE(DecodeJournal(JournalBytes("t.dbf", steps), &why)) << steps.front().to;
    EXPECT_FALSE(why.empty());
  }
  EXPECT_FALSE(DecodeJournal(JournalBytes("../t.dbf", {{'D', "", "../t.dbf"}})));
  EXPECT_FALSE(DecodeJournal("FLJOURNAL2\ngarbage"));
}

// Journals this product did not write, or that reach outside their table,
// found in a folder: nothing of the folder changes, and the folder's tables
// are not taken for half committed.
TEST_F(FileCommitTest, APlantedOrForeignJournalChangesNothingAndBlocksNothing) {
  struct Case {
    const char* what;
    std::string name;   // the journal's file name
    std::string bytes;
    mode_t mode;
  };
  const std::string planted = ".notes.txt~fl1-2-ab";
  const std::vector<Case> cases = {
      {"removes a user's files", ".t.dbf~fljournal",
       JournalBytes("t.dbf", {{'D', "", "notes.txt"}, {'D', "", "report.xls"}}), 0600},
      {"renames a planted temporary over a user's file", ".t.dbf~fljournal",
       JournalBytes("t.dbf", {{'R', planted, "notes.txt"}, {'D', "", "t.dbf"}}), 0600},
      {"does not decode", ".t.dbf~fljournal", "FLJOURNAL2\ngarbage", 0600},
      {"others may write it", ".t.dbf~fljournal", JournalBytes("t.dbf", {{'D', "", "t.dbt"}, {'D', "", "t.dbf"}}),
       0666},
      {"names another anchor", ".u.dbf~fljournal", JournalBytes("t.dbf", {{'D', "", "t.dbf"}, {'D', "", "t.dbt"}}),
       0600},
  };
  for (const Case& c : cases) {
    fs::remove_all(Dir());
    fs::create_directory(Dir());
    PutText(Dir() / "notes.txt", "mine");
    PutText(Dir() / "report.xls", "mine too");
    PutText(Dir() / "t.dbf", "table");
    PutText(Dir() / "t.dbt", "memo");
    PutText(Dir() / planted, "planted");
    PutText(Dir() / c.name, c.bytes);
    ::chmod((Dir() / c.name).c_str(), c.mode);
    RecoverFolder(Dir());
    EXPECT_FALSE(HasPendingCommit(Dir())) << c.what;
    // The planted temporary, named as a writer that has gone, is swept as
    // any such temporary; every other file stays as it was.
    EXPECT_EQ(TextOf(Dir() / "notes.txt") + "|" + TextOf(Dir() / "report.xls") + "|" + TextOf(Dir() / "t.dbf") + "|" +
                  TextOf(Dir() / "t.dbt") + "|" + TextOf(Dir() / c.name),
              "mine|mine too|table|memo|" + c.bytes)
        << c.what;
    // Nor does it block the next commit of the table, and it stays.
    AtomicFile table(Dir() / "t.dbf"), memo(Dir() / "t.dbt");
    table.Write("new table");
    memo.Write("new memo");
    FileSet set(Dir() / "t.dbf");
    set.Replace(table);
    set.Replace(memo);
    set.Commit();
    EXPECT_EQ(TextOf(Dir() / "t.dbf") + "|" + TextOf(Dir() / "t.dbt") + "|" + TextOf(Dir() / c.name),
              "new table|new memo|" + c.bytes)
        << c.what;
  }
  // A symbolic link with a journal's name is no journal either.
  fs::remove(Dir() / ".t.dbf~fljournal");
  fs::create_symlink("notes.txt", Dir() / ".t.dbf~fljournal");
  RecoverFolder(Dir());
  EXPECT_FALSE(HasPendingCommit(Dir()));
  EXPECT_EQ(TextOf(Dir() / "notes.txt"), "mine");
}

// In a folder every user may write (like /tmp), another user's journal and
// temporaries are never acted on: the victim's files stay, and the
// victim's tables there read as ever. Needs root to hand files to another
// user.
TEST_F(FileCommitTest, AnotherUsersJournalInASharedFolderIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const fs::path shared = Dir() / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  PutText(shared / "t.dbf", "victim's table");
  PutText(shared / "t.dbt", "victim's memo");
  const fs::path journal = shared / ".t.dbf~fljournal";
  PutText(journal, JournalBytes("t.dbf", {{'D', "", "t.dbf"}, {'D', "", "t.dbt"}}));
  ::chmod(journal.c_str(), 0600);
  ASSERT_EQ(::chown(journal.c_str(), 4242, 4242), 0);
  const std::string theirs = ".t.dbf~fl1-1-ab";  // no process 1 started at tick 1
  PutText(shared / theirs, "theirs");
  ASSERT_EQ(::chown((shared / theirs).c_str(), 4242, 4242), 0);
  RecoverFolder(shared);
  EXPECT_FALSE(HasPendingCommit(shared));
  EXPECT_EQ(TextOf(shared / "t.dbf") + "|" + TextOf(shared / "t.dbt"), "victim's table|victim's memo");
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_TRUE(fs::exists(shared / theirs));
}

// A writer's new temporary removes what its target's killed writers left,
// and nothing of another target.
TEST_F(FileCommitTest, AWriterSweepsItsOwnTargetsStaleTemporaries) {
  KilledAt(0, [&] {
    AtomicFile a(Dir() / "t.pdb");
    a.Write("half");
    a.Seal();
    ScratchFolder s(Dir() / "t.xls");
    AtomicFile b(Dir() / "u.pdb");
    b.Write("half");
    b.Seal();
    _exit(0);
  });
  EXPECT_EQ(EntriesOf(Dir()).size(), 3u);
  WriteFileAtomic(Dir() / "t.pdb", "whole");
  { ScratchFolder again(Dir() / "t.xls"); }
  const std::vector<std::string> left = EntriesOf(Dir());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(IsTemporaryOf(left[0], "u.pdb")) << left[0];
  EXPECT_EQ(left[1], "t.pdb");
}

}  // namespace
}  // namespace fl::base
