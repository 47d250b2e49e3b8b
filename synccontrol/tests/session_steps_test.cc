/*
 * Runs whole simulated HotSyncs through the shared session fixture. A host process drives the
 * control through its events, and a scripted agent process answers each command the control sends;
 * the world runs both until the agent is done. Each test sets its host callbacks before starting
 * the processes. It then checks the host's event log, the commands the agent received and the
 * state the host recorded once the session was over.
 */
#include "platform/base/text.h"
// The steps of one session: PRIO, CONNECT and the command cycle in order,
// staying connected, a command queued inside a completion, a cancelled
// HotSync and the stopwatch.
#include "synccontrol/tests/session_fixture.h"

namespace fl::synccontrol::testing {
namespace {

TEST_F(SessionTest, WholeSessionRunsEveryStepInOrder) {
  // onWants gets the count of HSyncWantsCommand events. Queuing only on the first lets the second
  // request find an empty queue, so the agent is told END|OK|.
  host_.onWants = [this](int n) {
    if (n != 1) return;
    EXPECT_EQ(control_->C_GetPalmDateTime(), 0);
    EXPECT_EQ(control_->C_GetPalmInfo(), 0);
    EXPECT_EQ(control_->C_DeleteFile("Old.pdb"), 0);
  };
  StartHost();
  StartAgent([](const std::string& c) {
    // Only the delete gets agent error 5. It reaches the host as the last two fields of that
    // Completed line, while the other commands succeed.
    return base::SplitFields(c)[0] == "KILLPDB" ? std::string("DONE|5|No such database|") : CompletedOk(c);
  });
  world_.Run();
  const std::string root = base::HotSyncDataRoot().string() + "/";
  EXPECT_EQ(connectAnswer_, "CONNECT|OK|10000000|");
  EXPECT_THAT(host_.log,
              ElementsAre("Start Ann 7 " + root + "Ann/ 0", "Wants", "Executing Get HH Date Time 1",
                          "Completed 12|Get Palm Date Time|1/2/2026 12:00:00 PM|0|",
                          "Executing Get HH Info 1",
                          "Completed 6|GET PALM INFO|" + root + "TavGenPI.TXT|0|",
                          "Executing Delete File From HH 2",
                          "Completed 1|Old.pdb||5|No such database", "Wants", "End"));
  EXPECT_THAT(agentCommands_,
              ElementsAre("GETTIME|1|0", "PALMINFO|2|" + root + "TavGenPI.TXT|1|",
                          "KILLPDB|3|Old|Old.pdb|", "END|OK|"));
  // One Confirm for each of the three completed commands; the END|OK| exchange adds none.
  EXPECT_EQ(Count(agentReceived_, "Confirm"), 3);
  // A failing DONE does not touch LastError; END clears it and the user.
  EXPECT_EQ(afterLastError_, 0);
  EXPECT_FALSE(afterSessionActive_);
}

TEST_F(SessionTest, PrioIsAnsweredWithTheMailboxAndPriority) {
  int32_t digit = -1;
  desktop::Hwnd found = 0;
  StartHost({}, [](Ferrolink& c) { c.SetPriority(7); });
  world_.Spawn("agent", [&](desktop::SimProcess& p) {
    FakeAgent agent(p);
    found = agent.DiscoverAtLeast(1).at(0);
    digit = agent.Prio(found);
    agentReceived_ = agent.received;
    agentDone_ = true;
  });
  world_.Run();
  // After SetPriority(7) the PRIO reply carries the digit 2, and the control's own mailbox handle
  // sits in its second field.
  EXPECT_EQ(digit, 2);
  ASSERT_EQ(agentReceived_.size(), 1u);
  EXPECT_EQ(agentReceived_[0], "PRIO|" + std::to_string(found) + "|2|");
  // PRIO alone raises no host event.
  EXPECT_TRUE(host_.log.empty());
}

TEST_F(SessionTest, MailboxStaysDiscoverableAfterMessages) {
  std::size_t before = 0, after = 0;
  StartHost();
  world_.Spawn("agent", [&](desktop::SimProcess& p) {
    FakeAgent agent(p);
    before = agent.DiscoverAtLeast(1).size();
    agent.Prio(agent.Discover().at(0));
    // A second discovery after the PRIO exchange must still find the one mailbox and no more.
    after = agent.Discover().size();
    agentDone_ = true;
  });
  world_.Run();
  EXPECT_EQ(before, 1u);
  EXPECT_EQ(after, 1u);
}

TEST_F(SessionTest, StayConnectedAnswersStartPUntilEndSync) {
  host_.onWants = [this](int n) {
    // With stay-connected on, an empty queue answers ASKFOR with STARTP|OK| rather than END|OK|.
    // C_EndSync in the third Wants queues END_IT, which ends the session.
    if (n == 3) control_->C_EndSync();
  };
  StartHost({}, [](Ferrolink& c) { c.SetStayConnected(true); });
  StartAgent(CompletedOk);
  world_.Run();
  EXPECT_THAT(agentCommands_, ElementsAre("STARTP|OK|", "STARTP|OK|", "END_IT|1|"));
  EXPECT_EQ(host_.wants, 3);
  EXPECT_TRUE(host_.ended);
}

TEST_F(SessionTest, CommandQueuedInCompletionGoesNextWithoutWantsCommand) {
  host_.onWants = [this](int n) {
    if (n == 1) control_->C_GetPalmInfo();
  };
  host_.onCompleted = [this](int32_t type) {
    // The WAIT queued inside the completion goes out at the next ASKFOR, with no Wants event in
    // between.
    if (type == CT_GetPalmInfo) control_->C_Wait(0);
  };
  RunSession();
  EXPECT_EQ(host_.wants, 2);  // the first, and the last before END|OK|
  ASSERT_EQ(agentCommands_.size(), 3u);
  EXPECT_EQ(agentCommands_[1], "WAIT|2|2|");
  EXPECT_THAT(CompletedEvents().at(1), "Completed 10|WAIT|2|0|");
}

TEST_F(SessionTest, CancelledHotSyncEndsWithLastErrorNine) {
  bool cancel = false;
  host_.onWants = [&](int n) {
    if (n == 1) control_->C_GetPalmInfo();
  };
  // The flag reaches the agent's Cycle through StartAgent. Once it is set, the agent cancels the
  // HotSync, and the control keeps error 9 and its text after the end.
  host_.onCompleted = [&](int32_t) { cancel = true; };
  StartHost();
  StartAgent(CompletedOk, {}, &cancel);
  world_.Run();
  EXPECT_EQ(host_.log.back(), "End");
  EXPECT_EQ(afterLastError_, 9);
  EXPECT_EQ(afterLastErrorText_, "Hotsync Cancelled");
}

TEST_F(SessionTest, StopWatchRoundsHalvesToEven) {
  std::vector<int32_t> watches;
  host_.onWants = [this](int n) {
    if (n == 1) {
      control_->C_GetPalmInfo();
      control_->C_GetPalmInfo();
    }
  };
  // StopWatch is read inside each completion, in whole seconds.
  host_.onCompleted = [&](int32_t) { watches.push_back(control_->StopWatch()); };
  StartHost();
  int calls = 0;
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess& p) {
    // The step answers 40 ms after DONE: 2.46 s + 40 ms = 2.5 s, 3.46 s + 40 ms = 3.5 s.
    agent.Cycle(c, [&](const std::string& cmd) {
      p.Sleep(milliseconds(++calls == 1 ? 2460 : 3460));
      return CompletedOk(cmd);
    });
  });
  world_.Run();
  // 2.5 s rounds down to 2 and 3.5 s up to 4: each half goes to the even neighbour.
  EXPECT_THAT(watches, ElementsAre(2, 4));
}

}  // namespace
}  // namespace fl::synccontrol::testing
