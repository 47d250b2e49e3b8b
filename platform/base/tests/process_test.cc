#include "platform/base/atomic_file.h"
#include "platform/base/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdio.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <iterator>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/base/paths.h"
#include "platform/base/testing/code_folders.h"
#include "platform/base/testing/temp.h"
#include "platform/base/text.h"
#include "platform/base/win_error.h"

namespace fl::base {
namespace {
namespace fs = std::filesystem;

const char* kChild = FL_BASE_CHILD;

class ProcessTest : public ::testing::Test {
 protected:
  ScopedRoot root_;
  SystemClock clock_;
  // Real waits on a real child; generous so a loaded machine passes.
  const Duration kLong = std::chrono::seconds(60);
};

// The argument vector the child program recorded.
std::vector<std::string> ReadArgs(const fs::path& file) {
  std::string s = ReadWholeText(file);
  std::vector<std::string> args;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t colon = s.find(':', pos);
    size_t len = std::stoul(s.substr(pos, colon - pos));
    args.push_back(s.substr(colon + 1, len));
    pos = colon + 1 + len + 1;
  }
  return args;
}

TEST_F(ProcessTest, ArgumentsArriveUnchangedWithoutAShell) {
  fs::path out = root_.Path() / "args.txt";
  std::vector<std::string> argv = {kChild, "a b", "x;touch " + (root_.Path() / "pwned").string(),
                                   "$HOME", "'q\"", "", "*", "line\nbreak", "|pipe"};
  int32_t pid = StartProgram(argv, {{"FL_CHILD_OUT", out.string()}, {"FL_CHILD_EXIT", "7"}});
  EXPECT_GT(pid, 0);
  EXPECT_EQ(WaitForExit(pid, clock_, kLong), 7);
  EXPECT_EQ(ReadArgs(out), argv);
  EXPECT_FALSE(fs::exists(root_.Path() / "pwned"));
  EXPECT_FALSE(IsProcessAlive(pid));
}

TEST_F(ProcessTest, ExtraEnvironmentOverridesInherited) {
  fs::path out = root_.Path() / "args.txt";
  ScopedEnv inherited("FL_CHILD_EXIT", "3");
  int32_t pid = StartProgram({kChild}, {{"FL_CHILD_OUT", out.string()}});
  EXPECT_EQ(WaitForExit(pid, clock_, kLong), 3);
  pid = StartProgram({kChild}, {{"FL_CHILD_EXIT", "4"}});
  EXPECT_EQ(WaitForExit(pid, clock_, kLong), 4);
}

TEST_F(ProcessTest, StartingAMissingProgramIsAnError) {
  struct Case {
    std::vector<std::string> argv;
    uint32_t win;
  };
  fs::path plain = root_.Path() / "plain.txt";
  WriteFileAtomic(plain, "not a program");
  const Case cases[] = {
      {{(root_.Path() / "no-such-program").string()}, kWinFileNotFound},
      {{"fl-no-such-program-on-path"}, kWinFileNotFound},
      {{plain.string()}, kWinAccessDenied},  // not executable
      {{}, kWinInvalidParameter},
  };
  for (const auto& c : cases) {
    try {
      StartProgram(c.argv);
      ADD_FAILURE() << "started " << (c.argv.empty() ? "" : c.argv[0]);
    } catch (const SystemError& e) {
      EXPECT_EQ(e.WinNumber(), c.win) << e.what();
    }
  }
  EXPECT_THROW(StartProgram({kChild}, {{"A=B", "x"}}), SystemError);
}

TEST_F(ProcessTest, RunningProgramIsListedAndWaitTimesOutOnVirtualClock) {
  int32_t pid = StartProgram({kChild}, {{"FL_CHILD_SLEEP_MS", "60000"}});
  EXPECT_TRUE(IsProcessAlive(pid));
  std::string name = FileNameOf(kChild);
  bool listed = false;
  for (const auto& p : ListProcesses())
    if (p.pid == pid) {
      listed = true;
      EXPECT_EQ(p.name, name);
      EXPECT_EQ(p.exePath, fs::canonical(kChild).string());
    }
  EXPECT_TRUE(listed);

  // A time-out on a virtual clock passes without a real wait of its length.
  VirtualClock vclock;
  EXPECT_EQ(WaitForExit(pid, vclock, std::chrono::seconds(1)), std::nullopt);
  EXPECT_GE(vclock.Monotonic(), std::chrono::seconds(1));

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(pid, clock_, kLong), 128 + SIGTERM);
  EXPECT_FALSE(IsProcessAlive(pid));
}

