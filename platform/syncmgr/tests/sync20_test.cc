// The Sync Manager's contract, through Sync20.dll and HsLog20.dll loaded by
// path as a conduit binds them, against the simulated handheld.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/testing/temp.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/clock.h"
#include "platform/base/loader.h"
#include "platform/handheld/device.h"
#include "platform/syncmgr/syncmgr.h"
#include "platform/syncmgr/syncmgr_host.h"

namespace {

namespace fs = std::filesystem;
namespace hh = fl::handheld;
// The build's output folder; both libraries are loaded by path under it, the way a conduit binds
// them, not linked into the test.
const fs::path kBin = FL_BIN_DIR;

// A host the tests steer: it records each yield and log line, and a cancel can be set directly or
// armed to happen inside the next Yield, the route by which a conduit learns of it.
class TestHost : public fl::syncmgr::Host {
 public:
  explicit TestHost(hh::Device* dev) : dev_(dev) {}
  hh::Device* Device() override { return dev_; }
  // The cycles are recorded before the cancel is set, so the Yield that cancels is itself counted;
  // SyncYieldCycles reports that cancel on the same call (test 509), so it asks Cancelled after
  // Yield.
  void Yield(uint16_t cycles) override {
    yields.push_back(cycles);
    if (cancelOnYield) cancelled = true;
  }
  bool Cancelled() override { return cancelled; }
  // One string per line, so a test compares whole lines: activity 20 with timestamp 0 gives "20 -
  // Quillet EE".
  void Log(std::string_view text, int32_t activity, bool timestamp) override {
    lines.push_back(std::to_string(activity) + (timestamp ? " T " : " - ") + std::string(text));
  }
  std::vector<uint16_t> yields;
  std::vector<std::string> lines;
  bool cancelled = false;
  bool cancelOnYield = false;

 private:
  // Not owned: the fixture's dev_ owns the device, so the host must be detached before that device
  // is reset, as the first test does.
  hh::Device* dev_;
};

// The two libraries' functions, bound by name.
struct Bound {
  // Declared before the function pointers, because members are initialised in declaration order
  // and every RequireFunction below needs its library already loaded.
  fl::base::Library sync{kBin / "Sync20.dll"};
  fl::base::Library log{kBin / "HsLog20.dll"};
  SyncOpenDBFn open = sync.RequireFunction<int32_t(const char*, int32_t, uint8_t*, uint8_t)>("SyncOpenDB");
  SyncDeleteDBFn del = sync.RequireFunction<int32_t(const char*, int32_t)>("SyncDeleteDB");
  SyncCreateDBFn create = sync.RequireFunction<int32_t(SyncCreateRec*)>("SyncCreateDB");
  SyncCloseDBFn close = sync.RequireFunction<int32_t(uint8_t)>("SyncCloseDB");
  SyncWriteRecFn write = sync.RequireFunction<int32_t(SyncRawRec*)>("SyncWriteRec");
  SyncWriteDBAppInfoBlockFn writeApp =
      sync.RequireFunction<int32_t(uint8_t, SyncBlockRec*)>("SyncWriteDBAppInfoBlock");
  SyncReadUserIDFn user = sync.RequireFunction<int32_t(uint8_t*)>("SyncReadUserID");
  SyncGetDBRecordCountFn count = sync.RequireFunction<int32_t(uint8_t, uint16_t*)>("SyncGetDBRecordCount");
  SyncReadDBAppInfoBlockFn readApp =
      sync.RequireFunction<int32_t(uint8_t, SyncBlockRec*)>("SyncReadDBAppInfoBlock");
  SyncReadRecordByIndexFn read = sync.RequireFunction<int32_t(SyncRawRec*)>("SyncReadRecordByIndex");
  SyncYieldCyclesFn yield = sync.RequireFunction<int32_t(uint16_t)>("SyncYieldCycles");
  SyncReadOpenDbInfoFn info =
      sync.RequireFunction<int32_t(const SyncDbSelector*, SyncDbInfo*)>("SyncReadOpenDbInfo");
  LogAddEntryFn logEntry = log.RequireFunction<void(const char*, int32_t, int32_t)>("LogAddEntry");
};

using hh::FourCC;

SyncCreateRec CreateRec(const char* name, uint32_t flags = 0) {
  SyncCreateRec rec{};
  // Copies at most 31 bytes, and rec{} already zeroed the 32nd, so the name is always terminated;
  // card stays 0 and handle 0 until SyncCreateDB fills it.
  std::strncpy(rec.name, name, sizeof rec.name - 1);
  rec.creator = FourCC("LBQL");
  rec.type = FourCC("TABL");
  rec.flags = flags;
  rec.version = 3;
  return rec;
}

class Sync20Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh handheld (user Ann, id 4242) opened on the fixed clock, a host
    // attached, and an empty journal and fault list.
    folder_ = hh::Device::FolderForName("test");
    hh::DeviceSettings settings;
    settings.user.name = "Ann";
    settings.user.id = 4242;
    hh::Device::Create(folder_, settings);
    dev_ = hh::Device::Open(folder_, clock_);
    host_ = std::make_unique<TestHost>(dev_.get());
    fl::syncmgr::AttachHost(host_.get());
    fl::syncmgr::ClearJournal();
    fl::syncmgr::ClearFaults();
  }
  void TearDown() override {
    // Detaching closes any handle a test left open and writes the handheld back while dev_ still
    // exists; the members are destroyed only after TearDown.
    fl::syncmgr::AttachHost(nullptr);
    fl::syncmgr::ClearFaults();
  }
  // The vector is a by-value copy that lives for the call, so rec.data stays valid while the
  // library reads it; in a resource database recId is the type and index the id.
  int32_t Write(uint8_t h, std::vector<uint8_t> data, uint8_t attr = 0, uint8_t cat = 0, uint32_t recId = 0,
                uint16_t index = 0) {
    SyncRawRec rec{};
    rec.handle = h;
    rec.recId = recId;
    rec.index = index;
    rec.attributes = attr;
    rec.category = cat;
    rec.size = static_cast<uint32_t>(data.size());
    rec.data = data.data();
    return b_.write(&rec);
  }

  // Declared first, so it is built before and destroyed after every other member.
  fl::base::ScopedRoot root_;
  // A fixed virtual clock, so the handheld's times do not depend on when the test runs.
  fl::base::VirtualClock clock_{fl::base::CivilTime{2026, 3, 14, 9, 26, 53}};
  fs::path folder_;
  std::unique_ptr<hh::Device> dev_;
  std::unique_ptr<TestHost> host_;
  Bound b_;
};

