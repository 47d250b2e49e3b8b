// The handheld command methods: session check, argument checks, results and
// the exact texts they queue. Commands are queued in the debug session, which
// needs no agent.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/hotsync_admin/users.h"
#include "synccontrol/tests/fake_agent.h"
#include "synccontrol/tests/fake_conduit_manager.h"

namespace fl::synccontrol::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Each test gets a fresh Ferrolink tied to a simulated host process. Members are built in
// declaration order, so the clock exists before the world that uses it, and the world before the
// process it spawns. The control is built last, in the constructor body, once the process it
// points at exists.
class MethodsTest : public ::testing::Test {
 protected:
  MethodsTest() {
    FerrolinkOptions o;
    o.desktop = &process_;
    control_ = std::make_unique<Ferrolink>(o);
  }
  // Releases the control before any member is destroyed, so the simulated world and process it
  // points at are still alive while it goes.
  ~MethodsTest() override { control_.reset(); }

  // kDebugLock opens a debug session, which queues commands without an agent; any other value ends
  // the session, as the lock test below shows.
  void DebugSession() { control_->Z_Cdebug(kDebugLock); }
  std::string Root() const { return control_->PalmRootDir(); }

  TempRoot root_;
  base::VirtualClock clock_;
  desktop::SimWorld world_{clock_};
  desktop::SimProcess& process_ = world_.Spawn("host", nullptr);
  std::unique_ptr<Ferrolink> control_;
};

// With no session, each call returns 1 and sets error 1 with its text. No command is queued and
// the sequence number stays 0, so a refused call uses no number.
TEST_F(MethodsTest, EveryMethodNeedsASession) {
  const std::vector<std::function<int32_t(Ferrolink&)>> calls = {
      [](Ferrolink& c) { return c.C_Wait(5); },
      [](Ferrolink& c) { return c.C_EndSync(); },
      [](Ferrolink& c) { return c.C_SetPalmDate(2004, 1, 1, 0, 0); },
      [](Ferrolink& c) { return c.C_ClearCommandList(); },
      [](Ferrolink& c) { return c.C_GetPalmDir(0); },
      [](Ferrolink& c) { return c.C_GetPalmDateTime(); },
      [](Ferrolink& c) { return c.C_GetFileinfo("Memo.pdb"); },
      [](Ferrolink& c) { return c.C_DeleteFile("Memo.pdb"); },
      [](Ferrolink& c) { return c.C_GetPalmInfo(); },
      [](Ferrolink& c) { return c.C_WaitCancel(); },
      [](Ferrolink& c) { return c.C_GetFileFromPalm("/tmp/Memo.pdb"); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Ending the session before every call keeps one call's outcome from leaking into the next.
    control_->Z_Cdebug(0);
    EXPECT_EQ(calls[i](*control_), 1) << "call " << i;
    EXPECT_EQ(control_->LastError(), 1);
    EXPECT_EQ(control_->LastErrorText(), "No Hotsync Session Active");
  }
  EXPECT_TRUE(control_->QueuedCommands().empty());
  EXPECT_EQ(control_->SequenceNumber(), 0);
}

// Sequence numbers count from 1 in queue order. C_Wait caps and floors its seconds: 0 becomes 2
// and 500 becomes 120, while 30 passes through. SET_TIME counts seconds from 1980-01-01. Month 13
// of 2003 rolls into January 2004, which is 8766 days, or 757382400 seconds. Each later row takes
// the next number, even when its date or name is rewritten.
TEST_F(MethodsTest, QueuedTexts) {
  DebugSession();
  const std::string r = Root();
  const std::string local = root_.Path().string() + "/Memo.pdb";
  struct Row {
    std::function<int32_t(Ferrolink&)> call;
    std::string text;
  };
  const std::vector<Row> rows = {
      {[](Ferrolink& c) { return c.C_Wait(0); }, "WAIT|1|2|"},
      {[](Ferrolink& c) { return c.C_Wait(500); }, "WAIT|2|120|"},
      {[](Ferrolink& c) { return c.C_Wait(30); }, "WAIT|3|30|"},
      {[](Ferrolink& c) { return c.C_SetPalmDate(2003, 13, 1, 0, 0); }, "SET_TIME|4|757382400|"},
      {[](Ferrolink& c) { return c.C_SetPalmDate(1979, 12, 31, 23, 59); }, "SET_TIME|5|-60|"},
      {[](Ferrolink& c) { return c.C_SetPalmDate(2004, 2, 30, 25, 61); },
       "SET_TIME|6|762660060|"},  // 2004-03-02 02:01
      {[](Ferrolink& c) { return c.C_GetPalmDir(2); }, "PALMDIR|7|" + r + "TavGenDR.TXT|2|1|"},
      {[](Ferrolink& c) { return c.C_GetPalmDateTime(); }, "GETTIME|8|0"},
      {[](Ferrolink& c) { return c.C_GetFileinfo("Memo.PDB"); },
       "PDBINFO|9|Memo|" + r + "TavGenFI.TXT|1|Memo.PDB|"},
      {[](Ferrolink& c) { return c.C_DeleteFile("abc.prc"); }, "KILLPDB|10|abc|abc.prc|"},
      {[](Ferrolink& c) { return c.C_DeleteFile("W.PQA"); }, "KILLPDB|11|W.PQA|W.PQA|"},
      {[](Ferrolink& c) { return c.C_GetPalmInfo(); }, "PALMINFO|12|" + r + "TavGenPI.TXT|1|"},
      {[&](Ferrolink& c) { return c.C_GetFileFromPalm(local); },
       "FROM_PALM|13|Memo|" + local + "|0||0|"},
      {[](Ferrolink& c) { return c.C_EndSync(); }, "END_IT|14|"},
  };
  // The expected queue is built row by row, so any reordering or skipped number shows in the final
  // comparison.
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    EXPECT_EQ(row.call(*control_), 0) << row.text;
    expected.push_back(row.text);
  }
  EXPECT_EQ(control_->QueuedCommands(), expected);
  // A valid fetch proves the path writable and leaves no file: the agent
  // puts the whole file there, and a fetch that fails leaves nothing.
  EXPECT_FALSE(fs::exists(local));
  EXPECT_EQ(control_->LastError(), 0);
}

