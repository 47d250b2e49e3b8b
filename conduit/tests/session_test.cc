// A session of the conduit inside HotSync: binding, the application
// directory, the shared-block fields, the IPC messages and the log.
#include <gtest/gtest.h>

#include "conduit/error_dialog.h"
#include "conduit/operations.h"
#include "conduit/session.h"
#include "conduit/tests/conduit_fixture.h"
#include "platform/syncmgr/syncmgr_host.h"

namespace fl::conduit::testing {
namespace {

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
  EXPECT_EQ(yields_, 3);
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

}  // namespace
}  // namespace fl::conduit::testing
