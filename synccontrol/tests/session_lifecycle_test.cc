// The control's life cycle around a session: a second PRIO, an agent that
// is gone, the control destroyed mid-session or inside its own events, and
// design mode.
#include "synccontrol/tests/session_fixture.h"

namespace fl::synccontrol::testing {
namespace {

TEST_F(SessionTest, SecondPrioDropsTheSessionAndQueueWithoutEnd) {
  host_.onWants = [this](int) {
    control_->C_GetPalmInfo();
    control_->C_GetPalmInfo();
  };
  StartHost();
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess& p) {
    agent.SkipAll();
    agent.Send(c, "ASKFOR|0|");
    agent.Next(seconds(40));  // the first PALMINFO; one more stays queued
    agent.Prio(c);
    agent.Send(c, "ASKFOR|0|");  // no longer in a session: ignored
    p.Sleep(seconds(1));
  });
  world_.Run();
  EXPECT_EQ(afterMethodResult_, 1);
  EXPECT_TRUE(afterQueue_.empty());
  EXPECT_EQ(Count(host_.log, "End"), 0);
  EXPECT_EQ(host_.wants, 1);
}

TEST_F(SessionTest, AgentGoneMakesTheNextSendEndTheSession) {
  hostWaitsForEnd_ = true;
  StartHost();
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess&) {
    agent.Send(c, "ASKFOR|0|");  // then the process ends with its windows
  });
  world_.Run();
  EXPECT_EQ(host_.log.back(), "End");
  EXPECT_EQ(afterLastError_, 0);
  EXPECT_FALSE(afterSessionActive_);
}

TEST_F(SessionTest, DoneFromAGoneAgentEndsTheSessionWithoutConfirm) {
  hostWaitsForEnd_ = true;
  host_.onWants = [this](int n) {
    if (n == 1) control_->C_GetPalmInfo();
  };
  StartHost();
  SpawnAgent(Greeting::kConnect, [&](FakeAgent& agent, desktop::Hwnd c, desktop::SimProcess&) {
    agent.Send(c, "ASKFOR|0|");
    agent.SkipAll();
    agent.Next(seconds(40));
    agent.Send(c, "DONE|0||");  // and is gone before the step answers
  });
  world_.Run();
  EXPECT_EQ(CompletedEvents().size(), 1u);
  EXPECT_EQ(host_.log.back(), "End");
  EXPECT_FALSE(afterSessionActive_);
}

TEST_F(SessionTest, ControlDestroyedMidSessionSaysFarewellOnce) {
  host_.onWants = [this](int n) {
    if (n == 1) control_->C_GetPalmInfo();
  };
  destroyWhen_ = [this] { return !CompletedEvents().empty(); };
  RunSession();
  EXPECT_EQ(Count(agentReceived_, "ENDBRUTA|OK|"), 1);
  EXPECT_FALSE(host_.ended);
}

TEST_F(SessionTest, ControlDestroyedInsideItsOwnEventStopsThere) {
  host_.onWants = [this](int n) {
    if (n == 1) control_->C_GetPalmInfo();
    if (n == 2) destroyNow_();
  };
  host_.onCompleted = [this](int32_t type) {
    if (type == CT_GetPalmInfo) control_->C_Wait(2);
  };
  RunSession();
  EXPECT_EQ(Count(agentReceived_, "ENDBRUTA|OK|"), 1);
  EXPECT_EQ(CompletedEvents().size(), 2u);
  EXPECT_FALSE(host_.ended);
}

// A host that destroys the control inside an event and then fails: the
// control touches nothing of itself after the event.
TEST_F(SessionTest, ControlDestroyedInsideAnEventThatThenFails) {
  registry::SaveSetting("Ferrolink", "Debug", "Value", "5397");  // boxes would be shown
  host_.onWants = [this](int) {
    destroyNow_();
    throw std::runtime_error("gone");
  };
  StartHost({}, [](Ferrolink& c) { c.ReadProperties(com::PropertyBag()); });
  StartAgent(CompletedOk);
  world_.Run();
  EXPECT_EQ(Count(agentReceived_, "ENDBRUTA|OK|"), 1);
  EXPECT_FALSE(host_.ended);
}

TEST_F(SessionTest, ControlDestroyedInsideCompletionSendsNoConfirm) {
  host_.onWants = [this](int n) {
    if (n == 1) control_->C_GetPalmInfo();
  };
  host_.onCompleted = [this](int32_t) { destroyNow_(); };
  RunSession();
  EXPECT_EQ(Count(agentReceived_, "ENDBRUTA|OK|"), 1);
  EXPECT_EQ(Count(agentReceived_, "Confirm"), 0);
}

TEST_F(SessionTest, ControlDestroyedWithoutSessionSendsNothing) {
  StartHost();
  SpawnAgent(Greeting::kPrio, [&](FakeAgent&, desktop::Hwnd, desktop::SimProcess& p) {
    destroyWhen_ = [] { return true; };
    p.Sleep(seconds(1));
  });
  world_.Run();
  EXPECT_EQ(Count(agentReceived_, "ENDBRUTA|OK|"), 0);
}

TEST_F(SessionTest, DesignModeOnlyEmptiesTheMailbox) {
  struct DesignSite : ControlSite {
    bool UserMode() const override { return false; }
  } site;
  FerrolinkOptions o;
  o.site = &site;
  StartHost(o);
  StartAgent(CompletedOk);
  world_.Run();
  EXPECT_TRUE(host_.log.empty());
  EXPECT_EQ(connectAnswer_, "");
}

}  // namespace
}  // namespace fl::synccontrol::testing