// Each refused name returns 4 for both methods and queues nothing. The sequence number staying 0
// shows that checks run before a number is taken.
TEST_F(MethodsTest, FileNameRule) {
  DebugSession();
  // A name the code page cannot hold names no handheld database.
  for (const char* bad : {".pdb", "a.txt", "abc", "a|b.pdb", "pdb", "", "\xCE\xA9mega.pdb", "caf\xE9.pdb"}) {
    // Reopening the session in every loop keeps each name's check independent of the previous one.
    control_->Z_Cdebug(kDebugLock);
    EXPECT_EQ(control_->C_DeleteFile(bad), 4) << bad;
    EXPECT_EQ(control_->LastErrorText(), "Not a palm file");
    EXPECT_EQ(control_->C_GetFileinfo(bad), 4) << bad;
  }
  EXPECT_TRUE(control_->QueuedCommands().empty());
  EXPECT_EQ(control_->SequenceNumber(), 0);
}

// The checks run in a fixed order. A name that is not a handheld file gives 4. A .prc with quick
// get 2 gives 5. A bad folder gives 3, with LastError carrying the run time's file error: 76, 75
// or 52.
TEST_F(MethodsTest, GetFileFromPalmChecksInOrder) {
  DebugSession();
  const std::string folder = root_.Path().string();
  fs::create_directories(folder + "/Folder.pdb");
  std::ofstream(folder + "/plain.txt") << "x";
  struct Row {
    std::string file;
    int16_t quickGet;
    int32_t result;
    int32_t lastError;
    std::string lastErrorText;
  };
  const std::string complete = std::string(kCompleteFilenameText);
  // A path that cannot be written reports the run time's file error.
  const std::vector<Row> rows = {
      {"Memo.txt", 1, 4, 4, "Not a palm file"},
      {folder + "/\xCE\xA9mega.pdb", 1, 4, 4, "Not a palm file"},
      {folder + "/App.prc", 2, 5, 5, std::string(kOnlyPdbText)},
      {"Memo.pdb", 1, 3, 3, complete},  // no folder
      {folder + "/a|b/Memo.pdb", 1, 3, 3, complete},
      {folder + "/missing/Memo.pdb", 1, 3, 76, "Path not found"},
      {folder + "/plain.txt/Memo.pdb", 1, 3, 76, "Path not found"},
      {folder + "/Folder.pdb", 1, 3, 75, "Path/File access error"},
      {folder + "/" + std::string(300, 'n') + ".pdb", 1, 3, 52, "Bad file name or number"},
  };
  for (const Row& row : rows) {
    // Quick get is set per row because the .prc refusal depends on it.
    control_->SetQuickGet(row.quickGet);
    EXPECT_EQ(control_->C_GetFileFromPalm(row.file), row.result) << row.file;
    EXPECT_EQ(control_->LastError(), row.lastError) << row.file;
    EXPECT_EQ(control_->LastErrorText(), row.lastErrorText) << row.file;
  }
  EXPECT_TRUE(control_->QueuedCommands().empty());
  // With quick get 1 the same .prc is accepted and its FROM_PALM text carries that 1. It takes
  // sequence number 1 because none of the refused rows used a number.
  control_->SetQuickGet(1);
  EXPECT_EQ(control_->C_GetFileFromPalm(folder + "/App.prc"), 0);
  EXPECT_EQ(control_->QueuedCommands().at(0), "FROM_PALM|1|App|" + folder + "/App.prc|1||0|");
}

