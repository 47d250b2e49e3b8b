// The desktop's behaviour on the simulated processes of SimWorld, where every
// time-out runs on the virtual clock.
#include "platform/desktop/sim_desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop/tests/test_root.h"

namespace fl::desktop {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using ::testing::ElementsAre;

// The send time-out used throughout; on the virtual clock ten minutes cost no real time.
constexpr base::Duration kTenMinutes = minutes(10);

class SimDesktopTest : public ::testing::Test {
 protected:
  testing::TempRoot root_;
  base::VirtualClock clock_;
  // world_ is built from clock_, so clock_ must be declared first: members are initialized in
  // declaration order.
  SimWorld world_{clock_};
};

// A mailbox window that logs every non-empty text it receives and empties itself.
Hwnd Mailbox(Desktop& d, std::vector<std::string>& log, Hwnd parent = kNoWindow,
             std::function<void(const std::string&)> also = {}) {
  WindowShape s;
  s.parent = parent;
  s.className = "Edit";
  s.text = "TavPellamixAxCtrlWnd";
  s.textMode = TextMode::kMailbox;
  // d and log are captured by reference and must outlive the window; an empty text, such as the
  // one the handler sets itself, is ignored.
  s.onChange = [&d, &log, also](Hwnd self) {
    const std::string t = d.GetText(self);
    if (t.empty()) return;
    log.push_back(t);
    d.SetText(self, "");
    if (also) also(t);
  };
  return d.CreateWindow(s);
}

Hwnd Frame(Desktop& d, std::string text = "Frame", MessageHandler onMessage = {}) {
  WindowShape s;
  s.className = "Frame";
  s.text = std::move(text);
  s.onMessage = std::move(onMessage);
  return d.CreateWindow(s);
}

// ---- Windows -------------------------------------------------------------

TEST_F(SimDesktopTest, WindowTreeIsListedInPreOrderAcrossProcesses) {
  // Processes spawned with nullptr run no function of their own; the test calls them directly.
  SimProcess& a = world_.Spawn("a", nullptr);
  SimProcess& b = world_.Spawn("b", nullptr);
  const Hwnd a1 = Frame(a, "A1");
  WindowShape c;
  c.parent = a1;
  c.className = "Static";
  c.text = "A1.1";
  const Hwnd a11 = a.CreateWindow(c);
  c.parent = a11;
  c.text = "A1.1.1";
  const Hwnd a111 = a.CreateWindow(c);
  const Hwnd b1 = Frame(b, "B1");
  c.parent = a1;
  c.text = "A1.2";
  // Created after B1 but listed under A1: the listing goes by process, then pre-order, not by time
  // of creation.
  const Hwnd a12 = a.CreateWindow(c);

  for (Hwnd h : {a1, a11, a111, b1, a12}) {
    EXPECT_GE(h, kFirstHandle);
    EXPECT_LE(h, kMaxHandle);
  }
  const std::vector<WindowInfo> all = b.EnumWindows();
  std::vector<std::pair<std::string, uint32_t>> seen;
  for (const WindowInfo& w : all) seen.emplace_back(w.text, w.depth);
  EXPECT_THAT(seen, ElementsAre(std::pair<std::string, uint32_t>{"A1", 0}, std::pair<std::string, uint32_t>{"A1.1", 1},
                                std::pair<std::string, uint32_t>{"A1.1.1", 2}, std::pair<std::string, uint32_t>{"A1.2", 1},
                                std::pair<std::string, uint32_t>{"B1", 0}));
  EXPECT_EQ(all[1].parent, a1);
  EXPECT_EQ(all[0].ownerPid, a.ProcessId());
  EXPECT_EQ(all[4].ownerPid, b.ProcessId());
  // The three descendants are A1.1, A1.1.1 and A1.2.
  EXPECT_EQ(DescendantsOf(all, a1).size(), 3u);

  // Only the owner destroys; destroying takes the descendants along.
  EXPECT_FALSE(b.DestroyWindow(a11));
  EXPECT_TRUE(a.DestroyWindow(a11));
  EXPECT_FALSE(b.IsWindow(a111));
  EXPECT_FALSE(b.IsWindow(a11));
  EXPECT_TRUE(b.IsWindow(a12));
  // Five windows minus a11 and its child a111 leaves three.
  EXPECT_EQ(b.EnumWindows().size(), 3u);
  // A parent must be an own window.
  c.parent = b1;
  // b1 belongs to b, so a cannot put a child under it.
  EXPECT_EQ(a.CreateWindow(c), kNoWindow);
}

TEST_F(SimDesktopTest, RequestedHandlesAreRefusedWhenTakenOrOutOfRange) {
  SimProcess& a = world_.Spawn("a", nullptr);
  SimProcess& b = world_.Spawn("b", nullptr);
  WindowShape s;
  s.requestedHandle = 998;
  EXPECT_EQ(a.CreateWindow(s), 998u);
  // Handles are unique across processes, so a second request for 998 fails.
  EXPECT_EQ(b.CreateWindow(s), kNoWindow);  // taken, in another process
  // 1 lies below kFirstHandle and kMaxHandle + 1 above the range.
  for (Hwnd bad : {Hwnd{1}, kMaxHandle + 1}) {
    s.requestedHandle = bad;
    EXPECT_EQ(a.CreateWindow(s), kNoWindow) << bad;
  }
  s.requestedHandle = 1000;
  EXPECT_EQ(b.CreateWindow(s), 1000u);
  // Handles handed out freely never collide with requested ones.
  for (int i = 0; i < 10; ++i) {
    const Hwnd h = a.CreateWindow(WindowShape{});
    EXPECT_NE(h, 998u);
    EXPECT_NE(h, 1000u);
    EXPECT_GE(h, kFirstHandle);
  }
}

TEST_F(SimDesktopTest, MailboxMarkerStaysDiscoverableWhileContentChanges) {
  std::vector<std::string> log;
  SimProcess& control = world_.Spawn("control", [&](SimProcess& d) {
    const Hwnd top = Frame(d, "Host form");
    Mailbox(d, log, top);
    d.PumpFor(minutes(1));
  });
  int32_t sent = 0;
  std::string seenByAgent, contentAfter;
  world_.Spawn("agent", [&](SimProcess& d) {
    d.Sleep(seconds(1));
    Hwnd box = kNoWindow;
    for (const WindowInfo& w : d.EnumWindows())
      if (w.depth > 0 && w.text == "TavPellamixAxCtrlWnd") box = w.handle;
    ASSERT_NE(box, kNoWindow);
    sent = d.SendSetText(box, "ASKFOR|0|", kTenMinutes);
    seenByAgent = d.GetText(box);  // another process reads the marker
  });
  // Run stops as soon as the condition holds and reports kCondition.
  EXPECT_EQ(world_.Run([&] { return !log.empty() && sent; }), SimRunResult::kCondition);
  EXPECT_EQ(sent, 1);
  EXPECT_THAT(log, ElementsAre("ASKFOR|0|"));
  EXPECT_EQ(seenByAgent, "TavPellamixAxCtrlWnd");
  // The control itself reads its (emptied) content.
  for (const WindowInfo& w : control.EnumWindows()) {
    // Depth 1 holds only the mailbox, the single child of the host form.
    if (w.depth == 1) {
      EXPECT_EQ(control.GetText(w.handle), "");
    }
  }
}

TEST_F(SimDesktopTest, PublishedTextShowsEveryChangeAndIsCapped) {
  SimProcess& hotsync = world_.Spawn("hotsync", nullptr);
  SimProcess& agent = world_.Spawn("agent", nullptr);
  const Hwnd top = Frame(hotsync, "HotSync Progress");
  WindowShape s;
  s.parent = top;
  s.className = "Static";
  s.text = "Synchronizing";
  const Hwnd label = hotsync.CreateWindow(s);
  hotsync.SetText(label, "Canceling - this may take 1 minute");
  // A published-text window's new text is visible to another process right after SetText.
  EXPECT_EQ(agent.GetText(label), "Canceling - this may take 1 minute");
  hotsync.SetText(label, std::string(kMaxDiscoverableBytes + 10, 'x'));
  // Others see the text cut to kMaxDiscoverableBytes, while the owner still reads all of it.
  EXPECT_EQ(agent.GetText(label).size(), kMaxDiscoverableBytes);
  EXPECT_EQ(hotsync.GetText(label).size(), kMaxDiscoverableBytes + 10);
  // The owner can change a mailbox's discoverable text explicitly.
  std::vector<std::string> log;
  const Hwnd box = Mailbox(hotsync, log, top);
  EXPECT_TRUE(hotsync.SetDiscoverableText(box, "renamed"));
  EXPECT_EQ(agent.GetText(box), "renamed");
  // Neither text of a window can be changed by a process that does not own it.
  EXPECT_FALSE(agent.SetDiscoverableText(box, "not mine"));
  EXPECT_FALSE(agent.SetText(box, "not mine"));
}

// ---- Synchronous sends ------------------------------------------------------

TEST_F(SimDesktopTest, NestedSendBackRunsBeforeTheOuterSendReturns) {
  // The shape of PRIO: the agent sends, the control answers from inside its
  // handler, the agent's receiver runs nested, and both sends succeed.
  std::vector<std::string> events;
  Hwnd agentBox = kNoWindow, controlBox = kNoWindow;
  std::vector<std::string> agentLog, controlLog;
  world_.Spawn("control", [&](SimProcess& d) {
    controlBox = Mailbox(d, controlLog, Frame(d), [&](const std::string& t) {
      events.push_back("control got " + t);
      // Sends back into the agent from inside the control's handler, while the agent still waits
      // in its own send.
      const int32_t r = d.SendSetText(agentBox, "PRIO|" + std::to_string(controlBox) + "|2|", kTenMinutes);
      events.push_back("control answer sent " + std::to_string(r));
    });
    d.PumpFor(minutes(5));
  });
  world_.Spawn("agent", [&](SimProcess& d) {
    agentBox = Mailbox(d, agentLog, Frame(d), [&](const std::string& t) { events.push_back("agent got " + t); });
    // The agent pumps a second first so the control has created its box before controlBox is used.
    d.PumpFor(seconds(1));
    const int32_t r = d.SendSetText(controlBox, "PRIO|" + std::to_string(agentBox) + "|", kTenMinutes);
    events.push_back("agent send returned " + std::to_string(r));
  });
  world_.Run([&] { return events.size() == 4; });
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "control got PRIO|" + std::to_string(agentBox) + "|");
  // The agent's handler runs nested inside its outstanding send, before that send returns.
  EXPECT_EQ(events[1], "agent got PRIO|" + std::to_string(controlBox) + "|2|");
  EXPECT_EQ(events[2], "control answer sent 1");
  EXPECT_EQ(events[3], "agent send returned 1");
}

