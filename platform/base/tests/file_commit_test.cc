#include "platform/base/atomic_file.h"
// The commit rule for several files: a writer killed at any step leaves the
// whole old set or (after the next program's recovery) the whole new one,
// and no file of its own behind; stale temporaries go, live ones stay.
#include "platform/base/file_commit.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "platform/base/journal_file.h"
#include "platform/base/paths.h"
#include "platform/base/recovery.h"
#include "platform/base/scratch_folder.h"
#include "platform/base/temporaries.h"
#include "platform/base/testing/kill_at_step.h"
#include "platform/base/testing/temp.h"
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
      EXPECT_TRUE(HasPendingCommit(Dir(), "t.dbf")) << "killed at step " << killAt << ": " << state;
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
  EXPECT_EQ(JournalPathFor("/a/orders.dbf").parent_path(), fs::path("/a"));
  EXPECT_TRUE(IsJournalOf(JournalPathFor("/a/orders.dbf").filename().string(), "orders.dbf"));
  EXPECT_FALSE(IsJournalOf(JournalPathFor("/a/orders.dbf").filename().string(), "orders.db"));
  EXPECT_FALSE(IsJournalOf(".orders.dbf~x~fljournal", "orders.dbf"));
  // The names of the last layout, which another user could take ahead.
  EXPECT_FALSE(IsJournalOf(".orders.dbf~fljournal", "orders.dbf"));
  EXPECT_FALSE(IsJournalOf(".orders.dbf~3~fljournal", "orders.dbf"));
  EXPECT_FALSE(IsTemporaryName(JournalPathFor("/a/orders.dbf").filename().string()));
  // Nobody can tell the next name from the last ones.
  EXPECT_NE(JournalPathFor("/a/orders.dbf"), JournalPathFor("/a/orders.dbf"));
  EXPECT_NE(TemporaryNameFor("/a/orders.dbf"), TemporaryNameFor("/a/orders.dbf"));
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
  auto putId = [&](std::string& o, const FileId& id) {
    for (uint64_t v : {id.dev, id.ino}) {
      put32(o, static_cast<uint32_t>(v));
      put32(o, static_cast<uint32_t>(v >> 32));
    }
  };
  std::string out = "FLJOURNAL3\n";
  put16(out, anchor.size());
  out += anchor;
  put32(out, static_cast<uint32_t>(steps.size()));
  for (const JournalStep& s : steps) {
    out += s.op;
    if (s.op == 'R') {
      put16(out, s.from.size());
      out += s.from;
      putId(out, s.fromId);
    }
    put16(out, s.to.size());
    out += s.to;
    if (s.op == 'R') out += static_cast<char>(s.toId ? 1 : 0);
    if (s.toId) putId(out, *s.toId);
  }
  uint32_t h = 2166136261u;
  for (unsigned char c : out) h = (h ^ c) * 16777619u;
  put32(out, h);
  return out;
}

// The identity of an existing file.
FileId IdOf(const fs::path& p) {
  const auto id = IdentityOf(p.string());
  EXPECT_TRUE(id) << p;
  return id.value_or(FileId{});
}

// A name JournalPathFor could give for the anchor `anchor`.
std::string JournalNameOf(const std::string& anchor) { return JournalPathFor(fs::path("/x") / anchor).filename().string(); }

// Every entry of `folder` with its bytes (a folder, a pipe or a link as
// "<folder>", "<other>").
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> r;
  for (const auto& e : fs::directory_iterator(folder)) {
    const fs::file_status st = fs::symlink_status(e.path());
    r[e.path().filename().string()] = fs::is_regular_file(st) ? ReadWholeText(e.path())
                                      : fs::is_directory(st)  ? "<folder>"
                                                              : "<other>";
  }
  return r;
}

constexpr FileId kBogus{1, 1};

