// The message loop of the real desktop (internal to SystemDesktop): what runs
// the handlers of this process's windows, and what a send does while it
// waits.
//
// The pump handles, in this order, the sent messages and broadcasts that have
// arrived, the posted messages queued before it started, and the due timers
// (each at most once, never inside its own previous call). A send to another
// process waits for its reply until its deadline; meanwhile it handles sent
// messages and broadcasts addressed to this process (nested, up to
// kMaxNesting deep) but no posted message and no timer. An incoming send
// whose sender's deadline has passed is never handled; every other one gets
// a reply, which waits at most a second for room on its connection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/base/clock.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/system_transport.h"
#include "platform/desktop/system_windows.h"
#include "platform/desktop/window_records.h"
#include "platform/desktop/wire.h"

namespace fl::desktop {

class Pump {
 public:
  Pump(base::Clock& clock, WindowTables& tables, Transport& transport, Inbox& inbox);
  Pump(const Pump&) = delete;
  Pump& operator=(const Pump&) = delete;

  // How deep handlers are nested right now.
  int32_t depth() const { return depth_; }

  // Runs an own window's handler at once (a set-text message sets its text);
  // a failure when the window is not an own window.
  SendResult DispatchLocal(Hwnd h, const Message& msg);
  // Sends a frame to the process of `stem` and waits for its reply until
  // `deadlineNs`, handling sent messages meanwhile.
  SendResult SendFrame(const std::string& stem, wire::Frame f, int64_t deadlineNs);

  // Handles what is pending; `takeIn` first reads what has arrived (a caller
  // that has just polled skips that). True when anything was handled.
  bool HandlePending(bool takeIn = true);
  // Waits until something can be handled or `maxWait` has passed, then
  // handles what is pending.
  bool Wait(base::Duration maxWait);

  TimerId SetTimer(base::Duration interval, std::function<void()> fn);
  bool KillTimer(TimerId id) { return timers_.erase(id) > 0; }
  bool EnableTimer(TimerId id, bool enabled);
  bool SetTimerInterval(TimerId id, base::Duration interval);

 private:
  bool WriteFrame(uint64_t connId, const std::string& bytes, int64_t deadlineNs, bool dispatchWhileWaiting);
  void Reply(uint64_t connId, uint64_t id, SendResult r, int64_t deadlineNs);
  SendResult AwaitReply(uint64_t id, int64_t deadlineNs);
  bool DispatchSent();
  bool DispatchPosted();
  bool FireTimers();
  std::optional<base::Duration> NextTimerDue() const;

  base::Clock& clock_;
  WindowTables& tables_;
  Transport& transport_;
  Inbox& inbox_;
  int32_t depth_ = 0;
  std::map<TimerId, TimerState> timers_;
  TimerId nextTimer_ = 1;
};

}  // namespace fl::desktop