TEST_F(SimDesktopTest, NestingGoesDeepAndStopsAtTheLimit) {
  // Two processes bounce a counter; each handler sends the next number back
  // from inside its handler until the limit of nesting refuses one.
  std::vector<int64_t> results;
  Hwnd wa = kNoWindow, wb = kNoWindow;
  int64_t deepest = 0;
  auto bouncer = [&](SimProcess& d, Hwnd& mine, Hwnd& other) {
    WindowShape s;
    s.onMessage = [&](Hwnd, const Message& m) -> int64_t {
      // Each hop adds one to the counter and one nesting level in the receiving process.
      deepest = std::max(deepest, m.wparam);
      int64_t r = 0;
      if (m.wparam < 200) {
        const int32_t ok = d.Send(other, Message{0x400, m.wparam + 1, 0, {}}, kTenMinutes, &r);
        // When a send is refused, this handler returns the depth it reached, and that value
        // travels back as the result of every outer send.
        if (!ok) return m.wparam;  // refused here: report the depth reached
      }
      return r;
    };
    mine = d.CreateWindow(s);
  };
  world_.Spawn("a", [&](SimProcess& d) {
    bouncer(d, wa, wb);
    d.PumpFor(seconds(1));
    int64_t r = 0;
    results.push_back(d.Send(wb, Message{0x400, 1, 0, {}}, kTenMinutes, &r));
    results.push_back(r);
  });
  world_.Spawn("b", [&](SimProcess& d) {
    bouncer(d, wb, wa);
    d.PumpFor(minutes(1));
  });
  world_.Run([&] { return results.size() == 2; });
  ASSERT_EQ(results.size(), 2u);
  // 1 is the success of the outermost send; results[1] is the depth returned up the chain.
  EXPECT_EQ(results[0], 1);
  // Each process nests up to kMaxNesting handlers; beyond that the send fails
  // and the chain unwinds cleanly.
  EXPECT_GE(results[1], kMaxNesting);
  // The chain ends at the nesting limit, well before the handler's own stop at 200.
  EXPECT_LT(deepest, 200);
}

