// The main loop against fake controls, on the virtual clock: which controls
// the agent finds and serves, in which order, and which it skips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/tests/agent_fixture.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace fl::agent::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Contains;
using ::testing::Not;

// With only a progress window and no control, the agent finds nothing to serve and ends the
// session without a failure, without checking the companion and without queuing a logo.
TEST_F(AgentWorld, NoControlEndsTheSessionWithoutCompanionCheckOrLogo) {
  AddProgressWindow(std::nullopt);
  RunAgent();
  EXPECT_FALSE(failure_);
  EXPECT_EQ(ops_->helperChecks, 0);
  EXPECT_EQ(ops_->logos, 0);
  EXPECT_FALSE(state_.sessionRunning);
}

// Both walks read the windows below every top-level window, at any depth,
// at most 254 characters of each text, ignoring letter case; the texts of
// top-level windows themselves are never read.
TEST_F(AgentWorld, DiscoveryAndTheCancelTestLookOnlyBelowTopLevelWindows) {
  // One host process owns every window, so both walks see the same tree.
  desktop::SimProcess& host = world_->Spawn("host", {});
  // Creates a Static window under `parent`; kNoWindow makes it top-level.
  auto make = [&host](desktop::Hwnd parent, std::string text) {
    desktop::WindowShape w;
    w.parent = parent;
    w.className = "Static";
    w.text = std::move(text);
    return host.CreateWindow(std::move(w));
  };
  const std::string marker(kControlMarker);
  const std::string lower = base::ToLowerAscii(marker);
  const desktop::Hwnd top = make(desktop::kNoWindow, marker);  // not read
  make(desktop::kNoWindow, std::string(kCancelText));          // not read
  // The lower-case marker inside other text is still found, so the match is a substring match that
  // ignores case.
  const desktop::Hwnd otherCase = make(top, "x" + lower + "x");
  const desktop::Hwnd c1 = make(top, "c1");
  const desktop::Hwnd c2 = make(c1, "c2");
  const desktop::Hwnd deep = make(c2, "[" + marker + "]");
  // Here the marker ends at character 254 and is read; in the next window it ends at 255 and is
  // missed.
  const desktop::Hwnd fits = make(top, std::string(254 - marker.size(), 'a') + marker);
  make(top, std::string(255 - marker.size(), 'a') + marker);  // its last letter is beyond 254
  const desktop::Hwnd status = make(c2, "Synchronizing");

  // RunAgent is not used here, so the ops the Agent constructor needs are built by hand.
  ops_ = std::make_unique<CountingOps>(state_.record, 0);
  std::vector<desktop::Hwnd> found;
  std::vector<bool> cancelling;
  // Each call spawns a fresh agent process and runs the world until that agent reports done, for
  // at most one virtual minute. agentDone_ is reset first so a run cannot end on the previous
  // agent's flag. Only the first call also collects the found windows.
  auto check = [&](bool find) {
    agentDone_ = false;
    world_->Spawn("agent", [&, find](desktop::SimProcess& p) {
      Agent agent(p, *ops_, state_);
      if (find) found = agent.FindClientWindows();
      cancelling.push_back(agent.IsSyncCanceling());
      agentDone_ = true;
    });
    world_->Run([this] { return agentDone_.load(); }, std::chrono::minutes(1));
  };
  check(true);
  // Changing the status text between the two runs makes the first cancel test false and the second
  // true.
  host.SetText(status, "CANCELING - this may take 1 minute");
  check(false);
  EXPECT_THAT(found, ::testing::UnorderedElementsAre(otherCase, deep, fits));
  EXPECT_THAT(cancelling, ElementsAre(false, true));
}

// A control that never answers PRIO gets nothing more, yet the session still checks the companion
// once and queues the logo, for user 0.
TEST_F(AgentWorld, ControlsThatIgnorePrioStillGetTheLogoQueuedForUserZero) {
  FakeControlScript silent = Script(1);
  silent.answerPrio = false;
  const size_t c = AddControl(silent);
  RunAgent();
  EXPECT_EQ(Texts(c).size(), 1u);  // PRIO only
  EXPECT_EQ(ops_->helperChecks, 1);
  EXPECT_EQ(ops_->logos, 1);
  EXPECT_EQ(ops_->logoUser, 0);
}