TEST(JournalCodec, DecodesToWhatWasEncodedAndRefusesStepsOutsideTheTableSet) {
  const Journal j{"t.dbf", {{'R', ".t.dbf~fl12-34-ab", "t.dbf", {1, 2}, FileId{3, 4}},
                            {'R', ".T.DBT~fl12-34-cd", "T.DBT", {1, 5}, std::nullopt},
                            {'D', "", "T.dbf", {}, FileId{9, 10}}}};
  EXPECT_EQ(DecodeJournal(EncodeJournal(j)), j);
  EXPECT_EQ(JournalBytes(j.anchor, j.steps), EncodeJournal(j));
  const Journal text{"t.txt", {{'R', ".t.txt~fl12-34-ab", "t.txt", {1, 2}, std::nullopt},
                               {'R', ".schema.ini~fl12-34-ab", "schema.ini", {1, 3}, FileId{1, 4}}}};
  EXPECT_EQ(DecodeJournal(EncodeJournal(text)), text);
  struct Refused {
    std::string anchor;
    std::vector<JournalStep> steps;
  };
  const FileId id{7, 8};
  const std::vector<Refused> refused = {
      {"t.dbf", {{'D', "", "notes.txt", {}, id}}},                       // a user's file outside the set
      {"t.dbf", {{'R', ".notes.txt~fl12-34-ab", "notes.txt", id, id}}},  // a temporary over one
      {"t.dbf", {{'R', "report.xls", "t.dbf", id, id}}},                 // no temporary
      {"t.dbf", {{'R', ".other.dbf~fl12-34-ab", "t.dbf", id, id}}},      // a temporary of another target
      {"t.dbf", {{'D', "", "t.dbx", {}, id}}},                           // not the memo file
      {"t.dbf", {{'D', "", "schema.ini", {}, id}}},                      // not a dBase table's file
      {"t.dbf", {{'X', "", "t.dbf", {}, id}}},                           // no such step
      {"t.dbf", {{'D', "", "t.dbf", {}, std::nullopt}}},                 // a removal of no file recorded
      {"t.dbf", {{'D', "", "t.dbf", {}, id}, {'D', "", "t.dbf", {}, id}}},  // one file twice
      {"t.txt", {{'D', "", "schema.ini", {}, id}}},                      // the columns of every text table
      {"t.txt", {{'D', "", "t.dbt", {}, id}}},                           // a text table has no memo file
      {"report.xls", {{'D', "", "schema.ini", {}, id}}},
      {"thesis.odt", {{'D', "", "thesis.odt", {}, id}}},                 // no table this product writes
      {"thesis.odt", {{'R', ".thesis.odt~fl12-34-ab", "thesis.odt", id, id}}},
      {"notes", {{'D', "", "notes", {}, id}}},
  };
  for (const Refused& r : refused) {
    std::string why;
    EXPECT_FALSE(DecodeJournal(JournalBytes(r.anchor, r.steps), &why)) << r.anchor << " " << r.steps.front().to;
    EXPECT_FALSE(why.empty());
  }
  EXPECT_FALSE(DecodeJournal(JournalBytes("../t.dbf", {{'D', "", "../t.dbf", {}, id}})));
  EXPECT_FALSE(DecodeJournal("FLJOURNAL3\ngarbage"));
  // A journal of the last layout (no identities) is refused and said so.
  std::string old = "FLJOURNAL2\n";
  old += std::string("\x05\x00t.dbf\x01\x00\x00\x00" "D\x05\x00t.dbt", 19) + "\x00\x00\x00\x00";
  std::string why;
  EXPECT_FALSE(DecodeJournal(old, &why));
  EXPECT_NE(why.find("older"), std::string::npos) << why;
}

