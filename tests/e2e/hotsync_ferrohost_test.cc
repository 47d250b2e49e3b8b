// A whole HotSync across real processes, run from the files a user gets: each
// test installs the product into its own root first (flinstall), then hotsync
// runs the agent program, ferrohost places sync controls made by the installed
// Kestramil.dll and queues their commands, and the handheld is a device folder
// made with palmdev.
#include <signal.h>
#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "tests/e2e/agent_fixture.h"

namespace fl::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class HotSyncFerrohost : public AgentHotSyncTest {
 protected:
  void SetUp() override {
    AgentHotSyncTest::SetUp();
    // Stops before making any data when the base fixture's setup has already failed, so no tool
    // runs against a root that was never installed.
    if (HasFatalFailure()) return;
    // Builds two one-record-or-more PDBs with pdbtool: DemoMemos holds two records and stays,
    // OldStuff holds one and is what the first test deletes.
    Run({Sys("pdbtool"), "make", P("Memos.pdb"), "DemoMemos", "DATA", "h3dm", "Buy milk",
         "Call"});
    Run({Sys("pdbtool"), "make", P("Old.pdb"), "OldStuff", "DATA", "h3dm", "x"});
    // Both databases go into the same device folder "palm" that every test syncs with through
    // --device palm.
    Run({Sys("palmdev"), "--device", "palm", "import", P("Memos.pdb"), P("Old.pdb")});
  }

  // The "t" of the first line of that event.
  int64_t TimeOf(const std::string& name, const std::string& event) const {
    // Returns -1 when the host logged no such event, which the priority test asserts against
    // before comparing times.
    const auto e = Events(name, event);
    if (e.empty()) return -1;
    // Takes the last "t": of the first matching line; stoll stops at the first non-digit, so a
    // line ending in "t":1234} gives 1234.
    const std::size_t at = e[0].rfind("\"t\":");
    return std::stoll(e[0].substr(at + 4));
  }
};

