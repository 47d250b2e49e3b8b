// File streams: a database with the stream attribute whose records hold the
// stream's bytes in blocks of at most kFileBlockSize. The logical position
// counts from the stream's first byte ever; bytes freed by destructive
// reads stay counted in `dropped`.
#include <algorithm>
#include <cstring>

#include "platform/handheld/os_impl.h"

namespace fl::handheld {

namespace {

// Counts at most kMaxDbNameLength + 1 bytes, stopping at the NUL, so an overlong name comes back
// one byte over the limit and FileOpen refuses it by size without reading any further.
std::string StreamName(const char* name) {
  // A null name gives the empty string, which FileOpen refuses with kErrFileInvalidParam.
  if (!name) return {};
  size_t n = 0;
  while (n <= kMaxDbNameLength && name[n] != '\0') ++n;
  return std::string(name, n);
}

// Walks the stored blocks of a stream from `offset` (into the stored bytes)
// and hands `use` each piece of the next `n` bytes: its chunk, the offset in
// the chunk and its length. `done` counts the bytes handed over; a failure of
// `use` ends the walk.
template <class Use>
Err WalkStoredBytes(Device& dev, OpenId ref, uint32_t offset, uint32_t n, uint32_t* done,
                    Use&& use) {
  // Whole blocks before `offset` are skipped by shrinking it. For example, with blocks of 4096,
  // 4096 and 100 bytes, offset 5000 and n 3000: the first block is skipped (offset 904), then 3000
  // bytes are taken from the second, and the loop ends.
  uint16_t count = 0;
  dev.NumRecords(ref, &count);
  for (uint16_t i = 0; i < count && *done < n; ++i) {
    LocalID c = 0;
    dev.RecordInfo(ref, i, nullptr, nullptr, &c);
    const uint32_t size = dev.ChunkSize(c);
    if (offset >= size) {
      offset -= size;
      continue;
    }
    const uint32_t take = std::min(size - offset, n - *done);
    // A failing piece returns before `done` counts it, so `done` covers only the pieces handed
    // over whole.
    if (Err e = use(c, offset, take)) return e;
    *done += take;
    offset = 0;
  }
  return kErrNone;
}

}  // namespace

DeviceOs::Stream* DeviceOs::FindStream(FileHand h) {
  auto it = streams_.find(h.id);
  return it == streams_.end() ? nullptr : &it->second;
}

// Sums the chunk size of every record, capped at INT32_MAX so the result fits the int32 positions
// and sizes of the file calls.
uint32_t DeviceOs::StreamStored(const Stream& s) const {
  uint16_t n = 0;
  dev_.NumRecords(s.ref, &n);
  uint64_t total = 0;
  for (uint16_t i = 0; i < n; ++i) {
    LocalID c = 0;
    dev_.RecordInfo(s.ref, i, nullptr, nullptr, &c);
    total += dev_.ChunkSize(c);
  }
  return static_cast<uint32_t>(std::min<uint64_t>(total, INT32_MAX));
}

FileHand DeviceOs::FileOpen(uint16_t card, const char* name, uint32_t type, uint32_t creator,
                            uint32_t openMode, Err* errP) {
  // Every failure sets the last error, fills errP when given and returns the null handle.
  auto fail = [&](Err e) {
    Set(e);
    if (errP) *errP = e;
    return FileHand{};
  };
  if (card != 0) return fail(kErrRecordInWrongCard);
  const std::string n = StreamName(name);
  if (n.empty() || n.size() > kMaxDbNameLength) return fail(kErrFileInvalidParam);
  const uint32_t kind = openMode & (kFileModeReadOnly | kFileModeReadWrite | kFileModeUpdate |
                                    kFileModeAppend);
  // Exactly one of the four mode bits must be set: kind & (kind - 1) clears the lowest bit, so 0x4
  // passes (0x4 & 0x3 = 0) while 0x6 fails (0x6 & 0x5 = 0x4).
  if (kind == 0 || (kind & (kind - 1)) != 0) return fail(kErrFileInvalidParam);

  LocalID db = dev_.FindDatabase(n);
  if (db) {
    DatabaseInfo info;
    dev_.GetDatabaseInfo(db, info);
    // A database of that name without the stream attribute is refused in every mode.
    if (!(info.attributes & kDbAttrStream)) return fail(kErrFileTypeCreatorMismatch);
    if (kind == kFileModeReadWrite) {
      // A new stream replaces the old one.
      if (openMode & kFileModeDontOverwrite) return fail(kErrAlreadyExists);
      // With db set to 0 afterwards, the create branch below makes the new, empty stream.
      if (Err e = dev_.DeleteDatabase(db)) return fail(e == kErrDatabaseOpen ? kErrFileInUse : e);
      db = 0;
    } else if (!(openMode & kFileModeAnyTypeCreator) &&
               (info.type != type || info.creator != creator)) {
      return fail(kErrFileTypeCreatorMismatch);
    }
  }
  // Read-only never creates. The other modes make a record database with the given type and
  // creator and then mark it as a stream.
  if (!db) {
    if (kind == kFileModeReadOnly) return fail(kErrFileNotFound);
    if (Err e = dev_.CreateDatabase(n, creator, type, false, &db)) return fail(e);
    DatabaseInfoChange ch;
    ch.attributes = kDbAttrStream;
    dev_.SetDatabaseInfo(db, ch);
  }
  Stream s;
  s.db = db;
  s.writable = kind != kFileModeReadOnly;
  uint16_t mode = s.writable ? kModeReadWrite : kModeReadOnly;
  if (openMode & kFileModeExclusive) mode |= kModeExclusive;
  if (Err e = dev_.OpenDatabase(db, mode, &s.ref, creator_))
    return fail(e == kErrAlreadyOpenForWrites || e == kErrOpenedByAnotherTask ? kErrFileInUse : e);
  // Append starts at the end of the stored bytes.
  if (kind == kFileModeAppend) s.pos = StreamStored(s);
  const uint32_t id = nextStream_++;
  streams_[id] = s;
  Set(kErrNone);
  if (errP) *errP = kErrNone;
  return FileHand{id};
}

// Closes the database reference and forgets the stream. An unknown id is ignored. FileClose and
// the end-of-launch cleanup share this.
void DeviceOs::CloseStream(uint32_t id) {
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  dev_.CloseDatabase(it->second.ref);
  streams_.erase(it);
}

Err DeviceOs::FileClose(FileHand stream) {
  if (!FindStream(stream)) return Set(kErrFileBadRef);
  CloseStream(stream.id);
  return Set(kErrNone);
}

Err DeviceOs::FileDelete(uint16_t card, const char* name) {
  if (card != 0) return Set(kErrRecordInWrongCard);
  const LocalID db = dev_.FindDatabase(StreamName(name));
  if (!db) return Set(kErrFileNotFound);
  DatabaseInfo info;
  dev_.GetDatabaseInfo(db, info);
  if (!(info.attributes & kDbAttrStream)) return Set(kErrFileNotFound);
  const Err e = dev_.DeleteDatabase(db);
  return Set(e == kErrDatabaseOpen ? kErrFileInUse : e);
}

Err DeviceOs::StreamReadBytes(Stream& s, uint8_t* out, uint32_t n, uint32_t* got) {
  *got = 0;
  // The position within the stored bytes is pos - dropped. The copy never fails, so the walk can
  // only stop short at the end of the stored bytes, leaving got below n.
  WalkStoredBytes(dev_, s.ref, s.pos - s.dropped, n, got,
                  [&](LocalID c, uint32_t offset, uint32_t take) {
                    std::memcpy(out + *got, dev_.ChunkData(c) + offset, take);
                    return kErrNone;
                  });
  s.pos += *got;
  // In destructive mode, the blocks now read past are freed at once.
  if (s.destructive) return StreamDropConsumed(s);
  return kErrNone;
}

Err DeviceOs::StreamDropConsumed(Stream& s) {
  // Free every block that lies wholly behind the position.
  for (;;) {
    LocalID c = 0;
    // The loop ends when the stream has no records left.
    if (dev_.RecordInfo(s.ref, 0, nullptr, nullptr, &c) != kErrNone) break;
    const uint32_t size = dev_.ChunkSize(c);
    // Removing record 0 moves the next block to index 0, and adding its size to dropped keeps pos
    // - dropped as the offset into what remains. For pos 5000 with blocks of 4096 and 4096 bytes,
    // the first is freed (dropped 4096) and 904 < 4096 stops the loop.
    if (s.pos - s.dropped < size) break;
    if (Err e = dev_.RemoveRecord(s.ref, 0)) return e;
    s.dropped += size;
  }
  return kErrNone;
}

Err DeviceOs::StreamWriteBytes(Stream& s, const uint8_t* in, uint32_t n, uint32_t* put) {
  *put = 0;
  uint16_t count = 0;
  // Overwrite what lies behind the position first.
  if (Err e = WalkStoredBytes(dev_, s.ref, s.pos - s.dropped, n, put,
                              [&](LocalID c, uint32_t offset, uint32_t take) {
                                if (Err w = dev_.WriteChunk(c, offset, in + *put, take)) return w;
                                s.pos += take;
                                return kErrNone;
                              }))
    return e;
  // Then append: fill the last block, then new blocks.
  while (*put < n) {
    dev_.NumRecords(s.ref, &count);
    LocalID last = 0;
    // Starting at the block size sends an empty stream straight to a new block.
    uint32_t lastSize = kFileBlockSize;
    if (count > 0) {
      dev_.RecordInfo(s.ref, static_cast<uint16_t>(count - 1), nullptr, nullptr, &last);
      lastSize = dev_.ChunkSize(last);
    }
    // A short last block is grown first. For a 4000-byte last block and 500 bytes to write, 96
    // bytes fill it to 4096, and the next pass puts 404 in a new block.
    if (count > 0 && lastSize < kFileBlockSize) {
      const uint32_t take = std::min(kFileBlockSize - lastSize, n - *put);
      LocalID c = 0;
      if (Err e = dev_.ResizeRecord(s.ref, static_cast<uint16_t>(count - 1), lastSize + take, &c))
        return e;
      if (Err e = dev_.WriteChunk(c, lastSize, in + *put, take)) return e;
      *put += take;
      s.pos += take;
      continue;
    }
    const uint32_t take = std::min(kFileBlockSize, n - *put);
    uint16_t at = kMaxRecordIndex;
    LocalID c = 0;
    if (Err e = dev_.NewRecord(s.ref, &at, take, &c)) return e;
    Err e = dev_.WriteChunk(c, 0, in + *put, take);
    // The record is released even when the write failed, so it is not left busy, and the error is
    // returned after.
    dev_.ReleaseRecord(s.ref, at, true);
    if (e) return e;
    *put += take;
    s.pos += take;
  }
  return kErrNone;
}

// Sets the last error, keeps any nonzero error as the stream's own until it is cleared, fills
// errP, and passes the object count through.
int32_t DeviceOs::EndStreamCall(Stream* s, Err* errP, Err e, int32_t objs) {
  Set(e);
  if (s && e) s->err = e;
  if (errP) *errP = e;
  return objs;
}

int32_t DeviceOs::FileRead(FileHand stream, void* bufP, int32_t objSize, int32_t numObj,
                           Err* errP) {
  Stream* s = FindStream(stream);
  auto done = [&](Err e, int32_t objs) { return EndStreamCall(s, errP, e, objs); };
  if (!s) return done(kErrFileBadRef, 0);
  if (!bufP || objSize <= 0 || numObj < 0) return done(kErrFileInvalidParam, 0);
  // The product is taken in 64 bits. For example, 65536 × 65536 = 2^32 is caught here instead of
  // wrapping to 0.
  const uint64_t want64 = uint64_t(objSize) * uint64_t(numObj);
  if (want64 > INT32_MAX) return done(kErrFileInvalidParam, 0);
  const uint32_t want = static_cast<uint32_t>(want64);
  uint32_t got = 0;
  if (Err e = StreamReadBytes(*s, static_cast<uint8_t*>(bufP), want, &got))
    return done(e, static_cast<int32_t>(got / uint32_t(objSize)));
  if (got < want) {
    s->eof = true;
    return done(kErrFileEOF, static_cast<int32_t>(got / uint32_t(objSize)));
  }
  return done(kErrNone, numObj);
}

int32_t DeviceOs::FileWrite(FileHand stream, const void* dataP, int32_t objSize, int32_t numObj,
                            Err* errP) {
  Stream* s = FindStream(stream);
  auto done = [&](Err e, int32_t objs) { return EndStreamCall(s, errP, e, objs); };
  if (!s) return done(kErrFileBadRef, 0);
  if (!s->writable) return done(kErrFileReadOnly, 0);
  if (!dataP || objSize <= 0 || numObj < 0) return done(kErrFileInvalidParam, 0);
  const uint64_t n64 = uint64_t(objSize) * uint64_t(numObj);
  // The end position must also stay within INT32_MAX, so FileTell's int32 result can hold it.
  if (n64 > INT32_MAX || s->pos + n64 > INT32_MAX) return done(kErrFileInvalidParam, 0);
  uint32_t put = 0;
  Err e = StreamWriteBytes(*s, static_cast<const uint8_t*>(dataP), static_cast<uint32_t>(n64), &put);
  // Running out of storage is reported as the file error.
  if (e == kErrMemory) e = kErrFileMemory;
  return done(e, static_cast<int32_t>(put / uint32_t(objSize)));
}

Err DeviceOs::FileSeek(FileHand stream, int32_t offset, FileOrigin origin) {
  Stream* s = FindStream(stream);
  if (!s) return Set(kErrFileBadRef);
  // The logical size counts the dropped bytes, so positions stay the same after blocks are freed.
  const int64_t size = int64_t(s->dropped) + StreamStored(*s);
  int64_t base = 0;
  switch (origin) {
    case FileOrigin::kBeginning: base = 0; break;
    case FileOrigin::kCurrent: base = s->pos; break;
    case FileOrigin::kEnd: base = size; break;
  }
  const int64_t target = base + offset;
  // Bytes freed by destructive reads cannot be reached again.
  if (target < int64_t(s->dropped) || target > size) return Set(s->err = kErrFileOutOfBounds);
  s->pos = static_cast<uint32_t>(target);
  s->eof = false;
  return Set(kErrNone);
}

int32_t DeviceOs::FileTell(FileHand stream, int32_t* fileSizeP, Err* errP) {
  Stream* s = FindStream(stream);
  if (!s) {
    if (errP) *errP = Set(kErrFileBadRef);
    return -1;
  }
  // The size is capped at INT32_MAX to fit the int32 out-argument.
  if (fileSizeP) *fileSizeP = static_cast<int32_t>(std::min<uint64_t>(uint64_t(s->dropped) + StreamStored(*s), INT32_MAX));
  if (errP) *errP = Set(kErrNone);
  return static_cast<int32_t>(s->pos);
}

bool DeviceOs::FileEOF(FileHand stream) {
  Stream* s = FindStream(stream);
  // An unknown handle reads as being at end of file.
  return s ? s->eof : true;
}

Err DeviceOs::FileError(FileHand stream) {
  Stream* s = FindStream(stream);
  return s ? s->err : kErrFileBadRef;
}

Err DeviceOs::FileClearerr(FileHand stream) {
  Stream* s = FindStream(stream);
  if (!s) return Set(kErrFileBadRef);
  s->err = kErrNone;
  s->eof = false;
  return Set(kErrNone);
}

Err DeviceOs::FileRewind(FileHand stream) {
  Stream* s = FindStream(stream);
  if (!s) return Set(kErrFileBadRef);
  s->err = kErrNone;
  s->eof = false;
  // Goes to the first byte still reachable, which is 0 unless destructive reads have freed blocks.
  return FileSeek(stream, static_cast<int32_t>(s->dropped), FileOrigin::kBeginning);
}

Err DeviceOs::FileTruncate(FileHand stream, int32_t newSize) {
  Stream* s = FindStream(stream);
  if (!s) return Set(kErrFileBadRef);
  if (!s->writable) return Set(kErrFileReadOnly);
  const uint32_t stored = StreamStored(*s);
  // The new size must lie between the dropped bytes and the current logical size.
  if (newSize < int32_t(s->dropped) || uint32_t(newSize) > s->dropped + stored)
    return Set(kErrFileOutOfBounds);
  // keep counts stored bytes, the part of the new size after the dropped bytes.
  uint32_t keep = uint32_t(newSize) - s->dropped;
  uint16_t count = 0;
  dev_.NumRecords(s->ref, &count);
  uint32_t seen = 0;
  // Each block at or past keep is removed, and i stays put because the next block moves down. The
  // block that straddles keep is shrunk. For blocks of 4096, 4096 and 100 bytes and keep 5000, the
  // second becomes 904 bytes and the third is removed. A shrink never asks for 0 bytes, because
  // that case is caught as removal first.
  for (uint16_t i = 0; i < count;) {
    LocalID c = 0;
    dev_.RecordInfo(s->ref, i, nullptr, nullptr, &c);
    const uint32_t size = dev_.ChunkSize(c);
    if (seen >= keep) {
      if (Err e = dev_.RemoveRecord(s->ref, i)) return Set(e);
      --count;
      continue;
    }
    if (seen + size > keep) {
      if (Err e = dev_.ResizeRecord(s->ref, i, keep - seen, nullptr)) return Set(e);
    }
    seen += std::min(size, keep - seen);
    ++i;
  }
  // A position past the new end moves back to it.
  s->pos = std::min<uint32_t>(s->pos, uint32_t(newSize));
  return Set(kErrNone);
}

Err DeviceOs::FileSetDestructiveRead(FileHand stream, bool on) {
  Stream* s = FindStream(stream);
  if (!s) return Set(kErrFileBadRef);
  // Destructive reads remove records, so they need a writable stream.
  if (on && !s->writable) return Set(kErrFileReadOnly);
  s->destructive = on;
  // Turning the mode on frees at once the blocks already behind the position.
  if (on) return Set(StreamDropConsumed(*s));
  return Set(kErrNone);
}

Err DeviceOs::FileFlush(FileHand stream) {
  // Writes go straight into the chunks, so a flush only checks the handle.
  return Set(FindStream(stream) ? kErrNone : kErrFileBadRef);
}

}  // namespace fl::handheld