// Journals of the user's own that the product did not write for these very
// files (an unpacked archive leaves such hidden files), found in a folder:
// every file stays as it was, each is said once, and the folder's tables
// are not taken for half committed.
TEST_F(FileCommitTest, APlantedOrForeignJournalChangesNothingAndBlocksNothing) {
  struct Files {
    std::string notesTemp, tableTempName, iniTemp;
    FileId notes, report, thesis, table, memo, text, ini, tableTemp;
  };
  enum Kind { kFile, kFifo, kLink };
  struct Case {
    const char* what;
    std::function<std::string(const Files&)> name;   // the journal's file name
    std::function<std::string(const Files&)> bytes;
    mode_t mode = 0600;
    Kind kind = kFile;
  };
  auto named = [](std::string anchor) { return [anchor](const Files&) { return JournalNameOf(anchor); }; };
  const std::vector<Case> cases = {
      {"an archive's journal removes report.xls", named("report.xls"),
       [](const Files&) { return JournalBytes("report.xls", {{'D', "", "report.xls", {}, kBogus}}); }},
      {"a journal removes thesis.odt, the very file", named("thesis.odt"),
       [](const Files& f) { return JournalBytes("thesis.odt", {{'D', "", "thesis.odt", {}, f.thesis}}); }},
      {"an archive's journal puts a temporary over notes.txt", named("notes.txt"),
       [](const Files& f) {
         return JournalBytes("notes.txt", {{'R', f.notesTemp, "notes.txt", kBogus, f.notes}});
       }},
      {"a journal removes schema.ini, the very file", named("t.txt"),
       [](const Files& f) {
         return JournalBytes("t.txt", {{'D', "", "schema.ini", {}, f.ini}, {'D', "", "t.txt", {}, f.text}});
       }},
      {"a journal puts a temporary of another identity over schema.ini", named("t.txt"),
       [](const Files& f) { return JournalBytes("t.txt", {{'R', f.iniTemp, "schema.ini", kBogus, f.ini}}); }},
      {"an archive's journal removes a table and its memo", named("t.dbf"),
       [](const Files&) {
         return JournalBytes("t.dbf", {{'D', "", "t.dbt", {}, kBogus}, {'D', "", "t.dbf", {}, kBogus}});
       }},
      {"a journal renames a temporary of another identity over a table", named("t.dbf"),
       [](const Files& f) { return JournalBytes("t.dbf", {{'R', f.tableTempName, "t.dbf", kBogus, f.table}}); }},
      {"a journal renames its temporary over another table file than it saw", named("t.dbf"),
       [](const Files& f) {
         return JournalBytes("t.dbf", {{'D', "", "t.dbt", {}, f.memo}, {'R', f.tableTempName, "t.dbf", f.tableTemp, kBogus}});
       }},
      {"a journal renames its temporary over a table it saw absent", named("t.dbf"),
       [](const Files& f) {
         return JournalBytes("t.dbf", {{'R', f.tableTempName, "t.dbf", f.tableTemp, std::nullopt}});
       }},
      {"does not decode", named("t.dbf"), [](const Files&) { return std::string("FLJOURNAL3\ngarbage"); }},
      {"others may write it", named("t.dbf"),
       [](const Files& f) { return JournalBytes("t.dbf", {{'D', "", "t.dbt", {}, f.memo}}); }, 0666},
      {"names another anchor", named("u.dbf"),
       [](const Files& f) { return JournalBytes("t.dbf", {{'D', "", "t.dbt", {}, f.memo}}); }},
      {"a journal of the last layout", [](const Files&) { return std::string(".t.dbf~fljournal"); },
       [](const Files&) { return std::string("FLJOURNAL2\n\x05\x00t.dbf\x01\x00\x00\x00" "D\x05\x00t.dbt\x00\x00\x00\x00", 34); }},
      {"a pipe with a journal's name", named("t.dbf"), [](const Files&) { return std::string(); }, 0600, kFifo},
      {"a symbolic link with a journal's name", named("t.dbf"), [](const Files&) { return std::string("notes.txt"); },
       0600, kLink},
  };
  for (const Case& c : cases) {
    fs::remove_all(Dir());
    fs::create_directory(Dir());
    PutText(Dir() / "notes.txt", "mine");
    PutText(Dir() / "report.xls", "mine too");
    PutText(Dir() / "thesis.odt", "my thesis");
    PutText(Dir() / "t.dbf", "table");
    PutText(Dir() / "t.dbt", "memo");
    PutText(Dir() / "t.txt", "1,2");
    PutText(Dir() / "schema.ini", "[t.txt]\r\nCol1=A Long\r\n");
    // Files with the names of temporaries, as the archive brought them: of
    // writers that still run (this test), so no sweep takes them.
    Files f;
    f.notesTemp = TemporaryNameFor(Dir() / "notes.txt").filename().string();
    f.tableTempName = TemporaryNameFor(Dir() / "t.dbf").filename().string();
    f.iniTemp = TemporaryNameFor(Dir() / "schema.ini").filename().string();
    PutText(Dir() / f.notesTemp, "planted notes");
    PutText(Dir() / f.tableTempName, "planted table");
    PutText(Dir() / f.iniTemp, "[t.txt]\r\nCol1=A Text\r\n");
    // A pipe with the name of a temporary whose writer has gone.
    ASSERT_EQ(::mkfifo((Dir() / ".t.dbt~fl1-1-ab").c_str(), 0600), 0);
    f.notes = IdOf(Dir() / "notes.txt");
    f.report = IdOf(Dir() / "report.xls");
    f.thesis = IdOf(Dir() / "thesis.odt");
    f.table = IdOf(Dir() / "t.dbf");
    f.memo = IdOf(Dir() / "t.dbt");
    f.text = IdOf(Dir() / "t.txt");
    f.ini = IdOf(Dir() / "schema.ini");
    f.tableTemp = IdOf(Dir() / f.tableTempName);
    const std::string name = c.name(f);
    const fs::path journal = Dir() / name;
    const std::string bytes = c.bytes(f);
    if (c.kind == kFile) {
      PutText(journal, bytes);
      ::chmod(journal.c_str(), c.mode);
    } else if (c.kind == kFifo) {
      ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
    } else {
      fs::create_symlink(bytes, journal);
    }
    const auto before = Snapshot(Dir());
    ::testing::internal::CaptureStderr();
    RecoverFolder(Dir());
    RecoverFolder(Dir());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Snapshot(Dir()), before) << c.what;
    EXPECT_FALSE(HasPendingCommit(Dir(), "t.dbf")) << c.what;
    EXPECT_FALSE(HasPendingCommit(Dir(), "t.txt")) << c.what;
    // Said once, naming the journal.
    const size_t at = said.find(name + ": ");
    EXPECT_NE(at, std::string::npos) << c.what << ": " << said;
    EXPECT_EQ(said.find(name + ": ", at + 1), std::string::npos) << c.what << ": " << said;
    EXPECT_NE(said.find("left as it is"), std::string::npos) << c.what << ": " << said;
    // Nor does it block the next commit of the table, and it stays.
    AtomicFile table(Dir() / "t.dbf"), memo(Dir() / "t.dbt");
    table.Write("new table");
    memo.Write("new memo");
    FileSet set(Dir() / "t.dbf");
    set.Replace(table);
    set.Replace(memo);
    set.Commit();
    EXPECT_EQ(TextOf(Dir() / "t.dbf") + "|" + TextOf(Dir() / "t.dbt"), "new table|new memo") << c.what;
    EXPECT_TRUE(fs::exists(fs::symlink_status(journal))) << c.what;
    EXPECT_EQ(TextOf(Dir() / "notes.txt") + "|" + TextOf(Dir() / "report.xls") + "|" + TextOf(Dir() / "thesis.odt") +
                  "|" + TextOf(Dir() / "schema.ini"),
              "mine|mine too|my thesis|[t.txt]\r\nCol1=A Long\r\n")
        << c.what;
  }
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
  const fs::path journal = shared / JournalNameOf("t.dbf");
  PutText(journal, JournalBytes("t.dbf", {{'D', "", "t.dbf", {}, IdOf(shared / "t.dbf")},
                                          {'D', "", "t.dbt", {}, IdOf(shared / "t.dbt")}}));
  ::chmod(journal.c_str(), 0600);
  ASSERT_EQ(::chown(journal.c_str(), 4242, 4242), 0);
  const std::string theirs = ".t.dbf~fl1-1-ab";  // no process 1 started at tick 1
  PutText(shared / theirs, "theirs");
  ASSERT_EQ(::chown((shared / theirs).c_str(), 4242, 4242), 0);
  RecoverFolder(shared);
  EXPECT_FALSE(HasPendingCommit(shared, "t.dbf"));
  EXPECT_EQ(TextOf(shared / "t.dbf") + "|" + TextOf(shared / "t.dbt"), "victim's table|victim's memo");
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_TRUE(fs::exists(shared / theirs));
}