TEST_F(HotSyncFerrohost, EveryServedCommandCompletesWithItsResult) {
  // The trailing slash lets each expected ReturnParameter be built as this prefix plus a result
  // file name such as TavGenPI.TXT.
  const std::string hs = (fs::path(root_) / "hotsync").string() + "/";
  const int32_t host = StartHost("host",
                                 "control main quickget=2\n"
                                 "C_GetPalmDateTime\n"
                                 "C_SetPalmDate 2004 1 1 12 0\n"
                                 "C_GetPalmInfo\n"
                                 "C_GetPalmDir 0\n"
                                 "C_GetFileinfo DemoMemos.pdb\n"
                                 "C_GetFileFromPalm " + P("Fetched.pdb") + "\n"
                                 "C_Wait 2\n"
                                 "C_DeleteFile OldStuff.pdb\n"
                                 "C_DeleteFile NoSuchDb.pdb\n"
                                 "C_EndSync\n");
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"});
  EXPECT_EQ(WaitHost(host), 0);
  const auto done = Events("host", "HSyncCompletedCommand");
  // Ten commands are queued but C_EndSync shows up as HSyncEnd rather than a completed command, so
  // indices 0 to 8 follow the other nine commands in queue order.
  ASSERT_EQ(done.size(), 9u) << ::testing::PrintToString(Lines("host"));
  // SET_TIME and FROM_PALM carry whatever the agent answered; every other
  // command here succeeds.
  for (std::size_t i : {0, 2, 3, 4, 6, 7, 8}) {
    // Index 8 deletes a database the handheld never had and is still expected to report ErrorState
    // 0.
    EXPECT_THAT(done[i], HasSubstr("\"ErrorState\":0,\"ErrorText\":\"\"")) << i;
  }
  EXPECT_THAT(done[0], HasSubstr("\"CommandType\":12,\"CommandText\":\"Get Palm Date Time\""));
  // The date-time answer varies by run, so only its presence is checked, not its value.
  EXPECT_THAT(done[0], ::testing::Not(HasSubstr("\"ReturnParameter\":\"\"")));
  EXPECT_THAT(done[1], HasSubstr("\"CommandType\":11,\"CommandText\":\"Set Palm Date Time\""));
  EXPECT_THAT(done[2], HasSubstr("\"CommandType\":6,\"CommandText\":\"GET PALM INFO\","
                                 "\"ReturnParameter\":\"" + hs + "TavGenPI.TXT\""));
  EXPECT_THAT(done[3], HasSubstr("\"ReturnParameter\":\"" + hs + "TavGenDR.TXT\""));
  EXPECT_THAT(done[4], HasSubstr("\"CommandType\":4,\"CommandText\":\"DemoMemos.pdb\","
                                 "\"ReturnParameter\":\"" + hs + "TavGenFI.TXT\""));
  EXPECT_THAT(done[5], HasSubstr("\"CommandType\":3,\"CommandText\":\"" + P("Fetched.pdb") + "\""));
  EXPECT_THAT(done[6], HasSubstr("\"CommandType\":10,\"CommandText\":\"WAIT\",\"ReturnParameter\":\"2\""));
  EXPECT_THAT(done[7], HasSubstr("\"CommandType\":1,\"CommandText\":\"OldStuff.pdb\""));
  EXPECT_THAT(done[8], HasSubstr("\"CommandType\":1,\"CommandText\":\"NoSuchDb.pdb\""));
  EXPECT_EQ(Events("host", "HSyncEnd").size(), 1u);
  // The control came from the installed library.
  EXPECT_THAT(Events("host", "placed").at(0),
              HasSubstr("\"build\":\"Kestramil\",\"library\":\"" + Sys("Kestramil.dll") + "\""));

  // The result files the agent wrote.
  EXPECT_THAT(base::ReadWholeText(hs + "TavGenDR.TXT"), HasSubstr("DemoMemos"));
  EXPECT_THAT(base::ReadWholeText(hs + "TavGenFI.TXT"), HasSubstr("DemoMemos"));
  EXPECT_FALSE(base::ReadWholeText(hs + "TavGenPI.TXT").empty());
  // A fetch reported as done has left a whole PDB; a failed one no file.
  if (done[5].find("\"ErrorState\":0,") != std::string::npos) {
    const auto fetched = base::ReadWholeFile(P("Fetched.pdb"));
    // A PDB header is 78 bytes with the database name at offset 0, so a shorter file cannot be a
    // whole database and the name check would read past its end.
    ASSERT_GE(fetched.size(), 78u);
    EXPECT_EQ(std::string(fetched.begin(), fetched.begin() + 9), "DemoMemos");
  } else {
    EXPECT_THAT(done[5], HasSubstr("\"ReturnParameter\":\"\""));
    EXPECT_FALSE(fs::exists(P("Fetched.pdb")));
  }
  // OldStuff is gone from the handheld, DemoMemos stays.
  bool oldThere = false, memosThere = false;
  // Matches on file names anywhere under the device folder, so the check holds whatever file
  // layout palmdev uses for stored databases.
  for (const auto& e : fs::recursive_directory_iterator(root_ / "handheld" / "palm")) {
    const std::string n = e.path().filename().string();
    oldThere |= n.find("OldStuff") != std::string::npos;
    memosThere |= n.find("DemoMemos") != std::string::npos;
  }
  EXPECT_FALSE(oldThere);
  EXPECT_TRUE(memosThere);
}

// A host that knows only the sync control's ProgID makes it through the
// class registry the install step filled, and the HotSync serves it.
TEST_F(HotSyncFerrohost, AControlMadeByItsProgIdIsServed) {
  const std::string hs = (fs::path(root_) / "hotsync").string() + "/";
  // kind=object with only a ProgID makes the host resolve the library through the registry the
  // install wrote, instead of being told which library to load.
  const int32_t host = StartHost("host",
                                 "control main kind=object progid=Kestramil.Ferrolink\n"
                                 "C_GetPalmDir 0\n"
                                 "C_EndSync\n");
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"});
  EXPECT_EQ(WaitHost(host), 0);
  // The placed event must name the installed Kestramil.dll, showing the ProgID resolved to the
  // library in this test's own root.
  EXPECT_THAT(Events("host", "placed").at(0),
              HasSubstr("\"library\":\"" + Sys("Kestramil.dll") + "\",\"progId\":\"Kestramil.Ferrolink\""));
  const auto done = Events("host", "HSyncCompletedCommand");
  ASSERT_EQ(done.size(), 1u) << ::testing::PrintToString(Lines("host"));
  EXPECT_THAT(done[0], HasSubstr("\"ReturnParameter\":\"" + hs + "TavGenDR.TXT\",\"ErrorState\":0"));
  EXPECT_EQ(Events("host", "HSyncEnd").size(), 1u);
  EXPECT_THAT(base::ReadWholeText(hs + "TavGenDR.TXT"), HasSubstr("DemoMemos"));
}

