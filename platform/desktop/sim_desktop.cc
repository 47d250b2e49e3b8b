/*
 * Simulates several processes inside one test. Each SimProcess runs its main on its own thread,
 * but only the holder of the baton in SimShared runs, and the baton passes under mu. SimWorld::Run
 * is the scheduler: it hands the baton to the next runnable process in round-robin order and waits
 * until a blocking call gives it back. When no process can run, it advances the VirtualClock to
 * the earliest deadline or timer. A send queues a SimRequest at the receiver and waits for a
 * SimReply keyed by send id, handling its own incoming sends meanwhile. Ending a process drops its
 * windows and queues and fails every send that waits on it.
 */
#include "platform/desktop/sim_desktop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/base/text.h"
#include "platform/desktop/window_records.h"

namespace fl::desktop {

using base::Duration;

namespace {

using SimWindow = WindowRecord;

using SimPosted = PostedMessage;
using SimTimer = TimerState;

}  // namespace

// A sent message or a broadcast queued at its receiver.
struct SimRequest {
  // Taken from nextSendId; the sender's pendingSends and replies are keyed by it.
  uint64_t id = 0;
  // DeliverReply ignores an index outside procs.
  int32_t from = -1;  // sender's index
  // When set, target is ignored: the receiver runs the message on each of its top-level windows
  // and replies with how many handled it.
  bool broadcast = false;
  Hwnd target = kNoWindow;
  Message msg;
  // Virtual time from which the request is dropped without being begun.
  Duration deadline{0};
};

// The answer to one send, and what a simulated process waits for.
struct SimReply {
  // Every failure is a default SimReply{}, so ok false means "not delivered".
  bool ok = false;
  int64_t result = 0;
};

// What a process is blocked in; Runnable and NextWake decide on it. kStart means the process has
// not run yet; kPassive means it was spawned without main and never runs.
enum class SimWaitKind : uint8_t { kRunning, kStart, kPassive, kPump, kSend, kSleep };

// Everything of one simulated process. Touched only by the thread that holds
// the baton (see sim_desktop.h).
struct SimProc {
  // The Desktop handed to main and returned by Spawn.
  std::unique_ptr<SimProcess> self;
  int32_t index = 0;
  std::function<void(SimProcess&)> main;
  std::thread thread;
  std::condition_variable cv;

  bool killed = false;    // ended by Kill/Exit (the thread must unwind)
  bool ended = false;     // killed, or main returned: windows gone
  bool finished = false;  // the thread has left main

  // Every window of the process, top-level or child, by handle. Holding shared_ptr copies keeps a
  // window alive for a handler that destroys it.
  std::map<Hwnd, std::shared_ptr<SimWindow>> windows;
  std::vector<Hwnd> topLevel;  // creation order
  // Sends and broadcasts aimed at this process, handled oldest first.
  std::deque<SimRequest> incoming;
  std::deque<SimPosted> posted;
  std::map<TimerId, SimTimer> timers;
  TimerId nextTimer = 1;
  // How deep DispatchLocal calls are nested right now, capped at kMaxNesting.
  int32_t depth = 0;

  // The wait fields are written by the process before Block and read by the world thread in
  // Runnable and NextWake. Block resets wait and hasDeadline when the baton returns.
  SimWaitKind wait = SimWaitKind::kStart;
  Duration deadline{0};
  bool hasDeadline = false;
  // The send id whose reply ends a kSend wait.
  uint64_t waitingFor = 0;

  // Only ids listed here can receive a reply; AwaitReply erases them when it returns.
  std::map<uint64_t, int32_t> pendingSends;  // send id -> receiver index
  std::map<uint64_t, SimReply> replies;
};

struct SimShared {
  explicit SimShared(base::VirtualClock& c) : clock(c) {}

  base::VirtualClock& clock;
  std::mutex mu;
  std::condition_variable worldCv;
  int32_t baton = -1;  // index of the running process; -1: the world
  bool running = false;
  std::vector<std::unique_ptr<SimProc>> procs;
  // Handle to process index across the whole world, which keeps handles unique. Entries leave with
  // their window or process.
  std::map<Hwnd, int32_t> handleOwner;
  // Where the search for a free automatic handle starts; it wraps to kFirstHandle.
  Hwnd nextHandle = 1000;
  // Lowercased message name to number, so RegisterMessage ignores case.
  std::map<std::string, uint32_t> messages;
  uint32_t nextMessage = kFirstRegisteredMessage;
  uint64_t nextSendId = 1;
  // Round-robin position: Run starts its search just after this index.
  int32_t lastRun = -1;
  // First exception that escaped any main; Run rethrows it on its own thread.
  std::exception_ptr error;

