// The quick-read images: one walk over the database's pieces, written by a
// flat or a compressing sink.
#include "agent/handheld/brissel_images.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "agent/handheld/brissel_support.h"
#include "platform/base/ansi.h"
#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_layout.h"

namespace fl::agent::brissel {

using namespace fl::handheld;

namespace {

// Writes the file image of a handheld database into records of the open parameter database,
// through one of two sinks. WriteImage finds and opens the database and passes it to
// WriteResources or WriteRecords. Each of these makes a first pass that sends the header and the
// entry list, summing data lengths into offsets. A second pass then sends the blocks and data in
// the same order. Every piece goes through Sink::Put, and the first nonzero status from a Put or a
// lookup ends the walk and is returned as it is. PrepareDataBase and PrepZipDataBase build the
// sink, run the walk and draw the outcome.
enum class Piece { kHeader, kEntry, kGap, kBlock, kData };

// Receives pieces in image order; FlatSink uses the kind to size its records, ZipSink ignores it.
class Sink {
 public:
  virtual ~Sink() = default;
  // Writes one piece; `index` (>= 0 for entries and data) is drawn when the
  // piece opens a new record.
  virtual uint16_t Put(Piece kind, const uint8_t* bytes, uint32_t length, int index) = 0;
};

// Headers, the gap and blocks pass -1, so only entries and data draw their number on the bar line.
void DrawIndex(Os& os, int index) {
  if (index < 0) return;
  const std::string text = std::to_string(index);
  Draw(os, text, 80, 16);
}

// Result records of kResultRecordSize bytes appended to the parameter
// database; never splits a piece.
class FlatSink final : public Sink {
 public:
  FlatSink(Os& os, DmOpenRef param) : os_(os), param_(param) {}
  // Closing here trims or removes the last record on every exit, a failed walk included.
  ~FlatSink() override { Close(); }

  uint16_t Start() { return Open(kResultRecordSize); }

  uint16_t Put(Piece kind, const uint8_t* bytes, uint32_t length, int index) override {
    // Empty pieces, such as an absent sort-info block with its null pointer, are dropped before
    // any record is opened or written.
    if (length == 0) return kImageOk;
    if (!h_ || used_ + length > capacity_) {
      Close();
      uint32_t size = kResultRecordSize;
      // Only header, block and data pieces raise the capacity, and limit_ never shrinks. Example:
      // 63990 bytes are used and a 70000-byte data piece arrives. The record is cut to 63990,
      // limit_ becomes 70000, and a 70000-byte record takes the piece. Such a piece therefore
      // always fits the record opened for it.
      if (kind == Piece::kBlock || kind == Piece::kData || kind == Piece::kHeader) {
        limit_ = std::max(limit_, length);
        size = limit_;
      }
      if (const uint16_t s = Open(size)) return s;
      DrawIndex(os_, index);
    }
    // used_ advances only after a successful write, so Close trims the record to the bytes it
    // really holds.
    if (os_.DmWrite(p_, used_, bytes, length) != kErrNone) return kImageNoStorage;
    used_ += length;
    return kImageOk;
  }

  // Releases the record in hand, cut to what it holds.
  void Close() {
    if (!h_) return;
    os_.MemHandleUnlock(h_);
    os_.DmReleaseRecord(param_, index_, true);
    // A record left with nothing is removed rather than kept empty. For example, Start opened it
    // and WriteImage then failed to read the database's info.
    if (used_ == 0)
      os_.DmRemoveRecord(param_, index_);
    else if (used_ < capacity_)
      os_.DmResizeRecord(param_, index_, used_);
    h_ = MemHandle{};
  }

 private:
  // kMaxRecordIndex asks for a record at the end; DmNewRecord reports where it went, which Close
  // needs.
  uint16_t Open(uint32_t size) {
    uint16_t at = kMaxRecordIndex;
    h_ = os_.DmNewRecord(param_, &at, size);
    if (!h_) return kImageNoStorage;
    index_ = at;
    p_ = os_.MemHandleLock(h_);
    used_ = 0;
    capacity_ = size;
    return kImageOk;
  }