// Another user cannot use up the names a commit takes: files of theirs with
// every name a journal or a temporary of the table ever had, or could have
// in the last layout, block no commit and stay.
TEST_F(FileCommitTest, AnotherUsersFilesAtJournalNamesBlockNoCommit) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const fs::path shared = Dir() / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  PutText(shared / "u.dbf", "old table");
  PutText(shared / "u.dbt", "old memo");
  std::vector<std::string> theirs = {".u.dbf~fljournal"};
  for (int n = 1; n <= 40; ++n) theirs.push_back(".u.dbf~" + std::to_string(n) + "~fljournal");
  for (int n = 0; n < 16; ++n) theirs.push_back(JournalNameOf("u.dbf"));
  for (const std::string& t : theirs) {
    PutText(shared / t, "");
    ASSERT_EQ(::chown((shared / t).c_str(), 4242, 4242), 0);
  }
  AtomicFile table(shared / "u.dbf"), memo(shared / "u.dbt");
  table.Write("new table");
  memo.Write("new memo");
  FileSet set(shared / "u.dbf");
  set.Replace(table);
  set.Replace(memo);
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(set.Commit());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(TextOf(shared / "u.dbf") + "|" + TextOf(shared / "u.dbt"), "new table|new memo");
  const auto left = EntriesOf(shared);
  EXPECT_EQ(left.size(), theirs.size() + 2);
  for (const std::string& t : theirs) EXPECT_TRUE(fs::exists(shared / t)) << t;
}

