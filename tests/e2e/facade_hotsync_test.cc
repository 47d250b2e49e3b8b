// The forms engine's facade through a whole HotSync across real processes,
// from the files a user gets: ferrohost places a QletFL made by the installed
// Veltrane.dll, which sends a dBase table to the handheld as a forms-engine
// table and fetches it back into another dBase table in the same session;
// the handheld is a device folder made with palmdev, and the tables are read
// with fltable. A host that knows only the facade's ProgID makes it through
// the class registry the install step filled, and runs the same HotSync.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/atomic_file.h"
#include "tests/e2e/agent_fixture.h"
#include "tests/e2e/dbf_orders.h"

namespace fl::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The control line that places the facade: by kind, or by ProgID alone.
class FacadeHotSync : public AgentHotSyncTest, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(ByKindOrByProgId, FacadeHotSync,
                         ::testing::Values("control f kind=facade", "control f kind=object progid=Veltrane.QletFL"));

TEST_P(FacadeHotSync, ATableGoesToTheHandheldAndComesBack) {
  fs::create_directories(root_ / "data");
  fs::create_directories(root_ / "back");
  const std::string sent = P("data/Orders.dbf");
  const std::string fetched = P("back/Orders.dbf");
  Run({"/usr/bin/python3", "-c",
       "import datetime, sys, dbf\n"
       "t = dbf.Table(sys.argv[1], 'NAME C(20); QTY N(5,0); DUE D', codepage='cp1252')\n"
       "t.open(dbf.READ_WRITE)\n"
       "t.append(('Pencils', 12, datetime.date(2026, 3, 14)))\n"
       "t.append(('Caf\\xe9 au lait', -3, None))\n"
       "t.close()\n",
       sent});
  // The version 4.1 given to the send stays for the fetch.
  const int32_t host = StartHost("host",
                                 std::string(GetParam()) + " quicksend=1 quickget=1\n"
                                 "call CopyTableToPalmPilot " + sent + " LBQL \"\" 0 4 1\n"
                                 "call GetTableFromPalmPilot " + fetched + "\n");
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"});
  EXPECT_EQ(WaitHost(host), 0);

  const auto status = Events("host", "HotSyncStatus");
  ASSERT_EQ(status.size(), 4u) << ::testing::PrintToString(Lines("host"));
  EXPECT_THAT(status[0], HasSubstr("\"StatusCode\":1,\"Param\":0,\"count\":1,\"PilotUserName\":\"Ann\""));
  EXPECT_THAT(status[1], HasSubstr("\"StatusCode\":3,\"Param\":1,\"CmdType\":3,\"CmdFilename\":\"" + sent + "\""));
  EXPECT_THAT(status[2], HasSubstr("\"StatusCode\":3,\"Param\":1,\"CmdType\":4,\"CmdFilename\":\"" + fetched + "\""));
  EXPECT_THAT(status[3], HasSubstr("\"StatusCode\":2,\"Param\":0,\"LastError\":0"));
  EXPECT_THAT(Events("host", "placed").at(0),
              HasSubstr("\"library\":\"" + Sys("Veltrane.dll") + "\",\"kind\":\"facade\""));

  EXPECT_THAT(Run({Sys("palmdev"), "--device", "palm", "list"}).out, HasSubstr("ELBQL0401_ORDERS"));
  const std::string rows = Run({Sys("fltable"), "rows", P("data"), "Orders"}).out;
  EXPECT_THAT(rows, HasSubstr("\"Pencils\",12,\"2026-03-14 00:00:00\""));
  EXPECT_EQ(Run({Sys("fltable"), "rows", P("back"), "Orders"}).out, rows);
}

// A table that loses a value is not sent: the facade's "FELNK EXT" box
// says what was lost, after the plug-in's own box, both in the host's
// output; no command runs and the handheld gets no table.
TEST_F(FacadeHotSync, ATableThatLosesAValueIsNotSentAndTheBoxSaysWhy) {
  fs::create_directories(root_ / "data");
  const std::string big = P("data/Big.dbf");
  const std::vector<uint8_t> dbf = BigNumberDbf({"                  42", "99999999999999999999"});
  base::WriteFileAtomic(big, std::span<const uint8_t>(dbf));
  const int32_t host = StartHost("host",
                                 "control f kind=facade quicksend=1\n"
                                 "call CopyTableToPalmPilot " + big + " LBQL \"\" 0 4 1\n");
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"});
  EXPECT_EQ(WaitHost(host), 0);
  const std::string lost = "Values not kept: \\\"" + big +
                           "\\\": 1 value the target cannot hold left empty, the first at row 2, column "
                           "\\\"BIG\\\".";
  const auto boxes = Events("host", "msgbox");
  ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(Lines("host"));
  EXPECT_THAT(boxes[0], HasSubstr("\"text\":\"" + lost + "\""));
  EXPECT_THAT(boxes[1], HasSubstr("\"title\":\"FELNK EXT\",\"text\":\"ERR: " + lost + "\""));
  for (const std::string& l : Events("host", "HotSyncStatus")) {
    EXPECT_THAT(l, ::testing::Not(HasSubstr("\"StatusCode\":3"))) << l;
  }
  EXPECT_THAT(Run({Sys("palmdev"), "--device", "palm", "list"}).out, ::testing::Not(HasSubstr("ELBQL0401_BIG")));
}

}  // namespace
}  // namespace fl::e2e