  Os& os_;
  DmOpenRef param_;
  MemHandle h_;
  void* p_ = nullptr;
  uint16_t index_ = 0;
  uint32_t used_ = 0, capacity_ = 0;
  // Carries over to every later record of this read.
  uint32_t limit_ = kResultRecordSize;
};

// Stages pieces in a record at index 1 and deflates them into output
// records behind it.
class ZipSink final : public Sink {
 public:
  ZipSink(Os& os, DmOpenRef param) : os_(os), param_(param), buffer_(os, kDeflateChunk) {}
  // Output is closed before record 1 is removed, because removing the staging record shifts every
  // output record down by one and outIndex_ would then name the wrong record.
  ~ZipSink() override {
    if (zStarted_) deflateEnd(&z_);
    CloseOutput();
    if (stageH_) {
      os_.MemHandleUnlock(stageH_);
      os_.DmReleaseRecord(param_, 1, false);
      os_.DmRemoveRecord(param_, 1);
    }
  }

  uint16_t Start() {
    if (!buffer_) return kImageNoStorage;
    if (deflateInit2(&z_, 3, Z_DEFLATED, -13, 4, Z_DEFAULT_STRATEGY) != Z_OK)
      return kImageDeflateFailed;
    // Set before the staging record is made, so the destructor ends the stream even when that
    // record cannot be had.
    zStarted_ = true;
    uint16_t at = 1;
    stageH_ = os_.DmNewRecord(param_, &at, kResultRecordSize);
    if (!stageH_) return kImageNoStorage;
    if (at != 1) return kImageNoStorage;  // the parameter database lost its answer record
    stage_ = static_cast<uint8_t*>(os_.MemHandleLock(stageH_));
    return kImageOk;
  }

  uint16_t Put(Piece, const uint8_t* bytes, uint32_t length, int index) override {
    if (length == 0) return kImageOk;
    // Example: 63950 bytes are staged and a 100-byte piece arrives. 64050 exceeds the stage, so
    // the 63950 bytes are deflated and the 100 bytes are staged at offset 0.
    if (staged_ + length > kResultRecordSize) {
      DrawIndex(os_, index);
      if (const uint16_t s = Deflate(stage_, staged_, Z_NO_FLUSH)) return s;
      staged_ = 0;
      // Fed from the caller's memory: with Z_NO_FLUSH, Deflate returns only once all input is
      // taken, so the caller may unlock the chunk right after.
      if (length > kResultRecordSize) return Deflate(bytes, length, Z_NO_FLUSH);
    }
    if (os_.DmWrite(stage_, staged_, bytes, length) != kErrNone) return kImageNoStorage;
    staged_ += length;
    return kImageOk;
  }

  // Deflates what is staged with the finish flag; the image's length.
  uint16_t Finish(uint32_t& length) {
    if (const uint16_t s = Deflate(stage_, staged_, Z_FINISH)) return s;
    staged_ = 0;
    // total_in counts every byte given to deflate, staged or direct, so it is the uncompressed
    // image's length.
    length = static_cast<uint32_t>(z_.total_in);
    CloseOutput();
    return kImageOk;
  }

 private:
  uint16_t Deflate(const uint8_t* src, uint32_t length, int flush) {
    z_.next_in = const_cast<Bytef*>(src);
    z_.avail_in = length;
    for (;;) {
      z_.next_out = buffer_.data();
      z_.avail_out = kDeflateChunk;
      const uInt before = z_.avail_in;
      const int rc = deflate(&z_, flush);
      const uint32_t produced = kDeflateChunk - z_.avail_out;
      if (produced)
        if (const uint16_t s = Emit(buffer_.data(), produced)) return s;
      if (rc == Z_STREAM_END) return kImageOk;
      // Z_BUF_ERROR is not fatal here; the progress check below decides whether to stop.
      if (rc != Z_OK && rc != Z_BUF_ERROR) return kImageDeflateFailed;
      // Without the finish flag, the call ends once its input is taken and deflate may still hold
      // output. Z_FINISH keeps the loop running until Z_STREAM_END.
      if (flush != Z_FINISH && z_.avail_in == 0) return kImageOk;
      if (produced == 0 && z_.avail_in == before) return kImageDeflateFailed;  // no progress
    }
  }