// The journal `folder` holds, if exactly one: its name and steps.
std::optional<std::pair<std::string, Journal>> OnlyJournal(const fs::path& folder) {
  std::optional<std::pair<std::string, Journal>> found;
  for (const std::string& n : EntriesOf(folder)) {
    if (!IsJournalName(n)) continue;
    if (found) return std::nullopt;
    const auto j = DecodeJournal(ReadWholeText(folder / n));
    if (!j) return std::nullopt;
    found.emplace(n, *j);
  }
  return found;
}

// A commit held between each pair of its steps (its writer ended there),
// then a file at the name of each temporary the journal names that no
// longer holds it: another user's in a shared folder, or a folder of the
// user's own. The next reader and the next writer leave the table whole,
// old or new, never mixed; the stranger's file is never renamed into the
// table, and stays.
TEST_F(FileCommitTest, AFileAtATemporarysNameAfterAKillLeavesTheTableWhole) {
  // A dBase table with its memo file, and a text table with schema.ini;
  // each commit also removes an old file of the table's name in another
  // letter case.
  struct Kind {
    std::string table, second, other;
  };
  const fs::path shared = Dir() / "shared";
  const bool root = ::geteuid() == 0;
  int planted = 0;
  for (const Kind& kind : {Kind{"u.dbf", "u.dbt", "U.DBT"}, Kind{"u.txt", "schema.ini", "U.TXT"}}) {
    const fs::path a = shared / kind.table, b = shared / kind.second, c = shared / kind.other;
    auto commit = [&](const std::string& table, const std::string& second) {
      AtomicFile na(a), nb(b);
      na.Write(table);
      nb.Write(second);
      FileSet set(a);
      set.Replace(na);
      set.Replace(nb);
      set.Remove(c);
      set.Commit();
    };
    for (const bool ownFolder : {false, true}) {
      for (int killAt = 1;; ++killAt) {
        ASSERT_LT(killAt, 20);
        const std::string at = kind.table + ", killed at step " + std::to_string(killAt) +
                               (ownFolder ? ", a folder of the user's: " : ", a stranger's file: ");
        fs::remove_all(shared);
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
        PutText(a, "old table");
        PutText(b, "old second");
        PutText(c, "old other");
        if (!KilledAt(killAt, [&] { commit("new table", "new second"); })) break;
        // Every temporary the journal names whose name is free now.
        std::vector<fs::path> strangers;
        if (const auto journal = OnlyJournal(shared)) {
          for (const JournalStep& s : journal->second.steps) {
            const fs::path temp = shared / s.from;
            if (s.op != 'R' || fs::exists(fs::symlink_status(temp))) continue;
            if (ownFolder) {
              fs::create_directory(temp);
              PutText(temp / "x", "mine");
            } else {
              PutText(temp, "a stranger's");
              if (root) {
                ASSERT_EQ(::chown(temp.c_str(), 4242, 4242), 0);
              }
            }
            strangers.push_back(temp);
            ++planted;
          }
        }
        // The reader: it completes the commit or leaves the old files.
        ::testing::internal::CaptureStderr();
        RecoverFolder(shared);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "") << at;
        const std::string state = TextOf(a) + "|" + TextOf(b) + "|" + TextOf(c);
        EXPECT_TRUE(state == "old table|old second|old other" || state == "new table|new second|(none)") << at << state;
        EXPECT_FALSE(HasPendingCommit(shared, kind.table)) << at;
        // The writer: the next generation, whole.
        commit("newer table", "newer second");
        EXPECT_EQ(TextOf(a) + "|" + TextOf(b) + "|" + TextOf(c), "newer table|newer second|(none)") << at;
        // (A folder of the user's own with the name of a temporary whose
        // writer has gone is swept like any such.)
        if (!ownFolder) {
          for (const fs::path& p : strangers) EXPECT_EQ(TextOf(p), "a stranger's") << at << p;
        }
      }
    }
  }
  EXPECT_GE(planted, 8) << "a kill after each rename frees a temporary's name";
}

