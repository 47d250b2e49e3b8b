// The handheld calls as on-device applications use them.
#include <cstring>

#include "platform/handheld/os.h"
#include "platform/handheld/tests/handheld_test_support.h"

namespace fl::handheld {
namespace {

using namespace fl::handheld::testing;

class HandheldOsTest : public HandheldDeviceTest {
 protected:
  void SetUp() override {
    HandheldDeviceTest::SetUp();
    // os_ is created after the device is open, and TearDown destroys it before the device goes.
    os_ = dev_->MakeOs();
  }
  void TearDown() override {
    os_.reset();
    HandheldDeviceTest::TearDown();
  }
  DmOpenRef NewDb(const char* name, bool res = false) {
    EXPECT_EQ(os_->DmCreateDatabase(0, name, FourCC("test"), FourCC("DATA"), res), kErrNone);
    // Returns a read-write reference, with creator "test" and type DATA.
    return os_->DmOpenDatabase(0, os_->DmFindDatabase(0, name), kModeReadWrite);
  }
  std::unique_ptr<Os> os_;
};

TEST_F(HandheldOsTest, WritesPastAChunkAreRefusedAndChangeNothing) {
  DmOpenRef db = NewDb("Bounds");
  uint16_t at = 0;
  MemHandle h = os_->DmNewRecord(db, &at, 10);
  ASSERT_TRUE(h);
  auto* p = static_cast<uint8_t*>(os_->MemHandleLock(h));
  ASSERT_EQ(os_->DmWrite(p, 0, "0123456789", 10), kErrNone);
  struct Case {
    uint32_t offset, bytes;
  } refused[] = {{0, 11}, {9, 2}, {10, 1}, {0xFFFFFFFFu, 2}, {1, 0xFFFFFFFFu}};
  for (const auto& c : refused) {
    // The buffer is capped at 64 bytes, because the byte counts go up to 0xFFFFFFFF; the calls are
    // expected to refuse before reading src.
    std::vector<char> src(std::min<uint32_t>(c.bytes, 64), 'X');
    EXPECT_EQ(os_->DmWrite(p, c.offset, src.data(), c.bytes), kErrWriteOutOfBounds)
        << c.offset << "+" << c.bytes;
    EXPECT_EQ(os_->DmSet(p, c.offset, c.bytes, 'Y'), kErrWriteOutOfBounds);
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 10), "0123456789");
  // A write of zero bytes at offset 10 is accepted, even though offset 10 alone is already past
  // the last byte.
  EXPECT_EQ(os_->DmWrite(p, 10, "", 0), kErrNone);  // nothing, at the very end
  // A string copy that would not fit with its NUL is refused too.
  EXPECT_EQ(os_->DmStrCopy(p, 5, "abcde"), kErrWriteOutOfBounds);
  EXPECT_EQ(os_->DmStrCopy(p, 5, "abcd"), kErrNone);
  // A pointer that is not a locked chunk is no target.
  char stack[16];
  EXPECT_EQ(os_->DmWrite(stack, 0, "x", 1), kErrInvalidParam);
  // p+1 lies inside the chunk but is not its start, so it is refused just like a stack buffer.
  EXPECT_EQ(os_->DmWrite(p + 1, 0, "x", 1), kErrInvalidParam);
  os_->MemHandleUnlock(h);
  EXPECT_EQ(os_->DmWrite(p, 0, "x", 1), kErrInvalidParam);  // unlocked now
  // Each refusal is on record.
  int fatal = 0;
  for (const auto& e : dev_->Events()) fatal += e.kind == DeviceEvent::Kind::kFatal;
  // The loop alone makes ten refusals; the string-copy and invalid-pointer refusals add more, so
  // at least 10 fatal events are expected.
  EXPECT_GE(fatal, 10);
}

TEST_F(HandheldOsTest, DatabaseNamesAreCheckedNeverCut) {
  const std::string n31(31, 'n'), n32(32, 'n'), n40(40, 'n');
  // A 31-character name is accepted and 32 is refused; names are rejected, not shortened.
  EXPECT_EQ(os_->DmCreateDatabase(0, n31.c_str(), 1, 2, false), kErrNone);
  EXPECT_EQ(os_->DmCreateDatabase(0, n32.c_str(), 1, 2, false), kErrInvalidDatabaseName);
  EXPECT_EQ(os_->DmCreateDatabase(0, n40.c_str(), 1, 2, false), kErrInvalidDatabaseName);
  EXPECT_EQ(os_->DmCreateDatabase(0, "", 1, 2, false), kErrInvalidDatabaseName);
  // A duplicate name is refused even when the resource flag differs.
  EXPECT_EQ(os_->DmCreateDatabase(0, n31.c_str(), 1, 2, true), kErrAlreadyExists);
  EXPECT_EQ(os_->DmCreateDatabase(1, "card one", 1, 2, false), kErrRecordInWrongCard);
  // Only the 31-character database exists, because none of the refused calls created anything.
  EXPECT_EQ(dev_->NumDatabases(), 1);
  // Renaming onto an existing name is refused as well.
  ASSERT_EQ(os_->DmCreateDatabase(0, "other", 1, 2, false), kErrNone);
  EXPECT_EQ(os_->DmSetDatabaseInfo(0, os_->DmFindDatabase(0, "other"), n31.c_str(), nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
            kErrAlreadyExists);
}

TEST_F(HandheldOsTest, RecordLifecycle) {
  DmOpenRef db = NewDb("Records");
  // A zero-byte record is refused, and the reason is read through DmGetLastErr.
  EXPECT_FALSE(os_->DmNewRecord(db, nullptr, 0));  // no chunks of 0 bytes
  EXPECT_EQ(os_->DmGetLastErr(), kErrZeroSize);
  uint16_t at = kMaxRecordIndex;
  // kMaxRecordIndex appends the record, and the index it got is written back into at, which is 0
  // in an empty database.
  MemHandle a = os_->DmNewRecord(db, &at, 4);
  EXPECT_EQ(at, 0);
  // A new record stays busy until it is released, which is why each DmNewRecord is followed by a
  // release.
  EXPECT_EQ(os_->DmReleaseRecord(db, 0, true), kErrNone);
  at = 0;
  // Inserting at index 0 moves a to index 1, so the reads below look for a at 1 and b at 0.
  MemHandle b = os_->DmNewRecord(db, &at, 4);  // inserted in front
  ASSERT_TRUE(a && b);
  EXPECT_EQ(os_->DmReleaseRecord(db, 0, true), kErrNone);
  EXPECT_EQ(os_->DmNumRecords(db), 2);
  uint32_t ua = 0, ub = 0;
  os_->DmRecordInfo(db, 1, nullptr, &ua, nullptr);
  os_->DmRecordInfo(db, 0, nullptr, &ub, nullptr);
  EXPECT_NE(ua, ub);
  uint16_t found = 9;
  // The lookup by a's unique ID returns index 1, confirming that a moved.
  EXPECT_EQ(os_->DmFindRecordByID(db, ua, &found), kErrNone);
  EXPECT_EQ(found, 1);

  // Busy while got; a second get is refused.
  ASSERT_TRUE(os_->DmGetRecord(db, 1));
  EXPECT_FALSE(os_->DmGetRecord(db, 1));
  EXPECT_EQ(os_->DmGetLastErr(), kErrRecordBusy);
  os_->DmReleaseRecord(db, 1, false);

  // A locked chunk cannot be resized.
  void* p = os_->MemHandleLock(a);
  // The handle is a, which now sits at index 1; resizing it while it is locked is refused.
  EXPECT_FALSE(os_->DmResizeRecord(db, 1, 100));
  EXPECT_EQ(os_->DmGetLastErr(), kErrChunkLocked);
  os_->MemHandleUnlock(a);
  (void)p;
  // After unlocking, the resize returns a handle of the new size; a size of 0 is refused, as it is
  // at creation.
  MemHandle bigger = os_->DmResizeRecord(db, 1, 100);
  ASSERT_TRUE(bigger);
  EXPECT_EQ(os_->MemHandleSize(bigger), 100u);
  EXPECT_FALSE(os_->DmResizeRecord(db, 1, 0));

  // A record marked deleted that still has data (archived) gives its data
  // only while the mark is cleared.
  EXPECT_EQ(os_->DmArchiveRecord(db, 1), kErrNone);
  EXPECT_FALSE(os_->DmQueryRecord(db, 1));
  EXPECT_EQ(os_->DmGetLastErr(), kErrRecordDeleted);
  uint16_t marked = 0;
  os_->DmRecordInfo(db, 1, &marked, nullptr, nullptr);
  const uint16_t cleared = marked & ~kRecAttrDelete;
  os_->DmSetRecordInfo(db, 1, &cleared, nullptr);
  EXPECT_EQ(os_->MemHandleSize(os_->DmQueryRecord(db, 1)), 100u);
  os_->DmSetRecordInfo(db, 1, &marked, nullptr);
  EXPECT_FALSE(os_->DmQueryRecord(db, 1));
  os_->DmSetRecordInfo(db, 1, &cleared, nullptr);

  // Delete keeps the entry without data; remove drops it.
  EXPECT_EQ(os_->DmDeleteRecord(db, 0), kErrNone);
  EXPECT_FALSE(os_->DmQueryRecord(db, 0));
  EXPECT_EQ(os_->DmGetLastErr(), kErrRecordDeleted);
  uint16_t attr = 0;
  os_->DmRecordInfo(db, 0, &attr, nullptr, nullptr);
  EXPECT_TRUE(attr & kRecAttrDelete);
  EXPECT_EQ(os_->DmRemoveRecord(db, 0), kErrNone);
  EXPECT_EQ(os_->DmNumRecords(db), 1);
  EXPECT_FALSE(os_->DmQueryRecord(db, 5));
  EXPECT_EQ(os_->DmGetLastErr(), kErrIndexOutOfRange);

  // Read-only references cannot change anything.
  os_->DmCloseDatabase(db);
  DmOpenRef ro = os_->DmOpenDatabase(0, os_->DmFindDatabase(0, "Records"), kModeReadOnly);
  EXPECT_FALSE(os_->DmNewRecord(ro, nullptr, 4));
  EXPECT_EQ(os_->DmGetLastErr(), kErrReadOnly);
  MemHandle q = os_->DmQueryRecord(ro, 0);
  void* qp = os_->MemHandleLock(q);
  EXPECT_EQ(os_->DmWrite(qp, 0, "x", 1), kErrReadOnly);
  os_->MemHandleUnlock(q);
  // A database cannot be deleted while a reference to it is open; once the read-only reference is
  // closed, the delete succeeds.
  EXPECT_EQ(os_->DmDeleteDatabase(0, os_->DmFindDatabase(0, "Records")), kErrDatabaseOpen);
  os_->DmCloseDatabase(ro);
  EXPECT_EQ(os_->DmDeleteDatabase(0, os_->DmFindDatabase(0, "Records")), kErrNone);
}

TEST_F(HandheldOsTest, OpenRules) {
  DmOpenRef w = NewDb("Shared");
  const LocalID id = os_->DmFindDatabase(0, "Shared");
  // A second read-write open is refused while w is open, but a read-only open next to it is
  // allowed.
  EXPECT_FALSE(os_->DmOpenDatabase(0, id, kModeReadWrite));
  EXPECT_EQ(os_->DmGetLastErr(), kErrAlreadyOpenForWrites);
  DmOpenRef r = os_->DmOpenDatabase(0, id, kModeReadOnly);
  EXPECT_TRUE(r);
  // An exclusive open is refused while other references are open.
  EXPECT_FALSE(os_->DmOpenDatabase(0, id, kModeReadOnly | kModeExclusive));
  os_->DmCloseDatabase(r);
  os_->DmCloseDatabase(w);
  EXPECT_EQ(os_->DmCloseDatabase(w), kErrNoOpenDatabase);  // stale
  // 987654 is a LocalID that no database has.
  EXPECT_FALSE(os_->DmOpenDatabase(0, 987654, kModeReadOnly));
  // ROM databases are never written.
  pdb::PdbImage rom = RecordImage("In ROM");
  rom.records.push_back({0, 1, Bytes("r")});
  // Passing true to Import stores the database as ROM; opening it for writing, deleting it and
  // changing its attributes are all refused.
  const LocalID romId = Import(rom, true);
  EXPECT_FALSE(os_->DmOpenDatabase(0, romId, kModeReadWrite));
  EXPECT_EQ(os_->DmDeleteDatabase(0, romId), kErrROMBased);
  const uint16_t attrs = kDbAttrBackup;
  EXPECT_EQ(os_->DmSetDatabaseInfo(0, romId, nullptr, &attrs, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr),
            kErrROMBased);
}

TEST_F(HandheldOsTest, InformationBlocksThroughLocalIds) {
  DmOpenRef db = NewDb("Blocks");
  const LocalID id = os_->DmFindDatabase(0, "Blocks");
  MemHandle h = os_->DmNewHandle(db, 6);
  ASSERT_TRUE(h);
  void* p = os_->MemHandleLock(h);
  ASSERT_EQ(os_->DmWrite(p, 0, "AppInf", 6), kErrNone);
  // A 6-byte write at offset 1 would end at 7, past the 6-byte chunk.
  EXPECT_EQ(os_->DmWrite(p, 1, "AppInf", 6), kErrWriteOutOfBounds);
  os_->MemHandleUnlock(h);
  const LocalID block = os_->MemHandleToLocalID(h);
  // The handle's LocalID goes into the app-info position of DmSetDatabaseInfo; DmDatabaseInfo
  // below returns it from the same position.
  ASSERT_EQ(os_->DmSetDatabaseInfo(0, id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, &block, nullptr, nullptr, nullptr),
            kErrNone);
  // sortInfo starts at 1, so a later 0 shows that the call overwrote it with the unset value.
  LocalID appInfo = 0, sortInfo = 1;
  os_->DmDatabaseInfo(0, id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      &appInfo, &sortInfo, nullptr, nullptr);
  EXPECT_EQ(appInfo, block);
  EXPECT_EQ(sortInfo, 0u);
  auto* q = static_cast<const char*>(os_->MemLocalIDToLockedPtr(appInfo, 0));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::string(q, 6), "AppInf");
  os_->MemPtrUnlock(const_cast<char*>(q));
  // Neither 0xFFFFFF nor LocalID 0 resolves to memory.
  EXPECT_EQ(os_->MemLocalIDToLockedPtr(0xFFFFFF, 0), nullptr);
  EXPECT_FALSE(os_->MemLocalIDToGlobal(0, 0));
  // An attached block is no longer a loose chunk: it cannot be freed alone.
  EXPECT_NE(os_->MemHandleFree(h), kErrNone);
  os_->DmCloseDatabase(db);
  // Reopening shows that the attached block was written with the database.
  Reopen();
  DatabaseInfo info;
  dev_->GetDatabaseInfo(dev_->FindDatabase("Blocks"), info);
  EXPECT_EQ(dev_->ChunkBytes(info.appInfo), Bytes("AppInf"));
}

TEST_F(HandheldOsTest, StorageRunsOut) {
  DeviceSettings s = dev_->Settings();
  // With a limit of 10000, an 8000-byte record fits but 3000 more (11000 in total) does not, and
  // neither does a resize to 12000; the record count stays at 1.
  s.storageLimit = 10000;
  dev_->SetSettings(s);
  DmOpenRef db = NewDb("Full");
  uint16_t at = kMaxRecordIndex;
  ASSERT_TRUE(os_->DmNewRecord(db, &at, 8000));
  os_->DmReleaseRecord(db, at, true);
  at = kMaxRecordIndex;
  EXPECT_FALSE(os_->DmNewRecord(db, &at, 3000));
  EXPECT_EQ(os_->DmGetLastErr(), kErrMemory);
  EXPECT_FALSE(os_->DmResizeRecord(db, 0, 12000));
  EXPECT_EQ(os_->DmNumRecords(db), 1);
  // Only the next allocation fails; the one after it succeeds.
  dev_->FailAllocation(1);
  EXPECT_FALSE(os_->DmNewHandle(db, 10));
  EXPECT_TRUE(os_->DmNewHandle(db, 10));
}

TEST_F(HandheldOsTest, FileStreams) {
  Err err = kErrNone;
  const uint32_t type = FourCC("DATA"), creator = FourCC("TAVZ");
  EXPECT_FALSE(os_->FileOpen(0, "Stream", type, creator, kFileModeReadOnly, &err));
  EXPECT_EQ(err, kErrFileNotFound);

  FileHand f = os_->FileOpen(0, "Stream", type, creator, kFileModeReadWrite, &err);
  ASSERT_TRUE(f) << err;
  // 8192+100 = 8292 bytes fill three blocks of at most 4096 bytes: 4096, 4096 and 100. The byte
  // i*7 is truncated to 8 bits.
  std::vector<uint8_t> data(8192 + 100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(os_->FileWrite(f, data.data(), 1, static_cast<int32_t>(data.size()), &err),
            static_cast<int32_t>(data.size()));
  int32_t size = 0;
  EXPECT_EQ(os_->FileTell(f, &size, &err), static_cast<int32_t>(data.size()));
  EXPECT_EQ(size, static_cast<int32_t>(data.size()));
  os_->FileClose(f);
  // Stored as a stream database of blocks of at most 4096 bytes.
  const LocalID id = os_->DmFindDatabase(0, "Stream");
  uint16_t attrs = 0;
  os_->DmDatabaseInfo(0, id, nullptr, &attrs, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr);
  EXPECT_TRUE(attrs & kDbAttrStream);
  uint32_t blocks = 0;
  os_->DmDatabaseSize(0, id, &blocks, nullptr, nullptr);
  EXPECT_EQ(blocks, 3u);

  // Another type or creator does not open it; update keeps the content.
  EXPECT_FALSE(os_->FileOpen(0, "Stream", FourCC("DATX"), creator, kFileModeUpdate, &err));
  EXPECT_EQ(err, kErrFileTypeCreatorMismatch);
  f = os_->FileOpen(0, "Stream", type, creator, kFileModeUpdate, &err);
  ASSERT_TRUE(f);
  // In destructive-read mode, blocks behind the read position are freed, so the block count drops
  // to 0 once everything is read.
  ASSERT_EQ(os_->FileSetDestructiveRead(f, true), kErrNone);
  std::vector<uint8_t> back;
  uint8_t buf[4096];
  int reads = 0;
  // Reads come back as 4096, 4096 and 100; the short read sets EOF. The reads counter stops the
  // loop if EOF never comes.
  while (!os_->FileEOF(f)) {
    const int32_t n = os_->FileRead(f, buf, 1, sizeof buf, &err);
    back.insert(back.end(), buf, buf + n);
    ++reads;
    ASSERT_LT(reads, 10);
  }
  EXPECT_EQ(err, kErrFileEOF);
  EXPECT_EQ(back, data);
  // The blocks behind the position were freed as they were read.
  os_->DmDatabaseSize(0, id, &blocks, nullptr, nullptr);
  EXPECT_EQ(blocks, 0u);
  // FileClearerr clears the EOF state.
  EXPECT_EQ(os_->FileClearerr(f), kErrNone);
  EXPECT_FALSE(os_->FileEOF(f));
  os_->FileClose(f);
  // A second close of the same handle is refused.
  EXPECT_EQ(os_->FileClose(f), kErrFileBadRef);

  // End of file comes with the read that comes back short: a stream of
  // exactly two blocks reads as two full reads and one empty one.
  f = os_->FileOpen(0, "Exact", type, creator, kFileModeReadWrite, &err);
  std::vector<uint8_t> two(8192, 1);
  os_->FileWrite(f, two.data(), 1, 8192, &err);
  os_->FileRewind(f);
  EXPECT_EQ(os_->FileRead(f, buf, 1, 4096, &err), 4096);
  EXPECT_FALSE(os_->FileEOF(f));
  EXPECT_EQ(os_->FileRead(f, buf, 1, 4096, &err), 4096);
  EXPECT_FALSE(os_->FileEOF(f));
  EXPECT_EQ(os_->FileRead(f, buf, 1, 4096, &err), 0);
  EXPECT_TRUE(os_->FileEOF(f));
  // Read-write mode truncates; a stream in use cannot be deleted.
  EXPECT_EQ(os_->FileDelete(0, "Exact"), kErrFileInUse);
  os_->FileClose(f);
  f = os_->FileOpen(0, "Exact", type, creator, kFileModeReadWrite, &err);
  EXPECT_EQ(os_->FileTell(f, &size, &err), 0);
  EXPECT_EQ(size, 0);
  os_->FileClose(f);
  EXPECT_EQ(os_->FileDelete(0, "Exact"), kErrNone);
  EXPECT_EQ(os_->DmFindDatabase(0, "Exact"), 0u);
}

TEST_F(HandheldOsTest, ClockFollowsTheHostClockWithAnOffset) {
  const uint32_t t0 = os_->TimGetSeconds();
  // At first the handheld clock equals the fixture's virtual clock, counted in seconds since 1904.
  EXPECT_EQ(t0, base::SecondsSince1904({2026, 3, 14, 9, 26, 53}));
  os_->TimSetSeconds(2398377600u);  // 1980-01-01 00:00:00
  clock_.Advance(base::seconds(5));
  // TimSetSeconds sets the time that later reads start from, and the clock keeps following the
  // virtual clock: 5 seconds on, the time is 2398377605.
  EXPECT_EQ(os_->TimGetSeconds(), 2398377605u);
  const uint32_t ticks = os_->TimGetTicks();
  os_->SysTaskDelay(500);  // waits on the virtual clock
  // SysTaskDelay(500) advances the ticks by exactly 500, which the test expects to come from the
  // virtual clock rather than from real waiting.
  EXPECT_EQ(os_->TimGetTicks() - ticks, 500u);
  // os_ belongs to the old device, so it is dropped before Reopen. The time that was set survives
  // the reopen: 2398377605+5 = 2398377610.
  os_.reset();
  Reopen();
  EXPECT_EQ(dev_->ClockSeconds(), 2398377605u + 5u);
}

TEST_F(HandheldOsTest, SharedLibrariesComeFromMarkedDatabases) {
  uint16_t ref = 0;
  EXPECT_EQ(os_->SysLibFind("Z.lib", &ref), kErrLibNotFound);
  EXPECT_EQ(os_->SysLibLoad(FourCC("libr"), FourCC("ZLib"), &ref), kErrLibNotFound);
  pdb::PdbImage lib;
  lib.header.name = "ZLib";
  lib.header.type = pdb::FourCC::FromText("libr");
  lib.header.creator = pdb::FourCC::FromText("ZLib");
  lib.isResource = true;
  // A libr resource holding plain bytes does not make the database a loadable library.
  lib.resources.push_back({pdb::FourCC::FromText("libr"), 0, Bytes("no mark")});
  Import(lib);
  EXPECT_EQ(os_->SysLibLoad(FourCC("libr"), FourCC("ZLib"), &ref), kErrLibNotFound);
  lib.resources[0].data = MakeLibraryMark("Z.lib");
  // Importing under the same name again must succeed; with the library mark in place, the load
  // then works.
  Import(lib);
  ASSERT_EQ(os_->SysLibLoad(FourCC("libr"), FourCC("ZLib"), &ref), kErrNone);
  uint16_t found = 0;
  // A library loaded by type and creator is also found by the name in its mark, and gets the same
  // reference.
  EXPECT_EQ(os_->SysLibFind("Z.lib", &found), kErrNone);
  EXPECT_EQ(found, ref);
  EXPECT_EQ(os_->SysLibOpen(ref), kErrNone);
  // While the library is open, removing it is refused; closing it reports 0 uses, and a second
  // close is refused.
  EXPECT_EQ(os_->SysLibRemove(ref), kErrLibInUse);
  uint16_t uses = 9;
  EXPECT_EQ(os_->SysLibClose(ref, &uses), kErrNone);
  EXPECT_EQ(uses, 0);
  EXPECT_EQ(os_->SysLibClose(ref, &uses), kErrLibNotOpen);
  EXPECT_EQ(os_->SysLibRemove(ref), kErrNone);
  // After removal, the library can no longer be found by name.
  EXPECT_EQ(os_->SysLibFind("Z.lib", &found), kErrLibNotFound);
}

}  // namespace
}  // namespace fl::handheld