// The serving order is seen in the time of each control's ALIVE. The companion check and the logo
// happen once for the session, not once per control.
TEST_F(AgentWorld, ServesTheHigherPriorityFirst) {
  const size_t low = AddControl(Script(0));
  const size_t high = AddControl(Script(2));
  RunAgent();
  ASSERT_EQ(TimesOf(low, "ALIVE").size(), 1u);
  ASSERT_EQ(TimesOf(high, "ALIVE").size(), 1u);
  EXPECT_LT(TimesOf(high, "ALIVE")[0], TimesOf(low, "ALIVE")[0]);
  EXPECT_EQ(ops_->helperChecks, 1);
  EXPECT_EQ(ops_->logos, 1);
}

// Both controls have priority 1, so only the text of their handles, set through requestedHandle,
// decides the order; the control added second is served first.
TEST_F(AgentWorld, EqualPrioritiesGoByTheHandleTextFromTheEnd) {
  FakeControlScript a = Script(1);
  a.requestedHandle = 100;
  FakeControlScript b = Script(1);
  b.requestedHandle = 98;
  const size_t first = AddControl(a);
  const size_t second = AddControl(b);
  RunAgent();
  ASSERT_EQ(TimesOf(first, "ALIVE").size(), 1u);
  ASSERT_EQ(TimesOf(second, "ALIVE").size(), 1u);
  // "1-98" sorts after "1-100", and the list is walked from its end.
  EXPECT_LT(TimesOf(second, "ALIVE")[0], TimesOf(first, "ALIVE")[0]);
}

// Priorities 3, 2, 1 and 0 set the order in which the controls are served, so each failure happens
// before the next control is tried. A missing PRIO answer stops the exchange after PRIO, a missing
// ALIVE answer after "ALIVE|0|" and a refused CONNECT after CONNECT. The last control still gets
// the whole exchange.
TEST_F(AgentWorld, SilentOrRefusingControlsAreSkipped) {
  FakeControlScript noPrio = Script(3);
  noPrio.answerPrio = false;
  FakeControlScript noAlive = Script(2);
  noAlive.answerAlive = false;
  FakeControlScript refusing = Script(1);
  refusing.refuseConnect = true;
  const size_t a = AddControl(noPrio);
  const size_t b = AddControl(noAlive);
  const size_t c = AddControl(refusing);
  const size_t d = AddControl(Script(0));
  RunAgent();
  EXPECT_EQ(Texts(a).size(), 1u);  // PRIO only
  ASSERT_EQ(Texts(b).size(), 2u);
  EXPECT_EQ(Texts(b)[1], "ALIVE|0|");
  ASSERT_EQ(Texts(c).size(), 3u);
  // rfind with position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(Texts(c)[2].rfind("CONNECT|", 0), 0u);
  EXPECT_THAT(Texts(d), ElementsAre(::testing::MatchesRegex("PRIO\\|[0-9]+\\|"), "ALIVE|0|",
                                    ::testing::StartsWith("CONNECT|"), "ASKFOR|0|", "END|OK|0||"));
}

TEST_F(AgentWorld, MalformedPriorityAnswersAreIgnored) {
  std::vector<size_t> bad;
  // Each control answers PRIO with one malformed text: too few fields, a non-number or another
  // command's answer. None of them gets past PRIO, and the good control after them still ends with
  // END.
  for (const char* answer : {"PRIO|", "PRIO|", "PRIO|12x|1|", "PRIO|77|12|", "PRIO|-5|1|", "CONNECT|OK",
                             "ALIVE", "Confirm|||", "ENDBRUTA"}) {
    FakeControlScript s = Script(1);
    s.prioAnswer = answer;
    bad.push_back(AddControl(s));
  }
  const size_t good = AddControl(Script(0));
  RunAgent();
  EXPECT_FALSE(failure_);
  for (size_t i : bad) EXPECT_EQ(Texts(i).size(), 1u) << i;  // PRIO only
  EXPECT_EQ(Texts(good).back(), "END|OK|0||");
}

}  // namespace
}  // namespace fl::agent::testing
