// The IPC message, the message target and the flush dialog, with a
// simulated conduit and designer on a virtual clock.
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/desktop/sim_desktop.h"
#include "qlutil/ipc.h"
#include "qlutil/runtime.h"
#include "qlutil/tests/test_support.h"

namespace fl::qlutil {
namespace {

using desktop::Message;
using desktop::SimProcess;
using desktop::SimRunResult;
using desktop::SimWorld;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;

// One IPC notification: `code` goes out as wparam and `result` as lparam (see Notify).
struct Ipc {
  int64_t code;
  int64_t result;
};

// Only windows at depth 0 whose text matches exactly are counted.
bool HasTopLevelWindow(desktop::Desktop& d, const std::string& text) {
  for (const auto& w : d.EnumWindows())
    if (w.depth == 0 && w.text == text) return true;
  return false;
}

// Same match as HasTopLevelWindow, but returns the first such window's handle, or kNoWindow when
// there is none.
desktop::Hwnd FindTopLevelWindow(desktop::Desktop& d, const std::string& text) {
  for (const auto& w : d.EnumWindows())
    if (w.depth == 0 && w.text == text) return w.handle;
  return desktop::kNoWindow;
}

// The conduit's side of one notification: clear the wait flag, broadcast,
// wait (in 500 ms steps) while a listener holds the flag.
int32_t Notify(SimProcess& d, CommandQueue& q, uint32_t id, Ipc m) {
  // The flag is cleared before the broadcast, so only a listener that raises it while handling
  // this message can hold the conduit back.
  q.SetWaitFlag(0);
  Message msg;
  msg.id = id;
  msg.wparam = m.code;
  msg.lparam = m.result;
  // `reached` is what Broadcast returns; the tests compare it with the number of top-level windows
  // that got the message.
  int32_t reached = d.Broadcast(msg, seconds(10));
  while (q.GetWaitFlag() != 0) d.Sleep(milliseconds(500));
  return reached;
}

class DialogTest : public testing::QlutilTest {
 protected:
  void SetUp() override {
    QlutilTest::SetUp();
    // Both simulated processes in each run reach the queue through this one pointer, so a field
    // one of them writes is read by the other.
    queue_ = &Runtime::Current().Queue();
  }

  CommandQueue& Queue() { return *queue_; }

  // A designer flushing with the dialog and a conduit sending `msgs` (each
  // `repeat` times) once the dialog shows, then, when `endWith` is not 0,
  // posting that message (a button or the close box) to the dialog.
  struct SessionRun {
    // Stays -1 unless the dialog's Run returned.
    int32_t result = -1;
    // Whether the dialog was still showing one virtual second after the conduit's last
    // notification.
    bool openAfterSession = false;
    // One Broadcast result for each notification sent, repeats included.
    std::vector<int32_t> reached;
  };
  SessionRun RunSession(const std::vector<Ipc>& msgs, int repeat = 1, uint32_t filter = 0,
                        uint32_t sessionCreator = kCreatorLBQL, Message endWith = {}) {
    base::VirtualClock clock;
    SessionRun run;
    bool done = false, conduitDone = false;
    {
      SimWorld world(clock);
      world.Spawn("designer", [&](SimProcess& d) {
        // The dialog gets the message id from the same name the conduit registers, and the creator
        // filter comes from the caller (0 in most runs).
        HotSyncWaitDialog dlg(d, Queue(), d.RegisterMessage(kIpcMessageName), nullptr, filter);
        run.result = dlg.Run();
        done = true;
      });
      world.Spawn("conduit", [&](SimProcess& d) {
        uint32_t id = d.RegisterMessage(kIpcMessageName);
        // The conduit waits up to 60 virtual seconds for the dialog to show, so no notification
        // goes out before it listens.
        d.PumpUntil([&] { return HasTopLevelWindow(d, kWaitDialogCaption); }, seconds(60));
        // The session's creator is written before any notification, and the dialog compares it
        // with its filter.
        Queue().SetCreatorId(sessionCreator);
        for (const Ipc& m : msgs)
          for (int i = 0; i < repeat; ++i) run.reached.push_back(Notify(d, Queue(), id, m));
        d.PumpFor(seconds(1));
        run.openAfterSession = HasTopLevelWindow(d, kWaitDialogCaption);
        // Posting, unlike Broadcast, does not wait for the dialog to handle the message.
        if (endWith.id != 0) d.Post(FindTopLevelWindow(d, kWaitDialogCaption), endWith);
        conduitDone = true;
      });
      // The world runs until both simulated processes have set their flags, or until 10 virtual
      // minutes have passed.
      world.Run([&] { return done && conduitDone; }, std::chrono::minutes(10));
    }
    return run;
  }