TEST_F(SimDesktopTest, ReceiverThatDoesNotPumpInTimeNeverHandlesTheSend) {
  // Table: how long the receiver stays away from its pump, and what happens to
  // a send with a 10-minute time-out.
  struct Case {
    base::Duration away;
    int32_t sendResult;
    size_t handled;
  };
  // Nine minutes away: the send is handled within its ten-minute time-out. Eleven: it expires
  // first and the handler never sees it, although the receiver pumps later.
  for (const Case& c : {Case{minutes(9), 1, 1}, Case{minutes(11), 0, 0}}) {
    // A fresh clock and world per case, so nothing carries over from the first case.
    base::VirtualClock clock;
    SimWorld world(clock);
    std::vector<std::string> log;
    Hwnd box = kNoWindow;
    int32_t result = -1;
    world.Spawn("receiver", [&](SimProcess& d) {
      box = Mailbox(d, log);
      d.Sleep(c.away);  // busy elsewhere: no pump
      d.PumpFor(minutes(30));
    });
    world.Spawn("sender", [&](SimProcess& d) {
      // The 1 ms sleep lets the receiver's body create box before the send uses it.
      d.Sleep(milliseconds(1));
      result = d.SendSetText(box, "ASKFOR|0|", kTenMinutes);
    });
    world.Run();
    EXPECT_EQ(result, c.sendResult);
    EXPECT_EQ(log.size(), c.handled);
  }
}

