// The command cycle of one control against fake controls, on the virtual
// clock: CONNECT, unanswered asks and unconfirmed replies, waits, cancels,
// and controls that vanish or leave.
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

// CONNECT, the third text, carries the user name and number, the user's folder under the HotSync
// data root with a trailing slash, then 1, 1.60.28 and 0.
TEST_F(AgentWorld, ConnectCarriesTheHotSyncUser) {
  const size_t c = AddControl(Script(0));
  RunAgent();
  const std::string folder = (base::HotSyncDataRoot() / "Ann").string() + "/";
  EXPECT_EQ(Texts(c)[2], "CONNECT|Ann|42|" + folder + "|1|1.60.28|0");
  EXPECT_THAT(Texts(c)[0], ::testing::MatchesRegex("PRIO\\|[0-9]+\\|"));
}

// Unanswered, ASKFOR goes out four times 40 virtual seconds apart (120 s from first to last), then
// the cycle ends with END|OK| and no error fields.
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

// An unconfirmed DONE is resent every 50 s, four sends in all, and then the agent asks for a new
// command. Resending never reruns the command, so kills stays 1.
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

// A GETTDONE is never resent: after one unconfirmed send the agent waits 50 s and asks again.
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

// Each STARTP answer makes the agent ask again after 0.3 to 0.4 s, so three answers give four
// ASKFORs and three gaps.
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

// Each parameter is the CCWAI delay in ms (0 for none) and the expected seconds from the first
// ASKFOR to the WAIT's DONE.
class WaitTest : public AgentWorld,
                 public ::testing::WithParamInterface<std::pair<int32_t, double>> {};

TEST_P(WaitTest, RunsItsSecondsOrEndsAtCcwai) {
  const auto [ccwaiMs, expected] = GetParam();
  FakeControlScript s = Script(0, {"WAIT|10|"});
  // WAIT|10| runs its full 10 s unless CCWAI arrives first, at 4 s in the second case.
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

// Two extra confirmations after the DONE neither rerun the KILLPDB nor draw another DONE.
TEST_F(AgentWorld, ALateConfirmNeverRunsACommandAgain) {
  FakeControlScript s = Script(0, {"KILLPDB|Nothing|Nothing|"});
  s.duplicateConfirms = 2;
  const size_t c = AddControl(s);
  RunAgent();
  EXPECT_EQ(ops_->kills, 1);
  EXPECT_EQ(TimesOf(c, "DONE").size(), 1u);
  EXPECT_EQ(Texts(c).back(), "END|OK|0||");
}

// The control answers the first DONE with the second command, which runs at once: two DONEs follow
// one ASKFOR, and the next ASKFOR comes after both.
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
  // The control is killed 5 s into its 10 s WAIT. Its last text stays the ASKFOR that fetched the
  // WAIT, and the other control is then served to its END.
  KillControlAfter(dying, std::chrono::seconds(5));
  RunAgent();
  EXPECT_EQ(Texts(dying).back(), "ASKFOR|0|");
  EXPECT_EQ(Texts(next).back(), "END|OK|0||");
}

TEST_F(AgentWorld, CancelDuringAWaitEndsItAndTheCycleAtTheNextRequest) {
  const size_t c = AddControl(Script(0, {"WAIT|100|"}));
  // The window cancels at 7 s: the 100 s WAIT ends early with DONE|0||, and the next request gets
  // ENDCANCEL|OK| instead of a command.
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
  // The cancel at 5 s is seen at the first control's next request, which gets ENDCANCEL. The
  // second control never gets past PRIO, and no logo step runs.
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
  // The comment on d shows that the larger Script number is served first.
  const size_t d = AddControl(Script(1, {}));  // served first, then c
  (void)d;
  RunAgent();
  // c said farewell instead of its second command; the agent sent nothing more.
  EXPECT_EQ(Texts(c).back(), "ASKFOR|0|");
  // A vanished control does not cancel the session, so the logo step still runs once.
  EXPECT_EQ(ops_->logos, 1);
}

// A control that leaves, by its farewell or by its process's end, ends its
// cycle at once, whatever the agent waits for: no WAIT, reply or request wait
// runs out on it, it gets nothing more, and the next control is served.
struct LeaveCase {
  const char* name;
  std::vector<std::string> commands;
  // These counts go to the fake script: requests left unanswered and replies left unconfirmed,
  // which keep the agent waiting when the control leaves.
  int32_t silentAskFors = 0;
  int32_t unconfirmedDones = 0;
  bool killed = false;            // the process ends (no farewell)
  const char* lastText;           // the last text the leaving control got
};
// Lets gtest print a case by its name in failure messages.
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class ControlLeavesTest : public AgentWorld, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(ControlLeavesTest, EndsItsCycleAtOnce) {
  const LeaveCase& leave = GetParam();
  const auto leaveAt = std::chrono::seconds(5);
  FakeControlScript s = Script(2, leave.commands);
  s.silentAskFors = leave.silentAskFors;
  s.unconfirmedDones = leave.unconfirmedDones;
  // A farewell is scheduled inside the script, while a kill ends the process from outside at the
  // same 5 s.
  if (!leave.killed) s.farewellAfter = leaveAt;
  const size_t c = AddControl(s);
  const size_t next = AddControl(Script(1));
  if (leave.killed) KillControlAfter(c, leaveAt);
  RunAgent();
  ASSERT_FALSE(failure_);
  const auto texts = Texts(c);
  ASSERT_FALSE(texts.empty());
  EXPECT_THAT(texts.back(), ::testing::StartsWith(leave.lastText)) << ::testing::PrintToString(texts);
  // A DONE or GETTDONE appears only in the cases that leave a reply unconfirmed, and only once,
  // because leaving stopped the resends.
  EXPECT_EQ(TimesOf(c, "DONE").size() + TimesOf(c, "GETTDONE").size(), leave.unconfirmedDones > 0 ? 1u : 0u);
  // The agent went on to the next control within one look at the window.
  const auto askedAt = TimesOf(c, "ASKFOR");
  const auto nextAlive = TimesOf(next, "ALIVE");
  ASSERT_FALSE(askedAt.empty());
  ASSERT_EQ(nextAlive.size(), 1u);
  // Killed controls leave 5 s after the start, and farewells come 5 s after the control's first
  // ASKFOR. The next control's ALIVE must follow within one controlCheck period plus 0.2 s.
  const double left = leave.killed ? 5.0 : askedAt.front() + 5.0;
  EXPECT_LT(nextAlive[0] - left, std::chrono::duration<double>(timings_.controlCheck).count() + 0.2);
  EXPECT_EQ(Texts(next).back(), "END|OK|0||");
}

// Each case's name field becomes the suffix of its test name.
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
