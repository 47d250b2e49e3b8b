// The program start's pieces, the closing line, the conduit information and
// a session that fails inside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>

#include "agent/tests/agent_fixture.h"
#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/win_error.h"
#include "platform/registry/settings.h"

namespace fl::agent::testing {
namespace {

namespace fs = std::filesystem;

// Starts nothing: Start only records the path, and IsRunning matches the path exactly against the
// running set.
struct FakeLauncher : ProgramLauncher {
  bool IsRunning(const std::string& path) override { return running.count(path) > 0; }
  void Start(const std::string& path) override { started.push_back(path); }
  std::set<std::string> running;
  std::vector<std::string> started;
};

class EntryTest : public ::testing::Test {
 protected:
  TempRoot root_;
  fs::path File(const std::string& name, std::string_view content) {
    const fs::path p = root_.Path() / name;
    base::WriteFileAtomic(p, content);
    return p;
  }
};

// Expects only the real, non-empty, not running file to be started; the started entry "a", the "0"
// entry and the running entry stay, while the empty file, the missing path and the bare name are
// removed.
TEST_F(EntryTest, PendingProgramsAreStartedSkippedOrForgotten) {
  const std::string prog = File("host one", "x").string();
  const std::string running = File("host2", "x").string();
  const std::string empty = File("empty", "").string();
  const std::string missing = (root_.Path() / "gone").string();
  registry::SaveSetting("Ferrolink", "StrtPrc", "a", prog);
  registry::SaveSetting("Ferrolink", "StrtPrc", "b", "0");
  registry::SaveSetting("Ferrolink", "StrtPrc", "c", empty);
  registry::SaveSetting("Ferrolink", "StrtPrc", "d", missing);
  registry::SaveSetting("Ferrolink", "StrtPrc", "e", running);
  registry::SaveSetting("Ferrolink", "StrtPrc", "f", "host one");  // no such file here: forgotten
  FakeLauncher launcher;
  launcher.running.insert(running);
  StartPendingPrograms(launcher);
  EXPECT_THAT(launcher.started, ::testing::ElementsAre(prog));
  const auto left = registry::GetAllSettings("Ferrolink", "StrtPrc");
  ASSERT_TRUE(left);
  std::vector<std::string> keys;
  for (const auto& [k, v] : *left) keys.push_back(k);
  EXPECT_THAT(keys, ::testing::UnorderedElementsAre("a", "b", "e"));
}

// A host program is code: one in a folder others may write, or one that
// others may write itself, is not started, and stays in the settings.
TEST_F(EntryTest, AHostProgramOthersCouldChangeIsNotStartedAndStaysInTheSettings) {
  // Mode 0777 makes the folder writable by others, and the second script is itself made writable
  // by others, so neither may be started.
  const fs::path shared = root_.Path() / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  const fs::path inShared = File("shared/host.sh", "#!/bin/sh\necho ran > \"$0.ran\"\n");
  const fs::path writable = File("writable host.sh", "#!/bin/sh\necho ran > \"$0.ran\"\n");
  ASSERT_EQ(::chmod(inShared.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(writable.c_str(), 0777), 0);
  registry::SaveSetting("Ferrolink", "StrtPrc", "a", inShared.string());
  registry::SaveSetting("Ferrolink", "StrtPrc", "b", writable.string());
  ProgramLauncher launcher;
  // Start itself must refuse, with a message that names the folder, not the script, as the part
  // others can write.
  try {
    launcher.Start(inShared.string());
    ADD_FAILURE() << "started";
  } catch (const base::SystemError& e) {
    EXPECT_NE(std::string(e.what()).find(": " + shared.string() + ": writable by others"), std::string::npos)
        << e.what();
  }
  // Each script would leave a ".ran" file next to itself if it ran; the settings must keep both
  // entries for a later start.
  StartPendingPrograms(launcher);
  EXPECT_FALSE(fs::exists(inShared.string() + ".ran"));
  EXPECT_FALSE(fs::exists(writable.string() + ".ran"));
  EXPECT_EQ(registry::GetSetting("Ferrolink", "StrtPrc", "a"), inShared.string());
  EXPECT_EQ(registry::GetSetting("Ferrolink", "StrtPrc", "b"), writable.string());
}

// The upper-cased own path must still match, so the comparison ignores ASCII case but needs the
// whole path.
TEST_F(EntryTest, ProcessRunningComparesTheWholeResolvedPath) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  EXPECT_TRUE(IsProcessRunning(base::ToUpperAscii(self.string())));
  EXPECT_FALSE(IsProcessRunning(self.parent_path().string()));  // a part of it is not enough
  EXPECT_FALSE(IsProcessRunning("AGENT_TESTS"));
  EXPECT_FALSE(IsProcessRunning(""));
}

// Only the four extensions pdb, pqa, prc and tmp count, in any case: ".prc" and "x.y.pdb" go,
// while "g.pdbx" and a name without extension stay.
TEST_F(EntryTest, WorkFilesOfTheFourKindsAreDeleted) {
  SessionState state;
  InitTempPaths(state);
  EXPECT_EQ(state.debugFilePath, base::TempFolder() / "COMDEBUG.TXT");
  ASSERT_TRUE(fs::is_directory(state.workFolder));
  for (const char* n : {"a.pdb", "b.PQA", "c.prc", "d.Tmp", ".prc", "x.y.pdb", "e.txt", "f", "g.pdbx"}) {
    std::ofstream(state.workFolder / n) << "x";
  }
  DeleteWorkFiles(state);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(state.workFolder)) left.push_back(e.path().filename());
  EXPECT_THAT(left, ::testing::UnorderedElementsAre("e.txt", "f", "g.pdbx"));
}

// Kinds 0 to 3 have values; any other kind, below or above, gives an empty Variant.
TEST_F(EntryTest, ConduitInformationByKind) {
  EXPECT_EQ(ConduitInfoValue(0), com::Variant("TAV Ferrolink Generic Conduit"));
  EXPECT_EQ(ConduitInfoValue(1), com::Variant(int32_t{0x10000000}));
  EXPECT_EQ(ConduitInfoValue(2), com::Variant(int32_t{0}));
  EXPECT_EQ(ConduitInfoValue(3), com::Variant(1.0));
  EXPECT_TRUE(ConduitInfoValue(4).IsEmpty());
  EXPECT_TRUE(ConduitInfoValue(-1).IsEmpty());
}

// With no settings both read as off; the mode is 1 only for the one stored value the test saves
// first, so the next value reads as 0 again.
TEST_F(EntryTest, DebugSettingsAreReadAsTheirValues) {
  EXPECT_FALSE(ReadDebugSwitch());
  EXPECT_EQ(ReadDebugMode(), 0);
  registry::SaveSetting("FerrolinkDebug", "Debug", "Startx", "1");
  registry::SaveSetting("Ferrolink", "Debug", "Value", "5397");
  EXPECT_TRUE(ReadDebugSwitch());
  EXPECT_EQ(ReadDebugMode(), 1);
  registry::SaveSetting("Ferrolink", "Debug", "Value", "5398");
  EXPECT_EQ(ReadDebugMode(), 0);
}

// The session on the virtual clock, to look at its debug file.
class SessionTest : public AgentWorld {
 protected:
  // The error_code form keeps exists from throwing; an absent file reads as "", the same as an
  // empty one.
  std::string DebugFile() {
    std::error_code ec;
    if (!fs::exists(state_.debugFilePath, ec)) return "";
    return base::ReadWholeText(state_.debugFilePath);
  }
};

// With the switch off the cycles write nothing, so the file holds only the closing line, and the
// record buffer holds one record.
TEST_F(SessionTest, WithDebugLinesOffOnlyTheClosingLineIsWritten) {
  AddControl(FakeControlScript{});
  RunAgent();
  WriteClosingLine(state_);
  EXPECT_EQ(DebugFile(), "ClientNotify_BeginProcess-1- : C:False\r\n");
  EXPECT_EQ(state_.recordBuffer.size(), 1u);
}

// Setting Startx to "1" before the run turns on one tagged line per main loop cycle.
TEST_F(SessionTest, WithDebugLinesOnTheCyclesWriteTaggedLines) {
  registry::SaveSetting("FerrolinkDebug", "Debug", "Startx", "1");
  AddControl(FakeControlScript{});
  RunAgent();
  EXPECT_EQ(DebugFile(), "Main Loop Cycle-1- : C:False\r\n");
}

TEST_F(SessionTest, ACancelledWaitWritesTheWaitCommandAndMainLoopTags) {
  registry::SaveSetting("FerrolinkDebug", "Debug", "Startx", "1");
  FakeControlScript s;
  s.commands = {"WAIT|100|"};
  AddControl(s);
  AddProgressWindow(std::chrono::seconds(7));
  RunAgent();
  // The wait polls every 3 seconds; the third poll sees the cancel, the next
  // request ends the cycle.
  EXPECT_EQ(DebugFile(),
            "Wait Cycle-1- : C:False\r\n"
            "Wait Cycle-1- : C:False\r\n"
            "Wait Cycle-1- : C:True\r\n"
            "Command Cycle-1- : C:True\r\n"
            "Main Loop Cycle-1- : C:True\r\n");
}

// An operation that fails with something nobody expected.
class ThrowingOps : public CountingOps {
 public:
  using CountingOps::CountingOps;
  // Throws a plain runtime_error, not a SystemError, to reach the session's catch-all path.
  int32_t HotsyncDat(UserData&) override { throw std::runtime_error("boom"); }
};

TEST_F(SessionTest, ASessionThatFailsInsideStillEnds) {
  AddControl(FakeControlScript{});
  ThrowingOps ops(state_.record, 0);
  // Spawns RunSession directly rather than RunAgent so the test can keep its result and pass the
  // throwing operations; the world runs until agentDone_ or one virtual hour.
  world_->Spawn("agent", [this, &ops](desktop::SimProcess& p) {
    failure_ = RunSession(state_, p, ops, timings_);
    agentDone_ = true;
  });
  world_->Run([this] { return agentDone_.load(); }, std::chrono::hours(1));
  ASSERT_TRUE(agentDone_.load());
  EXPECT_TRUE(failure_);
  EXPECT_FALSE(state_.sessionRunning);
  WriteClosingLine(state_);
  // The exception's text lands between the tag and " : C:", and the session counts as not
  // cancelled.
  EXPECT_EQ(DebugFile(), "ClientNotify_BeginProcess-1-boom : C:False\r\n");
}

}  // namespace
}  // namespace fl::agent::testing
