// A whole HotSync across real processes, run from the files a user gets
// (each test installs the product into its own root first): the installed
// hotsync program runs the installed agent (as the program FerrolinkExe.exe,
// and in-process as the class "Corvalex.CNotify" of FerrolinkCom.dll), two
// fake control programs queue every command of the agent, and a handheld made
// with the handheld API answers. The result files are compared byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "agent/tests/agent_fixture.h"
#include "platform/base/atomic_file.h"
#include "platform/base/civil_time.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/regional.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"
#include "platform/hotsync_admin/conduits.h"
#include "platform/hotsync_admin/users.h"
#include "platform/registry/settings.h"

namespace fl::agent::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

const std::string kBin = FL_BIN_DIR;

// Installs the product into the test's root (FERROLINK_ROOT).
void InstallProduct() {
  base::SystemClock clock;
  const int32_t pid = base::StartProgram({kBin + "/flinstall"});
  const auto code = base::WaitForExit(pid, clock, std::chrono::seconds(120));
  ASSERT_TRUE(code.has_value() && *code == 0) << "flinstall failed";
  // The forms engine's conduit, which the install registers, would fail on a
  // handheld without its application directory: these HotSyncs are the
  // agent's alone.
  hotsync::RemoveConduit(hotsync::CreatorValue("LBQL"));
}
// An installed file of the system folder.
std::string Sys(const std::string& name) { return (base::SystemFolder() / name).string(); }

