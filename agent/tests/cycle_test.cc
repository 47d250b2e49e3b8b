// The main loop and the command cycle against fake controls, on the
// virtual clock.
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

FakeControlScript Script(int32_t priority, std::vector<std::string> commands = {}) {
  FakeControlScript s;
  s.priority = priority;
  s.commands = std::move(commands);
  return s;
}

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
  desktop::SimProcess& host = world_->Spawn("host", {});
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
  const desktop::Hwnd otherCase = make(top, "x" + lower + "x");
  const desktop::Hwnd c1 = make(top, "c1");
  const desktop::Hwnd c2 = make(c1, "c2");
  const desktop::Hwnd deep = make(c2, "[" + marker + "]");
  const desktop::Hwnd fits = make(top, std::string(254 - marker.size(), 'a') + marker);
  make(top, std::string(255 - marker.size(), 'a') + marker);  // its last letter is beyond 254
  const desktop::Hwnd status = make(c2, "Synchronizing");

  ops_ = std::make_unique<CountingOps>(state_.record, 0);
  std::vector<desktop::Hwnd> found;
  std::vector<bool> cancelling;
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
  host.SetText(status, "CANCELING - this may take 1 minute");
  check(false);
  EXPECT_THAT(found, ::testing::UnorderedElementsAre(otherCase, deep, fits));
  EXPECT_THAT(cancelling, ElementsAre(false, true));
}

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
  EXPECT_EQ(Texts(c)[2].rfind("CONNECT|", 0), 0u);
  EXPECT_THAT(Texts(d), ElementsAre(::testing::MatchesRegex("PRIO\\|[0-9]+\\|"), "ALIVE|0|",
                                    ::testing::StartsWith("CONNECT|"), "ASKFOR|0|", "END|OK|0||"));
}