  Duration Now() const { return clock.Monotonic(); }

  // ---- baton --------------------------------------------------------------
  // Gives the baton back to the world and waits until it comes back. The
  // caller has set p.wait and the deadline.
  void Block(SimProc& p) {
    // The process hands the baton to the world and sleeps on its own cv until Run gives the baton
    // back to it.
    std::unique_lock lk(mu);
    baton = -1;
    worldCv.notify_all();
    p.cv.wait(lk, [&] { return baton == p.index; });
    p.wait = SimWaitKind::kRunning;
    p.hasDeadline = false;
    lk.unlock();
    // A process killed while waiting unwinds from here. The check on uncaught_exceptions keeps it
    // from throwing during an unwind already in progress.
    if (p.killed && std::uncaught_exceptions() == 0) throw SimProcessEnded{};
  }

  // Timers whose callback is still running are skipped, so a callback that pumps cannot make its
  // own timer look due.
  bool TimerDue(const SimProc& p, Duration now) const {
    for (const auto& [id, t] : p.timers)
      if (t.enabled && !t.running && t.due <= now) return true;
    return false;
  }

  // A killed process is runnable so it can return from Block and unwind there; a passive one has
  // no thread to run. For example, a kSend wait becomes runnable when its reply arrives, when a
  // send arrives for it, or when its deadline passes.
  bool Runnable(const SimProc& p, Duration now) const {
    if (p.finished) return false;
    if (p.killed) return p.wait != SimWaitKind::kPassive;
    const bool late = p.hasDeadline && now >= p.deadline;
    switch (p.wait) {
      case SimWaitKind::kStart:
        return true;
      case SimWaitKind::kPump:
        return late || !p.incoming.empty() || !p.posted.empty() || TimerDue(p, now);
      case SimWaitKind::kSend:
        return late || !p.incoming.empty() || p.replies.count(p.waitingFor) > 0;
      case SimWaitKind::kSleep:
        return late;
      case SimWaitKind::kPassive:
      case SimWaitKind::kRunning:
        return false;
    }
    return false;
  }

  // The earliest virtual time at which a waiting process could go on.
  std::optional<Duration> NextWake() const {
    std::optional<Duration> best;
    auto consider = [&](Duration t) {
      if (!best || t < *best) best = t;
    };
    for (const auto& pp : procs) {
      const SimProc& p = *pp;
      if (p.finished || p.killed) continue;
      if (p.wait != SimWaitKind::kPump && p.wait != SimWaitKind::kSend && p.wait != SimWaitKind::kSleep)
        continue;
      if (p.hasDeadline) consider(p.deadline);
      if (p.wait == SimWaitKind::kPump)
        for (const auto& [id, t] : p.timers)
          if (t.enabled && !t.running) consider(t.due);
    }
    return best;
  }

  // Runs one process until it gives the baton back. Lock held by the caller.
  void RunTurn(std::unique_lock<std::mutex>& lk, SimProc& p) {
    // Marks p as the holder and wakes it. wait releases mu until Block or the end of ProcessThread
    // sets the baton back to -1.
    baton = p.index;
    lastRun = p.index;
    p.cv.notify_all();
    worldCv.wait(lk, [&] { return baton == -1; });
  }

  // ---- windows ------------------------------------------------------------
  SimProc* OwnerOf(Hwnd h) {
    auto it = handleOwner.find(h);
    if (it == handleOwner.end()) return nullptr;
    SimProc* p = procs[static_cast<std::size_t>(it->second)].get();
    return p->ended ? nullptr : p;
  }

  std::shared_ptr<SimWindow> WindowOf(Hwnd h) {
    SimProc* p = OwnerOf(h);
    if (!p) return nullptr;
    auto it = p->windows.find(h);
    return it == p->windows.end() ? nullptr : it->second;
  }

  // Depth-first, children first, over a copy of the child list. It does not unlink h from its
  // parent; DestroyWindow does that.
  void RemoveWindowTree(SimProc& p, Hwnd h) {
    auto it = p.windows.find(h);
    if (it == p.windows.end()) return;
    std::shared_ptr<SimWindow> w = it->second;
    for (Hwnd c : std::vector<Hwnd>(w->children)) RemoveWindowTree(p, c);
    p.windows.erase(h);
    handleOwner.erase(h);
  }

