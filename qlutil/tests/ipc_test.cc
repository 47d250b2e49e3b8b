// The IPC message between real processes: a peer plays the conduit and
// broadcasts while this process shows the flush dialog or a message target.
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qlutil/error_box.h"
#include "qlutil/ipc.h"
#include "qlutil/qletut40.h"
#include "qlutil/runtime.h"
#include "qlutil/tests/test_support.h"

namespace fl::qlutil {
namespace {

using ::testing::ElementsAre;
using testing::Peer;

// Runs the flush dialog, message targets and message registration against peer processes started
// by Peer, which act as a conduit or as a front end over a line-based command channel. Each test
// tells the peer what to do, then calls an export in this process and reads the peer's report of
// what it saw. NoRegistrationDesktop wraps the real desktop so that only message registration
// fails; it must be made current before the runtime starts and must stay current until
// Runtime::Shutdown.
class IpcTest : public testing::QlutilTest {};

TEST_F(IpcTest, FlushDialogFollowsAConduitInAnotherProcessToTheEnd) {
  // Starts this process's runtime before the peer does.
  Runtime::Current();
  Peer conduit("core");
  conduit.Send("conduit - 1 0 1");  // starts once the dialog shows
  EXPECT_EQ(QL_FlushCommandQueue(nullptr), 1);
  // Every broadcast reached both windows of this process: the dialog and its
  // message target.
  EXPECT_EQ(conduit.ReadLine(), "reached 2 2 2 2 2");

  // The peer must confirm the session before the second run is started.
  ASSERT_EQ(conduit.Ask("set-session Ann 7 1279414604 0 -"), "ok");
  conduit.Send("conduit Sending 1 1");
  EXPECT_EQ(QL_FlushCommandQueueEx("Sending", kCreatorLBQL), 0);
  EXPECT_EQ(conduit.ReadLine(), "reached 2 2 2 2");
}

TEST_F(IpcTest, AbortPressedFromAnotherProcessEmptiesTheQueue) {
  ASSERT_EQ(QL_AddToCommandQueue(1, "/a/one.dud"), 1);
  ASSERT_EQ(QL_AddToCommandQueue(3, "/a/two.mdb"), 1);
  Peer frontEnd("core");
  frontEnd.Send("press-abort");
  // The flush returns 2 here, the same number as the commands queued above.
  EXPECT_EQ(QL_FlushCommandQueue(nullptr), 2);
  EXPECT_EQ(frontEnd.ReadLine(), "1");
  int32_t type = 0;
  // After the abort, the queue is empty here and, as the peer's "take" shows, in the other process
  // too.
  EXPECT_EQ(QL_GetNextCommand(&type, nullptr, 0), 0);
  EXPECT_EQ(frontEnd.Ask("take"), "0");
}

TEST_F(IpcTest, EveryProcessHasTheSameMessageNumber) {
  uint32_t mine = QL_GetRegisteredMsg();
  EXPECT_GE(mine, desktop::kFirstRegisteredMessage);
  EXPECT_LE(mine, desktop::kLastRegisteredMessage);
  EXPECT_EQ(mine, Runtime::Current().RegisteredMessage());
  Peer other("dll");
  // The peer answers with two numbers, and both must equal this process's message number.
  EXPECT_EQ(other.Ask("registered-id"), std::to_string(mine) + " " + std::to_string(mine));
}

TEST_F(IpcTest, MessageTargetRelaysTheBroadcastOfAnotherProcessToItsOwner) {
  desktop::Desktop& d = desktop::Current();
  desktop::WindowShape frame;
  frame.text = "Designer";
  desktop::Hwnd top = d.CreateWindow(frame);
  std::vector<desktop::Message> got;
  desktop::WindowShape child;
  child.parent = top;
  // Records every message the owner window receives; returning 0 means it handled it.
  child.onMessage = [&](desktop::Hwnd, const desktop::Message& m) -> int64_t {
    got.push_back(m);
    return 0;
  };
  desktop::Hwnd owner = d.CreateWindow(child);
  // The target is created for the child window, not for the top-level frame.
  void* target = QL_CreateMsgTarget(owner);
  ASSERT_NE(target, nullptr);
  Peer conduit("core");
  // The peer lists the top-level windows it can see by their text: the frame and the target's own
  // window.
  EXPECT_EQ(conduit.Ask("windows"), "[Designer][Quillet Msg Target]");
  conduit.Send("broadcast 3 1");
  // Pumps this process's messages so the relay can reach the owner, waiting at most 60 seconds.
  d.PumpUntil([&] { return !got.empty(); }, std::chrono::seconds(60));
  EXPECT_EQ(conduit.ReadLine(), "2") << "the frame and the target";
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, QL_GetRegisteredMsg());
  EXPECT_EQ(got[0].wparam, 3);
  // The relayed message keeps the registered id and the broadcast's two parameters, 3 and 1.
  EXPECT_EQ(got[0].lparam, 1);

