// The guards of the step machine: a second ASKFOR crossing the answer,
// repeated DONEs, END during a step, a quick next HotSync and a host that
// throws inside its events.
#include "synccontrol/tests/session_fixture.h"

namespace fl::synccontrol::testing {
namespace {

class SlowWantsTest : public SessionTest, public ::testing::WithParamInterface<bool> {};

// The host takes 45 s in its first HSyncWantsCommand, so the agent asks a
// second time; pumping, the second ASKFOR arrives inside the event; blocking,
// it arrives nested inside the control's send of the command.
TEST_P(SlowWantsTest, SecondAskForCrossingTheAnswerIsDropped) {
  const bool pumping = GetParam();
  host_.onWants = [&](int n) {
    if (n != 1) return;
    if (pumping) {
      hostProcess_->PumpFor(seconds(45));
    } else {
      hostProcess_->Sleep(seconds(45));
    }
    control_->C_GetPalmInfo();
  };
  StartHost();
  // The agent takes a second to run a command.
  StartAgent([this](const std::string& c) {
    agentProcess_->Sleep(seconds(1));
    return CompletedOk(c);
  });
  world_.Run();
  EXPECT_EQ(host_.wants, 2);  // the slow one, and the last before END|OK|
  EXPECT_EQ(CompletedEvents().size(), 1u);
  EXPECT_EQ(agentCommands_.size(), 2u);  // PALMINFO, then END|OK|
  EXPECT_EQ(agentCommands_.back(), "END|OK|");
  EXPECT_EQ(Count(agentReceived_, "Confirm"), 1);
  EXPECT_EQ(host_.log.back(), "End");
}

INSTANTIATE_TEST_SUITE_P(PumpingOrBlocking, SlowWantsTest, ::testing::Values(true, false));

TEST_F(SessionTest, RepeatedDoneDuringSlowCompletionGivesOneEvent) {
  host_.onWants = [this](int n) {
    if (n == 1) control_->C_GetPalmInfo();
  };
  host_.onCompleted = [&](int32_t) { hostProcess_->PumpFor(seconds(55)); };
  RunSession();
  EXPECT_EQ(CompletedEvents().size(), 1u);
  EXPECT_EQ(Count(agentReceived_, "Confirm"), 1);
  EXPECT_EQ(agentCommands_.back(), "END|OK|");
}

TEST_F(SessionTest, EndDuringRunningStepStopsItsSend) {
  host_.onWants = [&](int) {
    hostProcess_->PumpFor(seconds(5));
    control_->C_GetPalmInfo();
  };
  StartHost();
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess& p) {
    agent.SkipAll();
    agent.Send(c, "ASKFOR|0|");
    p.Sleep(seconds(1));
    agent.Send(c, "ENDCANCEL|OK|");
    agent.Send(c, "END|OK|0||");  // a stray second end
    p.Sleep(seconds(10));
  });
  world_.Run();
  EXPECT_EQ(Count(host_.log, "End"), 1);
  EXPECT_EQ(CompletedEvents().size(), 0u);
  // Nothing after CONNECT|OK|: the step that was running sent nothing.
  EXPECT_THAT(agentReceived_, ElementsAre(HasSubstr("PRIO|"), "ALIVE|YES|", "CONNECT|OK|10000000|"));
}

TEST_F(SessionTest, NewSessionStartsWithEmptyQueueAndNoWait) {
  // Session 1: a WAIT goes out, then the HotSync is cancelled with a command
  // still queued. Session 2: nothing of it is left.
  int sessions = 0;
  int32_t waitCancel = -1;
  std::vector<std::string> queueAtStart2;
  host_.onStart = [&](int32_t&) { ++sessions; };
  host_.onWants = [&](int n) {
    if (n == 1) {
      control_->C_Wait(5);
      control_->C_GetPalmInfo();
    }
    if (n == 2) {
      queueAtStart2 = control_->QueuedCommands();
      waitCancel = control_->C_WaitCancel();
    }
  };
  StartHost();
  std::size_t mark = 0;  // what the agent had received before the second session
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess& p) {
    agent.SkipAll();
    agent.Send(c, "ASKFOR|0|");
    agent.Next(seconds(40));  // the WAIT
    agent.Send(c, "ENDCANCEL|OK|");
    p.Sleep(seconds(1));
    agent.Prio(c);
    agent.Connect(c, "Ann", 7, UserFolder());
    mark = agent.received.size();
    agent.Cycle(c, CompletedOk);
  });
  world_.Run();
  EXPECT_EQ(sessions, 2);
  EXPECT_TRUE(queueAtStart2.empty());
  EXPECT_EQ(waitCancel, 0);
  const std::vector<std::string> secondSession(agentReceived_.begin() + mark, agentReceived_.end());
  EXPECT_EQ(Count(secondSession, "CCWAI|0"), 0);
}

struct QuickNextHotSync {
  const char* name;
  const char* end;      // how the agent ends the first session
  bool prioFirst;       // the next HotSync begins with PRIO, or straight with CONNECT
  int32_t lastErrorAtEnd;
};

class QuickNextHotSyncTest : public SessionTest,
                             public ::testing::WithParamInterface<QuickNextHotSync> {};

// The next HotSync begins inside the 40 ms before the control's step would
// report the end of the first: the host still hears of that end, and first.
TEST_P(QuickNextHotSyncTest, EndOfTheFirstSessionIsReportedBeforeTheNextStarts) {
  std::vector<int32_t> lastErrors;
  host_.onEnd = [&] { lastErrors.push_back(control_->LastError()); };
  StartHost();
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess&) {
    agent.Send(c, GetParam().end);
    if (GetParam().prioFirst) agent.Prio(c);
    connectAnswer_ = agent.Connect(c, "Bob", 8, UserFolder("Bob"));
    agent.Cycle(c, CompletedOk);
  });
  world_.Run();
  EXPECT_EQ(connectAnswer_, "CONNECT|OK|10000000|");
  EXPECT_THAT(host_.log, ElementsAre(HasSubstr("Start Ann 7"), "End", HasSubstr("Start Bob 8"),
                                     "Wants", "End"));
  EXPECT_EQ(lastErrors, (std::vector<int32_t>{GetParam().lastErrorAtEnd, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    EndThenBegin, QuickNextHotSyncTest,
    ::testing::Values(QuickNextHotSync{"EndThenPrio", "END|OK|0||", true, 0},
                      QuickNextHotSync{"EndThenConnect", "END|OK|0||", false, 0},
                      QuickNextHotSync{"EndCancelThenPrio", "ENDCANCEL|OK|", true, 9},
                      QuickNextHotSync{"EndCancelThenConnect", "ENDCANCEL|OK|", false, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, HostThrowingInsideEventsDoesNotBreakTheSession) {
  host_.onStart = [](int32_t&) { throw std::runtime_error("start"); };
  host_.onWants = [this](int n) {
    if (n == 1) {
      control_->C_GetPalmInfo();
      throw std::runtime_error("wants");
    }
    throw 42;
  };
  host_.onCompleted = [](int32_t) { throw std::logic_error("completed"); };
  host_.onEnd = [] { throw std::runtime_error("end"); };
  RunSession();
  EXPECT_EQ(connectAnswer_, "CONNECT|OK|10000000|");
  EXPECT_EQ(CompletedEvents().size(), 1u);
  EXPECT_EQ(Count(agentReceived_, "Confirm"), 1);
  EXPECT_EQ(agentCommands_.back(), "END|OK|");
  EXPECT_TRUE(host_.ended);
}

}  // namespace
}  // namespace fl::synccontrol::testing
