/*
 * Gives the program its time: SystemClock reads steady_clock and the process's local zone, while
 * VirtualClock keeps a mutex-guarded counter that only Advance (and so SleepFor) moves.
 * VirtualClock derives local time from the base set by its constructor or SetLocal plus the
 * virtual time elapsed since. DefaultClock hands out the clock installed through the atomic
 * pointer, or else a function-local SystemClock.
 */
#include "platform/base/clock.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace fl::base {

Duration SystemClock::Monotonic() const {
  return std::chrono::duration_cast<Duration>(
      std::chrono::steady_clock::now().time_since_epoch());
}

CivilTime SystemClock::LocalNow() const {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year counts from 1900 and tm_mon from 0; a leap second's 60 is clamped to 59.
  return CivilTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                   tm.tm_hour,        tm.tm_min,     tm.tm_sec > 59 ? 59 : tm.tm_sec};
}

void SystemClock::SleepFor(Duration d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

VirtualClock::VirtualClock(CivilTime local) : localBaseSeconds_(SecondsSince1904(local)) {}

Duration VirtualClock::Monotonic() const {
  std::lock_guard lock(mu_);
  return now_;
}

CivilTime VirtualClock::LocalNow() const {
  std::lock_guard lock(mu_);
  // Truncated to whole seconds: 2.7 s elapsed adds 2.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now_ - localSetAt_);
  return FromSecondsSince1904(localBaseSeconds_ + elapsed.count());
}

void VirtualClock::Advance(Duration d) {
  std::lock_guard lock(mu_);
  // Zero or negative durations are ignored, so Monotonic never goes back.
  if (d.count() > 0) now_ += d;
}

void VirtualClock::SetLocal(CivilTime local) {
  std::lock_guard lock(mu_);
  localBaseSeconds_ = SecondsSince1904(local);
  // LocalNow counts elapsed time from this instant.
  localSetAt_ = now_;
}

namespace {
SystemClock& TheSystemClock() {
  static SystemClock clock;
  return clock;
}
std::atomic<Clock*> g_clock{nullptr};
}  // namespace

Clock& DefaultClock() {
  Clock* c = g_clock.load();
  return c ? *c : TheSystemClock();
}

void SetDefaultClock(Clock* clock) { g_clock.store(clock); }

}  // namespace fl::base
