// Several simulated processes on one virtual clock, in one test.
//
// Each simulated process (SimProcess, a Desktop) runs its `main` on a thread
// of its own, but only one simulated process runs at any moment: the world
// hands a baton from process to process, like a single processor that
// switches only when a process waits. A process gives the baton back only
// inside a waiting call (PumpWait, PumpUntil, PumpFor, PumpOnce, Sleep, or a
// Send or Broadcast that waits for another process). The world then picks the
// next process that can go on (round robin from the one that just waited, so
// the order is fixed and every run of a test is the same); when none can, it
// moves the VirtualClock straight to the earliest deadline or due timer of a
// waiting process. So a 10-minute send time-out costs no real time. Shared
// test variables need no locks: every hand-over of the baton is a mutex
// hand-over.
//
// Waiting calls come only from the process's own thread while Run runs
// (std::logic_error otherwise); the other calls (creating windows, reading
// texts, posting) may also come from the test's thread between runs.
//
// A process can wait for:
//   - a reply to its send, or a sent message (nested handling), or its
//     deadline (inside Send/Broadcast);
//   - anything to handle (sent, posted, a due timer) or its deadline (pump);
//   - its deadline only (Sleep).
//
// Ending: Run returns when every main has returned, when `until()` holds, when
// no process can ever go on again (stalled: all wait with no deadline and no
// timer), or when virtual time passed `limit`. Processes that are still
// waiting stay where they are and go on at the next Run; the world's
// destructor ends them. A killed process (Kill, or Exit from its own thread)
// loses its windows at once; its pending senders get 0; its thread unwinds
// with SimProcessEnded from the call it waits in (desktop calls made while it
// unwinds fail without waiting).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/clock.h"
#include "platform/desktop/desktop.h"

namespace fl::desktop {

class SimWorld;
struct SimShared;

// Thrown inside a killed simulated process (or one whose world shuts down)
// from the call it waits in; the world catches it where the process's main
// began. It is deliberately not a std::exception: do not swallow it.
struct SimProcessEnded {};

class SimProcess final : public Desktop {
 public:
  ~SimProcess() override;
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& name() const { return name_; }
  // False once the process was killed, exited, or its main returned (a process
  // whose main returned has ended like a real one: its windows are gone).
  bool alive() const;
  // Ends this process now. Only from the process's own thread.
  [[noreturn]] void Exit();

  // Desktop
  base::Clock& clock() override;
  int32_t ProcessId() const override { return pid_; }
  Hwnd CreateWindow(WindowShape windowShape) override;
  bool DestroyWindow(Hwnd h) override;
  bool IsWindow(Hwnd h) override;
  bool IsOwnWindow(Hwnd h) override;
  std::vector<WindowInfo> EnumWindows() override;
  std::optional<WindowInfo> GetWindowInfo(Hwnd h) override;
  std::string GetText(Hwnd h) override;
  bool SetText(Hwnd h, std::string_view text) override;
  bool SetDiscoverableText(Hwnd h, std::string_view text) override;
  int32_t Send(Hwnd to, const Message& msg, base::Duration timeout,
               int64_t* result = nullptr) override;
  bool Post(Hwnd to, const Message& msg) override;
  int32_t Broadcast(const Message& msg, base::Duration perReceiverTimeout) override;
  uint32_t RegisterMessage(std::string_view name) override;
  bool PumpOnce() override;
  bool PumpWait(base::Duration maxWait) override;
  void Sleep(base::Duration d) override;
  TimerId SetTimer(base::Duration interval, std::function<void()> fn) override;
  bool KillTimer(TimerId id) override;
  bool EnableTimer(TimerId id, bool enabled) override;
  bool SetTimerInterval(TimerId id, base::Duration interval) override;

 private:
  friend class SimWorld;
  friend struct SimShared;
  SimProcess(SimShared* world, int32_t index, int32_t pid, std::string name);

  SimShared* world_;
  int32_t index_;
  int32_t pid_;
  std::string name_;
};

enum class SimRunResult : uint8_t {
  kAllEnded,   // every process's main has returned (or the process was killed)
  kCondition,  // until() became true
  kStalled,    // nobody can go on: every process waits with no deadline or timer
  kTimeLimit,  // virtual time passed the limit
};

class SimWorld {
 public:
  // The clock is the test's; the world moves it. It must outlive the world.
  explicit SimWorld(base::VirtualClock& clock);
  // Ends every process that is still alive and joins its thread.
  ~SimWorld();
  SimWorld(const SimWorld&) = delete;
  SimWorld& operator=(const SimWorld&) = delete;

  // Adds a simulated process. Its main runs on its own thread during Run, with
  // Current() naming the process; when main returns the process ends. A
  // process spawned with an empty main is passive: it exists and owns the
  // windows the test creates in it from the test thread, but never pumps.
  // Processes get the ids 1001, 1002, ... in the order they are spawned.
  SimProcess& Spawn(std::string name, std::function<void(SimProcess&)> main);

  // Runs the processes until one of the ends listed above. `until` is checked
  // each time the baton comes back to the world; `limit` is measured in
  // virtual time from the call. Call only from the test's own thread.
  SimRunResult Run(const std::function<bool()>& until = {},
                   base::Duration limit = std::chrono::hours(24));

  // Kills a process: from the test thread between runs, or from inside any
  // simulated process while it runs (itself included; then the call does not
  // return). Killing a process that has ended does nothing.
  void Kill(SimProcess& p);

  base::VirtualClock& clock();

 private:
  std::unique_ptr<SimShared> shared_;
};

}  // namespace fl::desktop
