// A simulated process: its windows, texts, sends, posts and broadcasts,
// its pump and timers, each a turn of the world's baton.
#include "platform/desktop/sim_desktop.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/base/text.h"
#include "platform/desktop/sim_shared.h"

namespace fl::desktop {

// Carries out each Desktop call of a simulated process on the world's shared records: a SimProcess
// holds only its world and its index, and each call looks up its SimProc there. Windows sit in the
// owner's map and in the world's handle-to-owner map, so any process can resolve any handle. A
// send to another process queues a SimRequest on the receiver and waits in AwaitReply for the
// reply, the deadline or the sender's end, handling requests sent to itself while it waits.
// Pumping handles sent requests, then posted messages, then due timers. Each waiting call records
// what it waits for and until when, then parks in the world's Block; this thread-local names the
// process whose thread runs, so waiting calls can refuse other threads.
thread_local SimProc* t_running = nullptr;

SimProcess::SimProcess(SimShared* world, int32_t index, int32_t pid, std::string name)
    : world_(world), index_(index), pid_(pid), name_(std::move(name)) {}

SimProcess::~SimProcess() = default;

namespace {
// The index given at spawn is the position of the process's record in procs.
SimProc& ProcOf(SimShared* w, int32_t index) { return *w->procs[static_cast<std::size_t>(index)]; }
}  // namespace

#define FL_SIM_PROC ProcOf(world_, index_)

bool SimProcess::alive() const { return !ProcOf(world_, index_).ended; }

// EndProcess runs first; setting killed afterwards makes later waiting calls on this thread throw
// SimProcessEnded unless it is already unwinding.
void SimProcess::Exit() {
  SimProc& p = FL_SIM_PROC;
  if (t_running != &p) throw std::logic_error("SimProcess::Exit outside the process's own thread");
  world_->EndProcess(p);
  p.killed = true;
  throw SimProcessEnded{};
}

base::Clock& SimProcess::clock() { return world_->clock; }

Hwnd SimProcess::CreateWindow(WindowShape windowShape) {
  SimProc& p = FL_SIM_PROC;
  if (p.ended) return kNoWindow;
  std::shared_ptr<SimWindow> parent;
  // A parent must be a live window of this same process; a foreign or unknown parent fails with
  // kNoWindow.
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
    // Scans from nextHandle for a free handle, wrapping from kMaxHandle back to kFirstHandle, for
    // at most kMaxHandle tries; if nextHandle is kMaxHandle and taken, the next candidate is
    // kFirstHandle.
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
  // The capped discoverable copy must be taken before the text is moved into content on the next
  // line.
  w->discoverable = CapDiscoverable(windowShape.text);
  w->content = std::move(windowShape.text);
  w->mode = windowShape.textMode;
  w->onChange = std::move(windowShape.onChange);
  w->onMessage = std::move(windowShape.onMessage);
  p.windows[h] = w;
  // Both maps must agree: the process map serves its own calls, handleOwner serves lookups by any
  // process.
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
  // The parent is read before RemoveWindowTree, after which the record is gone; the handle is then
  // unlinked from its parent's children or from the top-level list.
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
    // Lists processes in spawn order and each one's top-level windows in creation order, skipping
    // ended processes.
    for (Hwnd t : pp->topLevel) world_->AppendTree(*pp, t, 0, out);
  }
  return out;
}

std::optional<WindowInfo> SimProcess::GetWindowInfo(Hwnd h) {
  SimProc* owner = world_->OwnerOf(h);
  auto w = world_->WindowOf(h);
  if (!owner || !w) return std::nullopt;
  // Depth counts parent links in the owner's map: a top-level window is 0, its child 1; a missing
  // parent stops the walk.
  uint32_t depth = 0;
  for (Hwnd up = w->parent; up != kNoWindow;) {
    ++depth;
    auto it = owner->windows.find(up);
    if (it == owner->windows.end()) break;
    up = it->second->parent;
  }
  return WindowInfo{w->handle, w->parent, depth, w->className, w->discoverable, owner->self->ProcessId()};
}