  uint16_t Emit(const uint8_t* bytes, uint32_t n) {
    if (!outH_) {
      uint16_t at = kMaxRecordIndex;
      outH_ = os_.DmNewRecord(param_, &at, kResultRecordSize);
      if (!outH_) return kImageNoStorage;
      outIndex_ = at;
      out_ = os_.MemHandleLock(outH_);
      outUsed_ = 0;
    }
    if (os_.DmWrite(out_, outUsed_, bytes, n) != kErrNone) return kImageNoStorage;
    outUsed_ += n;
    // Each Emit writes at most 8000 bytes and a record closes once past 56000, so no write ends
    // beyond 64000; 56000 + 8000 exactly fills a record.
    if (outUsed_ > kOutputCloseAbove) CloseOutput();
    return kImageOk;
  }

  void CloseOutput() {
    if (!outH_) return;
    os_.MemHandleUnlock(outH_);
    os_.DmReleaseRecord(param_, outIndex_, true);
    if (outUsed_ < kResultRecordSize) os_.DmResizeRecord(param_, outIndex_, outUsed_);
    outH_ = MemHandle{};
  }

  Os& os_;
  DmOpenRef param_;
  DynBuffer buffer_;
  z_stream z_{};
  bool zStarted_ = false;
  MemHandle stageH_;
  uint8_t* stage_ = nullptr;
  uint32_t staged_ = 0;
  MemHandle outH_;
  void* out_ = nullptr;
  uint16_t outIndex_ = 0;
  uint32_t outUsed_ = 0;
};

// A chunk locked for reading, by its id.
class LockedChunk {
 public:
  // An id of 0 gives no data, size 0 and false, which Put then drops as an empty piece.
  LockedChunk(Os& os, LocalID id) : os_(os) {
    if (!id) return;
    p_ = static_cast<const uint8_t*>(os.MemLocalIDToLockedPtr(id, 0));
    if (p_) size_ = os.MemHandleSize(os.MemPtrRecoverHandle(const_cast<uint8_t*>(p_)));
  }
  ~LockedChunk() {
    if (p_) os_.MemPtrUnlock(const_cast<uint8_t*>(p_));
  }
  LockedChunk(const LockedChunk&) = delete;
  LockedChunk& operator=(const LockedChunk&) = delete;
  const uint8_t* data() const { return p_; }
  uint32_t size() const { return size_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  Os& os_;
  const uint8_t* p_ = nullptr;
  uint32_t size_ = 0;
};

// The two filler bytes behind the entry list.
constexpr uint8_t kFiller[pdb::kPdbListFillerSize] = {0, 0};

struct Facts {
  char name[32] = {};
  uint16_t attributes = 0, version = 0;
  uint32_t created = 0, modified = 0, backedUp = 0, modNum = 0, type = 0, creator = 0;
  LocalID appInfo = 0, sortInfo = 0;
};

// The 78 header bytes of the image. The name is the handheld's own
// code-page bytes, cut to 31 characters.
void Header(const Facts& f, uint32_t appOffset, uint32_t sortOffset, uint16_t count,
            uint8_t (&out)[pdb::kPdbHeaderSize]) {
  pdb::PdbHeader h;
  // strnlen stops at the limit when no NUL lies within it.
  h.name = fl::base::AnsiCodec::ToUtf8(std::string_view(f.name, strnlen(f.name, pdb::kPdbNameMaxChars)));
  h.attributes = f.attributes;
  h.version = f.version;
  h.creationDate = f.created;
  h.modificationDate = f.modified;
  h.lastBackupDate = f.backedUp;
  h.modificationNumber = f.modNum;
  h.appInfoOffset = appOffset;
  h.sortInfoOffset = sortOffset;
  h.type = pdb::FourCC::FromValue(f.type);
  h.creator = pdb::FourCC::FromValue(f.creator);
  h.recordCount = count;
  // Every code-page byte has its character, so the name always goes back.
  const bool encoded = pdb::EncodePdbHeader(h, out);
  assert(encoded);
  (void)encoded;
}

// The length a record contributes, from its chunk.
uint32_t RecordLength(Os& os, uint16_t attr, LocalID chunk, bool compressed) {
  // Both passes of WriteRecords use this, so the summed offsets match the data written. A record
  // without a chunk adds nothing, and in the compressed image a deleted record adds nothing
  // either.
  if (!chunk) return 0;
  if (compressed && (attr & kRecAttrDelete)) return 0;
  return os.MemHandleSize(os.MemLocalIDToGlobal(chunk, 0));
}

uint16_t WriteResources(Os& os, DmOpenRef db, const Facts& f, Sink& sink) {
  const uint16_t count = os.DmNumResources(db);
  uint8_t header[pdb::kPdbHeaderSize];
  Header(f, 0, 0, count, header);
  if (const uint16_t s = sink.Put(Piece::kHeader, header, pdb::kPdbHeaderSize, -1)) return s;
  uint32_t offset = static_cast<uint32_t>(pdb::PrcResourceDataStart(count));
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t type = 0;
    uint16_t id = 0;
    os.DmResourceInfo(db, i, &type, &id, nullptr);
    uint32_t length = 0;
    // A resource that cannot be fetched counts 0 here, but the data pass then fails with
    // kImageResourceUnreadable.
    if (MemHandle h = os.DmGetResourceIndex(db, i)) {
      length = os.MemHandleSize(h);
      os.DmReleaseResource(h);
    }
    uint8_t entry[pdb::kPrcResourceEntrySize];
    pdb::EncodePrcResourceEntry(pdb::PrcResourceEntry{pdb::FourCC::FromValue(type), id, offset}, entry);
    if (const uint16_t s = sink.Put(Piece::kEntry, entry, pdb::kPrcResourceEntrySize, i)) return s;
    offset += length;
  }
  if (const uint16_t s = sink.Put(Piece::kGap, kFiller, sizeof kFiller, -1)) return s;
  Draw(os, "Packing Records", 1, 16);
  for (uint16_t i = 0; i < count; ++i) {
    MemHandle h = os.DmGetResourceIndex(db, i);
    if (!h) return kImageResourceUnreadable;
    const auto* p = static_cast<const uint8_t*>(os.MemHandleLock(h));
    const uint16_t s = sink.Put(Piece::kData, p, os.MemHandleSize(h), i);
    // Unlocked and released before the status is checked, so a failing Put leaves no resource
    // held.
    os.MemHandleUnlock(h);
    os.DmReleaseResource(h);
    if (s) return s;
  }
  return kImageOk;
}

uint16_t WriteRecords(Os& os, DmOpenRef db, const Facts& f, bool compressed, Sink& sink) {
  const uint16_t count = os.DmNumRecords(db);
  LockedChunk app(os, f.appInfo), sort(os, f.sortInfo);
  if (f.appInfo && !app) return kImageAppInfoUnresolvable;
  if (f.sortInfo && !sort) return kImageSortInfoUnresolvable;
  const uint32_t base = static_cast<uint32_t>(pdb::PdbRecordDataStart(count));
  uint8_t header[pdb::kPdbHeaderSize];
  // Offsets of 0 mark absent blocks. Example: a 100-byte app-info block and no sort-info block
  // give appOffset = base, sortOffset = 0, and the first record's data at base + 100.
  Header(f, app ? base : 0, sort ? base + app.size() : 0, count, header);
  if (const uint16_t s = sink.Put(Piece::kHeader, header, pdb::kPdbHeaderSize, -1)) return s;
  Draw(os, "Packing Rec. List", 1, 16);
  uint32_t offset = base + app.size() + sort.size();
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t attr = 0;
    uint32_t uid = 0;
    LocalID chunk = 0;
    if (os.DmRecordInfo(db, i, &attr, &uid, &chunk) != kErrNone) return kImageEntryInfoUnreadable;
    uint8_t entry[pdb::kPdbRecordEntrySize];
    // Only the low byte of the attributes goes into the entry.
    pdb::EncodePdbRecordEntry(pdb::PdbRecordEntry{offset, static_cast<uint8_t>(attr), uid}, entry);
    if (const uint16_t s = sink.Put(Piece::kEntry, entry, pdb::kPdbRecordEntrySize, i)) return s;
    offset += RecordLength(os, attr, chunk, compressed);
  }
  if (const uint16_t s = sink.Put(Piece::kGap, kFiller, sizeof kFiller, -1)) return s;
  if (const uint16_t s = sink.Put(Piece::kBlock, app.data(), app.size(), -1)) return s;
  if (const uint16_t s = sink.Put(Piece::kBlock, sort.data(), sort.size(), -1)) return s;
  Erase(os, 0, 16, 160, 11);
  Draw(os, "Packing Records", 1, 16);
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t attr = 0;
    LocalID chunk = 0;
    if (os.DmRecordInfo(db, i, &attr, nullptr, &chunk) != kErrNone) return kImageDataInfoUnreadable;
    // Records given length 0 in the entry pass are skipped, keeping the data in step with the
    // offsets.
    if (!RecordLength(os, attr, chunk, compressed)) continue;
    LockedChunk data(os, chunk);
    if (!data) return kImageDataInfoUnreadable;
    if (const uint16_t s = sink.Put(Piece::kData, data.data(), data.size(), i)) return s;
  }
  return kImageOk;
}