TEST_F(ProcessTest, ChildrenAreReapedWithoutWaiting) {
  for (bool detached : {false, true}) {
    StartOptions o;
    o.detached = detached;
    int32_t pid = StartProgram({kChild}, o);
    // Nobody waits; the child must not stay a zombie.
    for (int i = 0; i < 6000 && IsProcessAlive(pid); ++i) clock_.SleepFor(std::chrono::milliseconds(10));
    EXPECT_FALSE(IsProcessAlive(pid));
    std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 6000 && fs::exists(stat); ++i) clock_.SleepFor(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(stat)) << (detached ? "detached" : "child");
  }
}

// A file of /proc (which reports no size).
std::string ReadProcFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fields of /proc/<pid>/stat after the name: [0] state, [1] parent,
// [2] process group, [3] session, [4] terminal.
std::vector<std::string> StatFields(int32_t pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string f; fields.size() < 5 && in >> f;) fields.push_back(f);
  return fields;
}

// Waits (in real time, a bounded while) until the file exists.
bool Appears(const fs::path& file) {
  SystemClock clock;
  for (int i = 0; i < 6000 && !fs::exists(file); ++i) clock.SleepFor(std::chrono::milliseconds(10));
  return fs::exists(file);
}

TEST_F(ProcessTest, ARunningProgramFileIsFoundByItsPathALinkOrTheScriptAnInterpreterRuns) {
  const fs::path hosts = root_.Path() / "host dir";
  fs::create_directories(hosts);
  const fs::path program = hosts / "Host";
  fs::copy_file(kChild, program);
  fs::copy_file(kChild, hosts / "Idle");  // never started
  fs::create_symlink(program, hosts / "link");
  fs::create_symlink("Host", hosts / "other-link");
  for (const char* script : {"host.sh", "run.sh"}) {
    WriteFileAtomic(hosts / script, std::string_view("#!/bin/sh\necho up > \"$FL_READY\"\nsleep 600\n"));
    fs::permissions(hosts / script, fs::perms::owner_all);
  }
  fs::create_symlink(hosts / "host.sh", hosts / "script-link");

  // The program through a link; "/bin/sh -e host.sh" and "./run.sh" (its
  // first line names the shell) from inside the folder, as a shell would.
  const std::string cd = "cd '" + hosts.string() + "' && exec ";
  struct Started {
    std::vector<std::string> argv;
    std::string ready;
  };
  const Started starts[] = {
      {{(hosts / "link").string()}, "prog.up"},
      {{"/bin/sh", "-c", cd + "/bin/sh -e host.sh"}, "sh.up"},
      {{"/bin/sh", "-c", cd + "./run.sh"}, "run.up"},
  };
  std::vector<int32_t> pids;
  for (const auto& s : starts) {
    StartOptions o;
    o.extraEnv = {{"FL_CHILD_SLEEP_MS", "600000"},
                  {"FL_CHILD_OUT", (root_.Path() / s.ready).string()},
                  {"FL_READY", (root_.Path() / s.ready).string()}};
    o.ownProcessGroup = true;  // the shell and its sleep end together
    pids.push_back(StartProgram(s.argv, o));
    ASSERT_TRUE(Appears(root_.Path() / s.ready)) << s.argv.back();
  }

  const struct {
    fs::path entry;
    bool running;
  } cases[] = {
      {program, true},
      {hosts / "link", true},
      {hosts / "other-link", true},
      {hosts / "HOST", true},  // the file name's letter case
      {fs::path(ToUpperAscii(program.string())), true},
      {hosts / "." / ".." / "host dir" / "Host", true},
      {hosts / "host.sh", true},
      {hosts / "script-link", true},
      {hosts / "run.sh", true},
      {hosts / "Idle", false},
      {hosts / "gone", false},
      {hosts, false},
      {fs::path(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsProgramFileRunning(c.entry), c.running) << c.entry;

  for (int32_t pid : pids) {
    ::kill(-pid, SIGTERM);
    EXPECT_TRUE(WaitForExit(pid, clock_, kLong).has_value());
  }
  EXPECT_FALSE(IsProgramFileRunning(program));
  EXPECT_FALSE(IsProgramFileRunning(hosts / "host.sh"));
}

// A process of another user (testing::kForeignUid), as root makes one:
// forked, its ids set to that user's, then `file` executed (through a
// descriptor, so the other user needs no way to it) with `argv`.
int32_t StartAsAnotherUser(const fs::path& file, const std::vector<std::string>& argv,
                           const std::vector<std::string>& env) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<char*> cargv, cenv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const std::string& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const gid_t gid = testing::kForeignUid;
    if (::setgroups(1, &gid) == 0 && ::setgid(gid) == 0 && ::setuid(testing::kForeignUid) == 0)
      ::fexecve(fd, cargv.data(), cenv.data());
    ::_exit(127);
  }
  ::close(fd);
  return pid;
}