class HotSyncE2E : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InstallProduct());
    hotsync::AddUser("Ann", 42);
    device_ = base::HandheldFolder() / "palm";
    handheld::DeviceSettings settings;
    settings.systemText = "SN-77";
    settings.systemValue = 9;
    handheld::Device::Create(device_, settings);
    auto dev = handheld::Device::Open(device_);
    {
      auto session = std::make_shared<syncsuite::Session>(dev.get(), syncsuite::SyncInformation{});
      syncsuite::DbQuery q(session);
      q.CreateRecordDatabase("Names", syncsuite::kRecordAdapterProgId, "addr", "DATA", 192, 0, 3, 0);
      q.CreateRecordDatabase("memo", syncsuite::kRecordAdapterProgId, "memo", "DATA", 192, 0x200, 1, 0);
      q.CreateResourceDatabase("Apps", syncsuite::kResourceAdapterProgId, "TAVZ", "appl", 192, 1, 12, 0);
    }
    handheld::DatabaseInfoChange change;
    change.created = base::ToPalmDate({2004, 1, 5, 13, 5, 9});
    change.modified = base::ToPalmDate({2005, 2, 3, 0, 0, 0});
    change.backedUp = 0;
    ASSERT_EQ(dev->SetDatabaseInfo(dev->FindDatabase("Names"), change), 0);
    dev->Flush();
    dev.reset();

    hotsync::ConduitInfo conduit;
    conduit.creator = hotsync::CreatorValue("TAVZ");
    conduit.libraryFile = "ComConduit.dll";
    conduit.displayName = "Ferrolink";
    if (GetParam()) {
      conduit.comClient = Sys("FerrolinkExe.exe");
    } else {
      com::RegisterClass("Corvalex.CNotify", Sys("FerrolinkCom.dll"));
      conduit.comClient = "Corvalex.CNotify";
    }
    hotsync::RegisterConduit(conduit);
  }

  // Starts a fake control program and waits until its mailbox exists.
  int32_t StartControl(const std::string& name, const std::string& script) {
    const fs::path s = root_.Path() / (name + ".script");
    base::WriteFileAtomic(s, script);
    const std::string log = (root_.Path() / (name + ".log")).string();
    const int32_t pid = base::StartProgram({kBin + "/fake_control", s.string(), log, "60"});
    for (int i = 0; i < 1000 && !fs::exists(log + ".ready"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fs::exists(log + ".ready")) << name << " did not start";
    return pid;
  }
  std::vector<std::string> Log(const std::string& name) {
    std::vector<std::string> lines;
    std::ifstream in(root_.Path() / (name + ".log"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string P(const std::string& name) { return (root_.Path() / name).string(); }
  std::string Read(const std::string& name) { return base::ReadWholeText(root_.Path() / name); }

  TempRoot root_;
  fs::path device_;
};

TEST_P(HotSyncE2E, TwoControlsRunEveryCommand) {
  base::SystemClock clock;
  const int32_t first = StartControl(
      "first", "priority=2\nstartpAnswers=1\nccwaiAfterMs=200\n"
               "command=PALMDIR|" + P("TavGenDR.TXT") + "|0|1|\n"
               "command=PDBINFO|Names|" + P("TavGenFI.TXT") + "|1|Names.pdb|\n"
               "command=PALMINFO|" + P("TavGenPI.TXT") + "|1|\n"
               "command=GETTIME|0\n"
               "command=WAIT|30|\n"
               "command=KILLPDB|memo|memo.pdb|\n"
               "command=KILLPDB|memo|memo.pdb|\n"
               "command=NOSUCHVERB|x|\n");
  const int32_t second = StartControl(
      "second", "priority=1\n"
                "command=PALMDIR|" + P("Rom.TXT") + "|1|1|\n"
                "command=PDBINFO|memo|" + P("Gone.TXT") + "|1|memo.pdb|\n"
                "command=SET_TIME|1000|\n"
                "command=PALMDIR|" + P("Quick.TXT") + "|2|1|\n"
                "command=FROM_PALM|Names|" + P("n.pdb") + "|0|||\n"
                "command=TO_PALM|" + P("x.pdb") + "|1|1|x.pdb|1|00||\n"
                "command=END_IT|\n");
  const int32_t hs = base::StartProgram({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"});
  const auto hsCode = base::WaitForExit(hs, clock, std::chrono::seconds(120));
  ASSERT_TRUE(hsCode.has_value()) << "hotsync did not end";
  EXPECT_EQ(*hsCode, 0);
  ASSERT_TRUE(base::WaitForExit(first, clock, std::chrono::seconds(30)).has_value());
  ASSERT_TRUE(base::WaitForExit(second, clock, std::chrono::seconds(30)).has_value());

  const std::string folder = (base::HotSyncDataRoot() / "Ann").string() + "/";
  const auto a = Log("first");
  ASSERT_GE(a.size(), 3u);
  EXPECT_EQ(a[2], "CONNECT|Ann|42|" + folder + "|0|1.60.28|0");
  std::vector<std::string> replies;
  for (size_t i = 3; i < a.size(); ++i) {
    if (a[i] != "ASKFOR|0|") replies.push_back(a[i]);
  }
  ASSERT_EQ(replies.size(), 9u) << ::testing::PrintToString(a);
  EXPECT_THAT(replies[3], ::testing::StartsWith("GETTDONE|0|"));
  replies.erase(replies.begin() + 3);
  EXPECT_THAT(replies, ElementsAre("DONE|0||", "DONE|0||", "DONE|0||", "DONE|0||", "DONE|0||",
                                   "DONE|0||", "DONE|0||", "END|OK|0||"));

  const auto b = Log("second");
  std::vector<std::string> replies2;
  for (size_t i = 3; i < b.size(); ++i) {
    if (b[i] != "ASKFOR|0|") replies2.push_back(b[i]);
  }
  ASSERT_EQ(replies2.size(), 7u) << ::testing::PrintToString(b);
  EXPECT_EQ(replies2[0], "DONE|0||");
  EXPECT_THAT(replies2[1], ::testing::StartsWith("DONE|" + std::to_string(syncsuite::kErrNotFound) + "|"));
  // Without the companion: the clock cannot be set, the quick reads get no
  // answer, and a file that is not there cannot be sent.
  const std::string noAnswer = "DONE|69991|Can Not read parameters from HandHeld|";
  EXPECT_THAT(std::vector<std::string>(replies2.begin() + 2, replies2.end()),
              ElementsAre(::testing::StartsWith("DONE|" + std::to_string(syncsuite::kErrAppNotFound) + "|"),
                          noAnswer, noAnswer, "DONE|899456|Can Not Create Pdb|", "END|OK|0||"));

  // The companion check at the session's start installed Brissel and ZLib.
  EXPECT_EQ(Read("TavGenDR.TXT"),
            "Apps.prc|TAVZ|appl|1|0\r\n"
            "Brissel.prc|TAVZ|appl|257|7\r\n"
            "memo.pqa|memo|DATA|512|0\r\n"
            "Names.pdb|addr|DATA|0|0\r\n"
            "ZLib.prc|ZLib|libr|1|1\r\n");
  EXPECT_EQ(Read("TavGenFI.TXT"), "Names.pdb|addr|DATA|3|1/5/2004 1:05:09 PM|2/3/2005|1/1/1904|0|0|0|0|0\r\n");
  const std::string pi = Read("TavGenPI.TXT");
  const auto f = base::SplitFields(pi);
  ASSERT_EQ(f.size(), 12u) << pi;
  EXPECT_TRUE(base::Regional::Get().ParseDate(f[2]).has_value()) << f[2];
  EXPECT_EQ(pi.substr(0, 8), "4:1|1:2|");
  EXPECT_EQ(pi.substr(pi.find('|', 8)), "|SN-77|9|PalmCard|4096|16384|0|0|1|");
  EXPECT_EQ(Read("Rom.TXT"), "");
  EXPECT_FALSE(fs::exists(root_.Path() / "Gone.TXT"));

  // The debug file has the closing line of the session.
  const std::string debug = base::ReadWholeText(base::TempFolder() / "COMDEBUG.TXT");
  EXPECT_EQ(debug, "ClientNotify_BeginProcess-1- : C:False\r\n");
}

TEST_P(HotSyncE2E, ACancelledHotSyncEndsTheSessionWithEndCancel) {
  base::SystemClock clock;
  const int32_t first = StartControl("first", "priority=2\nstartpAnswers=1000000\n");
  const int32_t second = StartControl("second", "priority=1\n");
  int32_t hs = 0;
  if (GetParam()) {
    hs = base::StartProgram(
        {Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm", "--cancel-after", "1"});
  } else {
    // In-process the agent keeps hotsync's thread busy; the user's cancel
    // (a signal) leaves HotSync Manager's cancel marker.
    hs = base::StartProgram({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"});
    const fs::path connected = root_.Path() / "first.log.connected";
    for (int i = 0; i < 3000 && !fs::exists(connected); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(connected));
    ::kill(hs, SIGTERM);
  }
  const auto hsCode = base::WaitForExit(hs, clock, std::chrono::seconds(120));
  ASSERT_TRUE(hsCode.has_value()) << "hotsync did not end";
  EXPECT_EQ(*hsCode, 3);  // cancelled
  ASSERT_TRUE(base::WaitForExit(first, clock, std::chrono::seconds(30)).has_value());
  // The second control's session never began: it would wait on.
  ::kill(second, SIGTERM);
  base::WaitForExit(second, clock, std::chrono::seconds(30));
  EXPECT_EQ(Log("first").back(), "ENDCANCEL|OK|");
  // The closing line is written; the text between the tag and the flag is
  // the last error the session met, which depends on how far the agent got
  // before the signal (with no handheld here: none, or that none is
  // connected).
  EXPECT_THAT(base::ReadWholeText(base::TempFolder() / "COMDEBUG.TXT"),
              ::testing::MatchesRegex("ClientNotify_BeginProcess-1-(No handheld is connected)? : C:True\r\n"));
}

// Ctrl-C in the terminal reaches hotsync's whole process group: it cancels
// the HotSync; the agent, in a group of its own, ends its session with
// ENDCANCEL and writes its closing line.
TEST_P(HotSyncE2E, CtrlCInTheTerminalCancelsTheHotSync) {
  base::SystemClock clock;
  const int32_t first = StartControl("first", "priority=2\nstartpAnswers=1000000\n");
  base::StartOptions terminal;
  terminal.ownProcessGroup = true;  // the group the terminal's Ctrl-C goes to
  const int32_t hs =
      base::StartProgram({kBin + "/hotsync", "sync", "--user", "Ann", "--device", "palm"}, terminal);
  const fs::path connected = root_.Path() / "first.log.connected";
  for (int i = 0; i < 3000 && !fs::exists(connected); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(connected));
  ASSERT_EQ(::kill(-hs, SIGINT), 0);
  const auto hsCode = base::WaitForExit(hs, clock, std::chrono::seconds(120));
  ASSERT_TRUE(hsCode.has_value()) << "hotsync did not end";
  EXPECT_EQ(*hsCode, 3);  // cancelled
  ASSERT_TRUE(base::WaitForExit(first, clock, std::chrono::seconds(30)).has_value());
  EXPECT_EQ(Log("first").back(), "ENDCANCEL|OK|");
  // The closing line is written; the text between the tag and the flag is
  // the last error the session met, which depends on how far the agent got
  // before the signal (with no handheld here: none, or that none is
  // connected).
  EXPECT_THAT(base::ReadWholeText(base::TempFolder() / "COMDEBUG.TXT"),
              ::testing::MatchesRegex("ClientNotify_BeginProcess-1-(No handheld is connected)? : C:True\r\n"));
}

// A host that leaves during a long WAIT ends its session at once: by its
// farewell, or by its process's end (killed, no farewell). The HotSync goes
// on to the end and completes; the WAIT (over a day long) never runs out.
TEST_P(HotSyncE2E, AHostThatLeavesDuringAWaitEndsItsSessionAtOnce) {
  base::SystemClock clock;
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "farewell");
    const std::string name = killed ? "killed" : "farewell";
    const int32_t control = StartControl(
        name, std::string("priority=1\ncommand=WAIT|100000|\ncommand=PALMINFO|") + P(name + ".TXT") + "|1|\n" +
                  (killed ? "" : "farewellAfterMs=300\n"));
    const int32_t hs = base::StartProgram({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"});
    if (killed) {
      const fs::path sent = root_.Path() / (name + ".log.sent");
      for (int i = 0; i < 3000 && !fs::exists(sent); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_TRUE(fs::exists(sent));
      ::kill(control, SIGKILL);
    }
    const auto hsCode = base::WaitForExit(hs, clock, std::chrono::seconds(120));
    if (!hsCode) {
      ::kill(hs, SIGTERM);  // a cancel ends the WAIT at its next look
      base::WaitForExit(hs, clock, std::chrono::seconds(60));
    }
    ASSERT_TRUE(hsCode.has_value()) << "hotsync did not end";
    EXPECT_EQ(*hsCode, 0);
    ASSERT_TRUE(base::WaitForExit(control, clock, std::chrono::seconds(30)).has_value());
    if (!killed) {
      // The WAIT got no reply and the next command never went out.
      EXPECT_EQ(Log(name).back(), "ASKFOR|0|");
    }
    EXPECT_FALSE(fs::exists(root_.Path() / (name + ".TXT")));
    EXPECT_EQ(base::ReadWholeText(base::TempFolder() / "COMDEBUG.TXT"),
              "ClientNotify_BeginProcess-1- : C:False\r\n");
    fs::remove(base::TempFolder() / "COMDEBUG.TXT");
  }
}

// Only the program start starts the waiting host programs.
using HostStartE2E = HotSyncE2E;

// A host program that the agent starts stays open after the HotSync and
// holds nothing of it: `hotsync sync | cat` ends with the HotSync.
TEST_P(HostStartE2E, AStartedHostDoesNotHoldTheHotSyncsOutput) {
  const fs::path host = root_.Path() / "host.sh";
  base::WriteFileAtomic(host, std::string_view(
      "#!/bin/sh\nenv > \"$0.env\"\necho $$ > \"$0.part\" && mv \"$0.part\" \"$0.pid\"\nsleep 600\n"));
  fs::permissions(host, fs::perms::owner_all);
  registry::SaveSetting("Ferrolink", "StrtPrc", "Host", host.string());

  // hotsync with its output on a pipe, read to its end.
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<std::string> argv = {kBin + "/hotsync", "sync", "--user", "Ann", "--device", "palm"};
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t hs = 0;
  ASSERT_EQ(::posix_spawn(&hs, argv[0].c_str(), &actions, nullptr, cargv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string output;
  bool ended = false;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 120000) <= 0) break;  // a guard, never reached when it works
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) {
      ended = n == 0;
      break;
    }
    output.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(hs, &status, 0);
  EXPECT_TRUE(ended) << "the output of hotsync did not end:\n" << output;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

  const fs::path pidFile = host.string() + ".pid";
  for (int i = 0; i < 3000 && !fs::exists(pidFile); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(pidFile)) << "the host was not started";
  const int32_t hostPid = std::stoi(base::ReadWholeText(pidFile));
  EXPECT_TRUE(base::IsProcessAlive(hostPid));  // still open after the HotSync
  EXPECT_EQ(::getsid(hostPid), hostPid);       // in a session of its own
  const std::string env = base::ReadWholeText(host.string() + ".env");
  EXPECT_EQ(env.find("FERROLINK_HOTSYNC_SESSION="), std::string::npos) << env;
  EXPECT_NE(env.find("FERROLINK_ROOT="), std::string::npos) << env;
  ::kill(-hostPid, SIGTERM);
}

// The program outside a HotSync: the waiting host programs are started, no
// control is found, the work files go and the closing line is written.
TEST(FerrolinkExeTest, ProgramStartWithoutControls) {
  TempRoot root;
  ASSERT_NO_FATAL_FAILURE(InstallProduct());
  base::SystemClock clock;
  const fs::path host = root.Path() / "host one.sh";
  base::WriteFileAtomic(host, std::string_view("#!/bin/sh\necho ran > \"$0.ran\"\n"));
  fs::permissions(host, fs::perms::owner_all);
  registry::SaveSetting("Ferrolink", "StrtPrc", "Host", host.string());
  const fs::path work = base::TempFolder() / "~TAVP";
  fs::create_directories(work);
  base::WriteFileAtomic(work / "old.PDB", std::string_view("x"));
  base::WriteFileAtomic(work / "keep.txt", std::string_view("x"));
  const int32_t pid = base::StartProgram({Sys("FerrolinkExe.exe")});
  const auto code = base::WaitForExit(pid, clock, std::chrono::seconds(60));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_FALSE(fs::exists(work / "old.PDB"));
  EXPECT_TRUE(fs::exists(work / "keep.txt"));
  EXPECT_EQ(base::ReadWholeText(base::TempFolder() / "COMDEBUG.TXT"),
            "ClientNotify_BeginProcess-1- : C:False\r\n");
  const fs::path ran = host.string() + ".ran";
  for (int i = 0; i < 500 && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(ran)) << "the waiting host program was not started";
}

// SIGTERM to the agent run as a program cancels its session: the control
// gets ENDCANCEL, and the work files and the closing line are seen to.
TEST(FerrolinkExeTest, SigtermCancelsTheSession) {
  TempRoot root;
  base::SystemClock clock;
  hotsync::AddUser("Ann", 42);
  const fs::path script = root.Path() / "control.script";
  base::WriteFileAtomic(script, std::string_view("priority=1\nstartpAnswers=1000000\n"));
  const std::string log = (root.Path() / "control.log").string();
  const int32_t control = base::StartProgram({kBin + "/fake_control", script.string(), log, "60"});
  for (int i = 0; i < 1000 && !fs::exists(log + ".ready"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(log + ".ready"));
  const fs::path work = base::TempFolder() / "~TAVP";
  fs::create_directories(work);
  base::WriteFileAtomic(work / "old.pdb", std::string_view("x"));

  const int32_t agent = base::StartProgram({kBin + "/FerrolinkExe.exe"});
  for (int i = 0; i < 3000 && !fs::exists(log + ".connected"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(log + ".connected"));
  ASSERT_EQ(::kill(agent, SIGTERM), 0);
  const auto code = base::WaitForExit(agent, clock, std::chrono::seconds(120));
  ASSERT_TRUE(code.has_value()) << "the agent did not end";
  EXPECT_EQ(*code, 0);
  ASSERT_TRUE(base::WaitForExit(control, clock, std::chrono::seconds(30)).has_value());
  std::ifstream in(log);
  std::string last;
  for (std::string l; std::getline(in, l);) last = l;
  EXPECT_EQ(last, "ENDCANCEL|OK|");
  EXPECT_FALSE(fs::exists(work / "old.pdb"));
  // The closing line is written; the text between the tag and the flag is
  // the last error the session met, which depends on how far the agent got
  // before the signal (with no handheld here: none, or that none is
  // connected).
  EXPECT_THAT(base::ReadWholeText(base::TempFolder() / "COMDEBUG.TXT"),
              ::testing::MatchesRegex("ClientNotify_BeginProcess-1-(No handheld is connected)? : C:True\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Starts, HotSyncE2E, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Program" : "InProcess"; });
INSTANTIATE_TEST_SUITE_P(Starts, HostStartE2E, ::testing::Values(true),
                         [](const auto&) { return "Program"; });

}  // namespace
}  // namespace fl::agent::testing

namespace fl::agent::testing {
namespace {

// HotSync Manager's configure step opens the agent's settings dialog through
// FerrolinkCom.dll for a conduit run as a program; closing it saves the
// debug switch in its plain form.
TEST(SettingsDialogE2E, HotSyncConfigureSavesTheDebugSwitch) {
  TempRoot root;
  ASSERT_NO_FATAL_FAILURE(InstallProduct());
  base::SystemClock clock;
  registry::SaveSetting("FerrolinkDebug", "Debug", "Startx", "7");
  hotsync::ConduitInfo info;
  info.creator = hotsync::CreatorValue("TAVZ");
  info.comClient = Sys("FerrolinkExe.exe");
  hotsync::RegisterConduit(info);
  base::StartOptions quiet;
  quiet.detached = true;  // no input: the dialog closes at once
  const int32_t pid = base::StartProgram({Sys("hotsync"), "conduits", "configure", "TAVZ"}, quiet);
  const auto code = base::WaitForExit(pid, clock, std::chrono::seconds(60));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(registry::GetSetting("FerrolinkDebug", "Debug", "Startx", ""), "1");
}

}  // namespace
}  // namespace fl::agent::testing
