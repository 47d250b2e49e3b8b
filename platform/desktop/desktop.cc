/*
 * Implements the Desktop helpers that are built on the virtual Send and PumpWait. It also chooses
 * the current desktop: the thread's own first, then the process-wide one, then a SystemDesktop
 * made once under a mutex. DescendantsOf reads a subtree out of a pre-order window list.
 */
#include "platform/desktop/desktop.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/desktop/system_desktop.h"

namespace fl::desktop {

int32_t Desktop::SendSetText(Hwnd to, std::string_view text, base::Duration timeout) {
  Message m;
  m.id = kSetText;
  m.text = std::string(text);
  return Send(to, m, timeout);
}

// The deadline is taken once, so every wait inside counts against the same time-out.
bool Desktop::PumpUntil(const std::function<bool()>& done, base::Duration timeout) {
  return PumpUntil(done, base::Deadline(clock(), timeout));
}

// With no done function this only ends at the deadline, returning false. PumpFor relies on that.
bool Desktop::PumpUntil(const std::function<bool()>& done, const base::Deadline& deadline) {
  for (;;) {
    if (done && done()) return true;
    if (deadline.Expired()) return done ? done() : false;
    PumpWait(deadline.Remaining());
  }
}

void Desktop::PumpFor(base::Duration d) { PumpUntil(nullptr, d); }

namespace {
std::atomic<Desktop*> g_process_desktop{nullptr};
thread_local Desktop* t_thread_desktop = nullptr;
std::mutex g_default_mu;
std::unique_ptr<SystemDesktop> g_default;
}  // namespace

Desktop& Current() {
  if (t_thread_desktop) return *t_thread_desktop;
  if (Desktop* d = g_process_desktop.load()) return *d;
  std::lock_guard lock(g_default_mu);
  if (!g_default) g_default = std::make_unique<SystemDesktop>();
  return *g_default;
}

void SetCurrent(Desktop* desktop) { g_process_desktop.store(desktop); }
void SetCurrentForThread(Desktop* desktop) { t_thread_desktop = desktop; }

// Entries deeper than top that directly follow it form its subtree, and top itself is excluded.
// For depths 0,1,2,1,0, top at index 0 yields indexes 1 to 3.
std::vector<WindowInfo> DescendantsOf(const std::vector<WindowInfo>& all, Hwnd top) {
  std::vector<WindowInfo> out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].handle != top) continue;
    const uint32_t depth = all[i].depth;
    for (std::size_t j = i + 1; j < all.size() && all[j].depth > depth; ++j) out.push_back(all[j]);
    break;
  }
  return out;
}

}  // namespace fl::desktop