// Whether the process runs `file` as the other user (it has executed it).
bool RunsAsAnotherUser(int32_t pid, const fs::path& file) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  const std::string status = ReadProcFile(proc + "/status");
  return fs::equivalent(proc + "/exe", file, ec) &&
         status.find("\nUid:\t" + std::to_string(testing::kForeignUid) + "\t") != std::string::npos;
}

// Another user's process is never this user's program: not when it calls
// itself by the program's path ("exec -a /home/v/safe/prog sleep 40"), not
// when it calls itself an interpreter running the user's script, and not
// when it runs the very program file itself.
TEST_F(ProcessTest, AnotherUsersProcessIsNotTheUsersProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start another user's process";
  const fs::path safe = root_.Path() / "safe";
  fs::create_directory(safe);
  const fs::path program = safe / "prog";
  const fs::path script = safe / "host.sh";
  const fs::path idle = safe / "idle";
  fs::copy_file(kChild, program);
  fs::copy_file(kChild, idle);
  WriteFileAtomic(script, std::string_view("#!/bin/sh\nsleep 600\n"));
  for (const fs::path& f : {program, script, idle}) ASSERT_EQ(::chmod(f.c_str(), 0755), 0);
  const std::vector<std::string> sleeping = {"FL_CHILD_SLEEP_MS=600000"};
  const struct {
    const char* what;
    fs::path file;
    std::vector<std::string> argv;
  } cases[] = {
      {"named as the program", "/bin/sleep", {program.string(), "600"}},
      {"named as a shell running the script", idle, {"/bin/sh", script.string()}},
      {"running the program file", program, {program.string()}},
  };
  std::vector<int32_t> pids;
  for (const auto& c : cases) {
    const int32_t pid = StartAsAnotherUser(c.file, c.argv, sleeping);
    ASSERT_GT(pid, 0) << c.what;
    pids.push_back(pid);
    bool started = false;
    for (int i = 0; i < 6000 && !(started = RunsAsAnotherUser(pid, c.file)); ++i)
      clock_.SleepFor(std::chrono::milliseconds(10));
    ASSERT_TRUE(started) << c.what;
  }
  EXPECT_FALSE(IsProgramFileRunning(program));
  EXPECT_FALSE(IsProgramFileRunning(script));
  // The user's own run of the program counts.
  StartOptions o;
  o.extraEnv = {{"FL_CHILD_SLEEP_MS", "600000"}};
  const int32_t own = StartProgram({program.string()}, o);
  bool seen = false;
  for (int i = 0; i < 6000 && !(seen = IsProgramFileRunning(program)); ++i)
    clock_.SleepFor(std::chrono::milliseconds(10));
  EXPECT_TRUE(seen);
  ::kill(own, SIGKILL);
  EXPECT_TRUE(WaitForExit(own, clock_, kLong).has_value());
  for (const int32_t pid : pids) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

TEST(InterpreterName, ShellsAndScriptLanguagesWithTheirVersions) {
  for (const char* name : {"sh", "bash", "dash", "BASH", "python3", "python3.11", "perl5.36", "busybox"})
    EXPECT_TRUE(IsInterpreterName(name)) << name;
  for (const char* name : {"", "3", "host", "shx", "python-config", "sleep", "fl_base_child"})
    EXPECT_FALSE(IsInterpreterName(name)) << name;
}

// Also a checked program, which is started through the descriptor the check
// opened: that one is gone too.
TEST_F(ProcessTest, ADetachedProgramHasItsOwnSessionAndNothingOfTheStarters) {
  for (const bool checked : {false, true}) {
    SCOPED_TRACE(checked ? "checked" : "unchecked");
    // A descriptor the starter holds open (and would pass on).
    const int held = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(held, 3);
    ScopedEnv dropped("FL_DROPPED", "secret");
    StartOptions o;
    const fs::path up = root_.Path() / "up";
    o.extraEnv = {{"FL_CHILD_SLEEP_MS", "600000"}, {"FL_CHILD_OUT", up.string()}};
    o.removedEnv = {"FL_DROPPED"};
    o.detached = true;
    o.checkedCode = checked;
    fs::remove(up);
    const int32_t pid = StartProgram({kChild}, o);
    ::close(held);
    ASSERT_TRUE(Appears(up));  // the loader has closed what it opened

    const auto stat = StatFields(pid);
    ASSERT_EQ(stat.size(), 5u);
    EXPECT_EQ(stat[2], std::to_string(pid));  // its own process group
    EXPECT_EQ(stat[3], std::to_string(pid));  // and session
    EXPECT_EQ(stat[4], "0");                  // no controlling terminal
    std::set<std::string> fds;
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& e : fs::directory_iterator(fdDir)) {
      fds.insert(e.path().filename().string());
      EXPECT_EQ(fs::read_symlink(e.path()), "/dev/null") << e.path();
    }
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
    const std::string environ = ReadProcFile("/proc/" + std::to_string(pid) + "/environ");
    EXPECT_NE(environ.find("FL_CHILD_SLEEP_MS=600000"), std::string::npos);
    EXPECT_EQ(environ.find("FL_DROPPED="), std::string::npos);
    // Its program is the file itself, as every look at processes sees it.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), fs::canonical(kChild));
    EXPECT_TRUE(IsProgramFileRunning(kChild));

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(pid, clock_, kLong), 128 + SIGTERM);
  }
}