TEST_F(Sync20Test, RecordsWrittenAreReadBackByIndexWithTheirAttributesAndCategory) {
  SyncCreateRec rec = CreateRec("ELBQL0401_ORDERS", SYNC_DB_BACKUP);
  ASSERT_EQ(b_.create(&rec), 0);
  ASSERT_NE(rec.handle, 0);
  ASSERT_EQ(Write(rec.handle, {1, 2, 3}, 0x40, 3), 0);
  ASSERT_EQ(Write(rec.handle, {4}, 0x10, 15), 0);
  // An empty record is accepted: size 0 is a valid length.
  ASSERT_EQ(Write(rec.handle, {}, 0, 0), 0);
  ASSERT_EQ(b_.close(rec.handle), 0);

  uint8_t h = 0;
  ASSERT_EQ(b_.open("ELBQL0401_ORDERS", 0, &h, SYNC_MODE_READ), 0);
  uint16_t n = 0;
  ASSERT_EQ(b_.count(h, &n), 0);
  EXPECT_EQ(n, 3);
  struct Want {
    std::vector<uint8_t> bytes;
    uint8_t attr, cat;
  };
  const std::vector<Want> want = {{{1, 2, 3}, 0x40, 3}, {{4}, 0x10, 15}, {{}, 0, 0}};
  std::vector<uint32_t> uids;
  for (uint16_t i = 0; i < n; ++i) {
    // 0xFFFF bytes is the largest record size the contract allows, so no read here can fail with
    // SYNC_ERR_TOO_SMALL.
    std::vector<uint8_t> buf(0xFFFF);
    SyncRawRec r{};
    r.handle = h;
    r.index = i;
    r.totalBytes = static_cast<uint32_t>(buf.size());
    r.data = buf.data();
    ASSERT_EQ(b_.read(&r), 0) << i;
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + r.size), want[i].bytes) << i;
    EXPECT_EQ(r.attributes, want[i].attr) << i;
    EXPECT_EQ(r.category, want[i].cat) << i;
    EXPECT_NE(r.recId, 0u);
    uids.push_back(r.recId);
  }
  EXPECT_NE(uids[0], uids[1]);
  EXPECT_NE(uids[1], uids[2]);
  // Index 3 equals the count, one past the last record; the lookup fails with SYNC_ERR_NOT_FOUND
  // although data is null and totalBytes 0.
  SyncRawRec past{};
  past.handle = h;
  past.index = 3;
  EXPECT_EQ(b_.read(&past), SYNC_ERR_NOT_FOUND);

  SyncDbSelector sel{SYNC_SELECT_OPEN_HANDLE, h};
  SyncDbInfo info{};
  ASSERT_EQ(b_.info(&sel, &info), 0);
  EXPECT_STREQ(info.name, "ELBQL0401_ORDERS");
  // The SYNC_DB_BACKUP creation flag comes back as the database's attribute.
  EXPECT_EQ(info.attributes, SYNC_DB_BACKUP);
  EXPECT_EQ(info.version, 3);
  EXPECT_EQ(info.type, FourCC("TABL"));
  EXPECT_EQ(info.creator, FourCC("LBQL"));
  EXPECT_NE(info.created, 0u);
  ASSERT_EQ(b_.close(h), 0);

  // What the handheld keeps on disk is the same database.
  fl::syncmgr::AttachHost(nullptr);
  dev_.reset();
  auto again = hh::Device::Open(folder_, clock_);
  const hh::LocalID db = again->FindDatabase("ELBQL0401_ORDERS");
  ASSERT_NE(db, 0u);
  std::vector<uint8_t> image;
  ASSERT_EQ(again->ExportImage(db, image), hh::kErrNone);
  auto view = fl::pdb::ParsePdbImage(image);
  ASSERT_TRUE(view.ok()) << view.error();
  ASSERT_EQ(view->records.size(), 3u);
  // Dirty 0x40 from the first record's attributes plus category 3 in the low nibble gives 0x43 in
  // the stored image.
  EXPECT_EQ(view->records[0].attributes, 0x43);
}