TEST_F(SimDesktopTest, LateReplyIsDroppedAndDoesNotAnswerTheNextSend) {
  Hwnd target = kNoWindow;
  int handlerEnds = 0;
  std::vector<std::pair<int32_t, int64_t>> results;
  world_.Spawn("slow", [&](SimProcess& d) {
    WindowShape s;
    s.onMessage = [&](Hwnd, const Message& m) -> int64_t {
      // Only the first message is slow: two minutes against the sender's one-minute time-out.
      if (m.wparam == 1) d.Sleep(minutes(2));  // longer than the sender waits
      ++handlerEnds;
      return 100 + m.wparam;
    };
    target = d.CreateWindow(s);
    d.PumpFor(minutes(20));
  });
  world_.Spawn("sender", [&](SimProcess& d) {
    d.Sleep(milliseconds(1));
    for (int64_t n : {1, 2}) {
      int64_t r = -1;
      const int32_t ok = d.Send(target, Message{0x400, n, 0, {}}, minutes(1), &r);
      results.emplace_back(ok, r);
      // During this pump the late reply to send 1 arrives; it must be dropped rather than taken as
      // send 2's reply.
      d.PumpFor(minutes(2));  // the late reply of the first send arrives here
    }
  });
  world_.Run();
  ASSERT_EQ(results.size(), 2u);
  // Send 1 timed out, returning 0 and leaving r at -1; send 2 got 100 + 2.
  EXPECT_EQ(results[0], (std::pair<int32_t, int64_t>{0, -1}));
  EXPECT_EQ(results[1], (std::pair<int32_t, int64_t>{1, 102}));
  // Both handlers ran to their end, the first after its sender had given up.
  EXPECT_EQ(handlerEnds, 2);
}

TEST_F(SimDesktopTest, SendToGoneWindowOrEndedProcessFailsAtOnce) {
  SimProcess& a = world_.Spawn("a", nullptr);
  const Hwnd gone = Frame(a);
  a.DestroyWindow(gone);
  SimProcess& b = world_.Spawn("b", nullptr);
  const Hwnd ofB = Frame(b);
  // b is killed before the sender runs, so its window is gone by the time of the send.
  world_.Kill(b);
  std::vector<int32_t> results;
  world_.Spawn("sender", [&](SimProcess& d) {
    results.push_back(d.SendSetText(gone, "x", kTenMinutes));
    results.push_back(d.SendSetText(ofB, "x", kTenMinutes));
    results.push_back(d.SendSetText(kNoWindow, "x", kTenMinutes));
    // kNoWindow and 1, below kFirstHandle, name no window at all.
    results.push_back(d.SendSetText(1, "x", kTenMinutes));
  });
  world_.Run();
  EXPECT_THAT(results, ElementsAre(0, 0, 0, 0));
  EXPECT_FALSE(a.IsWindow(ofB));
}

TEST_F(SimDesktopTest, ReceiverKilledInItsHandlerFailsTheSendAndItsWindowsVanish) {
  Hwnd box = kNoWindow, top = kNoWindow;
  std::vector<std::string> log;
  int32_t result = -1;
  bool windowAfter = true;
  size_t listedAfter = 99;
  world_.Spawn("control", [&](SimProcess& d) {
    top = Frame(d, "host");
    // The control exits inside its mailbox handler, so the send it is handling never completes.
    box = Mailbox(d, log, top, [&](const std::string&) { d.Exit(); });
    d.PumpFor(minutes(5));
  });
  world_.Spawn("agent", [&](SimProcess& d) {
    d.Sleep(milliseconds(1));
    result = d.SendSetText(box, "CONNECT|user|1|/home/u/|0|v|0", kTenMinutes);
    windowAfter = d.IsWindow(box) || d.IsWindow(top);
    listedAfter = d.EnumWindows().size();
  });
  // kAllEnded: the control's exit counts as an end, and the agent's send did not wait out its
  // time-out.
  EXPECT_EQ(world_.Run(), SimRunResult::kAllEnded);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_FALSE(windowAfter);
  // The control's windows vanished with it, so the agent lists none.
  EXPECT_EQ(listedAfter, 0u);
}