// ExecuteThisFirst only arms with the guard value. Once armed, it puts the next command that is
// not a WAIT at the head of the queue, then disarms.
TEST_F(MethodsTest, QueuePlacement) {
  DebugSession();
  control_->C_GetPalmInfo();                          // 1
  control_->ExecuteThisFirst(1);                      // not the guard: nothing
  control_->C_GetPalmDateTime();                      // 2
  control_->ExecuteThisFirst(kExecuteThisFirstGuard);
  EXPECT_EQ(control_->C_DeleteFile("x.txt"), 4);      // a failed check keeps the flag
  control_->C_Wait(3);                                // 3: WAIT never honours it
  control_->C_GetPalmDateTime();                      // 4: to the head
  control_->C_GetPalmDateTime();                      // 5: tail again
  control_->C_EndSync(1);                             // 6: ahead of everything
  control_->C_EndSync();                              // 7: behind everything
  const std::string r = Root();
  // GETTIME 4 went to the head and END_IT 6 went ahead of it. Everything else keeps tail order.
  EXPECT_THAT(control_->QueuedCommands(),
              ElementsAre("END_IT|6|", "GETTIME|4|0", "PALMINFO|1|" + r + "TavGenPI.TXT|1|",
                          "GETTIME|2|0", "WAIT|3|3|", "GETTIME|5|0", "END_IT|7|"));
  // Clearing empties the queue but keeps the counter at 7, so later commands keep counting from
  // there.
  EXPECT_EQ(control_->C_ClearCommandList(), 0);
  EXPECT_TRUE(control_->QueuedCommands().empty());
  EXPECT_EQ(control_->SequenceNumber(), 7);
}

// The one command queued before the rows makes the final size check show that no refused date was
// queued.
TEST_F(MethodsTest, SetPalmDateOutsideTheHandheldClock) {
  DebugSession();
  control_->C_GetPalmInfo();
  struct Row {
    int16_t y, mo, d, h, mi;
    int32_t lastError;
  };
  // 2041 and 1900 fall outside the handheld clock and set error 6. Year 10000 sets error 5, while
  // the call still returns 6.
  for (const Row& row : {Row{2041, 1, 1, 0, 0, 6}, Row{1900, 1, 1, 0, 0, 6},
                         Row{10000, 1, 1, 0, 0, 5}}) {
    EXPECT_EQ(control_->C_SetPalmDate(row.y, row.mo, row.d, row.h, row.mi), 6) << row.y;
    EXPECT_EQ(control_->LastError(), row.lastError) << row.y;
  }
  EXPECT_EQ(control_->LastErrorText(), "Invalid procedure call or argument");
  EXPECT_EQ(control_->QueuedCommands().size(), 1u);
  // The last moment the handheld can hold, and two-digit years.
  EXPECT_EQ(SecondsSince1980(2040, 2, 6, 6, 28), std::optional<int64_t>(1896589680));
  // Two-digit years are read as 1980 to 2079: 4 is 2004 and 80 is 1980, which is second 0.
  EXPECT_EQ(SecondsSince1980(4, 1, 1, 0, 0), SecondsSince1980(2004, 1, 1, 0, 0));
  EXPECT_EQ(SecondsSince1980(80, 1, 1, 0, 0), std::optional<int64_t>(0));
}