TEST_F(Sync20Test, AnApplicationBlockIsReadIntoTheRoomGivenAndReportsItsLength) {
  SyncCreateRec rec = CreateRec("QL-EE_SysHeap");
  ASSERT_EQ(b_.create(&rec), 0);
  std::vector<uint8_t> block(40);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  SyncBlockRec w{static_cast<uint32_t>(block.size()), 0, block.data()};
  ASSERT_EQ(b_.writeApp(rec.handle, &w), 0);
  ASSERT_EQ(b_.close(rec.handle), 0);

  uint8_t h = 0;
  // 0xE0 is SYNC_MODE_READ | SYNC_MODE_WRITE | SYNC_MODE_EXCLUSIVE (0x80 + 0x40 + 0x20).
  ASSERT_EQ(b_.open("QL-EE_SysHeap", 0, &h, 0xE0), 0);
  uint8_t buf[26] = {};
  // size carries the room in: 26 bytes, against a 40-byte block.
  SyncBlockRec r{sizeof buf, 0, buf};
  ASSERT_EQ(b_.readApp(h, &r), 0);
  // 26 bytes are copied and totalBytes reports all 40; buf[25] is 25 because block[i] was written
  // as i.
  EXPECT_EQ(r.size, 26u);
  EXPECT_EQ(r.totalBytes, 40u);
  EXPECT_EQ(buf[25], 25);
  EXPECT_EQ(b_.close(h), 0);
}

TEST_F(Sync20Test, AWriteToAResourceDatabaseMakesTheResourceOfThatTypeAndId) {
  SyncCreateRec rec = CreateRec("ELBQL0401#APP", SYNC_DB_RESOURCE);
  ASSERT_EQ(b_.create(&rec), 0);
  // recId FourCC("MBAR") is the resource type and index 1000 its id; the check below goes straight
  // to the device.
  ASSERT_EQ(Write(rec.handle, {9, 9}, 0, 0, FourCC("MBAR"), 1000), 0);
  ASSERT_EQ(b_.close(rec.handle), 0);
  const hh::LocalID db = dev_->FindDatabase("ELBQL0401#APP");
  hh::OpenId ref = 0;
  ASSERT_EQ(dev_->OpenDatabase(db, hh::kModeReadOnly, &ref), hh::kErrNone);
  uint16_t index = 0;
  EXPECT_EQ(dev_->FindResource(ref, FourCC("MBAR"), 1000, &index), hh::kErrNone);
  dev_->CloseDatabase(ref);
}

