// The Data Manager calls on resources, and the resource search of an
// application (its own database first, then every open one).
#include "platform/handheld/os_impl.h"

namespace fl::handheld {

uint16_t DeviceOs::DmNumResources(DmOpenRef dbP) {
  uint16_t n = 0;
  // As with records, a failure leaves n at 0.
  Set(dev_.NumResources(Ref(dbP), &n));
  return n;
}

MemHandle DeviceOs::DmGetResource(uint32_t type, uint16_t id) {
  // Every open reference is searched in the order OpenReferences gives. The first one that finds
  // the resource and reports a nonzero chunk wins, and references that fail either test are
  // skipped.
  for (OpenId ref : dev_.OpenReferences()) {
    uint16_t index = 0;
    if (dev_.FindResource(ref, type, id, &index) != kErrNone) continue;
    LocalID c = 0;
    dev_.ResourceInfo(ref, index, nullptr, nullptr, &c);
    if (!c) continue;
    Set(kErrNone);
    return MemHandle{c};
  }
  Set(kErrResourceNotFound);
  return {};
}

MemHandle DeviceOs::DmGet1Resource(uint32_t type, uint16_t id) {
  for (OpenId ref : dev_.OpenReferences()) {
    uint16_t n = 0;
    // The search stops at the first reference that answers NumResources. That reference alone
    // decides the result, whether or not it holds the resource.
    if (dev_.NumResources(ref, &n) != kErrNone) continue;  // record databases do not count
    uint16_t index = 0;
    LocalID c = 0;
    if (dev_.FindResource(ref, type, id, &index) == kErrNone)
      dev_.ResourceInfo(ref, index, nullptr, nullptr, &c);
    Set(c ? kErrNone : kErrResourceNotFound);
    return MemHandle{c};
  }
  Set(kErrResourceNotFound);
  return {};
}

MemHandle DeviceOs::DmGetResourceIndex(DmOpenRef dbP, uint16_t index) {
  LocalID c = 0;
  if (Set(dev_.ResourceInfo(Ref(dbP), index, nullptr, nullptr, &c))) return {};
  // ResourceInfo can succeed with a zero chunk; that case is reported as not found, and an empty
  // handle is returned.
  if (!c) Set(kErrResourceNotFound);
  return MemHandle{c};
}

uint16_t DeviceOs::DmFindResource(DmOpenRef dbP, uint32_t type, uint16_t id, MemHandle resH) {
  uint16_t n = 0;
  // 0xFFFF is returned both when the database has no resources to count and when nothing matches.
  if (Set(dev_.NumResources(Ref(dbP), &n))) return 0xFFFF;
  for (uint16_t i = 0; i < n; ++i) {
    uint32_t t = 0;
    uint16_t rid = 0;
    LocalID c = 0;
    dev_.ResourceInfo(Ref(dbP), i, &t, &rid, &c);
    // A non-empty resH is matched by its chunk id alone, and type and id are ignored; an empty
    // resH matches on type and id.
    if (resH ? c == resH.id : (t == type && rid == id)) return i;
  }
  Set(kErrResourceNotFound);
  return 0xFFFF;
}

Err DeviceOs::DmResourceInfo(DmOpenRef dbP, uint16_t index, uint32_t* resTypeP, uint16_t* resIDP,
                             LocalID* chunkLocalIDP) {
  return Set(dev_.ResourceInfo(Ref(dbP), index, resTypeP, resIDP, chunkLocalIDP));
}

MemHandle DeviceOs::DmNewResource(DmOpenRef dbP, uint32_t type, uint16_t id, uint32_t size) {
  LocalID c = 0;
  if (Set(dev_.NewResource(Ref(dbP), type, id, size, &c))) return {};
  return MemHandle{c};
}

MemHandle DeviceOs::DmResizeResource(MemHandle resH, uint32_t newSize) {
  const LocalID db = dev_.OwnerOf(resH.id);
  // A zero owner means the handle is unknown (kErrInvalidHandle). An owner without a writable
  // reference gives kErrReadOnly.
  const OpenId ref = db ? WriteRefFor(db) : 0;
  if (!ref) {
    Set(db ? kErrReadOnly : kErrInvalidHandle);
    return {};
  }
  uint16_t n = 0;
  dev_.NumResources(ref, &n);
  // The chunk's index is found by scanning. The resize may give a new chunk id, so the handle
  // returned is out, not resH.
  for (uint16_t i = 0; i < n; ++i) {
    LocalID c = 0;
    dev_.ResourceInfo(ref, i, nullptr, nullptr, &c);
    if (c != resH.id) continue;
    LocalID out = 0;
    if (Set(dev_.ResizeResource(ref, i, newSize, &out))) return {};
    return MemHandle{out};
  }
  Set(kErrInvalidHandle);
  return {};
}

Err DeviceOs::DmReleaseResource(MemHandle resH) {
  // Only checks that the chunk exists; nothing else is changed.
  return Set(dev_.ChunkExists(resH.id) ? kErrNone : kErrInvalidHandle);
}

Err DeviceOs::DmRemoveResource(DmOpenRef dbP, uint16_t index) {
  return Set(dev_.RemoveResource(Ref(dbP), index));
}

}  // namespace fl::handheld
