// The state of a simulated world that its processes and the world share:
// each process's windows, queues, timers and wait, and the baton that lets
// one process run at a time (sim_desktop.h says how). Private to the
// simulated desktop (sim_process.cc, sim_world.cc): touched only by the
// thread that holds the baton, or by the world with `mu` held.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/desktop/sim_desktop.h"
#include "platform/desktop/window_records.h"

namespace fl::desktop {

using base::Duration;

using SimWindow = WindowRecord;
using SimPosted = PostedMessage;
using SimTimer = TimerState;

// A sent message or a broadcast queued at its receiver.
struct SimRequest {
  uint64_t id = 0;
  int32_t from = -1;  // sender's index
  bool broadcast = false;
  Hwnd target = kNoWindow;
  Message msg;
  Duration deadline{0};
};

// The answer to one send, and what a simulated process waits for.
struct SimReply {
  bool ok = false;
  int64_t result = 0;
};

enum class SimWaitKind : uint8_t { kRunning, kStart, kPassive, kPump, kSend, kSleep };

// Everything of one simulated process. Touched only by the thread that holds
// the baton (see sim_desktop.h).
struct SimProc {
  std::unique_ptr<SimProcess> self;
  int32_t index = 0;
  std::function<void(SimProcess&)> main;
  std::thread thread;
  std::condition_variable cv;

  bool killed = false;    // ended by Kill/Exit (the thread must unwind)
  bool ended = false;     // killed, or main returned: windows gone
  bool finished = false;  // the thread has left main

  std::map<Hwnd, std::shared_ptr<SimWindow>> windows;
  std::vector<Hwnd> topLevel;  // creation order
  std::deque<SimRequest> incoming;
  std::deque<SimPosted> posted;
  std::map<TimerId, SimTimer> timers;
  TimerId nextTimer = 1;
  int32_t depth = 0;

  SimWaitKind wait = SimWaitKind::kStart;
  Duration deadline{0};
  bool hasDeadline = false;
  uint64_t waitingFor = 0;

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
  std::map<Hwnd, int32_t> handleOwner;
  Hwnd nextHandle = 1000;
  std::map<std::string, uint32_t> messages;
  uint32_t nextMessage = kFirstRegisteredMessage;
  uint64_t nextSendId = 1;
  int32_t lastRun = -1;
  std::exception_ptr error;

  Duration Now() const { return clock.Monotonic(); }

  // Gives the baton back to the world and waits until it comes back. The
  // caller has set p.wait and the deadline.
  void Block(SimProc& p) {
    std::unique_lock lk(mu);
    baton = -1;
    worldCv.notify_all();
    p.cv.wait(lk, [&] { return baton == p.index; });
    p.wait = SimWaitKind::kRunning;
    p.hasDeadline = false;
    lk.unlock();
    if (p.killed && std::uncaught_exceptions() == 0) throw SimProcessEnded{};
  }

  bool TimerDue(const SimProc& p, Duration now) const {
    for (const auto& [id, t] : p.timers)
      if (t.enabled && !t.running && t.due <= now) return true;
    return false;
  }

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
    baton = p.index;
    lastRun = p.index;
    p.cv.notify_all();
    worldCv.wait(lk, [&] { return baton == -1; });
  }

  // The live process that owns a window; nullptr when none does.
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

  void RemoveWindowTree(SimProc& p, Hwnd h) {
    auto it = p.windows.find(h);
    if (it == p.windows.end()) return;
    std::shared_ptr<SimWindow> w = it->second;
    for (Hwnd c : std::vector<Hwnd>(w->children)) RemoveWindowTree(p, c);
    p.windows.erase(h);
    handleOwner.erase(h);
  }

  void AppendTree(const SimProc& p, Hwnd h, uint32_t depth, std::vector<WindowInfo>& out) const {
    auto it = p.windows.find(h);
    if (it == p.windows.end()) return;
    const SimWindow& w = *it->second;
    out.push_back(WindowInfo{w.handle, w.parent, depth, w.className, w.discoverable,
                             p.self->ProcessId()});
    for (Hwnd c : w.children) AppendTree(p, c, depth + 1, out);
  }

  // Hands a send's reply to its sender, unless the sender gave up.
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
    for (const SimRequest& r : p.incoming) DeliverReply(r.from, r.id, SimReply{});
    p.incoming.clear();
    p.posted.clear();
    p.timers.clear();
    for (auto& qq : procs) {
      SimProc& q = *qq;
      if (q.ended) continue;
      for (const auto& [id, target] : q.pendingSends)
        if (target == p.index && q.replies.count(id) == 0) q.replies[id] = SimReply{};
    }
  }
};

// The simulated process this thread runs; nullptr on the world's thread.
extern thread_local SimProc* t_running;

}  // namespace fl::desktop
