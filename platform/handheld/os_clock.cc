// The time and alarm calls.
#include <chrono>

#include "platform/handheld/os_impl.h"

namespace fl::handheld {

uint32_t DeviceOs::TimGetSeconds() { return dev_.ClockSeconds(); }

void DeviceOs::TimSetSeconds(uint32_t seconds) { dev_.SetClockSeconds(seconds); }

uint32_t DeviceOs::TimGetTicks() { return dev_.Ticks(); }

uint16_t DeviceOs::SysTicksPerSecond() { return Device::kTicksPerSecond; }

Err DeviceOs::SysTaskDelay(int32_t ticks) {
  // Each tick is slept as 10 ms of host time, so 25 ticks sleep 250 ms, and zero or negative ticks
  // return at once. Widening to int64_t before the multiply keeps large tick counts from
  // overflowing.
  if (ticks > 0) dev_.HostClock().SleepFor(std::chrono::milliseconds(int64_t(ticks) * 10));
  return kErrNone;
}

Err DeviceOs::AlmSetAlarm(uint16_t card, LocalID dbID, uint32_t ref, uint32_t alarmSeconds,
                          bool quiet) {
  if (Err e = CheckCard(card)) return e;
  DatabaseInfo info;
  // Alarms are keyed by the database's creator, so a database whose information can't be read gets
  // kErrAlarmNoApp.
  if (dev_.GetDatabaseInfo(dbID, info) != kErrNone) return Set(kErrAlarmNoApp);
  dev_.SetAlarm(info.creator, alarmSeconds, ref, quiet);
  return Set(kErrNone);
}

uint32_t DeviceOs::AlmGetAlarm(uint16_t card, LocalID dbID, uint32_t* refP) {
  DatabaseInfo info;
  // Any card other than 0, an unreadable database and a missing alarm all return 0, and none of
  // them touches the last error.
  if (card != 0 || dev_.GetDatabaseInfo(dbID, info) != kErrNone) return 0;
  const auto a = dev_.GetAlarm(info.creator);
  if (!a) return 0;
  if (refP) *refP = a->ref;
  return a->seconds;
}

}  // namespace fl::handheld
