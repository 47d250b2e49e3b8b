// The desktop: windows with a class name and a text, synchronous and posted
// messages between the windows of every process of the user, a message pump
// with timers, registered messages and broadcasts.
//
// Protocol code is written against the abstract `Desktop`. Two
// implementations exist:
//   - SystemDesktop (system_desktop.h): the real one, one per process, talking
//     to the other processes of the same root through Unix sockets in the
//     private runtime folder.
//   - SimWorld / SimProcess (sim_desktop.h): several simulated processes in one
//     test, on a VirtualClock whose time jumps whenever every simulated process
//     is waiting, so that 40 s, 50 s and 10 min time-outs pass at once.
//
// Threads: a Desktop is used by one thread, the thread of "its process" (the
// product is single-threaded and event-driven). Handlers, change handlers and
// timer callbacks always run on that thread, from inside a call the owner made:
// PumpOnce/PumpWait/PumpUntil/PumpFor (everything), Send/Broadcast while they
// wait (sent messages only: nested delivery), or a direct call on an own window.
//
// The values the interface speaks in are in window.h (handles, shapes,
// window information, handlers) and message.h (messages and their limits);
// this header includes both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/desktop/message.h"
#include "platform/desktop/window.h"

namespace fl::desktop {

using TimerId = uint32_t;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // The clock every wait of this desktop runs on. Protocol code takes its own
  // deadlines from it too (a VirtualClock in SimWorld).
  virtual base::Clock& clock() = 0;
  // The id of the process this desktop belongs to (WindowInfo::ownerPid).
  virtual int32_t ProcessId() const = 0;

  // Windows.
  // Creates a window of this process; kNoWindow when the parent is not an own
  // window, the requested handle is taken, or no handle is left.
  virtual Hwnd CreateWindow(WindowShape windowShape) = 0;
  // Destroys an own window and all its descendants; false for a window that is
  // not this process's. Safe from inside the window's own handler.
  virtual bool DestroyWindow(Hwnd h) = 0;
  // True while `h` names a window of a live process.
  virtual bool IsWindow(Hwnd h) = 0;
  virtual bool IsOwnWindow(Hwnd h) = 0;
  // Every window of every live process: each top-level window followed by its
  // descendants (pre-order, children in creation order). Windows of ended
  // processes are never listed.
  virtual std::vector<WindowInfo> EnumWindows() = 0;
  virtual std::optional<WindowInfo> GetWindowInfo(Hwnd h) = 0;
  // The text as this process reads it: an own window's current text (a
  // mailbox's content), another process's window's discoverable text; empty
  // for a window that does not exist.
  virtual std::string GetText(Hwnd h) = 0;
  // Sets an own window's text as a kSetText message would (without the
  // message's length limit) and runs its change handler. False when `h` is not
  // an own window.
  virtual bool SetText(Hwnd h, std::string_view text) = 0;
  // Changes an own window's discoverable text, whatever its TextMode; the
  // change handler does not run.
  virtual bool SetDiscoverableText(Hwnd h, std::string_view text) = 0;

  // Messages.
  // Sends a message and waits at most `timeout` for the receiver's handler to
  // run to its end. Returns non-zero (1) when it did, with the handler's result
  // in *result (1 for kSetText); 0 when the window or its process is gone, the
  // text is too long, the deadline passed first (a reply that comes later is
  // dropped), or the receiver failed. A message that the receiver has not begun
  // to handle by the deadline is never handled.
  // An own window's handler is called at once (no time-out applies). While the
  // send waits, sends and broadcasts addressed to this process's windows are
  // handled at once (nested, to any depth up to kMaxNesting); posted messages
  // and timers wait for the pump. Messages from one sender to one receiver are
  // handled in the order they were sent.
  virtual int32_t Send(Hwnd to, const Message& msg, base::Duration timeout,
                       int64_t* result = nullptr) = 0;
  // The window-text send: Send(to, {kSetText, 0, 0, text}, timeout).
  int32_t SendSetText(Hwnd to, std::string_view text, base::Duration timeout);

  // Queues a message for the window's pump and returns at once; false when the
  // window does not exist or the text is too long. Posted messages of one
  // sender to one receiver keep their order.
  virtual bool Post(Hwnd to, const Message& msg) = 0;

  // Sends the message to every top-level window of every process (this
  // process's own first, handled at once). Each other process handles it for
  // all its top-level windows from its own pump (or nested in a send wait) and
  // gets at most `perReceiverTimeout` to do so. Returns the number of windows
  // whose handler ran to its end.
  virtual int32_t Broadcast(const Message& msg, base::Duration perReceiverTimeout) = 0;

  // The number of a registered message: the same in every process of the root
  // for the same name, ignoring letter case (ASCII), in kFirstRegisteredMessage
  // .. kLastRegisteredMessage. 0 for an empty or invalid name (NUL, line break,
  // longer than 255 bytes) or when every number is taken.
  virtual uint32_t RegisterMessage(std::string_view name) = 0;

  // The pump and the timers.
  // Handles everything that is pending now: sent messages and broadcasts, then
  // the posted messages that were queued, then the due timers (each once).
  // Returns true when it handled anything. It does not wait; in SimWorld it
  // lets the other simulated processes run first and, when nothing at all
  // happens, lets virtual time move by at most 1 ms, so that a loop of
  // PumpOnce calls with a deadline ends.
  virtual bool PumpOnce() = 0;
  // Waits until something can be handled or `maxWait` has passed, then handles
  // what is pending as PumpOnce does. Returns true when it handled anything.
  virtual bool PumpWait(base::Duration maxWait) = 0;
  // Pumps until done() is true or the time-out passes. done() is checked
  // before each wait and after each handling. Returns done()'s last value.
  bool PumpUntil(const std::function<bool()>& done, base::Duration timeout);
  // The same up to a deadline taken on clock().
  bool PumpUntil(const std::function<bool()>& done, const base::Deadline& deadline);
  // Pumps for the given time.
  void PumpFor(base::Duration d);
  // Blocks without handling anything (a process busy elsewhere). In SimWorld
  // the other processes run meanwhile and virtual time moves by `d`.
  virtual void Sleep(base::Duration d) = 0;

  // A timer that calls `fn` every `interval`, only from the pump (never inside
  // a send wait), and never again while its own previous call still runs (a
  // callback that pumps does not re-enter itself). Due ticks do not pile up:
  // a late timer fires once. Intervals below 10 ms count as 10 ms. Returns 0
  // when `fn` is empty.
  virtual TimerId SetTimer(base::Duration interval, std::function<void()> fn) = 0;
  virtual bool KillTimer(TimerId id) = 0;
  // Disables or enables a timer; enabling restarts its interval from now.
  virtual bool EnableTimer(TimerId id, bool enabled) = 0;
  // Changes the interval and restarts it from now.
  virtual bool SetTimerInterval(TimerId id, base::Duration interval) = 0;
};

// The desktop of the calling thread: the one installed with SetCurrent on this
// thread (SimWorld does it for each simulated process), else the one installed
// for the whole process, else the process's SystemDesktop, opened on first
// use (throws DesktopError when it cannot be opened).
Desktop& Current();
// Installs a desktop for the whole process (nullptr: back to the default).
void SetCurrent(Desktop* desktop);
// Installs a desktop for the calling thread only (nullptr: none).
void SetCurrentForThread(Desktop* desktop);

// A failure to set up the desktop (runtime folder, socket, tables).
class DesktopError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace fl::desktop