// The old result, written in lower case here, is gone once the command is queued, so a directory
// listing never comes from an earlier run.
TEST_F(MethodsTest, GetPalmDirDeletesTheOldResult) {
  DebugSession();
  const fs::path old = fs::path(Root()) / "tavgendr.txt";
  std::ofstream(old) << "old";
  EXPECT_EQ(control_->C_GetPalmDir(0), 0);
  EXPECT_FALSE(fs::exists(old));
}

// Repeating the lock keeps the queue; any other value clears it and ends the session, so the next
// call returns 1.
TEST_F(MethodsTest, DebugLockKeepsTheDebugSessionAnyOtherValueEndsIt) {
  DebugSession();
  EXPECT_TRUE(ConvertersDebugFlag());
  control_->C_GetPalmInfo();
  DebugSession();  // the lock again: the same debug session, its queue kept
  EXPECT_EQ(control_->QueuedCommands().size(), 1u);
  control_->Z_Cdebug(5);
  EXPECT_FALSE(ConvertersDebugFlag());
  EXPECT_EQ(control_->C_GetPalmInfo(), 1);
  EXPECT_TRUE(control_->QueuedCommands().empty());
}

TEST_F(MethodsTest, WaitCancelWithoutRunningWaitSendsNothing) {
  DebugSession();  // any send to the debug window would fail and end the session
  EXPECT_EQ(control_->C_WaitCancel(), 0);
  EXPECT_TRUE(control_->SessionActive());
}

// Each user becomes "id|name|root+name" ending in CR LF, in the order added.
TEST_F(MethodsTest, GetPalmUsersWritesTheUserList) {
  hotsync::AddUser("Ann", 7);
  hotsync::AddUser("Bob Smith", 12);
  const std::string path = control_->C_GetPalmUsers();
  const std::string r = Root();
  EXPECT_EQ(path, r + "TavGenUL.TXT");
  EXPECT_EQ(base::ReadWholeText(path),
            "7|Ann|" + r + "Ann\r\n12|Bob Smith|" + r + "Bob Smith\r\n");
}

// The user list is ANSI text; a user the code page cannot hold makes no
// list, and the older one stays.
TEST_F(MethodsTest, GetPalmUsersWritesTheListInTheCodePage) {
  // The UTF-8 é is written as the single code-page byte 0xE9, in both the name and the path.
  hotsync::AddUser("Ren\xC3\xA9", 7);
  const std::string path = control_->C_GetPalmUsers();
  const std::string r = Root();
  EXPECT_EQ(base::ReadWholeText(path), "7|Ren\xE9|" + r + "Ren\xE9\r\n");
  hotsync::AddUser("\xCE\xA9mega", 8);
  // A user the code page cannot hold makes the call return an empty path and leaves the earlier
  // file as it was.
  EXPECT_EQ(control_->C_GetPalmUsers(), "");
  EXPECT_EQ(base::ReadWholeText(path), "7|Ren\xE9|" + r + "Ren\xE9\r\n");
}

// With no users, the file is still written and left empty, and its path is returned.
TEST_F(MethodsTest, GetPalmUsersWithNoUsersWritesAnEmptyList) {
  const std::string path = control_->C_GetPalmUsers();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(base::ReadWholeText(path), "");
}

// The data root and the work folder both end in a separator, and the work folder exists once the
// control is built.
TEST_F(MethodsTest, EveryControlHasItsDataRootAndWorkFolder) {
  EXPECT_EQ(control_->PalmRootDir(), base::HotSyncDataRoot().string() + "/");
  EXPECT_EQ(control_->WorkFolder(), (base::TempFolder() / "~TAVP").string() + "/");
  EXPECT_TRUE(fs::is_directory(control_->WorkFolder()));
}

// A control loaded with ReadProperties starts its counter at 1, so its first queued command is
// number 2. A new control's first is number 1.
TEST_F(MethodsTest, LoadedControlCountsFromTwo) {
  FakeConduitManager manager;
  RecordingStarter starter;
  FerrolinkOptions o;
  o.desktop = &process_;
  o.conduitManager = &manager;
  o.programStarter = &starter;
  Ferrolink loaded(o);
  loaded.ReadProperties(com::PropertyBag());
  loaded.Z_Cdebug(kDebugLock);
  loaded.C_GetPalmDateTime();
  EXPECT_EQ(loaded.QueuedCommands().at(0), "GETTIME|2|0");
}

}  // namespace
}  // namespace fl::synccontrol::testing
