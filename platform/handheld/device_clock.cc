// The device clock (the host clock plus the device's offset) and the
// alarms of its applications.
#include <algorithm>
#include <chrono>

#include "platform/base/civil_time.h"
#include "platform/handheld/device.h"
#include "platform/handheld/os.h"

namespace fl::handheld {

namespace {

// Host local time in seconds since 1904, kept signed so an offset may take it below zero before
// ClockSeconds clamps it.
int64_t HostSeconds(const base::Clock& clock) { return base::SecondsSince1904(clock.LocalNow()); }

}  // namespace

uint32_t Device::ClockSeconds() const {
  const int64_t s = HostSeconds(*clock_) + settings_.clockOffset;
  // Clamped to 0..kPalmDateMax, so a large offset or a host time out of range never wraps the
  // unsigned result.
  return static_cast<uint32_t>(std::clamp<int64_t>(s, 0, base::kPalmDateMax));
}

void Device::SetClockSeconds(uint32_t seconds) {
  // The offset is stored, not the time. With the host at 1000 and seconds 1500, the offset is 500
  // and the clock runs on from 1500. Flush writes the change.
  settings_.clockOffset = int64_t(seconds) - HostSeconds(*clock_);
  settingsDirty_ = true;
}

uint32_t Device::Ticks() const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->Monotonic()).count();
  // Ticks come from the monotonic clock, so setting the device clock never moves them. For
  // example, 2345 ms gives 234.
  return static_cast<uint32_t>(ms / 10);
}

void Device::SetAlarm(uint32_t creator, uint32_t seconds, uint32_t ref, bool quiet) {
  auto& alarms = settings_.alarms;
  // Removing the creator's alarm first keeps at most one alarm per creator.
  std::erase_if(alarms, [&](const Alarm& a) { return a.creator == creator; });
  if (seconds != 0) alarms.push_back(Alarm{creator, seconds, ref, quiet});
  settingsDirty_ = true;
}

std::optional<Alarm> Device::GetAlarm(uint32_t creator) const {
  for (const Alarm& a : settings_.alarms)
    if (a.creator == creator) return a;
  return std::nullopt;
}

std::vector<Alarm> Device::DueAlarms() const {
  const uint32_t now = ClockSeconds();
  std::vector<Alarm> due;
  for (const Alarm& a : settings_.alarms)
    if (a.seconds <= now) due.push_back(a);
  // stable_sort keeps the settings order among alarms due in the same second.
  std::stable_sort(due.begin(), due.end(), [](const Alarm& x, const Alarm& y) { return x.seconds < y.seconds; });
  return due;
}

int Device::FireDueAlarms() {
  int fired = 0;
  // Only the alarms due now: an application that sets a new one while it
  // handles its alarm gets it at the next call.
  for (const Alarm& a : DueAlarms()) {
    // The alarm is removed before the launch, so an alarm the application sets while handling this
    // one survives.
    SetAlarm(a.creator, 0, 0, false);
    DeviceEvent ev;
    ev.kind = DeviceEvent::Kind::kAlarm;
    ev.creator = a.creator;
    ev.a = a.ref;
    ev.b = a.seconds;
    RecordEvent(ev);
    AlarmLaunchParams p;
    p.ref = a.ref;
    p.alarmSeconds = a.seconds;
    uint32_t result = 0;
    const Err e = Launch(a.creator, kLaunchAlarmTriggered, &p, 0, &result);
    // The display launch follows only when the trigger launch succeeded and the application left
    // purgeAlarm unset.
    if (e == kErrNone && !p.purgeAlarm) Launch(a.creator, kLaunchDisplayAlarm, &p, 0, &result);
    ++fired;
  }
  // One Flush writes the removed alarms and whatever the launches changed.
  Flush();
  return fired;
}

}  // namespace fl::handheld