std::string SimProcess::GetText(Hwnd h) {
  SimProc& p = FL_SIM_PROC;
  // The calling process sees its own windows' full content; any other window yields only its
  // discoverable text, and an unknown handle an empty string.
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
  // Only published windows mirror their content into the discoverable text; other modes change it
  // only through SetDiscoverableText.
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
  // Holding a shared_ptr keeps the window alive while its change handler runs, even if the handler
  // destroys it.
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
// Counts handling depth and restores it even when a handler throws.
struct DepthGuard {
  int32_t& d;
  explicit DepthGuard(int32_t& depth) : d(depth) { ++d; }
  ~DepthGuard() { --d; }
};

SimReply DispatchLocal(SimProc& p, Hwnd h, const Message& msg) {
  auto it = p.windows.find(h);
  if (it == p.windows.end()) return SimReply{};
  std::shared_ptr<SimWindow> w = it->second;
  DepthGuard guard(p.depth);
  // kSetText is applied by the simulation itself with result 1 and never reaches onMessage; a
  // window without a handler still accepts any other message with result 0.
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
  // Stops as soon as a handler ends the process; the rest of the queue stays.
  while (!p.incoming.empty() && !p.ended) {
    SimRequest r = std::move(p.incoming.front());
    p.incoming.pop_front();
    handled = true;
    if (world.Now() >= r.deadline) continue;  // never begun in time: never handled
    // Beyond kMaxNesting a request is answered with an empty reply instead of being handled, so
    // mutual sends cannot recurse without bound.
    if (p.depth >= kMaxNesting) {
      world.DeliverReply(r.from, r.id, SimReply{});
      continue;
    }
    SimReply reply;
    try {
      if (r.broadcast) {
        int64_t count = 0;
        // Iterates over a copy because handlers may create or destroy windows; the reply counts
        // the windows that accepted the broadcast.
        for (Hwnd t : std::vector<Hwnd>(p.topLevel))
          if (DispatchLocal(p, t, r.msg).ok) ++count;
        reply = SimReply{true, count};
      } else {
        reply = DispatchLocal(p, r.target, r.msg);
      }
    } catch (...) {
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
    // With no exception in flight the killed process's own thread unwinds now; while unwinding,
    // the call just fails without waiting.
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
    // A zero timeout gives deadline == Now(), so the send fails here at once unless already
    // answered, and the receiver skips the expired request; the pending record and any late reply
    // are dropped.
    if (p.ended || world.Now() >= deadline) {
      p.pendingSends.erase(id);
      p.replies.erase(id);
      return SimReply{};
    }
    // Handling its own queue before blocking lets two processes send to each other without both
    // waiting forever.
    if (!p.incoming.empty()) {
      HandleIncoming(world, p);
      continue;
    }
    // The wait kind, deadline and send id tell the world what may wake this process.
    p.wait = SimWaitKind::kSend;
    p.deadline = deadline;
    p.hasDeadline = true;
    p.waitingFor = id;
    world.Block(p);
  }
}
}  // namespace

int32_t SimProcess::Send(Hwnd to, const Message& msg, Duration timeout, int64_t* result) {
  SimProc& p = FL_SIM_PROC;
  if (p.ended) {
    // Throws SimProcessEnded if killed and not unwinding; otherwise the send fails with 0.
    EnterWaitingCall(p);
    return 0;
  }
  Message m = msg;
  // kSetText text is cut at its first NUL before the size check.
  if (m.id == kSetText) m.text = CutAtNul(m.text);
  if (m.text.size() > kMaxTextBytes) return 0;
  SimProc* owner = world_->OwnerOf(to);
  if (!owner) return 0;
  // A send to one's own window is handled at once on this thread, without the baton, but still
  // bounded by kMaxNesting.
  if (owner == &p) {
    if (p.depth >= kMaxNesting) return 0;
    SimReply r = DispatchLocal(p, to, m);
    if (r.ok && result) *result = r.result;
    return r.ok ? 1 : 0;
  }
  if (!EnterWaitingCall(p)) return 0;
  const uint64_t id = world_->nextSendId++;
  // A negative timeout counts as zero.
  const Duration deadline = world_->Now() + std::max(timeout, Duration{0});
  owner->incoming.push_back(SimRequest{id, index_, false, to, std::move(m), deadline});
  p.pendingSends[id] = owner->index;
  SimReply r = AwaitReply(*world_, p, id, deadline);
  if (r.ok && result) *result = r.result;
  return r.ok ? 1 : 0;
}

bool SimProcess::Post(Hwnd to, const Message& msg) {
  // Needs no running process or thread, so the test thread may post between runs; the message
  // waits in the owner's posted queue until it pumps.
  if (msg.text.size() > kMaxTextBytes) return false;
  SimProc* owner = world_->OwnerOf(to);
  if (!owner) return false;
  owner->posted.push_back(SimPosted{to, msg});
  return true;
}

int32_t SimProcess::Broadcast(const Message& msg, Duration perReceiverTimeout) {
  SimProc& p = FL_SIM_PROC;
  if (!EnterWaitingCall(p)) return 0;
  if (msg.text.size() > kMaxTextBytes) return 0;
  int32_t count = 0;
  // Own top-level windows are handled directly first; each other live process with windows then
  // gets one request in turn, each with its own timeout, so the whole call can take
  // perReceiverTimeout times the number of such processes.
  for (Hwnd t : std::vector<Hwnd>(p.topLevel))
    if (DispatchLocal(p, t, msg).ok) ++count;
  for (std::size_t i = 0; i < world_->procs.size(); ++i) {
    SimProc& q = *world_->procs[i];
    if (&q == &p || q.ended || q.topLevel.empty()) continue;
    // A process ended during an earlier wait sends no further requests.
    if (p.ended) break;
    const uint64_t id = world_->nextSendId++;
    const Duration deadline = world_->Now() + std::max(perReceiverTimeout, Duration{0});
    q.incoming.push_back(SimRequest{id, index_, true, kNoWindow, msg, deadline});
    p.pendingSends[id] = q.index;
    SimReply r = AwaitReply(*world_, p, id, deadline);
    if (r.ok) count += static_cast<int32_t>(r.result);
  }
  return count;
}

uint32_t SimProcess::RegisterMessage(std::string_view name) {
  if (!ValidMessageName(name)) return 0;
  // Names are matched case-insensitively by lowering ASCII; a known name returns its first id, and
  // a new name gets the next id until kLastRegisteredMessage is passed, then 0.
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
  // Only the posted messages present now are handled; ones posted by these handlers wait for the
  // next pump.
  std::size_t n = p.posted.size();
  while (n-- > 0 && !p.posted.empty() && !p.ended) {
    SimPosted m = std::move(p.posted.front());
    p.posted.pop_front();
    DispatchLocal(p, m.target, m.msg);
    handled = true;
  }
  std::vector<TimerId> ids;
  // Timer ids are copied first because callbacks may set or kill timers.
  for (const auto& [id, t] : p.timers) ids.push_back(id);
  for (TimerId id : ids) {
    if (p.ended) break;
    auto it = p.timers.find(id);
    if (it == p.timers.end()) continue;
    SimTimer& t = it->second;
    const Duration now = world.Now();
    // A running timer is skipped so a pump inside its own callback cannot re-enter it.
    if (!t.enabled || t.running || t.due > now) continue;
    t.running = true;
    // The next due time counts from now, so a late timer fires once rather than catching up:
    // interval 100 ms, due at 100, pumped at 350 fires once and is next due at 450.
    t.due = now + t.interval;
    // The callback is held by shared_ptr so KillTimer inside it cannot destroy the function
    // mid-call.
    std::shared_ptr<std::function<void()>> fn = t.fn;
    // Clears running on return or exception, if the timer still exists.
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

bool SimProcess::PumpWait(Duration maxWait) {
  SimProc& p = FL_SIM_PROC;
  if (!EnterWaitingCall(p)) return false;
  // Pending work is handled without giving up the baton.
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
    // A wake that brings nothing to handle blocks again until the deadline passes.
    if (p.ended) return false;
    if (HandlePending(*world_, p)) return true;
    if (world_->Now() >= deadline) return false;
  }
}

void SimProcess::Sleep(Duration d) {
  SimProc& p = FL_SIM_PROC;
  if (!EnterWaitingCall(p)) return;
  const Duration deadline = world_->Now() + std::max(d, Duration{0});
  // Loops because a wake can come before the deadline.
  while (world_->Now() < deadline) {
    p.wait = SimWaitKind::kSleep;
    p.deadline = deadline;
    p.hasDeadline = true;
    world_->Block(p);
    if (p.ended) return;
  }
}

TimerId SimProcess::SetTimer(Duration interval, std::function<void()> fn) {
  SimProc& p = FL_SIM_PROC;
  // An empty callback or an ended process gets timer id 0.
  if (!fn || p.ended) return 0;
  const TimerId id = p.nextTimer++;
  SimTimer t;
  // The interval is raised to at least kMinTimerInterval; the first firing is one interval from
  // now.
  t.interval = std::max(interval, kMinTimerInterval);
  t.due = world_->Now() + t.interval;
  t.fn = std::make_shared<std::function<void()>>(std::move(fn));
  p.timers.emplace(id, std::move(t));
  return id;
}

bool SimProcess::KillTimer(TimerId id) { return FL_SIM_PROC.timers.erase(id) > 0; }

bool SimProcess::EnableTimer(TimerId id, bool enabled) {
  SimProc& p = FL_SIM_PROC;
  auto it = p.timers.find(id);
  if (it == p.timers.end()) return false;
  it->second.enabled = enabled;
  // Re-enabling restarts the countdown from now; disabling leaves the due time as it was.
  if (enabled) it->second.due = world_->Now() + it->second.interval;
  return true;
}

bool SimProcess::SetTimerInterval(TimerId id, Duration interval) {
  SimProc& p = FL_SIM_PROC;
  auto it = p.timers.find(id);
  if (it == p.timers.end()) return false;
  it->second.interval = std::max(interval, kMinTimerInterval);
  // A new interval also restarts the countdown from now.
  it->second.due = world_->Now() + it->second.interval;
  return true;
}

#undef FL_SIM_PROC

}  // namespace fl::desktop