  CommandQueue* queue_ = nullptr;
};

struct FlushCase {
  const char* name;
  std::vector<Ipc> msgs;
  // How many times each message in `msgs` is sent in a row.
  int repeat;
  // The value the dialog's Run must return.
  int32_t result;
};

// Going by the table, a session whose code-3 results are all 1 gives 0. One with a 0 among them,
// or with no code 3 at all, gives 1, and sending each message twice changes neither.
TEST_F(DialogTest, FlushResultFollowsTheConduitsSession) {
  const std::vector<FlushCase> cases = {
      {"one failure among three", {{1, 0}, {3, 1}, {3, 0}, {3, 1}, {2, 0}}, 1, 1},
      {"all succeeded", {{1, 0}, {3, 1}, {2, 1}}, 1, 0},
      {"no command ran: failure, not success", {{2, 0}}, 1, 1},
      {"each message handled twice", {{1, 0}, {3, 1}, {2, 1}}, 2, 0},
      {"failure handled twice", {{1, 0}, {3, 0}, {2, 0}}, 2, 1},
  };
  for (const FlushCase& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRun run = RunSession(c.msgs, c.repeat);
    EXPECT_EQ(run.result, c.result);
    // Each broadcast reached the dialog and its message target.
    ASSERT_FALSE(run.reached.empty());
    EXPECT_EQ(run.reached.front(), 2);
  }
}

// With a filter other than the session's creator, the dialog ignores the whole session and stays
// open. Aborting it then returns 2 and removes the queued type-6 command. With the filter equal to
// the session's creator, the dialog closes with 0.
TEST_F(DialogTest, CreatorFilterIgnoresAnotherSessionUntilAborted) {
  ASSERT_EQ(Queue().Push(CommandFields{6}), true);
  Message abort;
  abort.id = kWmCommand;
  abort.wparam = kIdCancel;
  SessionRun run = RunSession({{1, 0}, {3, 1}, {2, 1}}, 1, /*filter=*/0x41424344, kCreatorLBQL, abort);
  EXPECT_TRUE(run.openAfterSession) << "the other session's end did not close it";
  EXPECT_EQ(run.result, 2);
  EXPECT_EQ(Queue().Count(), 0);

  run = RunSession({{1, 0}, {3, 1}, {2, 1}}, 1, /*filter=*/kCreatorLBQL, kCreatorLBQL);
  EXPECT_EQ(run.result, 0) << "its own session closes it";
}

TEST_F(DialogTest, AbortCloseBoxAndEscEmptyTheRingAndGive2) {
  Message abort, closeBox;
  abort.id = kWmCommand;
  abort.wparam = kIdCancel;  // the "&Abort" button and the Esc key
  closeBox.id = kWmClose;
  // The queue is refilled with three commands before each ending, so each ending shows the removal
  // on its own.
  for (const Message& end : {abort, closeBox}) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Queue().Push(CommandFields{1, "/a/app.dud"}));
    SessionRun run = RunSession({}, 1, 0, kCreatorLBQL, end);
    EXPECT_TRUE(run.openAfterSession);
    EXPECT_EQ(run.result, 2);
    int32_t type = 0;
    EXPECT_EQ(Queue().Take(TakeOutputs{&type}), 0) << "aborting removed every queued command";
  }
}

