// A small C conduit for the runner's tests. OpenConduit makes the database
// "CProbe" on the HotSync's handheld with one record
// "<user>|<creator>|<yield result>" and logs "probe ran"; a registration of
// the creator "fail" gets 0x100B back. ConfigureConduit fills 7 and 9.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/syncmgr/sync_manager.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT int32_t GetConduitName(char* buffer, uint16_t size) {
  if (size == 0) return 0;
  std::memset(buffer, 0, size);
  std::strncpy(buffer, "C Probe", size - 1);
  return 0;
}

PROBE_EXPORT uint32_t GetConduitVersion() { return 0x0102; }

PROBE_EXPORT int32_t OpenConduit(void*, uint8_t* properties) {
  namespace sm = fl::syncmgr;
  const std::string user(reinterpret_cast<const char*>(properties + 516), strnlen(reinterpret_cast<const char*>(properties + 516), 391));
  uint32_t creator = 0;
  std::memcpy(&creator, properties + 908, sizeof creator);
  const int32_t yielded = sm::YieldCycles(10);
  SyncCreateRec rec{};
  std::strcpy(rec.name, "CProbe");
  rec.creator = creator;
  rec.type = 0x44415441;
  if (sm::CreateDB(&rec) != 0) return 0x100B;
  char text[512];
  std::snprintf(text, sizeof text, "%s|%08x|%x", user.c_str(), creator, static_cast<unsigned>(yielded));
  SyncRawRec raw{};
  raw.handle = rec.handle;
  raw.size = static_cast<uint32_t>(std::strlen(text));
  raw.data = reinterpret_cast<uint8_t*>(text);
  sm::WriteRec(&raw);
  // Left open on purpose: HotSync closes what a conduit leaves open.
  sm::AddLogEntry("probe ran", -1, 0);
  return creator == 0x6661696C ? 0x100B : 0;
}

PROBE_EXPORT int32_t ConfigureConduit(uint8_t* preferences) {
  const int32_t a = 7, b = 9;
  std::memcpy(preferences + 516, &a, sizeof a);
  std::memcpy(preferences + 520, &b, sizeof b);
  return 0;
}
