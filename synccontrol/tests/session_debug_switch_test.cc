// The hidden debug switch: with it on, every failure the session engine
// passes over is shown in a box first; with it off, none is.
#include "synccontrol/tests/session_fixture.h"

namespace fl::synccontrol::testing {
namespace {

// While the hidden debug switch is on, each failure the engine passes over
// shows a box first: the place, its lines and the error's description, one a
// line. Here the host fails inside HSyncStart (the mailbox handler) and
// inside HSyncWantsCommand (the timer step), and the work copy of a "XD"
// send is already gone when its result is read (GetOldCommandParam).
class DebugSwitchTest : public SessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DebugSwitchTest, ShowsEachSkippedFailureInABox) {
  const bool on = GetParam();
  registry::SaveSetting("Ferrolink", "Debug", "Value", on ? "5397" : "5396");
  base::ScopedMessageBoxSink boxes;
  FakeConduitManager manager;
  RecordingStarter starter;
  FerrolinkOptions options;
  options.conduitManager = &manager;
  options.programStarter = &starter;
  std::string send;
  host_.onStart = [](int32_t&) { throw std::runtime_error("start failed"); };
  host_.onWants = [&](int n) {
    if (n != 1) return;
    send = "TO_PALM|1|" + control_->WorkFolder() + "Gone.pdb|1|1|Gone.mdb|1|XD|";
    control_->QueueCommandText(send);
    throw std::runtime_error("wants failed");
  };
  StartHost(options, [](Ferrolink& c) { c.ReadProperties(com::PropertyBag()); });
  StartAgent(CompletedOk);
  world_.Run();

  EXPECT_EQ(CompletedEvents().size(), 1u);  // every failure was passed over
  EXPECT_TRUE(host_.ended);
  std::vector<std::string> texts;
  for (const base::MessageBoxRecord& box : boxes.Shown()) texts.push_back(box.text);
  if (!on) {
    EXPECT_THAT(texts, ::testing::IsEmpty());
    return;
  }
  const std::string connect = "CONNECT|Ann|7|" + UserFolder() + "|0|AgentTest 1.0|0";
  EXPECT_THAT(texts,
              ElementsAre("TavPellamixAxCtrlWnd\r\n" + connect + "\r\n6\r\nCONNECT\r\nstart failed",
                          "Timer1_Timer\r\n\r\n\r\nwants failed",
                          "GetOldCommandParam\r\nXD\r\n8\r\nTO_PALM\r\nFile not found"));
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, DebugSwitchTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "On" : "Off"); });

}  // namespace
}  // namespace fl::synccontrol::testing
