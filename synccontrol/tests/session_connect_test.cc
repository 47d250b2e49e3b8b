// CONNECT: what it publishes from the control's properties, the answers that
// refuse it, and the messages that arrive without or around a session.
#include "synccontrol/tests/session_fixture.h"

namespace fl::synccontrol::testing {
namespace {

// Parameterized on the build so the same CONNECT is checked against both sets of expectations; `k`
// below chooses between them.
class ConnectPublishTest : public SessionTest, public ::testing::WithParamInterface<Build> {};

TEST_P(ConnectPublishTest, PublishesExtensionSettingsAndClearsLeftovers) {
  const Build build = GetParam();
  const std::string folder = UserFolder();
  // Leftovers are planted before the session. Names that match the temporary-file pattern sit in
  // both "backup" and "Archive", in mixed case and without an extension. Next to them are a file
  // that must stay and a symlink whose target lies outside the user folder.
  fs::create_directories(folder + "backup");
  fs::create_directories(folder + "Archive");
  std::ofstream(folder + "backup/TavlinGenericTmp1.pdb") << "old";
  std::ofstream(folder + "Archive/tavlingenerictmp") << "old";
  std::ofstream(folder + "Archive/Keep.pdb") << "keep";
  const fs::path outside = root_.Path() / "outside.pdb";
  std::ofstream(outside) << "outside";
  fs::create_symlink(outside, folder + "Archive/TavlinGenericTmpLink");
  FerrolinkOptions options;
  options.build = build;
  StartHost(options, [](Ferrolink& c) { c.SetHeINFO_line(3, "Tables"); });
  StartAgent(CompletedOk);
  world_.Run();

  const bool k = build == Build::kKestramil;
  auto info = [](const char* key) { return registry::GetSetting("SCorvalex", "Conduit", key, "-"); };
  // Lines are padded with spaces to a fixed width that is one wider in Kestramil: "Hotsync
  // Extension" is 17 characters, plus 13 spaces gives 30, or plus 12 gives 29. Info2's size check
  // uses the same widths.
  EXPECT_EQ(info("Info1"), std::string("Hotsync Extension") + std::string(k ? 13 : 12, ' '));
  EXPECT_EQ(info("Info2").size(), k ? 30u : 29u);
  EXPECT_EQ(info("Info3"), std::string("Tables") + std::string(k ? 14 : 13, ' '));
  EXPECT_EQ(info("Info5"), std::string("Extracting Records:") + (k ? " " : ""));
  // No start application or transfer database was set here, so these are the values published
  // without those properties.
  EXPECT_EQ(info("Info6"), "0000");
  EXPECT_EQ(info("Info7"), "TavlinGenericPdbTransfer");
  if (k) {
    EXPECT_EQ(info("Info8"), "-");
    EXPECT_EQ(info("Info9"), "-");
    EXPECT_FALSE(fs::exists(folder + "FerroSet.Fss"));
  } else {
    EXPECT_EQ(info("Info8"), "1");
    EXPECT_EQ(info("Info9"), folder + "FerroSet.Fss");
    const auto bytes = base::ReadWholeFile(folder + "FerroSet.Fss");
    // Only the file's length and its first ten bytes are pinned here. The next test compares a
    // logo's full contents.
    ASSERT_EQ(bytes.size(), 528u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10),
              (std::vector<uint8_t>{0, 0x40, 0, 0x40, 0, 8, 0, 0, 1, 1}));
  }
  // Matching is by name regardless of case. "tavlingenerictmp" in lower case is removed just like
  // "TavlinGenericTmp1.pdb", while "Keep.pdb" is not.
  EXPECT_FALSE(fs::exists(folder + "backup/TavlinGenericTmp1.pdb"));
  EXPECT_FALSE(fs::exists(folder + "Archive/tavlingenerictmp"));
  EXPECT_TRUE(fs::exists(folder + "Archive/Keep.pdb"));
  EXPECT_TRUE(fs::exists(outside));
}

INSTANTIATE_TEST_SUITE_P(Builds, ConnectPublishTest,
                         ::testing::Values(Build::kKestramil, Build::kVeltrane));

// What CONNECT publishes comes from the control's properties as its bag
// gave them: the lines, the start application, the transfer database, and
// in the Veltrane build the beep and the logo bytes of the stored picture.
TEST_F(SessionTest, ConnectPublishesTheLoadedProperties) {
  FakeConduitManager manager;
  RecordingStarter starter;
  FerrolinkOptions options;
  options.build = Build::kVeltrane;
  options.conduitManager = &manager;
  options.programStarter = &starter;
  const com::Picture picture{SolidBmp(8, 2, 0)};
  com::PropertyBag bag;
  bag.Write("HePicture", picture);
  // HeBeep false is published as Info8 "0". In the first test, where the bag was never read,
  // Veltrane published "1".
  bag.Write("HeBeep", false);
  bag.Write("HeINFO_4_line", "Orders");
  bag.Write("HeStartApp", "memo");
  bag.Write("HeTransferPdbName", "OrdersTransfer");
  StartHost(options, [&bag](Ferrolink& c) { c.ReadProperties(bag); });
  StartAgent(CompletedOk);
  world_.Run();

  const std::string folder = UserFolder();
  auto info = [](const char* key) { return registry::GetSetting("SCorvalex", "Conduit", key, "-"); };
  // Info4 uses the same padding as the other lines in Veltrane: "Orders" (6) plus 13 spaces is 19
  // characters.
  EXPECT_EQ(info("Info4"), "Orders" + std::string(13, ' '));
  EXPECT_EQ(info("Info6"), "memo");
  EXPECT_EQ(info("Info7"), "OrdersTransfer");
  EXPECT_EQ(info("Info8"), "0");
  EXPECT_EQ(info("Info9"), folder + "FerroSet.Fss");
  const std::vector<uint8_t> logo = base::ReadWholeFile(folder + "FerroSet.Fss");
  // The logo file holds exactly the bytes PictureToBitmapBytes makes from the stored picture. The
  // three single bytes below pin part of that output on their own.
  EXPECT_EQ(logo, PictureToBitmapBytes(picture));
  EXPECT_EQ(logo[16], 0xFF);
  EXPECT_EQ(logo[24], 0xFF);
  EXPECT_EQ(logo[32], 0x00);
}

TEST_F(SessionTest, HostRefusesInStart) {
  // Setting cancel to a nonzero value in HSyncStart refuses the session. The agent gets
  // CONNECT|CAN|, the host logs only the start, and onEnd must never run.
  host_.onStart = [](int32_t& cancel) { cancel = 7; };
  host_.onEnd = [] { ADD_FAILURE() << "no HSyncEnd for a refused session"; };
  RunSession();
  EXPECT_EQ(connectAnswer_, "CONNECT|CAN|");
  ASSERT_EQ(host_.log.size(), 1u);
  EXPECT_THAT(host_.log[0], HasSubstr("Start Ann 7"));
  EXPECT_EQ(afterMethodResult_, 1);
}

TEST_F(SessionTest, MethodsInsideStartFindNoSession) {
  int32_t inside = -1;
  // The session is not yet open while HSyncStart runs, so the method returns 1 here too.
  host_.onStart = [&](int32_t&) { inside = control_->C_GetPalmInfo(); };
  RunSession();
  EXPECT_EQ(inside, 1);
}

// `name` becomes the test-name suffix. `message` builds the CONNECT from the data root, which is
// known only at run time.
struct RefusedConnect {
  const char* name;
  std::function<std::string(const fs::path& root)> message;
};

class ConnectRefusalTest : public SessionTest,
                           public ::testing::WithParamInterface<RefusedConnect> {};

TEST_P(ConnectRefusalTest, IsAnsweredCanWithoutEvents) {
  // Ann's folder exists inside the data root, and "Link" inside the root points to a directory
  // outside it.
  const fs::path data = base::HotSyncDataRoot();
  fs::create_directories(data / "Ann");
  fs::create_directories(root_.Path() / "elsewhere");
  fs::create_symlink(root_.Path() / "elsewhere", data / "Link");
  const std::string message = GetParam().message(data);
  std::string answer;
  StartHost();
  // Only PRIO is sent first. SkipAll drops the answers to PRIO and ALIVE, so the Next call below
  // reads the reply to the CONNECT itself.
  SpawnAgent(Greeting::kPrio, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess& p) {
    agent.Send(c, "ALIVE|0|");
    agent.SkipAll();
    agent.Send(c, message);
    // With a zero timeout, the refusal must already be waiting when the CONNECT send returns.
    answer = agent.Next(milliseconds(0)).value_or("");
    agent.Send(c, "ASKFOR|0|");
    p.Sleep(seconds(1));
  });
  world_.Run();
  EXPECT_EQ(answer, "CONNECT|CAN|");
  EXPECT_TRUE(host_.log.empty());
  EXPECT_EQ(agentReceived_.back(), "CONNECT|CAN|");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ConnectRefusalTest,
    ::testing::Values(
        RefusedConnect{"OutsideTheDataRoot",
                       [](const fs::path& d) {
                         // The parent of the data root lies outside it.
                         return "CONNECT|Ann|7|" + d.parent_path().string() + "/|0|v|0";
                       }},
        RefusedConnect{"RelativeFolder", [](const fs::path&) { return "CONNECT|Ann|7|Ann/|0|v|0"; }},
        RefusedConnect{"DotDotInside",
                       [](const fs::path& d) {
                         // The path starts inside the root, but the two ".." parts climb out of
                         // it.
                         return "CONNECT|Ann|7|" + d.string() + "/Ann/../../|0|v|0";
                       }},
        RefusedConnect{"MissingFolder",
                       [](const fs::path& d) {
                         return "CONNECT|Ann|7|" + d.string() + "/Nobody/|0|v|0";
                       }},
        RefusedConnect{"SymlinkLeadingOut",
                       [](const fs::path& d) {
                         // "Link" sits under the root, but its target is outside.
                         return "CONNECT|Ann|7|" + d.string() + "/Link/|0|v|0";
                       }},
        RefusedConnect{"NonNumericUserId",
                       [](const fs::path& d) {
                         return "CONNECT|Ann|seven|" + d.string() + "/Ann/|0|v|0";
                       }},
        RefusedConnect{"MissingFields",
                       [](const fs::path& d) { return "CONNECT|Ann|7|" + d.string() + "/Ann/"; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, DataRootItselfWithoutFinalSeparatorIsAccepted) {
  const std::string rootFolder = base::HotSyncDataRoot().string();
  StartHost();
  StartAgent(CompletedOk, rootFolder);
  world_.Run();
  EXPECT_EQ(connectAnswer_, "CONNECT|OK|10000000|");
  EXPECT_EQ(host_.log.at(0), "Start Ann 7 " + rootFolder + "/ 0");
}

// With no greeting at all, nothing is in a session, not even the CONNECT sent here. No message,
// including PRIO with a wrong or non-numeric box, gets any reply.
TEST_F(SessionTest, SessionMessagesWithoutSessionRaiseNothing) {
  StartHost();
  SpawnAgent(Greeting::kNone, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess& p) {
    for (const char* m : {"ALIVE|0|", "ASKFOR|0|", "DONE|0||", "GETTDONE|0|x|", "END|OK|",
                          "ENDCANCEL|OK|", "CONNECT|Ann|7|/|0|v|0", "PRIO|1|", "PRIO|junk|"}) {
      agent.Send(c, m);
    }
    p.Sleep(seconds(1));
  });
  world_.Run();
  EXPECT_TRUE(host_.log.empty());
  EXPECT_TRUE(agentReceived_.empty());
}

TEST_F(SessionTest, MalformedMessagesDuringASessionChangeNothing) {
  // The first HSyncWantsCommand queues one PALMINFO, so the closing Cycle runs one command and
  // then END.
  host_.onWants = [this](int n) {
    if (n == 1) control_->C_GetPalmInfo();
  };
  StartHost();
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess&) {
    for (const char* m : {"|", "DONE", "GETTDONE|x", "done|0||", "NOSUCH|1|", "PRIO|99999999999|",
                          "PRIO|-7|", "CONNECT||||||", "CONNECT|Ann|7|/etc/|0|v|0"}) {
      agent.Send(c, m);
    }
    // A 60000-character message with no separator at all.
    agent.Send(c, std::string(60000, 'A'));
    agent.SkipAll();
    agent.Cycle(c, CompletedOk);
  });
  world_.Run();
  EXPECT_EQ(CompletedEvents().size(), 1u);
  EXPECT_EQ(agentCommands_.back(), "END|OK|");
  EXPECT_EQ(Count(agentReceived_, "CONNECT|CAN|"), 0);
  EXPECT_EQ(Count(host_.log, "End"), 1);
}

TEST_F(SessionTest, VerbsAreReadIgnoringCase) {
  std::optional<std::string> answer;
  StartHost();
  SpawnAgent(Greeting::kNone, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess& p) {
    agent.SkipAll();
    // PRIO must carry the agent's own box number; every verb in this script is written in mixed
    // case.
    agent.Send(c, "prio|" + std::to_string(agent.box()) + "|");
    agent.Send(c, "Alive|0|");
    agent.Send(c, "connect|Ann|7|" + UserFolder() + "|0|v|0");
    agent.SkipAll();
    agent.Send(c, "askFor|0|");
    // The host queues nothing, so the first answer to ASKFOR is END|OK|, and the log holds Start,
    // one Wants and End.
    answer = agent.Next(seconds(40));
    agent.Send(c, "end|OK|0||");
    p.Sleep(seconds(1));
  });
  world_.Run();
  EXPECT_EQ(answer, std::optional<std::string>("END|OK|"));
  EXPECT_THAT(host_.log, ElementsAre(HasSubstr("Start Ann 7"), "Wants", "End"));
}

}  // namespace
}  // namespace fl::synccontrol::testing
