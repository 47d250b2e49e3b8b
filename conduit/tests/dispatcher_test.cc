// The dispatcher's handlers and log lines.
#include <gtest/gtest.h>

#include "conduit/dispatcher.h"
#include "conduit/operations.h"
#include "conduit/tables.h"
#include "conduit/tests/conduit_fixture.h"

namespace fl::conduit::testing {
namespace {

constexpr uint32_t kCreatorLbql = 0x4C42514C;

// Each command type goes through RunConduitCommand with the same file and creator, and the result
// and log lines are compared. Types 6 and 9 return 1 and log nothing. Types 0, 12 and -1 fall to
// the bad-command line. Types 2 and 5 each log their own not-implemented line, and every case
// other than 6 and 9 returns 0.
TEST_F(ConduitTest, EachCommandTypeGivesItsResultAndLogLine) {
  BindSyncManager();
  struct Case {
    int32_t type;
    int32_t result;
    std::vector<std::string> lines;
  };
  // /d/a.dud does not exist: the application commands fail. Type 10 comes
  // last: it leaves the PDB file writer's message box as the current sink.
  const std::string failed = "-1 Copy app \"ELBQL0401$A\" to Handheld - FAILED";
  // Types 1 and 7 both take the application download path, so each logs the same two lines: the
  // FAILED outcome line, then the indented line naming the file that could not be downloaded.
  const std::vector<Case> cases = {
      {0, 0, {"-1 Quillet: Bad command code in command file."}},
      {1, 0, {failed, "-1   -- Downloading of app /d/a.dud to handheld failed."}},
      {2, 0, {"-1 Quillet: DeletePilotApp not implemented."}},
      {5, 0, {"-1 Quillet: DeletePilotTable not implemented."}},
      {6, 1, {}},
      {7, 0, {failed, "-1   -- Downloading of app /d/a.dud to handheld failed."}},
      {9, 1, {}},
      {12, 0, {"-1 Quillet: Bad command code in command file."}},
      {-1, 0, {"-1 Quillet: Bad command code in command file."}},
      {10, 0, {}},
  };
  for (const auto& c : cases) {
    // The log is cleared before each case so that the comparison sees only that command's lines.
    log_.clear();
    // On the simulated desktop, whose clock closes the error dialogs.
    int32_t result = -1;
    RunAsHotSync([&] { result = RunConduitCommand(c.type, "/d/a.dud", kCreatorLbql, nullptr, 0, 4, 1); });
    EXPECT_EQ(result, c.result) << c.type;
    EXPECT_EQ(log_, c.lines) << c.type;
  }
}

// A plug-in name is turned into a path under Bin/QDDI. An empty name or "0" gives the default
// Qddi_PalmDB.dll, and a bare name gets ".dll" added. A relative or absolute path gives "". The
// desktop plug-in is chosen from the file's extension: /d/orders.dbf gives
// Bin/QLDDB/TabrelDBF.dll.
TEST_F(ConduitTest, APluginNameFromTheQueueIsOnlyEverAPlainFileName) {
  EXPECT_EQ(DevicePluginPath(""), QuilletDir().string() + "/Bin/QDDI/Qddi_PalmDB.dll");
  EXPECT_EQ(DevicePluginPath("0"), QuilletDir().string() + "/Bin/QDDI/Qddi_PalmDB.dll");
  EXPECT_EQ(DevicePluginPath("Other"), QuilletDir().string() + "/Bin/QDDI/Other.dll");
  EXPECT_EQ(DevicePluginPath("../evil.dll"), "");
  EXPECT_EQ(DevicePluginPath("/tmp/e.dll"), "");
  EXPECT_EQ(DesktopPluginPath("/d/orders.dbf"), QuilletDir().string() + "/Bin/QLDDB/TabrelDBF.dll");
  EXPECT_EQ(DesktopPluginPath("/d/x./.."), "");
  BindSyncManager();
  log_.clear();
  // Type 3 with a refused plug-in name returns 0. It logs under activity 9 with the name as the
  // queue gave it, because no path was made from it.
  EXPECT_EQ(RunConduitCommand(3, "/d/t.dbf", kCreatorLbql, "../evil.dll", 0, 4, 1), 0);
  EXPECT_EQ(log_.front(), "9 Unable to find or open ../evil.dll");
  // Type 11 with an absolute plug-in path also returns 0.
  EXPECT_EQ(RunConduitCommand(11, "/d/t.dbf", kCreatorLbql, "/tmp/e.dll", 0, 4, 1), 0);
}

}  // namespace
}  // namespace fl::conduit::testing