// Finds, reads and opens the database, then walks its pieces into the sink.
uint16_t WriteImage(Os& os, const char* name, bool compressed, Sink& sink) {
  const LocalID id = os.DmFindDatabase(0, name);
  if (!id) return kImageNotFound;
  Facts f;
  if (os.DmDatabaseInfo(0, id, f.name, &f.attributes, &f.version, &f.created, &f.modified,
                        &f.backedUp, &f.modNum, &f.appInfo, &f.sortInfo, &f.type,
                        &f.creator) != kErrNone)
    return kImageInfoUnreadable;
  // The image never carries the open bit.
  f.attributes &= static_cast<uint16_t>(~kDbAttrOpen);
  DmOpenRef db = os.DmOpenDatabase(0, id, kModeReadOnly);
  if (!db) return kImageCannotOpen;
  const uint16_t s = (f.attributes & kDbAttrResource) ? WriteResources(os, db, f, sink)
                                                      : WriteRecords(os, db, f, compressed, sink);
  os.DmCloseDatabase(db);
  return s;
}

void ShowFailure(Os& os) {
  Erase(os, 0, 16, 160, 11);
  Draw(os, "Pdb Compress Error", 1, 16);
}

void ShowSending(Os& os) {
  Erase(os, 0, 16, 160, 11);
  Draw(os, "Sending Pdb To Desktop", 1, 16);
}

}  // namespace