TEST_F(Sync20Test, RefusalsChangeNothing) {
  uint8_t h = 0;
  EXPECT_EQ(b_.open("Missing", 0, &h, SYNC_MODE_READ), SYNC_ERR_NOT_FOUND);
  EXPECT_EQ(b_.del("Missing", 0), SYNC_ERR_NOT_FOUND);
  EXPECT_EQ(b_.close(7), SYNC_ERR_BAD_HANDLE);
  SyncCreateRec longName = CreateRec("");
  // All 32 bytes are 'A', so there is no terminator within the array and the name is refused.
  std::memset(longName.name, 'A', sizeof longName.name);  // 32 characters, no terminator
  EXPECT_EQ(b_.create(&longName), SYNC_ERR_BAD_ARGUMENT);

  SyncCreateRec rec = CreateRec("Orders");
  ASSERT_EQ(b_.create(&rec), 0);
  SyncCreateRec twice = CreateRec("Orders");
  EXPECT_EQ(b_.create(&twice), SYNC_ERR_EXISTS);
  // The database is still open through rec.handle, so deleting it or opening it exclusively is
  // refused with SYNC_ERR_BUSY.
  EXPECT_EQ(b_.del("Orders", 0), SYNC_ERR_BUSY);
  EXPECT_EQ(b_.open("Orders", 0, &h, 0xE0), SYNC_ERR_BUSY);
  // 0x10000 is 65,536 bytes, one over the record limit.
  std::vector<uint8_t> big(0x10000);
  EXPECT_EQ(Write(rec.handle, big), SYNC_ERR_BAD_ARGUMENT);
  ASSERT_EQ(Write(rec.handle, {1, 2, 3, 4}), 0);
  ASSERT_EQ(b_.close(rec.handle), 0);

  ASSERT_EQ(b_.open("Orders", 0, &h, SYNC_MODE_READ), 0);
  // Two bytes of room for the 4-byte record at index 0 (r{} leaves index 0).
  uint8_t small[2];
  SyncRawRec r{};
  r.handle = h;
  r.totalBytes = sizeof small;
  r.data = small;
  EXPECT_EQ(b_.read(&r), SYNC_ERR_TOO_SMALL);
  uint16_t n = 0;
  ASSERT_EQ(b_.count(h, &n), 0);
  // One record: the refused 65,536-byte write added nothing.
  EXPECT_EQ(n, 1);
  ASSERT_EQ(b_.close(h), 0);
  EXPECT_EQ(b_.del("Orders", 0), 0);
  EXPECT_EQ(dev_->FindDatabase("Orders"), 0u);
}

TEST_F(Sync20Test, TheUserRecordCarriesTheHandheldsUserIdAt144) {
  uint8_t record[SYNC_USER_RECORD_SIZE];
  // Filled with 0xAA so an unwritten id or a missing terminator would show.
  std::memset(record, 0xAA, sizeof record);
  ASSERT_EQ(b_.user(record), 0);
  uint32_t id = 0;
  std::memcpy(&id, record + SYNC_USER_ID_OFFSET, sizeof id);
  EXPECT_EQ(id, 4242u);
  EXPECT_STREQ(reinterpret_cast<const char*>(record), "Ann");
}

TEST_F(Sync20Test, YieldingPumpsTheHostAndReportsACancel) {
  EXPECT_EQ(b_.yield(10), 0);
  host_->cancelOnYield = true;
  // cancelOnYield makes this Yield set the cancel, and the same call already returns
  // SYNC_ERR_CANCELLED.
  EXPECT_EQ(b_.yield(10), SYNC_ERR_CANCELLED);
  EXPECT_EQ(host_->yields, (std::vector<uint16_t>{10, 10}));
}

