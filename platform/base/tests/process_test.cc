#include "platform/base/process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/base/paths.h"
#include "platform/base/temp.h"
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
  EXPECT_TRUE(IsProgramRunning(ToUpperAscii(name)));
  EXPECT_TRUE(IsProgramRunning(name + ".EXE"));
  EXPECT_TRUE(IsProgramRunning(std::string("C:\\Tools\\") + name + ".exe"));
  EXPECT_FALSE(IsProgramRunning(name + "x"));
  EXPECT_FALSE(IsProgramRunning(""));

  // A time-out on a virtual clock passes without a real wait of its length.
  VirtualClock vclock;
  EXPECT_EQ(WaitForExit(pid, vclock, std::chrono::seconds(1)), std::nullopt);
  EXPECT_GE(vclock.Monotonic(), std::chrono::seconds(1));

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(pid, clock_, kLong), 128 + SIGTERM);
  EXPECT_FALSE(IsProcessAlive(pid));
}

TEST_F(ProcessTest, ChildrenAreReapedWithoutWaiting) {
  int32_t pid = StartProgram({kChild});
  // Nobody waits; the child must not stay a zombie.
  for (int i = 0; i < 6000 && IsProcessAlive(pid); ++i) clock_.SleepFor(std::chrono::milliseconds(10));
  EXPECT_FALSE(IsProcessAlive(pid));
  std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 6000 && fs::exists(stat); ++i) clock_.SleepFor(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(stat));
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