  // Pre-order with depths, the order EnumWindows promises.
  void AppendTree(const SimProc& p, Hwnd h, uint32_t depth, std::vector<WindowInfo>& out) const {
    auto it = p.windows.find(h);
    if (it == p.windows.end()) return;
    const SimWindow& w = *it->second;
    out.push_back(WindowInfo{w.handle, w.parent, depth, w.className, w.discoverable,
                             p.self->ProcessId()});
    for (Hwnd c : w.children) AppendTree(p, c, depth + 1, out);
  }

  // ---- messages -----------------------------------------------------------
  void DeliverReply(int32_t senderIndex, uint64_t id, SimReply r) {
    if (senderIndex < 0 || static_cast<std::size_t>(senderIndex) >= procs.size()) return;
    SimProc& s = *procs[static_cast<std::size_t>(senderIndex)];
    if (s.ended) return;
    if (s.pendingSends.count(id) == 0) return;  // the sender gave up: a late reply
    s.replies[id] = r;
  }

  // Ends a process: its windows vanish, its queues are dropped, every send
  // waiting for it fails.
  void EndProcess(SimProc& p) {
    if (p.ended) return;
    p.ended = true;
    for (const auto& [h, w] : p.windows) handleOwner.erase(h);
    p.windows.clear();
    p.topLevel.clear();
    // Each queued request is answered with failure at once, so its sender need not wait for the
    // deadline.
    for (const SimRequest& r : p.incoming) DeliverReply(r.from, r.id, SimReply{});
    p.incoming.clear();
    p.posted.clear();
    p.timers.clear();
    // Sends to p whose request has already left its queue, such as one p was handling when it
    // ended, are failed here unless already answered.
    for (auto& qq : procs) {
      SimProc& q = *qq;
      if (q.ended) continue;
      for (const auto& [id, target] : q.pendingSends)
        if (target == p.index && q.replies.count(id) == 0) q.replies[id] = SimReply{};
    }
  }
};

namespace {

// Set by ProcessThread. It lets waiting calls check that they run on their own process's thread,
// and lets Kill tell a process killing itself from one killed from outside.
thread_local SimProc* t_running = nullptr;  // the simulated process of this thread

}  // namespace

// ---- SimProcess ------------------------------------------------------------

SimProcess::SimProcess(SimShared* world, int32_t index, int32_t pid, std::string name)
    : world_(world), index_(index), pid_(pid), name_(std::move(name)) {}

SimProcess::~SimProcess() = default;

namespace {
SimProc& ProcOf(SimShared* w, int32_t index) { return *w->procs[static_cast<std::size_t>(index)]; }
}  // namespace

#define FL_SIM_PROC ProcOf(world_, index_)

bool SimProcess::alive() const { return !ProcOf(world_, index_).ended; }

// The process must be ending itself from its own thread. The throw unwinds main and is caught in
// ProcessThread.
void SimProcess::Exit() {
  SimProc& p = FL_SIM_PROC;
  if (t_running != &p) throw std::logic_error("SimProcess::Exit outside the process's own thread");
  world_->EndProcess(p);
  p.killed = true;
  throw SimProcessEnded{};
}

base::Clock& SimProcess::clock() { return world_->clock; }

// The parent must be an own window. A requested handle must be in range and free in every process.
// Otherwise the search starts at nextHandle, wraps from kMaxHandle to kFirstHandle, and gives up
// after kMaxHandle tries.
Hwnd SimProcess::CreateWindow(WindowShape windowShape) {
  SimProc& p = FL_SIM_PROC;
  if (p.ended) return kNoWindow;
  std::shared_ptr<SimWindow> parent;
  if (windowShape.parent != kNoWindow) {
    auto it = p.windows.find(windowShape.parent);
    if (it == p.windows.end()) return kNoWindow;
    parent = it->second;
  }
  Hwnd h = kNoWindow;
  if (windowShape.requestedHandle != kNoWindow) {
    if (windowShape.requestedHandle < kFirstHandle || windowShape.requestedHandle > kMaxHandle) return kNoWindow;
    if (world_->handleOwner.count(windowShape.requestedHandle)) return kNoWindow;
    h = windowShape.requestedHandle;
  } else {
    for (uint32_t tries = 0; tries < kMaxHandle; ++tries) {
      Hwnd c = world_->nextHandle;
      world_->nextHandle = c >= kMaxHandle ? kFirstHandle : c + 1;
      if (!world_->handleOwner.count(c)) {
        h = c;
        break;
      }
    }
    if (h == kNoWindow) return kNoWindow;
  }
  auto w = std::make_shared<SimWindow>();
  w->handle = h;
  w->parent = windowShape.parent;
  w->className = std::move(windowShape.className);
  // The discoverable text starts as the capped initial text, whatever the TextMode.
  w->discoverable = CapDiscoverable(windowShape.text);
  w->content = std::move(windowShape.text);
  w->mode = windowShape.textMode;
  w->onChange = std::move(windowShape.onChange);
  w->onMessage = std::move(windowShape.onMessage);
  p.windows[h] = w;
  world_->handleOwner[h] = index_;
  if (parent)
    parent->children.push_back(h);
  else
    p.topLevel.push_back(h);
  return h;
}

bool SimProcess::DestroyWindow(Hwnd h) {
  SimProc& p = FL_SIM_PROC;
  auto it = p.windows.find(h);
  if (p.ended || it == p.windows.end()) return false;
  // The parent is read before removal because removal drops the record.
  const Hwnd parent = it->second->parent;
  world_->RemoveWindowTree(p, h);
  if (parent != kNoWindow) {
    auto pit = p.windows.find(parent);
    if (pit != p.windows.end()) std::erase(pit->second->children, h);
  } else {
    std::erase(p.topLevel, h);
  }
  return true;
}

bool SimProcess::IsWindow(Hwnd h) { return world_->WindowOf(h) != nullptr; }

bool SimProcess::IsOwnWindow(Hwnd h) {
  SimProc& p = FL_SIM_PROC;
  return !p.ended && p.windows.count(h) > 0;
}

std::vector<WindowInfo> SimProcess::EnumWindows() {
  std::vector<WindowInfo> out;
  for (const auto& pp : world_->procs) {
    if (pp->ended) continue;
    for (Hwnd t : pp->topLevel) world_->AppendTree(*pp, t, 0, out);
  }
  return out;
}

// Depth is counted by walking up the parents: a child of a child of a top-level window gets 2.
std::optional<WindowInfo> SimProcess::GetWindowInfo(Hwnd h) {
  SimProc* owner = world_->OwnerOf(h);
  auto w = world_->WindowOf(h);
  if (!owner || !w) return std::nullopt;
  uint32_t depth = 0;
  for (Hwnd up = w->parent; up != kNoWindow;) {
    ++depth;
    auto it = owner->windows.find(up);
    if (it == owner->windows.end()) break;
    up = it->second->parent;
  }
  return WindowInfo{w->handle, w->parent, depth, w->className, w->discoverable, owner->self->ProcessId()};
}

// An own window yields its content and any other window its discoverable text, so one window can
// read differently from different processes.
std::string SimProcess::GetText(Hwnd h) {
  SimProc& p = FL_SIM_PROC;
  if (!p.ended) {
    auto it = p.windows.find(h);
    if (it != p.windows.end()) return it->second->content;
  }
  auto w = world_->WindowOf(h);
  return w ? w->discoverable : std::string();
}

namespace {
// Sets the text of a window of the calling process and runs its change handler.
void ApplyText(const std::shared_ptr<SimWindow>& w, std::string_view text) {
  w->content = std::string(text);
  // Only published windows mirror their text into the discoverable one, capped.
  if (w->mode == TextMode::kPublished) w->discoverable = CapDiscoverable(text);
  if (w->onChange) {
    ChangeHandler h = w->onChange;  // the window may be destroyed by its handler
    h(w->handle);
  }
}
}  // namespace

bool SimProcess::SetText(Hwnd h, std::string_view text) {
  SimProc& p = FL_SIM_PROC;
  auto it = p.windows.find(h);
  if (p.ended || it == p.windows.end()) return false;
  std::shared_ptr<SimWindow> w = it->second;
  ApplyText(w, text);
  return true;
}

bool SimProcess::SetDiscoverableText(Hwnd h, std::string_view text) {
  SimProc& p = FL_SIM_PROC;
  auto it = p.windows.find(h);
  if (p.ended || it == p.windows.end()) return false;
  it->second->discoverable = CapDiscoverable(text);
  return true;
}

// The calling process's own handling of one message for one of its windows.
namespace {
// Counts nesting and also undoes the count when a handler throws.
struct DepthGuard {
  int32_t& d;
  explicit DepthGuard(int32_t& depth) : d(depth) { ++d; }
  ~DepthGuard() { --d; }
};

// kSetText is applied directly with result 1 and never reaches onMessage. A window with no handler
// still counts as handled, with result 0. A missing window fails.
SimReply DispatchLocal(SimProc& p, Hwnd h, const Message& msg) {
  auto it = p.windows.find(h);
  if (it == p.windows.end()) return SimReply{};
  std::shared_ptr<SimWindow> w = it->second;
  DepthGuard guard(p.depth);
  if (msg.id == kSetText) {
    ApplyText(w, msg.text);
    return SimReply{true, 1};
  }
  if (!w->onMessage) return SimReply{true, 0};
  MessageHandler handler = w->onMessage;
  return SimReply{true, handler(h, msg)};
}

// Handles every queued sent message and broadcast, oldest first.
bool HandleIncoming(SimShared& world, SimProc& p) {
  bool handled = false;
  while (!p.incoming.empty() && !p.ended) {
    SimRequest r = std::move(p.incoming.front());
    p.incoming.pop_front();
    handled = true;
    // No reply is sent; the sender gives up on its own when it reaches the same deadline.
    if (world.Now() >= r.deadline) continue;  // never begun in time: never handled
    if (p.depth >= kMaxNesting) {
      world.DeliverReply(r.from, r.id, SimReply{});
      continue;
    }
    SimReply reply;
    try {
      if (r.broadcast) {
        int64_t count = 0;
        // The copy of topLevel keeps the loop valid while handlers create or destroy top-level
        // windows.
        for (Hwnd t : std::vector<Hwnd>(p.topLevel))
          if (DispatchLocal(p, t, r.msg).ok) ++count;
        reply = SimReply{true, count};
      } else {
        reply = DispatchLocal(p, r.target, r.msg);
      }
    } catch (...) {
      // The sender gets its failure before the exception goes on, so it does not wait for the
      // deadline.
      world.DeliverReply(r.from, r.id, SimReply{});
      throw;
    }
    world.DeliverReply(r.from, r.id, reply);
  }
  return handled;
}

}  // namespace

namespace {
// Checks that a waiting call comes from the process's own thread; a process
// that has ended (and is not unwinding) ends the call with SimProcessEnded.
// Returns false when the call must fail at once.
bool EnterWaitingCall(SimProc& p) {
  if (p.ended) {
    // Only a call on the process's own thread that is not already unwinding throws. In every other
    // case an ended process makes the call fail with false.
    if (p.killed && std::uncaught_exceptions() == 0 && t_running == &p) throw SimProcessEnded{};
    return false;
  }
  if (t_running != &p)
    throw std::logic_error("a simulated process waits only on its own thread, inside SimWorld::Run");
  return true;
}

// Waits for the reply to send `id`; handles sent messages meanwhile.
SimReply AwaitReply(SimShared& world, SimProc& p, uint64_t id, Duration deadline) {
  for (;;) {
    if (auto it = p.replies.find(id); it != p.replies.end()) {
      SimReply r = it->second;
      p.replies.erase(it);
      p.pendingSends.erase(id);
      return r;
    }
    if (p.ended || world.Now() >= deadline) {
      p.pendingSends.erase(id);
      p.replies.erase(id);
      return SimReply{};
    }
    if (!p.incoming.empty()) {
      HandleIncoming(world, p);
      continue;
    }
    p.wait = SimWaitKind::kSend;
    p.deadline = deadline;
    p.hasDeadline = true;
    p.waitingFor = id;
    world.Block(p);
  }
}
}  // namespace

// kSetText is cut at NUL before the length check. An own window is handled at once with no
// time-out. A negative time-out becomes 0, which makes the deadline now, so the receiver drops the
// request unhandled.
int32_t SimProcess::Send(Hwnd to, const Message& msg, Duration timeout, int64_t* result) {
  SimProc& p = FL_SIM_PROC;
  if (p.ended) {
    EnterWaitingCall(p);
    return 0;
  }
  Message m = msg;
  if (m.id == kSetText) m.text = CutAtNul(m.text);
  if (m.text.size() > kMaxTextBytes) return 0;
  SimProc* owner = world_->OwnerOf(to);
  if (!owner) return 0;
  if (owner == &p) {
    if (p.depth >= kMaxNesting) return 0;
    SimReply r = DispatchLocal(p, to, m);
    if (r.ok && result) *result = r.result;
    return r.ok ? 1 : 0;
  }
  if (!EnterWaitingCall(p)) return 0;
  const uint64_t id = world_->nextSendId++;
  const Duration deadline = world_->Now() + std::max(timeout, Duration{0});
  owner->incoming.push_back(SimRequest{id, index_, false, to, std::move(m), deadline});
  p.pendingSends[id] = owner->index;
  SimReply r = AwaitReply(*world_, p, id, deadline);
  if (r.ok && result) *result = r.result;
  return r.ok ? 1 : 0;
}

// Posted text is not cut at NUL, and the sender's own state is not checked.
bool SimProcess::Post(Hwnd to, const Message& msg) {
  if (msg.text.size() > kMaxTextBytes) return false;
  SimProc* owner = world_->OwnerOf(to);
  if (!owner) return false;
  owner->posted.push_back(SimPosted{to, msg});
  return true;
}

// Own windows are handled first. Then the other processes are asked one at a time, each with its
// own deadline, so the whole call can last up to one time-out per process. Processes with no
// top-level window are skipped.
int32_t SimProcess::Broadcast(const Message& msg, Duration perReceiverTimeout) {
  SimProc& p = FL_SIM_PROC;
  if (!EnterWaitingCall(p)) return 0;
  if (msg.text.size() > kMaxTextBytes) return 0;
  int32_t count = 0;
  for (Hwnd t : std::vector<Hwnd>(p.topLevel))
    if (DispatchLocal(p, t, msg).ok) ++count;
  for (std::size_t i = 0; i < world_->procs.size(); ++i) {
    SimProc& q = *world_->procs[i];
    if (&q == &p || q.ended || q.topLevel.empty()) continue;
    if (p.ended) break;
    const uint64_t id = world_->nextSendId++;
    const Duration deadline = world_->Now() + std::max(perReceiverTimeout, Duration{0});
    q.incoming.push_back(SimRequest{id, index_, true, kNoWindow, msg, deadline});
    p.pendingSends[id] = q.index;
    SimReply r = AwaitReply(*world_, p, id, deadline);
    // The reply's result is that receiver's count of top-level windows that handled the message.
    if (r.ok) count += static_cast<int32_t>(r.result);
  }
  return count;
}

// Numbers are handed out in order and never reused, shared by every process of the world.
uint32_t SimProcess::RegisterMessage(std::string_view name) {
  if (!ValidMessageName(name)) return 0;
  std::string key = base::ToLowerAscii(name);
  auto it = world_->messages.find(key);
  if (it != world_->messages.end()) return it->second;
  if (world_->nextMessage > kLastRegisteredMessage) return 0;
  const uint32_t id = world_->nextMessage++;
  world_->messages.emplace(std::move(key), id);
  return id;
}

namespace {
// Handles what is pending now: sent messages, then the posted messages queued
// when this began, then due timers (each once).
bool HandlePending(SimShared& world, SimProc& p) {
  bool handled = HandleIncoming(world, p);
  std::size_t n = p.posted.size();
  while (n-- > 0 && !p.posted.empty() && !p.ended) {
    SimPosted m = std::move(p.posted.front());
    p.posted.pop_front();
    DispatchLocal(p, m.target, m.msg);
    handled = true;
  }
  std::vector<TimerId> ids;
  // Timer ids are copied and each is looked up again, so callbacks may set or kill timers.
  for (const auto& [id, t] : p.timers) ids.push_back(id);
  for (TimerId id : ids) {
    if (p.ended) break;
    auto it = p.timers.find(id);
    if (it == p.timers.end()) continue;
    SimTimer& t = it->second;
    const Duration now = world.Now();
    if (!t.enabled || t.running || t.due > now) continue;
    t.running = true;
    // The next due time counts from now, not from the old due time, so a late timer fires once.
    t.due = now + t.interval;
    // The copy keeps the callable alive if the callback kills its own timer. Reset clears running
    // afterwards, even if the callback throws.
    std::shared_ptr<std::function<void()>> fn = t.fn;
    struct Reset {
      SimProc& p;
      TimerId id;
      ~Reset() {
        auto it = p.timers.find(id);
        if (it != p.timers.end()) it->second.running = false;
      }
    } reset{p, id};
    (*fn)();
    handled = true;
  }
  return handled;
}
}  // namespace

bool SimProcess::PumpOnce() { return PumpWait(Duration{0}); }

// Pending work is handled without blocking first. The loop blocks again when the process wakes
// with nothing to do, until the deadline.
bool SimProcess::PumpWait(Duration maxWait) {
  SimProc& p = FL_SIM_PROC;
  if (!EnterWaitingCall(p)) return false;
  if (HandlePending(*world_, p)) return true;
  // Nothing now: let the others run; a zero wait lets virtual time move by
  // at most one millisecond, so that loops of PumpOnce end.
  const Duration wait = maxWait.count() > 0 ? maxWait : Duration{std::chrono::milliseconds(1)};
  const Duration deadline = world_->Now() + wait;
  for (;;) {
    p.wait = SimWaitKind::kPump;
    p.deadline = deadline;
    p.hasDeadline = true;
    world_->Block(p);
    if (p.ended) return false;
    if (HandlePending(*world_, p)) return true;
    if (world_->Now() >= deadline) return false;
  }
}

// Handles nothing while blocked; other processes run and virtual time moves forward.
void SimProcess::Sleep(Duration d) {
  SimProc& p = FL_SIM_PROC;
  if (!EnterWaitingCall(p)) return;
  const Duration deadline = world_->Now() + std::max(d, Duration{0});
  while (world_->Now() < deadline) {
    p.wait = SimWaitKind::kSleep;
    p.deadline = deadline;
    p.hasDeadline = true;
    world_->Block(p);
    if (p.ended) return;
  }
}

// The first tick falls one interval from now, and the interval is at least kMinTimerInterval.
TimerId SimProcess::SetTimer(Duration interval, std::function<void()> fn) {
  SimProc& p = FL_SIM_PROC;
  if (!fn || p.ended) return 0;
  const TimerId id = p.nextTimer++;
  SimTimer t;
  t.interval = std::max(interval, kMinTimerInterval);
  t.due = world_->Now() + t.interval;
  t.fn = std::make_shared<std::function<void()>>(std::move(fn));
  p.timers.emplace(id, std::move(t));
  return id;
}

// A timer may be erased while its callback runs; HandlePending's Reset then finds no entry.
bool SimProcess::KillTimer(TimerId id) { return FL_SIM_PROC.timers.erase(id) > 0; }

bool SimProcess::EnableTimer(TimerId id, bool enabled) {
  SimProc& p = FL_SIM_PROC;
  auto it = p.timers.find(id);
  if (it == p.timers.end()) return false;
  it->second.enabled = enabled;
  if (enabled) it->second.due = world_->Now() + it->second.interval;
  return true;
}

bool SimProcess::SetTimerInterval(TimerId id, Duration interval) {
  SimProc& p = FL_SIM_PROC;
  auto it = p.timers.find(id);
  if (it == p.timers.end()) return false;
  it->second.interval = std::max(interval, kMinTimerInterval);
  it->second.due = world_->Now() + it->second.interval;
  return true;
}

#undef FL_SIM_PROC

// ---- SimWorld --------------------------------------------------------------

SimWorld::SimWorld(base::VirtualClock& clock) : shared_(std::make_unique<SimShared>(clock)) {}

base::VirtualClock& SimWorld::clock() { return shared_->clock; }

namespace {
// Main does not start until the world first hands this thread the baton. Installing the process as
// the thread's desktop makes Current() return it inside main.
void ProcessThread(SimShared* w, SimProc* p) {
  {
    std::unique_lock lk(w->mu);
    p->cv.wait(lk, [&] { return w->baton == p->index; });
    p->wait = SimWaitKind::kRunning;
  }
  t_running = p;
  SetCurrentForThread(p->self.get());
  if (!p->killed) {
    try {
      p->main(*p->self);
    } catch (const SimProcessEnded&) {
    } catch (...) {
      // Only the first failure is kept; SimProcessEnded is the normal way out of main.
      if (!w->error) w->error = std::current_exception();
    }
  }
  SetCurrentForThread(nullptr);
  t_running = nullptr;
  // Whatever way main ended, the process is ended, marked finished and the baton returned, so Run
  // never waits on a thread that has left.
  std::unique_lock lk(w->mu);
  w->EndProcess(*p);
  p->finished = true;
  w->baton = -1;
  w->worldCv.notify_all();
}
}  // namespace

// The pid is 1001 plus the index. Without main the process is passive: it has no thread, and Run
// never picks it.
SimProcess& SimWorld::Spawn(std::string name, std::function<void(SimProcess&)> main) {
  SimShared& w = *shared_;
  if (t_running) throw std::logic_error("SimWorld::Spawn from inside a simulated process");
  auto proc = std::make_unique<SimProc>();
  proc->index = static_cast<int32_t>(w.procs.size());
  proc->self.reset(new SimProcess(&w, proc->index, 1001 + proc->index, std::move(name)));
  proc->main = std::move(main);
  SimProc* raw = proc.get();
  w.procs.push_back(std::move(proc));
  if (raw->main) {
    raw->wait = SimWaitKind::kStart;
    raw->thread = std::thread(ProcessThread, &w, raw);
  } else {
    raw->wait = SimWaitKind::kPassive;
    raw->finished = false;
  }
  return *raw->self;
}

// The lock is held throughout except while a process holds the baton. Each turn checks, in order,
// a recorded error, until, whether all processes have ended, the time limit, a runnable process,
// and finally a clock advance.
SimRunResult SimWorld::Run(const std::function<bool()>& until, Duration limit) {
  SimShared& w = *shared_;
  if (t_running) throw std::logic_error("SimWorld::Run from inside a simulated process");
  std::unique_lock lk(w.mu);
  w.running = true;
  const Duration start = w.Now();
  SimRunResult result = SimRunResult::kStalled;
  for (;;) {
    if (w.error) {
      std::exception_ptr e = w.error;
      w.error = nullptr;
      w.running = false;
      std::rethrow_exception(e);
    }
    if (until && until()) {
      result = SimRunResult::kCondition;
      break;
    }
    bool anyActive = false;
    for (const auto& p : w.procs)
      if (p->main && !p->finished) anyActive = true;
    if (!anyActive) {
      result = SimRunResult::kAllEnded;
      break;
    }
    if (w.Now() - start > limit) {
      result = SimRunResult::kTimeLimit;
      break;
    }
    const Duration now = w.Now();
    const std::size_t n = w.procs.size();
    SimProc* pick = nullptr;
    for (std::size_t k = 1; k <= n && !pick; ++k) {
      // The search starts just after lastRun: with 3 processes and lastRun 1 it checks indexes 2,
      // 0, 1.
      SimProc& c = *w.procs[(static_cast<std::size_t>(w.lastRun + 1) + k - 1) % n];
      if (c.main && w.Runnable(c, now)) pick = &c;
    }
    if (pick) {
      w.RunTurn(lk, *pick);
      continue;
    }
    std::optional<Duration> next = w.NextWake();
    if (!next) {
      result = SimRunResult::kStalled;
      break;
    }
    if (*next - start > limit) {
      // The clock moves to one unit past start + limit, so Now - start exceeds the limit.
      w.clock.Advance(start + limit - now + Duration{1});
      result = SimRunResult::kTimeLimit;
      break;
    }
    w.clock.Advance(*next - now);
  }
  w.running = false;
  return result;
}

// A process killed from outside unwinds when Run next picks it and Block throws. A process that
// kills itself throws at once.
void SimWorld::Kill(SimProcess& target) {
  SimShared& w = *shared_;
  SimProc& p = *w.procs[static_cast<std::size_t>(target.index_)];
  if (p.ended) return;
  w.EndProcess(p);
  p.killed = true;
  if (t_running == &p) throw SimProcessEnded{};
}

// Every process is ended, then given turns until its thread has left main, because Block throws
// SimProcessEnded in each of them. The threads are joined after the lock is released.
SimWorld::~SimWorld() {
  SimShared& w = *shared_;
  std::unique_lock lk(w.mu);
  for (auto& pp : w.procs) {
    SimProc& p = *pp;
    if (!p.ended) {
      w.EndProcess(p);
      p.killed = true;
    }
  }
  for (auto& pp : w.procs) {
    SimProc& p = *pp;
    while (p.thread.joinable() && !p.finished) w.RunTurn(lk, p);
  }
  lk.unlock();
  for (auto& pp : w.procs)
    if (pp->thread.joinable()) pp->thread.join();
}

}  // namespace fl::desktop