uint16_t PrepareDataBase(Os& os, const char* name, DmOpenRef paramDb) {
  Erase(os, 50, 0, 110, 11);
  Draw(os, "FLAT Compressing File", 50, 0);
  Erase(os, 0, 16, 160, 11);
  uint16_t s = kImageOk;
  {
    // The sink lives in this block so its destructor trims the last record before the outcome is
    // drawn.
    FlatSink sink(os, paramDb);
    // The database is looked up before the first result record is made, so
    // a missing database leaves the parameter database as it was.
    const LocalID id = os.DmFindDatabase(0, name);
    s = id ? sink.Start() : uint16_t(kImageNotFound);
    if (s == kImageOk) s = WriteImage(os, name, false, sink);
  }
  if (s) ShowFailure(os); else ShowSending(os);
  return s;
}

uint16_t PrepZipDataBase(Os& os, const char* name, DmOpenRef paramDb, uint32_t& length) {
  Draw(os, "ZIP Compressing File", 50, 0);
  Erase(os, 0, 50, 160, 14);
  Draw(os, name, 10, 52);
  Erase(os, 0, 16, 160, 11);
  // Declared outside the sink's block, so Z.lib stays bound until ZipSink's destructor has ended
  // the deflate stream.
  ZLibBinding zlib(os);
  if (!zlib.Bound()) {
    Draw(os, "No ZLib", 1, 30);
    ShowFailure(os);
    return kImageNoZLib;
  }
  uint16_t s = kImageOk;
  {
    ZipSink sink(os, paramDb);
    const LocalID id = os.DmFindDatabase(0, name);
    s = id ? sink.Start() : uint16_t(kImageNotFound);
    if (s == kImageOk) s = WriteImage(os, name, true, sink);
    uint32_t total = 0;
    // On any failure the destructor still closes the output and removes the stage; the output
    // records written so far stay.
    if (s == kImageOk) s = sink.Finish(total);
    // length is left untouched unless every step succeeded.
    if (s == kImageOk) length = total;
  }
  if (s) ShowFailure(os); else ShowSending(os);
  return s;
}

}  // namespace fl::agent::brissel