TEST_F(SimDesktopTest, MessagesOfOneSenderArriveInOrder) {
  std::vector<int64_t> got;
  Hwnd target = kNoWindow;
  world_.Spawn("receiver", [&](SimProcess& d) {
    target = Frame(d, "r", [&](Hwnd, const Message& m) -> int64_t {
      got.push_back(m.wparam);
      return 0;
    });
    d.Sleep(seconds(1));  // everything queues up meanwhile
    d.PumpFor(seconds(10));
  });
  world_.Spawn("sender", [&](SimProcess& d) {
    d.Sleep(milliseconds(1));
    // Five posts, then five sends, all while the receiver sleeps, so every message waits for its
    // pump.
    for (int64_t i = 0; i < 5; ++i) d.Post(target, Message{0x401, i, 0, {}});
    d.Send(target, Message{0x401, 5, 0, {}}, kTenMinutes);
    for (int64_t i = 6; i < 10; ++i) d.Send(target, Message{0x401, i, 0, {}}, kTenMinutes);
  });
  world_.Run();
  // Sent messages come before posted ones in one pass of the pump; among each
  // kind the sender's order holds.
  std::vector<int64_t> sent, posted;
  // Values below 5 were posted, the rest were sent.
  for (int64_t v : got) (v < 5 ? posted : sent).push_back(v);
  EXPECT_THAT(posted, ElementsAre(0, 1, 2, 3, 4));
  EXPECT_THAT(sent, ElementsAre(5, 6, 7, 8, 9));
}

TEST_F(SimDesktopTest, TextRulesOfTheSetTextMessage) {
  std::vector<std::string> log;
  SimProcess& r = world_.Spawn("r", [&](SimProcess& d) { d.PumpFor(minutes(1)); });
  const Hwnd box = Mailbox(r, log);
  std::vector<int32_t> results;
  world_.Spawn("s", [&](SimProcess& d) {
    // Twelve bytes with a NUL after "DONE|0|"; only the part before the NUL reaches the mailbox.
    results.push_back(d.SendSetText(box, std::string("DONE|0|\0tail", 12), kTenMinutes));
    // One byte over kMaxTextBytes is refused with 0 and never logged; exactly kMaxTextBytes goes
    // through.
    results.push_back(d.SendSetText(box, std::string(kMaxTextBytes + 1, 'x'), kTenMinutes));
    results.push_back(d.SendSetText(box, std::string(kMaxTextBytes, 'y'), kTenMinutes));
  });
  world_.Run();
  EXPECT_THAT(results, ElementsAre(1, 0, 1));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "DONE|0|");
  EXPECT_EQ(log[1].size(), kMaxTextBytes);
}

TEST_F(SimDesktopTest, SendToOwnWindowRunsAtOnceAndHandlerFailureFailsTheSend) {
  int32_t own = -1, failed = -1;
  int64_t value = 0;
  Hwnd thrower = kNoWindow;
  world_.Spawn("thrower", [&](SimProcess& d) {
    thrower = Frame(d, "t", [](Hwnd, const Message&) -> int64_t { throw std::runtime_error("handler failed"); });
    d.PumpFor(minutes(1));
  });
  world_.Spawn("a", [&](SimProcess& d) {
    const Hwnd mine = Frame(d, "mine", [](Hwnd, const Message& m) -> int64_t { return m.wparam * 2; });
    // A send to an own window runs its handler directly, even with a zero time-out: 21 * 2 = 42.
    own = d.Send(mine, Message{0x400, 21, 0, {}}, base::Duration{0}, &value);
    d.Sleep(milliseconds(1));
    failed = d.Send(thrower, Message{0x400, 1, 0, {}}, kTenMinutes);
  });
  // The receiver's exception ends its process and reaches the test.
  EXPECT_THROW(world_.Run(), std::runtime_error);
  // The second Run carries the world on past the exception, so the sender sees its failed send.
  world_.Run();
  EXPECT_EQ(own, 1);
  EXPECT_EQ(value, 42);
  // The thrower's handler never completed, so the send fails.
  EXPECT_EQ(failed, 0);
}

// ---- Pump and timers -----------------------------------------------------------

TEST_F(SimDesktopTest, TimerDoesNotFireDuringASendButFromThePump) {
  int ticks = 0;
  int ticksWhileSending = -1, ticksInNestedHandler = -1;
  Hwnd slow = kNoWindow, agentBox = kNoWindow;
  std::vector<std::string> log;
  world_.Spawn("slow", [&](SimProcess& d) {
    slow = Frame(d, "slow", [&](Hwnd, const Message&) -> int64_t {
      // Thirty seconds busy: the control's 40 ms timer falls due many times while its send waits.
      d.Sleep(seconds(30));  // busy for a while
      // This send runs the control's mailbox handler nested in its outstanding send, where ticks
      // must still be 0.
      d.SendSetText(agentBox, "PRIO|1|", kTenMinutes);
      return 1;
    });
    d.PumpFor(minutes(10));
  });
  world_.Spawn("control", [&](SimProcess& d) {
    agentBox = Mailbox(d, log, kNoWindow, [&](const std::string&) { ticksInNestedHandler = ticks; });
    d.SetTimer(milliseconds(40), [&] { ++ticks; });
    d.Sleep(milliseconds(1));
    d.Send(slow, Message{0x400, 0, 0, {}}, kTenMinutes);
    ticksWhileSending = ticks;
    d.PumpFor(milliseconds(200));
  });
  world_.Run();
  EXPECT_EQ(ticksInNestedHandler, 0);
  // Timers fired only from the control's pump, after the send returned.
  EXPECT_EQ(ticksWhileSending, 0);
  EXPECT_GE(ticks, 1);
}