TEST_F(AgentWorld, MalformedPriorityAnswersAreIgnored) {
  std::vector<size_t> bad;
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

TEST_F(AgentWorld, ConnectCarriesTheHotSyncUser) {
  const size_t c = AddControl(Script(0));
  RunAgent();
  const std::string folder = (base::HotSyncDataRoot() / "Ann").string() + "/";
  EXPECT_EQ(Texts(c)[2], "CONNECT|Ann|42|" + folder + "|1|1.60.28|0");
  EXPECT_THAT(Texts(c)[0], ::testing::MatchesRegex("PRIO\\|[0-9]+\\|"));
}

TEST_F(AgentWorld, FourUnansweredAskForsEndTheCycle) {
  FakeControlScript s = Script(0);
  s.silentAskFors = 4;
  const size_t c = AddControl(s);
  RunAgent();
  const auto t = TimesOf(c, "ASKFOR");
  ASSERT_EQ(t.size(), 4u);
  for (size_t i = 1; i < t.size(); ++i) EXPECT_NEAR(t[i] - t[i - 1], 40.0, 0.1);
  EXPECT_EQ(Texts(c).back(), "END|OK|");
}

TEST_F(AgentWorld, FourUnconfirmedDonesThenTheAgentAsksAgain) {
  FakeControlScript s = Script(0, {"KILLPDB|Nothing|Nothing|"});
  s.unconfirmedDones = 4;
  const size_t c = AddControl(s);
  RunAgent();
  const auto t = TimesOf(c, "DONE");
  ASSERT_EQ(t.size(), 4u);
  for (size_t i = 1; i < t.size(); ++i) EXPECT_NEAR(t[i] - t[i - 1], 50.0, 0.1);
  const auto texts = Texts(c);
  EXPECT_EQ(texts[texts.size() - 2], "ASKFOR|0|");
  EXPECT_EQ(texts.back(), "END|OK|0||");
  EXPECT_EQ(ops_->kills, 1);
}

TEST_F(AgentWorld, AnUnconfirmedClockReplyIsSentOnceThenTheAgentAsksAgain) {
  FakeControlScript s = Script(0, {"GETTIME|0"});
  s.unconfirmedDones = 1;
  const size_t c = AddControl(s);
  RunAgent();
  const auto gett = TimesOf(c, "GETTDONE|0|");
  const auto ask = TimesOf(c, "ASKFOR");
  ASSERT_EQ(gett.size(), 1u);
  ASSERT_EQ(ask.size(), 2u);
  EXPECT_NEAR(ask[1] - gett[0], 50.0, 0.1);
  EXPECT_EQ(Texts(c).back(), "END|OK|0||");
}

TEST_F(AgentWorld, StartPMakesTheAgentAskAgainAfterAPause) {
  FakeControlScript s = Script(0);
  s.startpAnswers = 3;
  const size_t c = AddControl(s);
  RunAgent();
  const auto t = TimesOf(c, "ASKFOR");
  ASSERT_EQ(t.size(), 4u);
  for (size_t i = 1; i < t.size(); ++i) {
    EXPECT_GE(t[i] - t[i - 1], 0.3);
    EXPECT_LT(t[i] - t[i - 1], 0.4);
  }
  // STARTP gets no reply of its own.
  EXPECT_THAT(Texts(c), Not(Contains("DONE|0||")));
}

class WaitTest : public AgentWorld,
                 public ::testing::WithParamInterface<std::pair<int32_t, double>> {};

TEST_P(WaitTest, RunsItsSecondsOrEndsAtCcwai) {
  const auto [ccwaiMs, expected] = GetParam();
  FakeControlScript s = Script(0, {"WAIT|10|"});
  if (ccwaiMs > 0) s.ccwaiAfter = std::chrono::milliseconds(ccwaiMs);
  const size_t c = AddControl(s);
  RunAgent();
  const auto ask = TimesOf(c, "ASKFOR");
  const auto done = TimesOf(c, "DONE|0||");
  ASSERT_EQ(done.size(), 1u);
  ASSERT_GE(ask.size(), 1u);
  EXPECT_NEAR(done[0] - ask[0], expected, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitTest,
                         ::testing::Values(std::make_pair(0, 10.0), std::make_pair(4000, 4.0)));

TEST_F(AgentWorld, ALateConfirmNeverRunsACommandAgain) {
  FakeControlScript s = Script(0, {"KILLPDB|Nothing|Nothing|"});
  s.duplicateConfirms = 2;
  const size_t c = AddControl(s);
  RunAgent();
  EXPECT_EQ(ops_->kills, 1);
  EXPECT_EQ(TimesOf(c, "DONE").size(), 1u);
  EXPECT_EQ(Texts(c).back(), "END|OK|0||");
}

TEST_F(AgentWorld, ACommandInPlaceOfConfirmIsRunNextWithoutAsking) {
  FakeControlScript s = Script(0, {"KILLPDB|A|A|", "KILLPDB|B|B|"});
  s.commandsInPlaceOfConfirm = 1;
  const size_t c = AddControl(s);
  RunAgent();
  EXPECT_EQ(ops_->kills, 2);
  const auto texts = Texts(c);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_THAT(std::vector<std::string>(texts.begin() + 3, texts.end()),
              ElementsAre("ASKFOR|0|", "DONE|0||", "DONE|0||", "ASKFOR|0|", "END|OK|0||"));
}

TEST_F(AgentWorld, AControlThatDiesMidCommandGetsNoReplyAndTheNextIsServed) {
  const size_t dying = AddControl(Script(2, {"WAIT|10|"}));
  const size_t next = AddControl(Script(1));
  KillControlAfter(dying, std::chrono::seconds(5));
  RunAgent();
  EXPECT_EQ(Texts(dying).back(), "ASKFOR|0|");
  EXPECT_EQ(Texts(next).back(), "END|OK|0||");
}

TEST_F(AgentWorld, CancelDuringAWaitEndsItAndTheCycleAtTheNextRequest) {
  const size_t c = AddControl(Script(0, {"WAIT|100|"}));
  AddProgressWindow(std::chrono::seconds(7));
  RunAgent();
  const auto texts = Texts(c);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "DONE|0||");
  EXPECT_EQ(texts.back(), "ENDCANCEL|OK|");
  const auto done = TimesOf(c, "DONE");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_LT(done[0], 10.0);  // the 3-second poll, not the 100 seconds
}

TEST_F(AgentWorld, CancelIsNoticedAtTheNextRequestAndStopsTheWalk) {
  FakeControlScript first = Script(2);
  first.startpAnswers = 1000000;
  const size_t a = AddControl(first);
  const size_t b = AddControl(Script(0));
  AddProgressWindow(std::chrono::seconds(5));
  RunAgent();
  EXPECT_EQ(Texts(a).back(), "ENDCANCEL|OK|");
  EXPECT_EQ(Texts(b).size(), 1u);  // PRIO only
  EXPECT_TRUE(state_.syncCancelled);
  EXPECT_EQ(ops_->logos, 0);
  const auto ask = TimesOf(a, "ASKFOR");
  ASSERT_FALSE(ask.empty());
  EXPECT_LT(ask.back(), 5.0);
}

TEST_F(AgentWorld, AVanishedControlEndsItsCycleSilently) {
  FakeControlScript s = Script(0, {"KILLPDB|Nothing|Nothing|", "GETTIME|0"});
  s.farewellAfterCommands = 1;
  const size_t c = AddControl(s);
  const size_t d = AddControl(Script(1, {}));  // served first, then c
  (void)d;
  RunAgent();
  // c said farewell instead of its second command; the agent sent nothing more.
  EXPECT_EQ(Texts(c).back(), "ASKFOR|0|");
  EXPECT_EQ(ops_->logos, 1);
}

// A control that leaves, by its farewell or by its process's end, ends its
// cycle at once, whatever the agent waits for: no WAIT, reply or request wait
// runs out on it, it gets nothing more, and the next control is served.
struct LeaveCase {
  const char* name;
  std::vector<std::string> commands;
  int32_t silentAskFors = 0;
  int32_t unconfirmedDones = 0;
  bool killed = false;            // the process ends (no farewell)
  const char* lastText;           // the last text the leaving control got
};
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class ControlLeavesTest : public AgentWorld, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(ControlLeavesTest, EndsItsCycleAtOnce) {
  const LeaveCase& leave = GetParam();
  const auto leaveAt = std::chrono::seconds(5);
  FakeControlScript s = Script(2, leave.commands);
  s.silentAskFors = leave.silentAskFors;
  s.unconfirmedDones = leave.unconfirmedDones;
  if (!leave.killed) s.farewellAfter = leaveAt;
  const size_t c = AddControl(s);
  const size_t next = AddControl(Script(1));
  if (leave.killed) KillControlAfter(c, leaveAt);
  RunAgent();
  ASSERT_FALSE(failure_);
  const auto texts = Texts(c);
  ASSERT_FALSE(texts.empty());
  EXPECT_THAT(texts.back(), ::testing::StartsWith(leave.lastText)) << ::testing::PrintToString(texts);
  EXPECT_EQ(TimesOf(c, "DONE").size() + TimesOf(c, "GETTDONE").size(), leave.unconfirmedDones > 0 ? 1u : 0u);
  // The agent went on to the next control within one look at the window.
  const auto askedAt = TimesOf(c, "ASKFOR");
  const auto nextAlive = TimesOf(next, "ALIVE");
  ASSERT_FALSE(askedAt.empty());
  ASSERT_EQ(nextAlive.size(), 1u);
  const double left = leave.killed ? 5.0 : askedAt.front() + 5.0;
  EXPECT_LT(nextAlive[0] - left, std::chrono::duration<double>(timings_.controlCheck).count() + 0.2);
  EXPECT_EQ(Texts(next).back(), "END|OK|0||");
}

INSTANTIATE_TEST_SUITE_P(
    Leaves, ControlLeavesTest,
    ::testing::Values(LeaveCase{"FarewellDuringAWait", {"WAIT|40|"}, 0, 0, false, "ASKFOR|0|"},
                      LeaveCase{"KilledDuringAWait", {"WAIT|40|"}, 0, 0, true, "ASKFOR|0|"},
                      LeaveCase{"FarewellWhileTheReplyWaits", {"KILLPDB|A|A|"}, 0, 1, false, "DONE|0||"},
                      LeaveCase{"KilledWhileTheReplyWaits", {"KILLPDB|A|A|"}, 0, 1, true, "DONE|0||"},
                      LeaveCase{"FarewellWhileTheClockReplyWaits", {"GETTIME|0"}, 0, 1, false, "GETTDONE|"},
                      LeaveCase{"KilledWhileTheClockReplyWaits", {"GETTIME|0"}, 0, 1, true, "GETTDONE|"},
                      LeaveCase{"FarewellWhileARequestWaits", {}, 1, 0, false, "ASKFOR|0|"},
                      LeaveCase{"KilledWhileARequestWaits", {}, 1, 0, true, "ASKFOR|0|"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fl::agent::testing
