// Launches from an application (sub-launches and switches) and the shared
// libraries it finds, loads and opens.
#include <optional>
#include <span>
#include <string>

#include "platform/handheld/app_registry.h"
#include "platform/handheld/os_impl.h"

namespace fl::handheld {

Err DeviceOs::SysAppLaunch(uint16_t card, LocalID dbID, uint16_t launchFlags, uint16_t cmd,
                           void* cmdPBP, uint32_t* resultP) {
  if (Err e = CheckCard(card)) return e;
  uint32_t result = 0;
  // kLaunchFlagSubCall is always added to the caller's flags. The result is copied out even when
  // the launch fails, and it stays 0 unless the device set it.
  const Err e = dev_.LaunchDatabase(dbID, cmd, cmdPBP, launchFlags | kLaunchFlagSubCall, &result);
  if (resultP) *resultP = result;
  return Set(e);
}

// The parameter block is ignored. Nothing is launched here: the switch is only recorded with the
// target's creator and the command.
Err DeviceOs::SysUIAppSwitch(uint16_t card, LocalID dbID, uint16_t cmd, void*) {
  if (Err e = CheckCard(card)) return e;
  DatabaseInfo info;
  if (dev_.GetDatabaseInfo(dbID, info) != kErrNone) return Set(kErrCantFind);
  dev_.RecordSwitch(info.creator, cmd);
  return Set(kErrNone);
}

Err DeviceOs::SysCurAppDatabase(uint16_t* cardNoP, LocalID* dbIDP) {
  if (!appDb_) return Set(kErrAppNotFound);
  if (cardNoP) *cardNoP = 0;
  if (dbIDP) *dbIDP = appDb_;
  return Set(kErrNone);
}

Err DeviceOs::SysLibFind(const char* name, uint16_t* refNumP) {
  const std::string n = NameOf(name);
  // Returns the first registered library with this name whose database still exists. Entries whose
  // database is gone are skipped but kept.
  for (const auto& [ref, lib] : dev_.libs_) {
    if (lib.name == n && dev_.Exists(lib.db)) {
      if (refNumP) *refNumP = ref;
      return Set(kErrNone);
    }
  }
  return Set(kErrLibNotFound);
}

Err DeviceOs::SysLibLoad(uint32_t libType, uint32_t libCreator, uint16_t* refNumP) {
  const auto hits = dev_.FindByTypeCreator(libType, libCreator, true);
  if (hits.empty()) return Set(kErrLibNotFound);
  OpenId ref = 0;
  // The library database is opened read-only without creator_ and closed again below, so it never
  // enters opened_.
  if (dev_.OpenDatabase(hits.front(), kModeReadOnly, &ref) != kErrNone) return Set(kErrLibNotFound);
  std::optional<std::string> name;
  uint16_t index = 0;
  LocalID c = 0;
  if (dev_.FindResource(ref, kLibMarkResType, kLibMarkResId, &index) == kErrNone &&
      dev_.ResourceInfo(ref, index, nullptr, nullptr, &c) == kErrNone && c) {
    // The name comes from the mark resource's chunk. Without that resource, or with a mark that
    // doesn't parse, the load fails with kErrLibNotFound.
    name = ParseLibraryMark(std::span(dev_.ChunkData(c), dev_.ChunkSize(c)));
  }
  dev_.CloseDatabase(ref);
  if (!name) return Set(kErrLibNotFound);
  for (const auto& [r, lib] : dev_.libs_) {
    // Loading a library whose name is already registered returns the existing number and adds no
    // entry.
    if (lib.name == *name) {
      if (refNumP) *refNumP = r;
      return Set(kErrNone);
    }
  }
  // New numbers come from nextLib_ by post-increment. uses starts at 0, so SysLibOpen must come
  // before SysLibClose can succeed.
  const uint16_t r = dev_.nextLib_++;
  dev_.libs_[r] = Device::Library{*name, hits.front(), 0};
  if (refNumP) *refNumP = r;
  return Set(kErrNone);
}

Err DeviceOs::SysLibOpen(uint16_t refNum) {
  auto it = dev_.libs_.find(refNum);
  if (it == dev_.libs_.end() || !dev_.Exists(it->second.db)) return Set(kErrLibNotFound);
  it->second.uses++;
  return Set(kErrNone);
}

Err DeviceOs::SysLibClose(uint16_t refNum, uint16_t* useCountP) {
  auto it = dev_.libs_.find(refNum);
  if (it == dev_.libs_.end()) return Set(kErrLibNotFound);
  // Closing at zero uses is refused, so the uint16_t count never wraps.
  if (it->second.uses == 0) return Set(kErrLibNotOpen);
  it->second.uses--;
  if (useCountP) *useCountP = it->second.uses;
  return Set(kErrNone);
}

Err DeviceOs::SysLibRemove(uint16_t refNum) {
  auto it = dev_.libs_.find(refNum);
  if (it == dev_.libs_.end()) return Set(kErrLibNotFound);
  // A library can't be removed while any open remains unclosed.
  if (it->second.uses > 0) return Set(kErrLibInUse);
  dev_.libs_.erase(it);
  return Set(kErrNone);
}

}  // namespace fl::handheld