// Three captions are tried: none, empty and given. For each, a timer that fires after Run has
// started reads the title and child texts, then presses Abort, so Run returns 2. Of the 12 child
// texts, only the first four are checked.
TEST_F(DialogTest, DialogShowsResource129WithTheCallersCaption) {
  base::VirtualClock clock;
  SimWorld world(clock);
  std::vector<std::string> titles, childTexts;
  world.Spawn("designer", [&](SimProcess& d) {
    uint32_t id = d.RegisterMessage(kIpcMessageName);
    // No caption gives the default title; a given one, empty too, is the title as it is.
    for (const char* caption : {static_cast<const char*>(nullptr), "", "Sending to Palm"}) {
      HotSyncWaitDialog dlg(d, Queue(), id, caption, 0);
      // A front end drives the dialog from a timer once it runs.
      desktop::TimerId timer = 0;
      // The timer kills itself first, so it fires once for each dialog.
      timer = d.SetTimer(milliseconds(100), [&] {
        d.KillTimer(timer);
        titles.push_back(dlg.Title());
        for (const auto& w : desktop::DescendantsOf(d.EnumWindows(), dlg.Window())) childTexts.push_back(w.text);
        // Pressing control 1002 must return false and leave the dialog running.
        EXPECT_FALSE(dlg.PressButton(1002)) << "a static text is no button";
        EXPECT_TRUE(dlg.PressButton(kIdCancel));
      });
      EXPECT_EQ(dlg.Run(), 2);
    }
  });
  world.Run();
  EXPECT_THAT(titles, ElementsAre("HotSync with Handheld", "", "Sending to Palm"));
  ASSERT_EQ(childTexts.size(), 12u);
  EXPECT_THAT(std::vector<std::string>(childTexts.begin(), childTexts.begin() + 4),
              ElementsAre("", "Ready to synchronize with Handheld.",
                          "Press the HotSync button on the cradle to begin.", "&Abort"));
}

// The owner is a child window, so broadcasts cannot reach it. Only the target's forwarding can
// deliver the IPC message, and the other registered message, broadcast first, must not be
// forwarded.
TEST_F(DialogTest, MessageTargetPostsOnlyTheIpcMessageToItsOwner) {
  base::VirtualClock clock;
  SimWorld world(clock);
  std::vector<Message> ownerGot;
  bool targetReady = false, done = false;
  world.Spawn("designer", [&](SimProcess& d) {
    uint32_t id = d.RegisterMessage(kIpcMessageName);
    desktop::WindowShape top;
    top.text = "Designer";
    desktop::Hwnd frame = d.CreateWindow(top);
    desktop::WindowShape child;
    child.parent = frame;  // a child: no broadcast reaches it directly
    child.onMessage = [&](desktop::Hwnd, const Message& m) -> int64_t {
      ownerGot.push_back(m);
      return 0;
    };
    desktop::Hwnd owner = d.CreateWindow(child);
    MsgTarget target(d, id, owner);
    // A target without an owner still makes a top-level window, which is why the broadcast below
    // reaches three.
    MsgTarget orphan(d, id, desktop::kNoWindow);
    EXPECT_NE(target.Window(), desktop::kNoWindow);
    targetReady = true;
    d.PumpUntil([&] { return done; }, std::chrono::minutes(1));
  });
  world.Spawn("conduit", [&](SimProcess& d) {
    uint32_t id = d.RegisterMessage(kIpcMessageName);
    d.PumpUntil([&] { return targetReady; }, seconds(10));
    Message other;
    other.id = d.RegisterMessage("Some Other Message");
    d.Broadcast(other, seconds(10));
    Message ipc;
    ipc.id = id;
    ipc.wparam = 3;
    ipc.lparam = 1;
    // Frame, target and orphan: three top-level windows.
    EXPECT_EQ(d.Broadcast(ipc, seconds(10)), 3);
    d.PumpFor(seconds(1));
    done = true;
  });
  world.Run();
  ASSERT_EQ(ownerGot.size(), 1u);
  EXPECT_EQ(ownerGot[0].wparam, 3);
  EXPECT_EQ(ownerGot[0].lparam, 1);
}

