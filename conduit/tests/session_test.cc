// A session of the conduit inside HotSync: binding, the application
// directory, the shared-block fields, the IPC messages and the log.
#include <gtest/gtest.h>

#include "conduit/error_dialog.h"
#include "conduit/operations.h"
#include "conduit/session.h"
#include "conduit/tests/conduit_fixture.h"
#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/pdb/pdb_image.h"
#include "platform/syncmgr/syncmgr_host.h"

namespace fl::conduit::testing {
namespace {

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<int64_t, int64_t>>;

TEST_F(ConduitTest, AnEmptyQueueStartsAndEndsTheSessionAndLogsSuccess) {
  MakeDirectory(258, 7);
  EXPECT_EQ(RunSession("Ann"), kConduitOk);
  EXPECT_EQ(broadcasts_, (Pairs{{1, 0}, {2, 1}}));
  EXPECT_EQ(log_, (std::vector<std::string>{"19 ", "20 Quillet EE"}));
  EXPECT_EQ(userName_, "Ann");
  EXPECT_EQ(userId_, 7u);
  EXPECT_EQ(creatorId_, 0x4C42514Cu);
  EXPECT_EQ(hotSyncUserIds_, (std::vector<uint32_t>{777, 0}));
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(ConduitTest, AFailingCommandDoesNotStopTheOthers) {
  MakeDirectory(258, 7);
  queue_ = {{2, "/x/app.dud"}, {6, ""}};
  EXPECT_EQ(RunSession(), kConduitFailed);
  EXPECT_EQ(broadcasts_, (Pairs{{1, 0}, {3, 0}, {3, 1}, {2, 0}}));
  EXPECT_EQ(cmdTypes_, (std::vector<int32_t>{2, 6}));
  EXPECT_EQ(log_.back(), "21 Quillet EE");
}

TEST_F(ConduitTest, TheApplicationDirectoryDecidesWhetherCommandsRun) {
  struct Case {
    const char* what;
    int version;  // -1: no directory
    size_t size;
    uint32_t userId;
    bool runs;
    size_t dialogs;
  };
  const std::vector<Case> cases = {
      {"missing", -1, 26, 0, false, 0},
      {"short block", 258, 20, 0, false, 1},
      {"version 257", 257, 26, 0, true, 0},
      {"longer block", 300, 40, 9, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (auto db = device_->FindDatabase("QL-EE_SysHeap")) device_->DeleteDatabase(db);
    broadcasts_.clear();
    dialogs_.clear();
    log_.clear();
    if (c.version >= 0) MakeDirectory(static_cast<uint16_t>(c.version), 9, c.size);
    queue_ = {{6, ""}};
    const int32_t result = RunSession();
    EXPECT_EQ(result, c.runs ? kConduitOk : kConduitFailed);
    EXPECT_EQ(queue_.empty(), c.runs);  // a session that cannot run keeps the queue
    EXPECT_EQ(broadcasts_.front().first, c.runs ? 1 : 2);
    EXPECT_EQ(dialogs_.size(), c.dialogs);
    if (c.dialogs) {
      EXPECT_EQ(dialogs_[0], FormatConduitError(kErrReadDirectory));
    }
    if (c.runs) {
      EXPECT_EQ(userId_, c.userId);
    }
    EXPECT_EQ(log_.back(), c.runs ? "20 Quillet EE" : "21 Quillet EE");
  }
}

TEST_F(ConduitTest, WithoutItsLibrariesTheSessionSaysSoAndNothingElse) {
  MakeDirectory(258, 7);
  for (const std::string& folder : {(root_.Path() / "nothing").string(),
                                   std::string(FL_BIN_DIR) + "/sync20_incomplete"}) {
    SCOPED_TRACE(folder);
    dialogs_.clear();
    hotSyncDir_ = folder;
    EXPECT_EQ(RunSession(), kConduitFailed);
    EXPECT_TRUE(broadcasts_.empty());
    EXPECT_TRUE(log_.empty());
    ASSERT_FALSE(dialogs_.empty());
    EXPECT_EQ(dialogs_.back(), kErrLoadingHotSyncDlls);
    if (folder.find("nothing") != std::string::npos) {
      EXPECT_EQ(dialogs_.front(), std::string(kErrCannotFind) + folder);
    }
  }
}

TEST_F(ConduitTest, AListenerHoldingTheWaitFlagIsWaitedForWhileHotSyncYields) {
  MakeDirectory(258, 7);
  holdWaitFlag_ = 3;
  EXPECT_EQ(RunSession(), kConduitOk);
  EXPECT_EQ(yields_, 3 + 1);  // and once to look for a cancel before the queue is read
  EXPECT_EQ(broadcasts_, (Pairs{{1, 0}, {2, 1}}));
}

TEST_F(ConduitTest, AfterTheSessionTheLogFunctionDoesNothing) {
  MakeDirectory(258, 7);
  RunSession();
  const size_t lines = log_.size();
  Log("late", kActivityText, false);
  EXPECT_EQ(log_.size(), lines);
  EXPECT_EQ(CurrentOperations().openDB("QL-EE_SysHeap", 0, nullptr, 0x80), SYNC_ERR_NOT_CONNECTED);
}

// A cancelled HotSync over a queue of installs: the command under way when
// the cancel comes changes nothing on the handheld and is reported as
// stopped, not failed; the commands not begun stay queued; the session ends
// as cancelled.
TEST_F(ConduitTest, ACancelledSessionBeginsNoChangeAndKeepsTheRestQueued) {
  MakeDirectory(258, 7);
  InstallPlugin("ok");
  std::vector<QueuedCommand> installs;
  for (const std::string name : {"A", "B", "C"}) {
    pdb::PdbImage img;
    img.header.name = "ELBQL0401_" + name;
    img.header.type = pdb::FourCC::FromText("TABL");
    img.header.creator = pdb::FourCC::FromText("LBQL");
    img.records.push_back({0, 0, {'n', 'e', 'w'}});
    const fs::path file = root_.Path() / (name + ".tst");
    base::WriteFileAtomic(file, *pdb::SerializePdbImage(img));
    installs.push_back({3, file.string()});
    // The user's table of that name, already on the handheld.
    img.records[0].data = {'o', 'l', 'd'};
    std::vector<uint8_t> bytes = *pdb::SerializePdbImage(img);
    ASSERT_EQ(device_->ImportImage(bytes, false, nullptr, nullptr), handheld::kErrNone);
  }
  struct Case {
    const char* what;
    int checks;          // the Sync Manager's look that first sees the cancel
    size_t stillQueued;
    Pairs broadcasts;
  };
  // Before the queue is read the session looks twice (the directory, the
  // user); then once before each command and once at each push.
  const std::vector<Case> cases = {
      {"before the first command", 3, 3, {{1, 0}, {2, 0}}},
      {"at the first push", 4, 2, {{1, 0}, {3, 0}, {2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue_ = installs;
    broadcasts_.clear();
    log_.clear();
    cancelAfterChecks_ = c.checks;
    EXPECT_EQ(RunSession(), kConduitCancelled);
    EXPECT_EQ(queue_.size(), c.stillQueued);
    EXPECT_EQ(broadcasts_, c.broadcasts);
    for (const std::string name : {"A", "B", "C"}) {
      std::vector<uint8_t> bytes;
      ASSERT_EQ(device_->ExportImage(device_->FindDatabase("ELBQL0401_" + name), bytes), handheld::kErrNone);
      const auto img = pdb::ParsePdbImage(bytes);
      ASSERT_TRUE(img.ok());
      EXPECT_EQ(img->records.at(0).data, (std::vector<uint8_t>{'o', 'l', 'd'})) << name;
    }
    EXPECT_EQ(log_.back(), "21 Quillet EE");
  }
}

}  // namespace
}  // namespace fl::conduit::testing