TEST_F(SimDesktopTest, TimerStepThatPumpsIsNotReenteredAndLateTicksDoNotPileUp) {
  int outer = 0, inner = 0, other = 0, maxDepth = 0, depth = 0;
  world_.Spawn("control", [&](SimProcess& d) {
    TimerId step = 0;
    step = d.SetTimer(milliseconds(40), [&] {
      ++outer;
      ++depth;
      maxDepth = std::max(maxDepth, depth);
      // The first step pumps for a second; its own due ticks must not run it again inside, keeping
      // depth at 1, while the other timer fires.
      if (outer == 1) d.PumpFor(seconds(1));  // a host event handler that pumps
      --depth;
    });
    d.SetTimer(milliseconds(100), [&] { ++other; });
    // Waits until the first step has come back out of its nested pump.
    d.PumpUntil([&] { return outer >= 1 && depth == 0; }, minutes(1));
    inner = other;
    // Busy for a second without pumping: the step is due many times over but
    // fires once.
    const int before = outer;
    // An unknown id changes no timer.
    d.KillTimer(0);  // no such timer
    d.Sleep(seconds(1));
    // A second without pumping makes the 40 ms step due many times, yet one PumpOnce fires it
    // once.
    d.PumpOnce();
    EXPECT_EQ(outer, before + 1);
    // Disabled, a second of pumping fires no step; re-enabled, it fires once within 50 ms.
    EXPECT_TRUE(d.EnableTimer(step, false));
    d.PumpFor(seconds(1));
    EXPECT_EQ(outer, before + 1);
    EXPECT_TRUE(d.EnableTimer(step, true));
    d.PumpFor(milliseconds(50));
    EXPECT_EQ(outer, before + 2);
    // After KillTimer the step never fires again.
    EXPECT_TRUE(d.KillTimer(step));
    d.PumpFor(seconds(1));
    EXPECT_EQ(outer, before + 2);
  });
  world_.Run();
  EXPECT_EQ(maxDepth, 1);
  EXPECT_GE(inner, 5);  // the other timer fired while the step pumped
}

TEST_F(SimDesktopTest, TimerCanStopItselfAndBeRestarted) {
  std::vector<std::string> steps;
  world_.Spawn("control", [&](SimProcess& d) {
    TimerId t = 0;
    t = d.SetTimer(milliseconds(40), [&] {
      // The step turns its timer off and back on only for its first two runs, so it runs three
      // times and stays off for the rest of the five seconds.
      d.EnableTimer(t, false);  // the control's step disables its timer first
      steps.push_back("step");
      if (steps.size() < 3) d.EnableTimer(t, true);
    });
    d.PumpFor(seconds(5));
  });
  world_.Run();
  EXPECT_EQ(steps.size(), 3u);
}

TEST_F(SimDesktopTest, PostedMessagesWaitForThePumpNotForASend) {
  std::vector<std::string> order;
  Hwnd mine = kNoWindow, peer = kNoWindow;
  world_.Spawn("peer", [&](SimProcess& d) {
    peer = Frame(d, "peer", [&](Hwnd, const Message&) -> int64_t {
      // The peer posts to the sender's window from inside the handler of the sender's send.
      d.Post(mine, Message{0x402, 0, 0, {}});
      order.push_back("peer handled");
      return 1;
    });
    d.PumpFor(minutes(1));
  });
  world_.Spawn("a", [&](SimProcess& d) {
    mine = Frame(d, "a", [&](Hwnd, const Message&) -> int64_t {
      order.push_back("posted handled");
      return 0;
    });
    d.Sleep(milliseconds(1));
    d.Send(peer, Message{0x400, 0, 0, {}}, kTenMinutes);
    order.push_back("send returned");
    // The post waited through the whole send and is handled only by this PumpOnce.
    d.PumpOnce();
    // Posting to kNoWindow fails.
    EXPECT_FALSE(d.Post(kNoWindow, Message{}));
  });
  world_.Run();
  EXPECT_THAT(order, ElementsAre("peer handled", "send returned", "posted handled"));
}

