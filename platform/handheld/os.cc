// The Os face over a Device: the handheld calls of on-device applications.
// This file holds the face itself (what a launch leaves open is closed at
// its end) and the feature look-up; the calls live by concern in os_*.cc
// and file_stream.cc.
#include <string>
#include <vector>

#include "platform/handheld/os_impl.h"

namespace fl::handheld {

DeviceOs::DeviceOs(Device& dev, uint32_t creator, LocalID appDb, bool inLaunch)
    : dev_(dev), creator_(creator), appDb_(appDb), inLaunch_(inLaunch) {}

DeviceOs::~DeviceOs() { Cleanup(); }

std::vector<std::string> DeviceOs::Cleanup() {
  std::vector<std::string> leaks;
  for (auto it = streams_.begin(); it != streams_.end();) {
    const uint32_t id = it->first;
    ++it;
    leaks.push_back("file stream left open");
    CloseStream(id);
  }
  for (auto& [chunk, n] : locks_) {
    if (n == 0) continue;
    leaks.push_back("chunk " + std::to_string(chunk) + " left locked");
    while (n > 0) {
      dev_.UnlockChunk(chunk);
      --n;
    }
  }
  locks_.clear();
  for (OpenId ref : opened_) {
    // Records still got for writing are released with the close.
    uint16_t count = 0;
    if (dev_.NumRecords(ref, &count) == kErrNone) {
      for (uint16_t i = 0; i < count; ++i) {
        uint8_t attr = 0;
        if (dev_.RecordInfo(ref, i, &attr, nullptr, nullptr) == kErrNone && (attr & kRecAttrBusy))
          leaks.push_back("record " + std::to_string(i) + " left busy");
      }
    }
    leaks.push_back("database left open");
    dev_.CloseDatabase(ref);
  }
  opened_.clear();
  for (LocalID c : loose_) {
    if (dev_.ChunkExists(c) && dev_.OwnerOf(c) == 0) {
      leaks.push_back("loose chunk " + std::to_string(c) + " never attached");
      while (dev_.LockCount(c) > 0) dev_.UnlockChunk(c);
      dev_.FreeHandle(c);
    }
  }
  loose_.clear();
  if (!ptrs_.empty()) leaks.push_back(std::to_string(ptrs_.size()) + " MemPtrNew block(s) never freed");
  ptrs_.clear();
  if (inLaunch_) {
    for (const auto& l : leaks) {
      DeviceEvent e;
      e.kind = DeviceEvent::Kind::kFatal;
      e.creator = creator_;
      e.text = l;
      dev_.RecordEvent(e);
    }
  }
  return leaks;
}

OpenId DeviceOs::Ref(DmOpenRef r) const { return r.id; }

OpenId DeviceOs::WriteRefFor(LocalID db) const {
  for (OpenId ref : opened_)
    if (dev_.DatabaseOf(ref) == db && (dev_.ModeOf(ref) & kModeWrite)) return ref;
  return 0;
}

Err DeviceOs::FtrGet(uint32_t creator, uint16_t featureNum, uint32_t* valueP) {
  if (creator == kSysFileCreator && featureNum == kSysFtrNumROMVersion) {
    if (valueP) *valueP = dev_.Settings().romVersion;
    return Set(kErrNone);
  }
  return Set(kErrFtrNotFound);
}

}  // namespace fl::handheld
