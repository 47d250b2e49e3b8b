// The Data Manager calls on records, and the checked writes into them.
#include <string>

#include "platform/handheld/os_impl.h"

namespace fl::handheld {

uint16_t DeviceOs::DmNumRecords(DmOpenRef dbP) {
  uint16_t n = 0;
  // The count arrives through an out parameter that starts at 0, so a failed call still returns 0
  // records while Set receives the error.
  Set(dev_.NumRecords(Ref(dbP), &n));
  return n;
}

Err DeviceOs::DmRecordInfo(DmOpenRef dbP, uint16_t index, uint16_t* attrP, uint32_t* uniqueIDP,
                           LocalID* chunkIDP) {
  // The device reports attributes in a uint8_t; they are widened into *attrP only on success, and
  // a null attrP is allowed. uniqueIDP and chunkIDP go to the device unchanged.
  uint8_t attr = 0;
  const Err e = dev_.RecordInfo(Ref(dbP), index, &attr, uniqueIDP, chunkIDP);
  if (e == kErrNone && attrP) *attrP = attr;
  return Set(e);
}

Err DeviceOs::DmSetRecordInfo(DmOpenRef dbP, uint16_t index, const uint16_t* attrP,
                              const uint32_t* uniqueIDP) {
  // Only the low 8 bits of *attrP reach the device; a null attrP is passed on as null rather than
  // as an attribute of 0.
  uint8_t attr = attrP ? static_cast<uint8_t>(*attrP) : 0;
  return Set(dev_.SetRecordInfo(Ref(dbP), index, attrP ? &attr : nullptr, uniqueIDP));
}

Err DeviceOs::DmFindRecordByID(DmOpenRef dbP, uint32_t uniqueID, uint16_t* indexP) {
  uint16_t index = 0;
  const Err e = dev_.FindRecordByUid(Ref(dbP), uniqueID, &index);
  if (e == kErrNone && indexP) *indexP = index;
  return Set(e);
}

// Shared by DmQueryRecord and DmGetRecord. A record whose delete bit is set is refused with
// kErrRecordDeleted before take runs. If RecordInfo itself fails, for example on a bad index, the
// check is skipped and take reports its own error.
template <class Take>
MemHandle DeviceOs::RecordHandle(DmOpenRef dbP, uint16_t index, Take take) {
  uint8_t attr = 0;
  if (dev_.RecordInfo(Ref(dbP), index, &attr, nullptr, nullptr) == kErrNone &&
      (attr & kRecAttrDelete)) {
    Set(kErrRecordDeleted);
    return {};
  }
  LocalID c = 0;
  // take writes the chunk id into c; a nonzero result from Set ends the call with an empty handle.
  if (Set(take(Ref(dbP), index, &c))) return {};
  return MemHandle{c};
}

MemHandle DeviceOs::DmQueryRecord(DmOpenRef dbP, uint16_t index) {
  return RecordHandle(dbP, index, [this](OpenId ref, uint16_t i, LocalID* c) { return dev_.QueryRecord(ref, i, c); });
}

MemHandle DeviceOs::DmGetRecord(DmOpenRef dbP, uint16_t index) {
  return RecordHandle(dbP, index, [this](OpenId ref, uint16_t i, LocalID* c) { return dev_.GetRecord(ref, i, c); });
}

Err DeviceOs::DmReleaseRecord(DmOpenRef dbP, uint16_t index, bool dirty) {
  return Set(dev_.ReleaseRecord(Ref(dbP), index, dirty));
}

MemHandle DeviceOs::DmNewRecord(DmOpenRef dbP, uint16_t* atP, uint32_t size) {
  LocalID c = 0;
  // A null atP appends at kMaxRecordIndex. The device may change at, and it is copied back only
  // when creation succeeds.
  uint16_t at = atP ? *atP : kMaxRecordIndex;
  if (Set(dev_.NewRecord(Ref(dbP), &at, size, &c))) return {};
  if (atP) *atP = at;
  return MemHandle{c};
}

MemHandle DeviceOs::DmResizeRecord(DmOpenRef dbP, uint16_t index, uint32_t newSize) {
  LocalID c = 0;
  if (Set(dev_.ResizeRecord(Ref(dbP), index, newSize, &c))) return {};
  return MemHandle{c};
}

Err DeviceOs::DmRemoveRecord(DmOpenRef dbP, uint16_t index) {
  return Set(dev_.RemoveRecord(Ref(dbP), index));
}

Err DeviceOs::DmDeleteRecord(DmOpenRef dbP, uint16_t index) {
  return Set(dev_.DeleteRecord(Ref(dbP), index));
}

Err DeviceOs::DmArchiveRecord(DmOpenRef dbP, uint16_t index) {
  return Set(dev_.ArchiveRecord(Ref(dbP), index));
}

Err DeviceOs::WriteAt(void* recordP, uint32_t offset, const void* src, uint32_t bytes, bool fill,
                      uint8_t value) {
  const LocalID c = dev_.ChunkAt(recordP);
  if (!c) return Set(kErrInvalidParam);  // not the start of a locked chunk
  const Err e = fill ? dev_.FillChunk(c, offset, value, bytes) : dev_.WriteChunk(c, offset, src, bytes);
  // An out-of-bounds write is also logged as a fatal DeviceEvent before the error is returned. For
  // example, 10 bytes at 8 into a 16-byte chunk gives "write of 10 bytes at 8 past the end of a
  // chunk of 16 bytes refused".
  if (e == kErrWriteOutOfBounds) {
    DeviceEvent ev;
    ev.kind = DeviceEvent::Kind::kFatal;
    ev.creator = creator_;
    ev.text = "write of " + std::to_string(bytes) + " bytes at " + std::to_string(offset) +
              " past the end of a chunk of " + std::to_string(dev_.ChunkSize(c)) + " bytes refused";
    dev_.RecordEvent(ev);
  }
  return Set(e);
}

Err DeviceOs::DmWrite(void* recordP, uint32_t offset, const void* srcP, uint32_t bytes) {
  // A null source is accepted only when no bytes are written.
  if (!srcP && bytes > 0) return Set(kErrInvalidParam);
  return WriteAt(recordP, offset, srcP, bytes, false, 0);
}

Err DeviceOs::DmSet(void* recordP, uint32_t offset, uint32_t bytes, uint8_t value) {
  return WriteAt(recordP, offset, nullptr, bytes, true, value);
}

Err DeviceOs::DmStrCopy(void* recordP, uint32_t offset, const char* srcP) {
  if (!srcP) return Set(kErrInvalidParam);
  const LocalID c = dev_.ChunkAt(recordP);
  if (!c) return Set(kErrInvalidParam);
  // Never read the source past what the chunk could take (plus its NUL).
  const uint32_t room = dev_.ChunkSize(c) > offset ? dev_.ChunkSize(c) - offset : 0;
  uint32_t n = 0;
  while (n < room && srcP[n] != '\0') ++n;
  // Without room for the text and its NUL the write is refused before
  // anything is copied.
  return WriteAt(recordP, offset, srcP, n + 1, false, 0);
}

MemHandle DeviceOs::DmNewHandle(DmOpenRef dbP, uint32_t size) {
  LocalID c = 0;
  // A creator_ of 0 is replaced by 1 when the handle is made.
  if (Set(dev_.NewHandle(Ref(dbP), size, &c, creator_ ? creator_ : 1))) return {};
  // Chunks made here belong to no record; loose_ keeps their ids.
  loose_.insert(c);
  return MemHandle{c};
}

}  // namespace fl::handheld