TEST_F(SimDesktopTest, PumpUntilEndsOnItsConditionOrItsDeadline) {
  // The agent's 4 tries of 40 s against a control that never answers, then a
  // try that the control answers: all in virtual time.
  std::vector<std::string> agentLog, controlLog;
  Hwnd agentBox = kNoWindow, controlBox = kNoWindow;
  int tries = 0;
  bool answered = false;
  world_.Spawn("control", [&](SimProcess& d) {
    TimerId t = 0;
    // Fires once per enabling: the timer turns itself off, then answers the agent.
    t = d.SetTimer(milliseconds(40), [&] {
      d.EnableTimer(t, false);
      d.SendSetText(agentBox, "STARTP|OK|", kTenMinutes);
    });
    // Starts disabled; the mailbox handler enables it on the fifth text only.
    d.EnableTimer(t, false);
    controlBox = Mailbox(d, controlLog, kNoWindow, [&](const std::string&) {
      if (controlLog.size() == 5) d.EnableTimer(t, true);  // answers the fifth ASKFOR only
    });
    d.PumpFor(minutes(30));
  });
  world_.Spawn("agent", [&](SimProcess& d) {
    agentBox = Mailbox(d, agentLog);
    d.Sleep(milliseconds(1));
    for (int i = 0; i < 5 && !answered; ++i) {
      ++tries;
      d.SendSetText(controlBox, "ASKFOR|0|", kTenMinutes);
      // Each try waits 40 s of virtual time; four tries time out and the fifth is answered.
      answered = d.PumpUntil([&] { return !agentLog.empty(); }, seconds(40));
    }
  });
  world_.Run();
  EXPECT_EQ(tries, 5);
  EXPECT_TRUE(answered);
  EXPECT_THAT(agentLog, ElementsAre("STARTP|OK|"));
}

TEST_F(SimDesktopTest, PumpOnceLoopsLetVirtualTimeMove) {
  bool expired = false;
  world_.Spawn("a", [&](SimProcess& d) {
    // The deadline runs on the process's virtual clock, so the loop ends only because PumpOnce
    // lets that clock move.
    const base::Deadline deadline(d.clock(), milliseconds(300));
    while (!deadline.Expired()) d.PumpOnce();  // DoEvents until 0.3 s passed
    expired = true;
  });
  EXPECT_EQ(world_.Run(), SimRunResult::kAllEnded);
  EXPECT_TRUE(expired);
}

// ---- Registered messages and broadcast -----------------------------------------

TEST_F(SimDesktopTest, RegisteredMessageNumbersAgreeIgnoringCase) {
  SimProcess& designer = world_.Spawn("designer", nullptr);
  SimProcess& conduit = world_.Spawn("conduit", nullptr);
  // The number lies in [kFirstRegisteredMessage, kLastRegisteredMessage] and is shared by every
  // process, whatever the letter case.
  const uint32_t a = designer.RegisterMessage("Quillet 3.0 IPC Message");
  EXPECT_GE(a, kFirstRegisteredMessage);
  EXPECT_LE(a, kLastRegisteredMessage);
  EXPECT_EQ(conduit.RegisterMessage("QUILLET 3.0 ipc message"), a);
  EXPECT_NE(conduit.RegisterMessage("Another message"), a);
  // Empty names and names holding a newline or a NUL are refused with 0, as is a 256-byte name
  // below.
  for (std::string_view bad : {std::string_view(""), std::string_view("a\nb"), std::string_view("a\0b", 3)})
    EXPECT_EQ(designer.RegisterMessage(bad), 0u);
  EXPECT_EQ(designer.RegisterMessage(std::string(256, 'n')), 0u);
  // Every number taken: 0.
  uint32_t last = 0;
  // Registers distinct names until one returns 0, that is until the numbers run out; 20000 only
  // bounds the loop.
  for (int i = 0; i < 20000 && (last = designer.RegisterMessage("m" + std::to_string(i))) != 0;) ++i;
  EXPECT_EQ(last, 0u);
  // A name registered before the numbers ran out still gets its number back.
  EXPECT_EQ(conduit.RegisterMessage("quillet 3.0 IPC MESSAGE"), a);
}

TEST_F(SimDesktopTest, BroadcastReachesEveryTopLevelWindowWithAPerReceiverTimeout) {
  std::vector<std::string> got;
  uint32_t ipc = 0;
  auto listener = [&](const std::string& who) {
    return [&, who](Hwnd, const Message& m) -> int64_t {
      if (m.id == ipc) got.push_back(who + ":" + std::to_string(m.wparam) + "," + std::to_string(m.lparam));
      return 0;
    };
  };
  // The deaf process never pumps, so its receiver time-out of 30 s passes and it is not counted as
  // reached.
  SimProcess& deaf = world_.Spawn("deaf", nullptr);  // never pumps
  Frame(deaf, "deaf", listener("deaf"));
  int32_t reached = -1;
  world_.Spawn("designer", [&](SimProcess& d) {
    const Hwnd dlg = Frame(d, "HotSync with Handheld", listener("dialog"));
    WindowShape child;
    child.parent = dlg;
    child.onMessage = listener("child");  // not top-level: not reached
    d.CreateWindow(child);
    Frame(d, "Quillet Msg Target", listener("target"));
    d.PumpFor(minutes(5));
  });
  world_.Spawn("conduit", [&](SimProcess& d) {
    ipc = d.RegisterMessage("Quillet 3.0 IPC Message");
    Frame(d, "conduit", listener("self"));
    d.Sleep(milliseconds(1));
    // Counts the top-level windows that handled the message: the conduit's own frame and the
    // designer's two.
    reached = d.Broadcast(Message{ipc, 3, 1, {}}, seconds(30));
  });
  world_.Run([&] { return reached >= 0; });
  EXPECT_EQ(reached, 3);
  // The sender's own window comes first, then the designer's frames in creation order.
  EXPECT_THAT(got, ElementsAre("self:3,1", "dialog:3,1", "target:3,1"));
}