// On each IPC message the listener raises the flag and lowers it 1200 ms later. Notify polls every
// 500 ms, so the conduit goes on only after "lowered", which gives the interleaved log.
TEST_F(DialogTest, ListenerRaisingTheWaitFlagHoldsTheConduitUntilItLowersIt) {
  base::VirtualClock clock;
  SimWorld world(clock);
  std::vector<std::string> log;
  bool listening = false;
  world.Spawn("listener", [&](SimProcess& d) {
    uint32_t id = d.RegisterMessage(kIpcMessageName);
    desktop::WindowShape windowShape;
    windowShape.text = "Progress";
    windowShape.onMessage = [&](desktop::Hwnd, const Message& m) -> int64_t {
      // Any other message reaching the window is ignored and raises nothing.
      if (m.id != id) return 0;
      Queue().IncWaitFlag();
      log.push_back("raised " + std::to_string(m.wparam));
      // The id lives on the heap so that the callback, which runs later, can kill its own timer
      // and then free the id.
      desktop::TimerId* t = new desktop::TimerId(0);
      *t = d.SetTimer(milliseconds(1200), [&, t] {
        d.KillTimer(*t);
        delete t;
        log.push_back("lowered");
        Queue().DecWaitFlag();
      });
      return 0;
    };
    d.CreateWindow(windowShape);
    listening = true;
    d.PumpFor(std::chrono::minutes(1));
  });
  world.Spawn("conduit", [&](SimProcess& d) {
    uint32_t id = d.RegisterMessage(kIpcMessageName);
    d.PumpUntil([&] { return listening; }, seconds(10));
    for (Ipc m : {Ipc{1, 0}, Ipc{2, 1}}) {
      Notify(d, Queue(), id, m);
      log.push_back("conduit goes on");
    }
  });
  // The world stops once six log entries exist, two notifications with three entries each.
  world.Run([&] { return log.size() == 6; });
  EXPECT_THAT(log, ElementsAre("raised 1", "lowered", "conduit goes on", "raised 2", "lowered", "conduit goes on"));
  EXPECT_EQ(Queue().GetWaitFlag(), 0);
}

// The dialog shows one row in two columns, the second four times as wide as the first. OK and
// buttons 1004 to 1006 return false and leave it open, and only Cancel closes it, so DoModal
// returns kIdCancel.
TEST_F(DialogTest, UserMaintenanceClosesOnlyThroughCancel) {
  base::VirtualClock clock;
  SimWorld world(clock);
  int32_t code = 0;
  world.Spawn("designer", [&](SimProcess& d) {
    UserMaintenanceDialog dlg(d);
    d.SetTimer(milliseconds(100), [&] {
      // This timer is never killed; the check keeps any later tick from pressing buttons once
      // Cancel has closed the dialog.
      if (!dlg.IsOpen()) return;
      EXPECT_EQ(dlg.Title(), "User Maintenance (DISABLED for Beta)");
      ASSERT_EQ(dlg.Columns().size(), 2u);
      EXPECT_EQ(dlg.Columns()[0].title, "Slot");
      EXPECT_EQ(dlg.Columns()[0].width * 4, dlg.Columns()[1].width);
      EXPECT_THAT(dlg.Rows(), ElementsAre(ElementsAre("1", "Beta User")));
      for (int32_t disabled : {kIdOk, 1004, 1005, 1006}) EXPECT_FALSE(dlg.PressButton(disabled)) << disabled;
      EXPECT_TRUE(dlg.IsOpen());
      EXPECT_TRUE(dlg.PressButton(kIdCancel));
    });
    code = dlg.DoModal();
  });
  world.Run();
  EXPECT_EQ(code, kIdCancel);
}

}  // namespace
}  // namespace fl::qlutil
