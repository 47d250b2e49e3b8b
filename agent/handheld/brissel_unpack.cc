// Joining, inflating and rebuilding transfer databases.
#include "agent/handheld/brissel_unpack.h"

#include <zlib.h>

#include <string>

#include "agent/handheld/brissel_support.h"

namespace fl::agent::brissel {

using namespace fl::handheld;

namespace {

constexpr uint32_t kInChunk = 4096;
constexpr uint32_t kOutChunk = 8192;

FileHand OpenStream(Os& os, const StreamName& s, uint32_t mode) {
  Err err = kErrNone;
  return os.FileOpen(0, s.name, s.type, s.creator, mode, &err);
}

// Reads exactly n bytes; false when the stream ends early or fails.
bool ReadExact(Os& os, FileHand f, uint8_t* dst, uint32_t n) {
  if (n == 0) return true;
  Err err = kErrNone;
  return os.FileRead(f, dst, 1, static_cast<int32_t>(n), &err) == static_cast<int32_t>(n);
}

// A piece of data from the stream into a locked chunk.
bool Fill(Os& os, FileHand f, DynBuffer& buf, MemHandle h, uint32_t size) {
  if (!ReadExact(os, f, buf.data(), size)) return false;
  void* p = os.MemHandleLock(h);
  const bool ok = p && os.DmWrite(p, 0, buf.data(), size) == kErrNone;
  if (p) os.MemHandleUnlock(h);
  return ok;
}

}  // namespace

uint16_t MakeTmpFile(Os& os, const char* name) {
  Erase(os, 50, 0, 110, 11);
  Draw(os, "Opening File", 50, 0);
  const LocalID id = os.DmFindDatabase(0, name);
  if (!id) return kUnpackNotFound;
  uint16_t version = 0;
  os.DmDatabaseInfo(0, id, nullptr, nullptr, &version, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr);
  DmOpenRef db = os.DmOpenDatabase(0, id, kModeReadWrite);
  auto unusable = [&] {
    if (db) os.DmCloseDatabase(db);
    os.DmDeleteDatabase(0, id);
    return uint16_t(kUnpackUnusable);
  };
  if (!db) return unusable();
  const uint16_t n = os.DmNumRecords(db);
  if (n < 2) return unusable();
  {
    MemHandle end = os.DmQueryRecord(db, n - 1);
    if (!end || os.MemHandleSize(end) < 4) return unusable();
    const auto* p = static_cast<const uint8_t*>(os.MemHandleLock(end));
    const bool marked = std::memcmp(p, "OLDU", 4) == 0;
    os.MemHandleUnlock(end);
    if (!marked) return unusable();
  }
  const bool compressed = version == 2;
  const StreamName& target = compressed ? kCompressedStream : kImageStream;
  FileHand out = OpenStream(os, target, kFileModeReadWrite);
  if (!out) return unusable();

  const int step = 160 / (n - 1) + 1;
  int width = 0;
  Erase(os, 0, 16, 160, 11);
  for (uint16_t k = 0; k + 1 < n; ++k) {
    width += step;
    DrawBar(os, width);
    if (MemHandle h = os.DmQueryRecord(db, 0)) {
      const uint32_t size = os.MemHandleSize(h);
      const void* p = os.MemHandleLock(h);
      Err err = kErrNone;
      const int32_t wrote = os.FileWrite(out, p, 1, static_cast<int32_t>(size), &err);
      os.MemHandleUnlock(h);
      if (wrote != static_cast<int32_t>(size)) {
        // Out of storage: a stream without all of its content is no use.
        os.FileClose(out);
        os.FileDelete(0, target.name);
        return unusable();
      }
    }
    if (os.DmRemoveRecord(db, 0) != kErrNone) {
      os.FileClose(out);
      os.FileDelete(0, target.name);
      return unusable();
    }
  }
  os.DmCloseDatabase(db);
  os.DmDeleteDatabase(0, id);
  os.FileClose(out);
  return compressed ? kUnpackCompressed : kUnpackFlat;
}

uint16_t UnzipFile(Os& os, const StreamName& from, const StreamName& to, RebuildNotes* notes,
                   const UnpackScreen& screen) {
  Erase(os, 50, 0, 110, 12);
  Draw(os, "Unzipping File", 50, 0);
  Erase(os, 0, screen.barY, 160, screen.barHeight);
  ZLibBinding zlib(os);
  if (!zlib.Bound()) return kUnpackInflateNoStart;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return kUnpackInflateNoStart;

  DynBuffer inBuf(os, kInChunk), outBuf(os, kOutChunk);
  FileHand in = OpenStream(os, from, kFileModeUpdate);
  FileHand out = in ? OpenStream(os, to, kFileModeReadWrite) : FileHand{};
  if (!inBuf || !outBuf || !in || !out) {
    inflateEnd(&z);
    if (in) os.FileClose(in);
    if (out) {
      os.FileClose(out);
      os.FileDelete(0, to.name);
    }
    return kUnpackCorruptStream;
  }
  if (notes) notes->inflateStarted = true;
  os.FileSetDestructiveRead(in, true);
  Err err = kErrNone;
  int32_t size = 0;
  os.FileTell(in, &size, &err);

  uint8_t head[pdb::kPdbNameFieldSize] = {};
  uint32_t headLen = 0;
  bool nameHandled = false;
  bool ended = false, bad = false;
  // Every pass reads at least one byte or reaches the stream's end, and the
  // inner loop leaves as soon as inflating makes no progress: the loop ends.
  while (!ended && !bad) {
    const int32_t got = os.FileRead(in, inBuf.data(), 1, kInChunk, &err);
    const bool atEnd = os.FileEOF(in) || got <= 0;
    z.next_in = inBuf.data();
    z.avail_in = got > 0 ? static_cast<uInt>(got) : 0;
    if (size > 0)
      DrawBar(os, static_cast<int>(uint64_t(z.total_in + z.avail_in) * 160 / uint32_t(size)), screen.barY,
              screen.barHeight);
    for (;;) {
      z.next_out = outBuf.data();
      z.avail_out = kOutChunk;
      const uInt before = z.avail_in;
      const int rc = inflate(&z, atEnd ? Z_FINISH : Z_NO_FLUSH);
      const uint32_t produced = kOutChunk - z.avail_out;
      if (produced) {
        if (os.FileWrite(out, outBuf.data(), 1, static_cast<int32_t>(produced), &err) !=
            static_cast<int32_t>(produced)) {
          bad = true;  // out of storage
          break;
        }
        for (uint32_t i = 0; headLen < sizeof head && i < produced; ++i) head[headLen++] = outBuf.data()[i];
      }
      if (!nameHandled && headLen == sizeof head) {
        // The database the image carries is replaced: the old one goes now,
        // to make room for the new one.
        nameHandled = true;
        const std::string name = HandheldNameOf(head);
        if (const LocalID old = os.DmFindDatabase(0, name.c_str())) {
          Draw(os, "Delete :", screen.deleteX, screen.deleteY);
          Draw(os, name, screen.deleteNameX, screen.deleteY);
          os.DmDeleteDatabase(0, old);
          Draw(os, "Unzipping File                                     ", screen.deleteX, screen.deleteY,
               screen.unzippingChars);
        }
      }
      if (rc == Z_STREAM_END) {
        ended = true;
        break;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        bad = true;
        break;
      }
      if (produced == 0 && z.avail_in == before) break;  // needs more input
      if (z.avail_in == 0 && z.avail_out != 0) break;
    }
    if (!ended && atEnd) bad = true;  // the stream ended before its end mark
  }
  inflateEnd(&z);
  os.FileClose(in);
  os.FileClose(out);
  if (bad) {
    // Read destructively, the compressed stream is gone in part; neither
    // stream can give a whole database any more.
    os.FileDelete(0, to.name);
    os.FileDelete(0, from.name);
    return kUnpackCorruptStream;
  }
  os.FileDelete(0, from.name);
  return kUnpackOk;
}

namespace {

// The database an image describes, made anew under its name (an old one of
// that name goes first when the name is taken), with the image's
// attributes, version, dates and modification number; 0 when it cannot be
// made.
LocalID CreateFromHeader(Os& os, const pdb::PdbHeader& header, const std::string& name) {
  const bool resDb = header.attributes & kDbAttrResource;
  const uint32_t type = header.type.Value(), creator = header.creator.Value();
  Err err = os.DmCreateDatabase(0, name.c_str(), creator, type, resDb);
  if (err != kErrNone) {
    if (const LocalID old = os.DmFindDatabase(0, name.c_str())) os.DmDeleteDatabase(0, old);
    err = os.DmCreateDatabase(0, name.c_str(), creator, type, resDb);
  }
  const LocalID id = err == kErrNone ? os.DmFindDatabase(0, name.c_str()) : 0;
  if (!id) return 0;
  const uint16_t attrs = static_cast<uint16_t>(header.attributes & ~(kDbAttrReadOnly | kDbAttrBackup));
  const uint16_t version = header.version;
  const uint32_t created = header.creationDate, modified = header.modificationDate,
                 backedUp = header.lastBackupDate, modNum = header.modificationNumber;
  os.DmSetDatabaseInfo(0, id, nullptr, &attrs, &version, &created, &modified, &backedUp, &modNum,
                       nullptr, nullptr, nullptr, nullptr);
  return id;
}

// The app-info block, then the sort-info block, each behind its 16-bit
// length (0: none), set on the database; `step` runs after each. False when
// the stream ends early or the handheld refuses a block.
template <class Step>
bool ReadBlocks(Os& os, FileHand in, DmOpenRef db, LocalID id, DynBuffer& buf, Step step) {
  for (int block = 0; block < 2; ++block) {
    uint8_t len[2];
    if (!ReadExact(os, in, len, 2)) return false;
    const uint16_t size = be::Get16(len);
    if (size) {
      MemHandle b = os.DmNewHandle(db, size);
      if (!b || !Fill(os, in, buf, b, size)) {
        if (b) os.MemHandleFree(b);
        return false;
      }
      const LocalID lid = os.MemHandleToLocalID(b);
      if (os.DmSetDatabaseInfo(0, id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, block == 0 ? &lid : nullptr, block == 1 ? &lid : nullptr,
                               nullptr, nullptr) != kErrNone) {
        os.MemHandleFree(b);
        return false;
      }
    }
    step();
  }
  return true;
}

// One entry and its data: a resource (type, id, size) or a record
// (attributes, unique ID, size). An entry of no bytes is skipped. False when
// the stream ends early or the handheld refuses the entry.
bool ReadEntry(Os& os, FileHand in, DmOpenRef db, DynBuffer& buf, bool resDb) {
  if (resDb) {
    uint8_t e[8];
    if (!ReadExact(os, in, e, 8)) return false;
    const uint16_t size = be::Get16(e + 6);
    if (size == 0) return true;  // a resource of no bytes cannot exist
    MemHandle r = os.DmNewResource(db, be::Get32(e), be::Get16(e + 4), size);
    if (!r) return false;
    const bool ok = Fill(os, in, buf, r, size);
    os.DmReleaseResource(r);
    return ok;
  }
  uint8_t e[6];
  if (!ReadExact(os, in, e, 6)) return false;
  const uint16_t size = be::Get16(e + 4);
  if (size == 0) return true;
  uint16_t at = kMaxRecordIndex;
  MemHandle r = os.DmNewRecord(db, &at, size);
  if (!r) return false;
  const bool ok = Fill(os, in, buf, r, size);
  os.DmReleaseRecord(db, at, false);
  if (!ok) return false;
  const uint16_t attr = static_cast<uint16_t>(e[0] & ~kRecAttrDirty);
  const uint32_t uid = be::Get24(e + 1);
  os.DmSetRecordInfo(db, at, &attr, &uid);
  return true;
}

// The progress shown before entry i: the bar grows every 51 entries (and
// starts again, with the index drawn, when it is full), or without a bar
// the index is drawn every 101 entries.
void ShowEntryProgress(Os& os, const UnpackScreen& screen, uint16_t i, int& width) {
  if (screen.entryBar && i % 51 == 50) {
    width += 8;
    if (width > 159) {
      Erase(os, 0, 16, 160, 11);
      width = 0;
      Draw(os, std::to_string(i), 120, 0);
    }
    DrawBar(os, width);
  } else if (!screen.entryBar && i % 101 == 100) {
    Draw(os, std::to_string(i), 124, 90);
  }
}

}  // namespace

uint16_t RebuildFromImage(Os& os, const StreamName& from, const UnpackScreen& screen) {
  Erase(os, 50, 0, 110, 12);
  Draw(os, "Writing Records", 50, 0);
  // The name line and the bar, both this rebuild's own.
  auto clearBarAndName = [&] {
    if (!screen.entryBar) return;
    Erase(os, 0, 50, 160, 14);
    Erase(os, 0, 16, 160, 11);
  };
  clearBarAndName();
  FileHand in = OpenStream(os, from, kFileModeUpdate);
  if (!in) return kUnpackNoDatabase;
  os.FileClearerr(in);
  os.FileSeek(in, 0, FileOrigin::kBeginning);
  os.FileSetDestructiveRead(in, true);

  auto dropStream = [&] {
    os.FileClose(in);
    os.FileDelete(0, from.name);
  };
  uint8_t h[pdb::kPdbHeaderSize] = {};
  if (!ReadExact(os, in, h, sizeof h)) {
    dropStream();
    return kUnpackCorruptImage;
  }
  const pdb::PdbHeader header = *pdb::DecodePdbHeader(h);
  const std::string name = HandheldNameOf(std::span(h).first<pdb::kPdbNameFieldSize>());
  Draw(os, name, screen.nameX, screen.nameY);
  const LocalID id = CreateFromHeader(os, header, name);
  if (!id) {
    os.FileClose(in);
    return kUnpackNoDatabase;
  }
  DmOpenRef db = os.DmOpenDatabase(0, id, kModeReadWrite);
  DynBuffer buf(os, 0xFFFF);
  auto broken = [&] {
    // A database missing part of its content must not look whole.
    if (db) os.DmCloseDatabase(db);
    os.DmDeleteDatabase(0, id);
    dropStream();
    if (screen.entryBar) Erase(os, 0, 50, 160, 14);
    return uint16_t(kUnpackCorruptImage);
  };
  if (!db || !buf) return broken();
  if (!screen.entryBar) Draw(os, screen.entriesLabel, 10, 90);
  int width = 8;
  auto growBar = [&] {
    if (screen.entryBar) DrawBar(os, width);
  };
  growBar();
  const auto blockRead = [&] {
    width += 8;
    growBar();
  };
  if (!ReadBlocks(os, in, db, id, buf, blockRead)) return broken();

  const bool resDb = header.attributes & kDbAttrResource;
  for (uint16_t i = 0; i < header.recordCount; ++i) {
    ShowEntryProgress(os, screen, i, width);
    if (!ReadEntry(os, in, db, buf, resDb)) return broken();
  }
  os.FileClose(in);
  os.DmCloseDatabase(db);
  // The records written above counted as changes; the database keeps the
  // dates and modification number it was sent with.
  const uint32_t created = header.creationDate, modified = header.modificationDate,
                 backedUp = header.lastBackupDate, modNum = header.modificationNumber;
  os.DmSetDatabaseInfo(0, id, nullptr, nullptr, nullptr, &created, &modified, &backedUp, &modNum,
                       nullptr, nullptr, nullptr, nullptr);
  os.FileDelete(0, from.name);
  clearBarAndName();
  return kUnpackOk;
}

uint16_t UnpackByName(Os& os, const char* name) {
  uint16_t r = MakeTmpFile(os, name);
  if (r == kUnpackCompressed)
    r = UnzipFile(os);
  else if (r > kUnpackCompressed)
    r = kUnpackOk;
  if (r == kUnpackOk) r = RebuildFromImage(os);
  return r;
}

}  // namespace fl::agent::brissel