// After a cancel no new work begins, and what was begun is finished or
// taken back: a replacement under way completes, a database made in this
// HotSync can be deleted, and the user's other databases stay.
TEST_F(Sync20Test, AfterACancelNothingNewBeginsButWhatWasBegunIsFinishedOrTakenBack) {
  for (const char* name : {"Orders", "Keep"}) {
    SyncCreateRec rec = CreateRec(name);
    ASSERT_EQ(b_.create(&rec), 0);
    ASSERT_EQ(Write(rec.handle, {9}), 0);
    ASSERT_EQ(b_.close(rec.handle), 0);
  }
  fl::syncmgr::AttachHost(host_.get());  // the next HotSync: both were there before it
  uint8_t keep = 0;
  ASSERT_EQ(b_.open("Keep", 0, &keep, SYNC_MODE_READ), 0);
  // Deleted before the cancel, so recreating Orders at 533 finishes a replacement this HotSync
  // began.
  ASSERT_EQ(b_.del("Orders", 0), 0);
  host_->cancelled = true;

  SyncCreateRec orders = CreateRec("Orders");
  EXPECT_EQ(b_.create(&orders), 0);
  EXPECT_EQ(Write(orders.handle, {1}), 0);
  EXPECT_EQ(b_.close(orders.handle), 0);
  uint16_t n = 0;
  // Keep was opened before the cancel, so reading it and closing it go on.
  EXPECT_EQ(b_.count(keep, &n), 0);
  EXPECT_EQ(b_.close(keep), 0);

  SyncCreateRec other = CreateRec("Other");
  EXPECT_EQ(b_.create(&other), SYNC_ERR_CANCELLED);
  uint8_t h = 0;
  // Opening counts as new work even for the Orders this HotSync just made.
  EXPECT_EQ(b_.open("Orders", 0, &h, SYNC_MODE_READ), SYNC_ERR_CANCELLED);
  // Keep predates this HotSync, so deleting it would be new work; the next line confirms it stays.
  EXPECT_EQ(b_.del("Keep", 0), SYNC_ERR_CANCELLED);
  EXPECT_NE(dev_->FindDatabase("Keep"), 0u);
  // Orders was created in this HotSync, so deleting it takes that back and is allowed.
  EXPECT_EQ(b_.del("Orders", 0), 0);
}

TEST_F(Sync20Test, TheJournalNamesEachCallAndAFaultFailsTheChosenOne) {
  // The count starts at this call: the first SyncWriteRec succeeds, the second fails with the
  // code, the third runs normally.
  fl::syncmgr::FailCall("SyncWriteRec", 2, SYNC_ERR_HANDHELD);
  SyncCreateRec rec = CreateRec("Orders");
  ASSERT_EQ(b_.create(&rec), 0);
  EXPECT_EQ(Write(rec.handle, {1}), 0);
  EXPECT_EQ(Write(rec.handle, {2}), SYNC_ERR_HANDHELD);
  EXPECT_EQ(Write(rec.handle, {3}), 0);
  EXPECT_EQ(b_.close(rec.handle), 0);
  const auto j = fl::syncmgr::Journal();
  // Five lines: create, all three writes (the failed one too), close; "0x0" is the flags in hex.
  ASSERT_EQ(j.size(), 5u);
  EXPECT_EQ(j[0], "SyncCreateDB Orders 0x0");
  EXPECT_EQ(j[1].rfind("SyncWriteRec ", 0), 0u);
  EXPECT_EQ(j[4], "SyncCloseDB " + std::to_string(rec.handle));
}

TEST_F(Sync20Test, HandlesLeftOpenAreClosedWhenTheHostGoes) {
  SyncCreateRec rec = CreateRec("Orders");
  ASSERT_EQ(b_.create(&rec), 0);
  fl::syncmgr::AttachHost(nullptr);
  // Detaching closed the handle on the device; the stale handle then meets no host.
  EXPECT_FALSE(dev_->IsOpen(dev_->FindDatabase("Orders")));
  EXPECT_EQ(b_.close(rec.handle), SYNC_ERR_NOT_CONNECTED);
}

TEST_F(Sync20Test, TheLogGoesToTheHostAndNowhereWithoutOne) {
  // 20 is SYNC_LOG_SUCCEEDED; -1 is passed through as given, and timestamp 1 marks the line with
  // "T".
  b_.logEntry("Quillet EE", 20, 0);
  b_.logEntry("  -- Table x downloaded to handheld.", -1, 1);
  EXPECT_EQ(host_->lines,
            (std::vector<std::string>{"20 - Quillet EE", "-1 T   -- Table x downloaded to handheld."}));
  fl::syncmgr::AttachHost(nullptr);
  // With no host the entry goes nowhere, although host_ itself still exists.
  b_.logEntry("lost", -1, 0);
  EXPECT_EQ(host_->lines.size(), 2u);
}

TEST(Sync20BindingTest, TheIncompleteBuildLacksOnlyThePurgeExport) {
  // A separate build of Sync20.dll in its own folder; one missing and one present export are
  // checked by symbol lookup.
  fl::base::Library lib(kBin / "sync20_incomplete" / "Sync20.dll");
  EXPECT_EQ(lib.Symbol("SyncPurgeDeletedRecs"), nullptr);
  EXPECT_NE(lib.Symbol("SyncOpenDB"), nullptr);
}

}  // namespace
