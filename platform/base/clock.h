// The one clock of the system: monotonic elapsed time for every wait,
// time-out and deadline, and naive local civil time for "now".
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/base/civil_time.h"

namespace fl::base {

using Duration = std::chrono::nanoseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

class Clock {
 public:
  virtual ~Clock() = default;
  // Elapsed time since an arbitrary fixed origin; never goes back.
  virtual Duration Monotonic() const = 0;
  // The desktop's local wall-clock time, without any time-zone information.
  virtual CivilTime LocalNow() const = 0;
  // Waits for the given time (a virtual clock advances instead).
  virtual void SleepFor(Duration d) = 0;
  // True for a clock whose time moves only when told to.
  virtual bool IsVirtual() const { return false; }
};

// The machine's clocks: steady_clock and the local time of the process's zone.
class SystemClock final : public Clock {
 public:
  Duration Monotonic() const override;
  CivilTime LocalNow() const override;
  void SleepFor(Duration d) override;
};

// A clock for tests: time stands still until Advance or SleepFor moves it.
// Local time moves along with monotonic time from the value last set.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(CivilTime local = CivilTime{2026, 1, 1, 12, 0, 0});
  Duration Monotonic() const override;
  CivilTime LocalNow() const override;
  void SleepFor(Duration d) override { Advance(d); }
  bool IsVirtual() const override { return true; }

  void Advance(Duration d);
  void SetLocal(CivilTime local);

 private:
  mutable std::mutex mu_;
  Duration now_{0};
  int64_t localBaseSeconds_;  // seconds since 1904 at localSetAt_
  Duration localSetAt_{0};
};

// The clock the product uses unless a test installs another one.
Clock& DefaultClock();
// Installs a clock for the rest of the process (tests); nullptr restores the
// system clock. The caller keeps the clock alive while it is installed.
void SetDefaultClock(Clock* clock);

// A deadline on a clock: Expired() once the clock reaches it.
class Deadline {
 public:
  Deadline(const Clock& clock, Duration after) : clock_(&clock), at_(clock.Monotonic() + after) {}
  bool Expired() const { return clock_->Monotonic() >= at_; }
  Duration Remaining() const {
    Duration r = at_ - clock_->Monotonic();
    return r.count() > 0 ? r : Duration{0};
  }
  Duration At() const { return at_; }

 private:
  const Clock* clock_;
  Duration at_;
};

}  // namespace fl::base