TEST_F(HotSyncFerrohost, HostsAreServedByPriorityAndARefusalIsSkipped) {
  // Three hosts with priorities 0, 1 and 2; the HotSync is expected to start them highest first.
  const int32_t low = StartHost("low", "control low priority=0\nC_GetPalmDateTime\n");
  // start refuse makes this host cancel at HSyncStart, so it must log CancelSync 1 and never
  // receive HSyncEnd, while the lower host after it is still served.
  const int32_t refusing = StartHost("refusing", "control refusing priority=1\nstart refuse\n");
  const int32_t high = StartHost("high", "control high priority=2\nC_GetPalmInfo\n");
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"});
  EXPECT_EQ(WaitHost(high), 0);
  EXPECT_EQ(WaitHost(refusing), 0);
  EXPECT_EQ(WaitHost(low), 0);
  const int64_t tHigh = TimeOf("high", "HSyncStart");
  const int64_t tRefusing = TimeOf("refusing", "HSyncStart");
  const int64_t tLow = TimeOf("low", "HSyncStart");
  ASSERT_GE(tHigh, 0);
  ASSERT_GE(tRefusing, 0);
  ASSERT_GE(tLow, 0);
  // LE rather than LT, since two starts can fall on the same timestamp.
  EXPECT_LE(tHigh, tRefusing);
  EXPECT_LE(tRefusing, tLow);
  EXPECT_THAT(Events("refusing", "HSyncStart").at(0), HasSubstr("\"CancelSync\":1"));
  EXPECT_TRUE(Events("refusing", "HSyncEnd").empty());
  EXPECT_EQ(Events("high", "HSyncCompletedCommand").size(), 1u);
  EXPECT_EQ(Events("low", "HSyncCompletedCommand").size(), 1u);
  EXPECT_EQ(Events("low", "HSyncEnd").size(), 1u);
}

TEST_F(HotSyncFerrohost, KilledHostSaysFarewellAndTheNextIsServed) {
  // The four-second wait keeps the first host busy long enough to be killed while it is executing
  // a command.
  const int32_t first = StartHost("first", "control first priority=2\nC_Wait 4\nC_GetPalmInfo\n");
  const int32_t second = StartHost("second", "control second priority=1\nC_GetPalmDateTime\n");
  // Started without waiting, so the test can watch the host's log and send the signal during the
  // sync.
  const int32_t hs = base::StartProgram({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"});
  // Polls every 5 ms for at most 4000 rounds, about 20 seconds, until the first host reports it is
  // executing a command.
  for (int i = 0; i < 4000 && Events("first", "HSyncExecutingComNotify").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(Events("first", "HSyncExecutingComNotify").empty());
  ::kill(first, SIGTERM);
  // A host ended by SIGTERM is still expected to exit with 0 after logging its farewell.
  EXPECT_EQ(WaitHost(first), 0);
  // The HotSync must survive losing its served host and go on to the second one within 120
  // seconds.
  const auto code = base::WaitForExit(hs, clock_, std::chrono::seconds(120));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(WaitHost(second), 0);
  // The farewell is the last line the killed host wrote, and it gives the signal as its reason.
  EXPECT_THAT(Lines("first").back(), HasSubstr("\"reason\":\"signal\""));
  EXPECT_TRUE(Events("first", "HSyncEnd").empty());
  EXPECT_EQ(Events("second", "HSyncCompletedCommand").size(), 1u);
  EXPECT_EQ(Events("second", "HSyncEnd").size(), 1u);
}

TEST_F(HotSyncFerrohost, CancelledHotSyncEndsWithHotsyncCancelled) {
  // No control line is given, and the twenty-second wait leaves time for the one-second cancel to
  // arrive first.
  const int32_t host = StartHost("host", "C_Wait 20\nC_GetPalmInfo\n");
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm", "--cancel-after", "1"}, 3);
  EXPECT_EQ(WaitHost(host), 0);
  const auto end = Events("host", "HSyncEnd");
  ASSERT_EQ(end.size(), 1u);
  // A cancelled HotSync still sends HSyncEnd once, with LastError 9 and the text Hotsync
  // Cancelled.
  EXPECT_THAT(end[0], HasSubstr("\"LastError\":9,\"LastErrorText\":\"Hotsync Cancelled\""));
}

}  // namespace
}  // namespace fl::e2e