// ---- The world -------------------------------------------------------------------

TEST_F(SimDesktopTest, WorldReportsStallsAndRunsTheSameWayEveryTime) {
  // Runs the same scenario on two fresh worlds; equal traces show the schedule does not vary
  // between runs.
  auto scenario = [](std::vector<std::string>& trace) {
    base::VirtualClock clock;
    SimWorld world(clock);
    Hwnd boxes[3] = {};
    std::vector<std::string> logs[3];
    for (int i = 0; i < 3; ++i)
      world.Spawn("p" + std::to_string(i), [&, i](SimProcess& d) {
        boxes[i] = Mailbox(d, logs[i], kNoWindow, [&, i](const std::string& t) { trace.push_back(std::to_string(i) + t); });
        // Timers of 40, 50 and 60 ms; each tick sends to the next process's box, round the ring of
        // three.
        d.SetTimer(milliseconds(40 + 10 * i), [&, i] {
          trace.push_back(std::to_string(i) + "tick");
          d.SendSetText(boxes[(i + 1) % 3], "x" + std::to_string(i), seconds(40));
        });
        d.PumpFor(seconds(1));
      });
    EXPECT_EQ(world.Run(), SimRunResult::kAllEnded);
    // A process that waits (nearly) forever ends the run at the time limit.
    world.Spawn("waiter", [](SimProcess& d) { d.PumpUntil([] { return false; }, base::Duration::max() / 4); });
    world.Spawn("idle", nullptr);
    // With a one-minute limit, Run returns kTimeLimit while waiter and idle have not ended.
    EXPECT_EQ(world.Run({}, minutes(1)), SimRunResult::kTimeLimit);
  };
  std::vector<std::string> first, second;
  scenario(first);
  scenario(second);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);

  base::VirtualClock clock;
  SimWorld world(clock);
  SimProcess& passive = world.Spawn("passive", nullptr);
  const Hwnd w = Frame(passive);
  int32_t result = -1;
  world.Spawn("sender", [&](SimProcess& d) {
    // The sender waits nearly forever on a process that never pumps, so Run stops at its time
    // limit.
    result = d.SendSetText(w, "x", base::Duration::max() / 4);
  });
  EXPECT_EQ(world.Run(), SimRunResult::kTimeLimit);
  world.Kill(passive);  // the send waiting for it fails
  EXPECT_EQ(world.Run(), SimRunResult::kAllEnded);
  EXPECT_EQ(result, 0);
}

TEST_F(SimDesktopTest, WorldEndsWaitingProcessesWhenItGoes) {
  bool unwound = false;
  {
    base::VirtualClock clock;
    SimWorld world(clock);
    world.Spawn("forever", [&](SimProcess& d) {
      struct Guard {
        bool& flag;
        SimProcess& d;
        // Runs when the world ends the waiting process, showing its body was unwound.
        ~Guard() {
          // Desktop calls while unwinding fail without waiting.
          EXPECT_EQ(d.SendSetText(1234, "ENDBRUTA|OK|", seconds(10)), 0);
          flag = true;
        }
      } guard{unwound, d};
      Frame(d);
      for (;;) d.PumpWait(minutes(1));
    });
    // Run gives up after ten minutes; the world then leaves scope with the process still in its
    // loop.
    EXPECT_EQ(world.Run({}, minutes(10)), SimRunResult::kTimeLimit);
  }
  EXPECT_TRUE(unwound);
}

TEST_F(SimDesktopTest, CurrentNamesTheSimulatedProcessOfTheThread) {
  std::vector<int32_t> ids;
  // Current() names the simulated process whose body runs on the calling thread.
  SimProcess& a = world_.Spawn("a", [&](SimProcess&) { ids.push_back(Current().ProcessId()); });
  SimProcess& b = world_.Spawn("b", [&](SimProcess&) { ids.push_back(Current().ProcessId()); });
  world_.Run();
  EXPECT_THAT(ids, ElementsAre(a.ProcessId(), b.ProcessId()));
  // A process whose body has returned is no longer alive.
  EXPECT_FALSE(a.alive());
}

}  // namespace
}  // namespace fl::desktop