// A journal whose step fails keeps what it still needs: the journal and
// every temporary it names stay through the sweeps of readers and writers;
// it holds back the readers of its own table only, and is said once.
TEST_F(FileCommitTest, AStuckJournalKeepsItsTemporariesAndBlocksOnlyItsTable) {
  // Left by a writer ended between its two renames: the table is new, the
  // memo's temporary (its writer gone) waits for its rename.
  PutText(Dir() / "u.dbf", "new table");
  const std::string memoTemp = ".u.dbt~fl1-1-0123456789abcdef";  // no process 1 started at tick 1
  PutText(Dir() / memoTemp, "new memo");
  ASSERT_TRUE(IsStaleTemporary(memoTemp));
  // Where the memo file was expected, a folder the rename cannot replace:
  // the very one the journal recorded, so the step is run and fails.
  fs::create_directory(Dir() / "u.dbt");
  PutText(Dir() / "u.dbt" / "x", "in the way");
  const std::string name = JournalNameOf("u.dbf");
  PutText(Dir() / name, JournalBytes("u.dbf", {{'R', ".u.dbf~fl1-1-00", "u.dbf", kBogus, kBogus},
                                               {'R', memoTemp, "u.dbt", IdOf(Dir() / memoTemp), IdOf(Dir() / "u.dbt")}}));
  ::chmod((Dir() / name).c_str(), 0600);
  PutText(Dir() / "v.dbf", "another table");
  ::testing::internal::CaptureStderr();
  RecoverFolder(Dir());
  RecoverFolder(Dir());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(name + ": a change of the table u.dbf was left half done"), std::string::npos) << said;
  EXPECT_EQ(said.find(name, said.find(name) + name.size()), std::string::npos) << "said once: " << said;
  EXPECT_TRUE(fs::exists(Dir() / name));
  EXPECT_EQ(TextOf(Dir() / memoTemp), "new memo");
  // A writer of the memo sweeps its target's stale temporaries: not this.
  { AtomicFile other(Dir() / "u.dbt"); }
  { ScratchFolder scratch(Dir() / "u.dbt"); }
  EXPECT_EQ(TextOf(Dir() / memoTemp), "new memo");
  EXPECT_TRUE(HasPendingCommit(Dir(), "u.dbf"));
  EXPECT_TRUE(HasPendingCommit(Dir(), "U.DBT"));
  EXPECT_FALSE(HasPendingCommit(Dir(), "v.dbf"));
  // Once the way is clear, the next reader completes it with the new memo.
  fs::remove_all(Dir() / "u.dbt");
  RecoverFolder(Dir());
  EXPECT_EQ(TextOf(Dir() / "u.dbf") + "|" + TextOf(Dir() / "u.dbt"), "new table|new memo");
  EXPECT_EQ(EntriesOf(Dir()), (std::vector<std::string>{"u.dbf", "u.dbt", "v.dbf"}));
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
