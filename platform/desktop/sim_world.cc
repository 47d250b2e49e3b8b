// The simulated world: spawning, running, killing and ending processes.
#include "platform/desktop/sim_desktop.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/base/text.h"
#include "platform/desktop/sim_shared.h"

namespace fl::desktop {

SimWorld::SimWorld(base::VirtualClock& clock) : shared_(std::make_unique<SimShared>(clock)) {}

base::VirtualClock& SimWorld::clock() { return shared_->clock; }

namespace {
// Body of each spawned process's thread. It waits for the baton before touching anything, runs
// main unless the process was already killed, then ends the process and gives the baton back,
// which lets the world's RunTurn return.
void ProcessThread(SimShared* w, SimProc* p) {
  {
    std::unique_lock lk(w->mu);
    // The thread starts inside Spawn, but it goes no further until RunTurn (from Run or the
    // destructor) hands the baton to this index.
    p->cv.wait(lk, [&] { return w->baton == p->index; });
    p->wait = SimWaitKind::kRunning;
  }
  t_running = p;
  SetCurrentForThread(p->self.get());
  // A process killed before its first turn never runs main. It still goes through the ending
  // below, so finished becomes true and the destructor can join it.
  if (!p->killed) {
    try {
      p->main(*p->self);
    } catch (const SimProcessEnded&) {
    } catch (...) {
      if (!w->error) w->error = std::current_exception();
    }
  }
  SetCurrentForThread(nullptr);
  t_running = nullptr;
  // EndProcess, finished and the baton change together under mu, so the world sees all three at
  // once when its wait returns.
  std::unique_lock lk(w->mu);
  w->EndProcess(*p);
  p->finished = true;
  w->baton = -1;
  w->worldCv.notify_all();
}
}  // namespace

// Processes are indexed in spawn order, and the reported process id is 1001 plus the index: index
// 2 gets 1003. Without a main the process is passive: it has no thread, is never scheduled and
// does not count as active in Run.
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

// Each pass checks, in this order: a stored process error, the caller's condition, whether any
// process with a main is still unfinished, and the time limit. It then gives one runnable process
// a turn or, if none can run, moves the clock to the next wake time.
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
    // Round robin starting after the last process that ran. With 3 processes and lastRun 1 the
    // order tried is 2, 0, 1, and with lastRun -1 it starts at 0.
    for (std::size_t k = 1; k <= n && !pick; ++k) {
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
    // When the next wake lies past the limit, the clock goes just beyond start + limit. With start
    // 0, limit 10 and now 4 it advances by 7, to 11, so elapsed time exceeds the limit as the
    // check above requires.
    if (*next - start > limit) {
      w.clock.Advance(start + limit - now + Duration{1});
      result = SimRunResult::kTimeLimit;
      break;
    }
    w.clock.Advance(*next - now);
  }
  w.running = false;
  return result;
}

// The target's windows and queues go at once. Its thread unwinds on its next Block, and a process
// that kills itself unwinds right away through the throw.
void SimWorld::Kill(SimProcess& target) {
  SimShared& w = *shared_;
  SimProc& p = *w.procs[static_cast<std::size_t>(target.index_)];
  if (p.ended) return;
  w.EndProcess(p);
  p.killed = true;
  if (t_running == &p) throw SimProcessEnded{};
}

// Every process not yet ended is marked killed. Each thread is then given turns until it leaves
// main, and only after that, with the lock released, are the threads joined.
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