// A program named by a setting is code: it starts only when neither it nor
// any folder above it can be changed by anyone but this user or the system
// (a sticky folder is crossed to an entry of this user's); a refusal names
// the file or folder and why, and runs nothing.
TEST_F(ProcessTest, ACheckedProgramStartsOnlyWhenNoOneElseCanChangeIt) {
  using Folder = testing::CodeFolder;
  struct Case {
    const char* what;
    std::vector<Folder> folders;
    mode_t fileMode;
    int refused;  // what is refused: a folder (its index), folders.size() for the file, one more for the
                  // folder of the interpreter; -1 when it starts
    const char* cause;
    std::string script = "";  // the program is this script instead of the child program
  };
  const fs::path world = root_.Path() / "world";
  fs::create_directory(world);
  ::chmod(world.c_str(), 0777);
  fs::copy_file("/bin/sh", world / "sh");
  const Case cases[] = {
      {"my program", {{"bin", 0755}}, 0755, -1, ""},
      {"a program others may write", {{"bin", 0755}}, 0777, 1, "writable by others"},
      {"a program in a folder others may write", {{"bin", 0777}}, 0755, 0, "writable by others"},
      {"a folder its group may write above a trusted one", {{"top", 0775}, {"bin", 0755}}, 0755, 0,
       "writable by its group"},
      {"my program in a sticky folder", {{"tmp", 01777}, {"bin", 0700}}, 0755, -1, ""},
      {"a program in another user's folder", {{"theirs", 0755, true}}, 0755, 0,
       "belongs to another user (uid 4242)"},
      {"my script", {{"bin", 0755}}, 0755, -1, "", "#!/bin/sh\necho ran > \"$0.ran\"\n"},
      {"a script whose interpreter others may change", {{"bin", 0755}}, 0755, 2, "writable by others",
       "#!" + (world / "sh").string() + "\necho ran > \"$0.ran\"\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!testing::CanMake(c.folders)) continue;
    std::vector<fs::path> chain = testing::MakeFolderChain(root_.Path() / std::to_string(++n), c.folders);
    const fs::path program = chain.back() / "Host Program";
    if (c.script.empty()) fs::copy_file(kChild, program);
    else WriteFileAtomic(program, c.script);
    chain.push_back(program);
    chain.push_back(world);  // where the second script's interpreter lies
    ASSERT_EQ(::chmod(program.c_str(), c.fileMode), 0);
    testing::SealFolderChain(chain, c.folders);
    const fs::path ran = c.script.empty() ? root_.Path() / "ran" : fs::path(program.string() + ".ran");
    fs::remove(ran);
    StartOptions o;
    o.checkedCode = true;
    o.extraEnv = {{"FL_CHILD_OUT", ran.string()}};
    if (c.refused < 0) {
      const int32_t pid = StartProgram({program.string(), "x"}, o);
      EXPECT_EQ(WaitForExit(pid, clock_, kLong), 0);
      EXPECT_TRUE(fs::exists(ran));
      if (c.script.empty()) {
        EXPECT_EQ(ReadArgs(ran), (std::vector<std::string>{program.string(), "x"}));
      }
      continue;
    }
    const size_t refused = static_cast<size_t>(c.refused);
    try {
      StartProgram({program.string()}, o);
      ADD_FAILURE() << "started";
    } catch (const SystemError& e) {
      EXPECT_EQ(e.Errno(), EACCES);
      const std::string what = e.what();
      EXPECT_NE(what.find("cannot start " + program.string() + ": " + chain[refused].string() + ": " + c.cause),
                std::string::npos)
          << what;
    }
    EXPECT_FALSE(fs::exists(ran));
  }
  // A checked program is named by its absolute path.
  StartOptions o;
  o.checkedCode = true;
  EXPECT_THROW(StartProgram({FileNameOf(kChild)}, o), SystemError);
}

// A script's interpreters are checked as the kernel follows them: the
// interpreter's own interpreter while that is a script too (five scripts at
// most, as the kernel), and for "#!/usr/bin/env NAME" the file env finds on
// the program's PATH, every folder it looks in before, and that file's own
// interpreters. A refusal names the file or folder and why; nothing runs.
TEST_F(ProcessTest, EveryInterpreterOfAScriptPassesTheRuleOfCode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a file to another user";
  const fs::path top = root_.Path() / "chain";
  const fs::path mine = top / "mine";        // this user's, 0755
  const fs::path theirs = top / "theirs";    // another user's folder
  const fs::path shared = top / "shared";    // this user's folder, a file of another user in it
  const fs::path world = top / "world";      // a folder anyone may write
  for (const fs::path& f : {top, mine, theirs, shared, world}) fs::create_directory(f);
  for (const fs::path& f : {top, mine, theirs, shared}) ASSERT_EQ(::chmod(f.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(world.c_str(), 0777), 0);
  const auto program = [](const fs::path& at, uid_t owner = 0) {
    fs::copy_file("/bin/sh", at);
    if (::chmod(at.c_str(), 0755) != 0 || ::chown(at.c_str(), owner, owner) != 0) throw std::runtime_error(at.string());
  };
  program(mine / "mysh");
  program(theirs / "mysh", testing::kForeignUid);
  program(shared / "mysh", testing::kForeignUid);
  ASSERT_EQ(::chown(theirs.c_str(), testing::kForeignUid, testing::kForeignUid), 0);
  const auto script = [](const fs::path& at, const std::string& text) {
    WriteFileAtomic(at, text);
    if (::chmod(at.c_str(), 0755) != 0) throw std::runtime_error(at.string());
  };
  // Interpreters that are scripts: each hands the script on to its own
  // interpreter, which is the shell at the end.
  const std::string runs = "\necho ran > \"${1:-$0}.ran\"\n";
  script(mine / "i1", "#!/bin/sh" + runs);
  script(mine / "i1-theirs", "#!" + (theirs / "mysh").string() + runs);
  script(mine / "i1-world", "#!" + (world / "sh").string() + runs);
  fs::copy_file("/bin/sh", world / "sh");
  script(mine / "i1-env-wrap", "#!/usr/bin/env wrap" + runs);
  script(mine / "wrap", "#!" + (shared / "mysh").string() + runs);
  // Five scripts deep, the most the kernel follows, and six.
  script(mine / "n0", "#!/bin/sh\necho ran > \"${4:-$3}.ran\"\n");
  for (int i = 1; i <= 4; ++i) {
    script(mine / ("n" + std::to_string(i)), "#!" + (mine / ("n" + std::to_string(i - 1))).string() + "\n");
  }
  const std::string myPath = mine.string();
  struct Case {
    const char* what;
    std::string firstLine;  // of the script started
    std::string path;       // the PATH it gets
    std::string refused;    // "" when it runs, else what the refusal says
  };
  const Case cases[] = {
      {"two interpreters, mine and the system's", "#!" + (mine / "i1").string(), myPath, ""},
      {"two interpreters, the last another user's", "#!" + (mine / "i1-theirs").string(), myPath,
       theirs.string() + ": belongs to another user (uid 4242)"},
      {"two interpreters, the last in a folder others may write", "#!" + (mine / "i1-world").string(), myPath,
       world.string() + ": writable by others"},
      {"five scripts deep", "#!" + (mine / "n3").string(), myPath, ""},
      {"six scripts deep", "#!" + (mine / "n4").string(), myPath, "nested deeper than the system follows"},
      {"env finds my program", "#!/usr/bin/env mysh", myPath, ""},
      {"env -S finds my program", "#!/usr/bin/env -S mysh -e", myPath, ""},
      {"env finds another user's program first", "#!/usr/bin/env mysh", shared.string() + ":" + myPath,
       (shared / "mysh").string() + ": belongs to another user (uid 4242)"},
      {"env looks first where others may put the program", "#!/usr/bin/env mysh", world.string() + ":" + myPath,
       world.string() + ": writable by others"},
      {"env finds no program", "#!/usr/bin/env no-such-program", myPath, "env finds no no-such-program on PATH"},
      // env looks for "mysh\r", which is not in mine: then where others may put it.
      {"a name ending in a carriage return", "#!/usr/bin/env mysh\r", myPath + ":" + world.string(),
       world.string() + ": writable by others"},
      {"env given an assignment", "#!/usr/bin/env -S PATH=/tmp mysh", myPath, "only a program's name"},
      {"env given an option", "#!/usr/bin/env -i mysh", myPath, "only a program's name"},
      {"env finds my script whose interpreter is another user's", "#!/usr/bin/env wrap", myPath,
       (shared / "mysh").string() + ": belongs to another user (uid 4242)"},
      {"a script of mine through env to another user's", "#!" + (mine / "i1-env-wrap").string(), myPath,
       (shared / "mysh").string() + ": belongs to another user (uid 4242)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path started = mine / ("s" + std::to_string(++n) + ".sh");
    script(started, c.firstLine + runs);
    const fs::path ran = started.string() + ".ran";
    StartOptions o;
    o.checkedCode = true;
    o.extraEnv = {{"PATH", c.path}};
    if (c.refused.empty()) {
      const int32_t pid = StartProgram({started.string()}, o);
      EXPECT_EQ(WaitForExit(pid, clock_, kLong), 0);
      EXPECT_TRUE(fs::exists(ran));
      continue;
    }
    try {
      StartProgram({started.string()}, o);
      ADD_FAILURE() << "started";
    } catch (const SystemError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("cannot start " + started.string() + ": "), std::string::npos) << what;
      EXPECT_NE(what.find(c.refused), std::string::npos) << what;
    }
    EXPECT_FALSE(fs::exists(ran));
  }
}

// A checked program runs from the descriptor that was checked: while a
// thread swaps its folder with a folder others may write, or the program
// with a planted one others may write, no planted program ever runs.
TEST_F(ProcessTest, NoSwapOnTheWayStartsAPlantedProgram) {
  const fs::path mark = root_.Path() / "planted program ran";
  const fs::path p = root_.Path() / "p";
  const fs::path code = p / "code";
  const fs::path evil = p / "evil";
  for (const fs::path& f : {p, code, evil}) fs::create_directory(f);
  ::chmod(evil.c_str(), 0777);
  const std::string planted = "#!/bin/sh\n: > \"" + mark.string() + "\"\n";
  fs::copy_file(kChild, code / "host");
  WriteFileAtomic(evil / "host", planted);
  WriteFileAtomic(code / "other", planted);
  ::chmod((evil / "host").c_str(), 0755);
  ::chmod((code / "other").c_str(), 0777);
  struct Swap {
    const char* what;
    fs::path one, other;
  };
  const Swap swaps[] = {{"the program's folder", code, evil}, {"the program", code / "host", code / "other"}};
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.what);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      while (!stop) ::renameat2(AT_FDCWD, swap.one.c_str(), AT_FDCWD, swap.other.c_str(), RENAME_EXCHANGE);
    });
    StartOptions o;
    o.checkedCode = true;
    for (int i = 0; i < 150; ++i) {
      try {
        const int32_t pid = StartProgram({(code / "host").string()}, o);
        EXPECT_EQ(WaitForExit(pid, clock_, kLong), 0);
      } catch (const SystemError& e) {
        EXPECT_EQ(e.Errno(), EACCES) << e.what();  // it saw the planted file or folder
      }
    }
    stop = true;
    swapper.join();
  }
  EXPECT_FALSE(fs::exists(mark));
}

TEST_F(ProcessTest, AProgramInAGroupOfItsOwnStaysInTheStartersSession) {
  StartOptions o;
  o.extraEnv = {{"FL_CHILD_SLEEP_MS", "600000"}};
  o.ownProcessGroup = true;
  const int32_t pid = StartProgram({kChild}, o);
  const auto stat = StatFields(pid);
  ASSERT_EQ(stat.size(), 5u);
  EXPECT_EQ(stat[2], std::to_string(pid));
  EXPECT_EQ(stat[3], std::to_string(::getsid(0)));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(pid, clock_, kLong), 128 + SIGTERM);
}

TEST(ProcessAlive, OtherProcesses) {
  EXPECT_TRUE(IsProcessAlive(static_cast<int32_t>(::getpid())));
  EXPECT_FALSE(IsProcessAlive(0));
  EXPECT_FALSE(IsProcessAlive(-1));
  SystemClock clock;
  // Our own process is not our child: the wait only times out.
  EXPECT_EQ(WaitForExit(static_cast<int32_t>(::getpid()), clock, std::chrono::milliseconds(1)),
            std::nullopt);
}

}  // namespace
}  // namespace fl::base