  QL_DeleteMsgTarget(target);
  // A null target is accepted and does nothing.
  QL_DeleteMsgTarget(nullptr);
  EXPECT_EQ(conduit.Ask("windows"), "[Designer]") << "the target's window went with it";
}

// A desktop on which registering a message fails.
class NoRegistrationDesktop final : public desktop::Desktop {
 public:
  // Every member forwards to the real desktop except RegisterMessage.
  explicit NoRegistrationDesktop(desktop::Desktop& real) : r_(real) {}
  base::Clock& clock() override { return r_.clock(); }
  int32_t ProcessId() const override { return r_.ProcessId(); }
  desktop::Hwnd CreateWindow(desktop::WindowShape windowShape) override { return r_.CreateWindow(std::move(windowShape)); }
  bool DestroyWindow(desktop::Hwnd h) override { return r_.DestroyWindow(h); }
  bool IsWindow(desktop::Hwnd h) override { return r_.IsWindow(h); }
  bool IsOwnWindow(desktop::Hwnd h) override { return r_.IsOwnWindow(h); }
  std::vector<desktop::WindowInfo> EnumWindows() override { return r_.EnumWindows(); }
  std::optional<desktop::WindowInfo> GetWindowInfo(desktop::Hwnd h) override { return r_.GetWindowInfo(h); }
  std::string GetText(desktop::Hwnd h) override { return r_.GetText(h); }
  bool SetText(desktop::Hwnd h, std::string_view t) override { return r_.SetText(h, t); }
  bool SetDiscoverableText(desktop::Hwnd h, std::string_view t) override { return r_.SetDiscoverableText(h, t); }
  int32_t Send(desktop::Hwnd to, const desktop::Message& m, base::Duration t, int64_t* res) override {
    return r_.Send(to, m, t, res);
  }
  bool Post(desktop::Hwnd to, const desktop::Message& m) override { return r_.Post(to, m); }
  int32_t Broadcast(const desktop::Message& m, base::Duration t) override { return r_.Broadcast(m, t); }
  // Always returns 0, which makes the runtime's registration fail.
  uint32_t RegisterMessage(std::string_view) override { return 0; }
  bool PumpOnce() override { return r_.PumpOnce(); }
  bool PumpWait(base::Duration d) override { return r_.PumpWait(d); }
  void Sleep(base::Duration d) override { r_.Sleep(d); }
  desktop::TimerId SetTimer(base::Duration i, std::function<void()> fn) override {
    return r_.SetTimer(i, std::move(fn));
  }
  bool KillTimer(desktop::TimerId id) override { return r_.KillTimer(id); }
  bool EnableTimer(desktop::TimerId id, bool e) override { return r_.EnableTimer(id, e); }
  bool SetTimerInterval(desktop::TimerId id, base::Duration i) override { return r_.SetTimerInterval(id, i); }

 private:
  desktop::Desktop& r_;
};

TEST_F(IpcTest, FailedRegistrationShowsItsBoxAndKeepsTheSharedNumber) {
  Peer designer("dll");  // registered at its start-up and holds the block
  std::string ids = designer.Ask("registered-id");
  // stoul reads only the first of the peer's numbers.
  uint32_t shared = static_cast<uint32_t>(std::stoul(ids));

  NoRegistrationDesktop failing(*desktop_);
  // Must come before Runtime::Current, so that the runtime starts on the failing desktop.
  desktop::SetCurrent(&failing);
  Runtime& rt = Runtime::Current();
  EXPECT_THAT(BoxTexts(), ElementsAre("Quillet DLL Error 1030: Couldn't register message to communicate with conduit!"));
  EXPECT_EQ(rt.RegisteredMessage(), 0u);
  // QL_GetRegisteredMsg still returns the number the peer placed in the shared block, although
  // this process's own registration gave 0.
  EXPECT_EQ(QL_GetRegisteredMsg(), shared) << "one failing process does not silence the others";
  EXPECT_EQ(rt.IpcMessage(), shared);
  // The runtime is shut down before the real desktop is restored, so it never outlives the
  // stack-local wrapper.
  Runtime::Shutdown();
  desktop::SetCurrent(desktop_.get());
}

}  // namespace
}  // namespace fl::qlutil
