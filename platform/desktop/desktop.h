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

namespace fl::desktop {

// A window handle: 32-bit, never 0 (no window) or 1 (kept free: the sync
// control uses 1 as its "debug session" marker). Handles stay at or below
// kMaxHandle, so their signed and unsigned decimal texts are the same.
// Handles are unique among the live windows of every process of one root.
using Hwnd = uint32_t;
inline constexpr Hwnd kNoWindow = 0;
inline constexpr Hwnd kFirstHandle = 2;
inline constexpr Hwnd kMaxHandle = 0x7FFFFFFF;

// Message numbers.
inline constexpr uint32_t kSetText = 12;  // set the window's text (WM_SETTEXT)
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// The longest text a message carries; a longer one is not delivered.
inline constexpr std::size_t kMaxTextBytes = 64 * 1024;
// The longest discoverable text a window publishes; a longer one is cut.
inline constexpr std::size_t kMaxDiscoverableBytes = 4096;
// How deep sends may nest inside one process; a deeper incoming send is
// answered "not delivered" at once.
inline constexpr int32_t kMaxNesting = 64;

// One message. For kSetText only `text` counts (its bytes pass unchanged, cut
// at the first NUL byte as the platform's C-string text is). Other messages
// carry two parameters and, where the caller wants, a text too.
struct Message {
  uint32_t id = 0;
  int64_t wparam = 0;
  int64_t lparam = 0;
  std::string text;
};

// What a window does with a kSetText message or with SetText:
enum class TextMode : uint8_t {
  // Frames, labels, progress texts: the text is the discoverable text, and
  // every change shows in the published table at once.
  kPublished,
  // Mailboxes (single-line edit boxes): the discoverable text stays the text
  // the window was created with (or the last SetDiscoverableText) for its
  // whole life; delivered texts and SetText change only the content, which
  // only the owning process reads. A mailbox marker thus stays discoverable
  // while messages deliver their own content.
  kMailbox,
};

// Runs for every message but kSetText; its result goes back to the sender.
using MessageHandler = std::function<int64_t(Hwnd self, const Message& msg)>;
// Runs after the window's text changed, whether a kSetText message or the
// owner's own SetText changed it (also when it was emptied).
using ChangeHandler = std::function<void(Hwnd self)>;

struct WindowShape {
  Hwnd parent = kNoWindow;      // an own window, or kNoWindow for a top-level window
  std::string className;        // "Edit", "Static", "ThunderForm"... as the caller likes
  std::string text;             // the creation text
  TextMode textMode = TextMode::kPublished;
  ChangeHandler onChange;       // may be empty
  MessageHandler onMessage;     // may be empty (then every message answers 0)
  // Tests only: ask for this handle. CreateWindow fails (returns kNoWindow)
  // when it is out of range or names a live window.
  Hwnd requestedHandle = kNoWindow;
};

// A window as any process sees it.
struct WindowInfo {
  Hwnd handle = kNoWindow;
  Hwnd parent = kNoWindow;  // kNoWindow for a top-level window
  uint32_t depth = 0;       // 0 top-level, 1 its children, 2 grandchildren...
  std::string className;
  std::string text;         // the discoverable text
  int32_t ownerPid = 0;     // the owning process (a simulated id in SimWorld)
};

using TimerId = uint32_t;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // The clock every wait of this desktop runs on. Protocol code takes its own
  // deadlines from it too (a VirtualClock in SimWorld).
  virtual base::Clock& clock() = 0;
  // The id of the process this desktop belongs to (WindowInfo::ownerPid).
  virtual int32_t ProcessId() const = 0;

  // ---- Windows ---------------------------------------------------------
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

  // ---- Messages --------------------------------------------------------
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

  // ---- Pump and timers -------------------------------------------------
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

// Descendants of `top` in an EnumWindows list (all levels, not `top` itself).
std::vector<WindowInfo> DescendantsOf(const std::vector<WindowInfo>& all, Hwnd top);

// A failure to set up the desktop (runtime folder, socket, tables).
class DesktopError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace fl::desktop
