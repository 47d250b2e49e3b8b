/*
 * Exercises the Sync Suite objects (database query, record and resource adapters, system object,
 * users, install and utility) against a handheld device folder created anew for each test under a
 * scoped root. SetUp builds the device with a fixed user, system value, serial text and card text.
 * It imports one RAM record database and two ROM databases, then makes a Session with fixed sync
 * information the current session and installs a two-user directory. Objects built without a
 * session argument, such as DbQuery and System, act on that current session. The fault plan from
 * Faults() is cleared at both ends, so an injection set in one test never fires in another.
 */
#include "platform/base/testing/temp.h"
// The Sync Suite objects over a device that holds RAM and ROM databases.
#include "platform/syncsuite/suite.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/pdb/pdb_image.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/handheld/app_registry.h"
#include "platform/handheld/os.h"
#include "platform/hotsync_admin/tests/expect_suite_error.h"

namespace fl::syncsuite {
namespace {

namespace hh = fl::handheld;
namespace fs = std::filesystem;

// Copies the characters of a text as raw record bytes with no terminator, so expectations compare
// directly with adapter output.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Serializes a PDB image with version 3, modification number 17, seed 40 and a fixed creation
// date, the values the information test expects for every database. A resource image also gets
// code resource 1 holding the app mark. When serialization fails an empty vector comes back.
std::vector<uint8_t> Image(const std::string& name, const char* type, const char* creator,
                           std::vector<pdb::PdbRecord> records, bool resource = false) {
  pdb::PdbImage img;
  img.header.name = name;
  img.header.type = pdb::FourCC::FromText(type);
  img.header.creator = pdb::FourCC::FromText(creator);
  img.header.version = 3;
  img.header.modificationNumber = 17;
  img.header.uniqueIdSeed = 40;
  img.header.creationDate = base::ToPalmDate({2001, 2, 3, 4, 5, 6});
  img.isResource = resource;
  img.records = std::move(records);
  if (resource) {
    img.resources.push_back({pdb::FourCC::FromText("code"), 1, hh::MakeAppMark()});
  }
  auto out = pdb::SerializePdbImage(img);
  return out.ok() ? *out : std::vector<uint8_t>{};
}

class SyncSuiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared first, so a plan left behind by an earlier failed test cannot fire here.
    Faults().Clear();
    root_ = std::make_unique<base::ScopedRoot>();
    const fs::path folder = hh::Device::FolderForName("palm");
    hh::DeviceSettings s;
    s.user = {"Ann Lee", 77, 5};
    s.systemValue = 0x12345;
    // The spaces are kept on purpose: SystemObject expects this text back unchanged.
    s.systemText = "  SN-0042 ";
    s.card.text = "Card 0";
    hh::Device::Create(folder, s);
    // Opened on the fixture's virtual clock, so System::Clock reads clock_'s time until
    // SetClockSeconds changes it.
    dev_ = hh::Device::Open(folder, clock_);
    std::string why;
    // RAM: a record database with blocks; ROM: a record and an application database.
    ASSERT_EQ(dev_->ImportImage(Image("MemoDB", "DATA", "memo",
                                      {{0x02, 0x0A0B0C, Bytes("first")},
                                       {0x40 | 0x10, 0x000002, Bytes("secret")},
                                       {0x80, 0x000003, {}},
                                       {0x05, 0x000004, Bytes("last")}}),
                                false, nullptr, &why),
              hh::kErrNone)
        << why;
    // The second argument true puts the database in ROM; RomDB is a plain record image despite its
    // type.
    ASSERT_EQ(dev_->ImportImage(Image("RomDB", "rsrc", "psys", {{0, 1, Bytes("rom")}}), true,
                                nullptr, &why),
              hh::kErrNone);
    ASSERT_EQ(dev_->ImportImage(Image("Launcher", "appl", "lnch", {}, true), true, nullptr, &why),
              hh::kErrNone);
    // SyncInfo must hand back sync type 1, folder AnnL and name Ann Lee exactly as given here.
    session_ = std::make_shared<Session>(dev_.get(), SyncInformation{1, "AnnL", "Ann Lee"});
    SetCurrentSession(session_);
    // Two users, so UserObject().Count() is 2, even with no session.
    users_ = std::make_shared<FixedUserDirectory>(std::vector<HotSyncUser>{
        {77, "Ann Lee", "AnnL"}, {78, "Bob", "bob/sub"}});
    SetUserDirectory(users_);
  }
  // The session holds the raw dev_ pointer, so globals and session go before the device, and the
  // root, which holds the device folder, goes last.
  void TearDown() override {
    SetCurrentSession(nullptr);
    SetUserDirectory(nullptr);
    Faults().Clear();
    session_.reset();
    dev_.reset();
    root_.reset();
  }

  // Every device opened in a test reads this time until it is changed on that device.
  base::VirtualClock clock_{base::CivilTime{2026, 5, 6, 7, 8, 9}};
  std::unique_ptr<base::ScopedRoot> root_;
  std::unique_ptr<hh::Device> dev_;
  std::shared_ptr<Session> session_;
  std::shared_ptr<FixedUserDirectory> users_;
};

TEST_F(SyncSuiteTest, QueryListsAndDescribesRamAndRomDatabases) {
  DbQuery q;
  // false lists RAM and true lists ROM; the ROM names come as RomDB then Launcher, the order they
  // were imported.
  EXPECT_EQ(q.ListNames(false), std::vector<std::string>{"MemoDB"});
  EXPECT_EQ(q.ListNames(true), (std::vector<std::string>{"RomDB", "Launcher"}));
  struct Want {
    const char* name;
    uint32_t type, creator;
    int32_t attributes;
    bool rom;
  } cases[] = {
      {"MemoDB", hh::FourCC("DATA"), hh::FourCC("memo"), 0, false},
      {"RomDB", hh::FourCC("rsrc"), hh::FourCC("psys"), 0, true},
      {"Launcher", hh::FourCC("appl"), hh::FourCC("lnch"), 1, true},
  };
  for (const auto& c : cases) {
    const DatabaseInformation info = q.Information(c.name);
    EXPECT_EQ(info.Name(), c.name);
    EXPECT_EQ(info.Type(), c.type);
    EXPECT_EQ(info.Creator(), c.creator);
    // Launcher, the one image made with resource set, reports attributes 1; the other two report
    // 0.
    EXPECT_EQ(info.Attributes(), c.attributes);
    EXPECT_EQ(info.Version(), 3);
    EXPECT_EQ(info.InfoValue1(), 17);  // modification number
    EXPECT_EQ(info.InfoValue2(), 40);  // unique-id seed
    EXPECT_EQ(info.Created(), (base::CivilTime{2001, 2, 3, 4, 5, 6}));
    // No backup date was set in the images, so BackedUp is second 0 of the 1904 epoch.
    EXPECT_EQ(info.BackedUp(), (base::CivilTime{1904, 1, 1, 0, 0, 0}));
    EXPECT_EQ(info.AppInfoSize(), 0);
    EXPECT_EQ(info.SortInfoSize(), 0);
    EXPECT_EQ(info.IsRom(), c.rom);
  }
  // An absent name raises kErrNotFound instead of giving empty information.
  ExpectSuiteError(kErrNotFound, [&] { q.Information("Missing"); }, "missing");
}

TEST_F(SyncSuiteTest, RecordAdapterReadsInOrderAndEndsOnce) {
  DbQuery q;
  auto a = q.Open("MemoDB", kRecordAdapterProgId, 144);
  // Setting calls are recorded in order; Calls()[0].a later shows this 65000 came first.
  a->Setting(65000);
  // Reading by index and the blocks do not move the read position.
  EXPECT_EQ(a->ReadByIndex(3), Bytes("last"));
  // The image has no app info block, so AppInfo is empty, not an error.
  EXPECT_TRUE(a->AppInfo().empty());
  a->Setting(0);
  struct Want {
    int32_t index, uid, category, attributes;
    const char* data;
  } want[] = {{0, 0x0A0B0C, 2, 0, "first"}, {1, 2, 0, 0x50, "secret"}, {3, 4, 5, 0, "last"}};
  // The 0x80 entry with no data sits at index 2 and is skipped, so indexes run 0, 1, 3. The first
  // byte of each entry splits into category and attributes: 0x02 gives category 2, 0x05 category
  // 5, and 0x40|0x10 gives attributes 0x50 with category 0.
  for (const auto& w : want) {
    EXPECT_FALSE(a->EndOfRecords());
    RecordRead r = a->ReadNext();
    EXPECT_EQ(r.index, w.index);
    EXPECT_EQ(r.uniqueId, w.uid);
    EXPECT_EQ(r.category, w.category);
    EXPECT_EQ(r.attributes, w.attributes);
    EXPECT_EQ(r.data, Bytes(w.data));
  }
  // After the last record the flag is still false. Only a ReadNext that finds nothing returns
  // index -1 with no data and sets the flag, and later reads keep returning -1.
  EXPECT_FALSE(a->EndOfRecords());
  RecordRead past = a->ReadNext();
  EXPECT_EQ(past.index, -1);
  EXPECT_TRUE(past.data.empty());
  EXPECT_TRUE(a->EndOfRecords());
  EXPECT_EQ(a->ReadNext().index, -1);
  // Exactly the two Setting calls made, 65000 then 0.
  ASSERT_EQ(a->Calls().size(), 2u);
  EXPECT_EQ(a->Calls()[0].a, 65000);
  // The empty index 2 is reported as deleted, index 4 is past the four entries, and Write on this
  // adapter is refused as read-only.
  ExpectSuiteError(kErrRecordDeleted, [&] { a->ReadByIndex(2); }, "no data");
  ExpectSuiteError(kErrIndexOutOfRange, [&] { a->ReadByIndex(4); }, "past the end");
  ExpectSuiteError(kErrReadOnly, [&] { a->Write(0, 0, 0, Bytes("x")); }, "read-only adapter");
  a->Close(192);
  ExpectSuiteError(kErrAdapterClosed, [&] { a->ReadNext(); }, "closed");
  EXPECT_TRUE(a->EndOfRecords());  // a reading loop ends on a closed adapter too

  // Without the secret bit in the mode, secret records stay hidden.
  auto b = q.Open("MemoDB", kRecordAdapterProgId, kModeRead);
  // Record 1 (attributes 0x50) is the secret one, so with kModeRead the reads go from 0 straight
  // to 3.
  EXPECT_EQ(b->ReadNext().index, 0);
  EXPECT_EQ(b->ReadNext().index, 3);
}

TEST_F(SyncSuiteTest, CreateWriteAndReadBack) {
  DbQuery q;
  {
    auto a = q.CreateRecordDatabase("TavlinGenericPdbTransfer", kRecordAdapterProgId, "RU18", "DATA",
                                    192, 0, 0, 0);
    // uid 0 asks for a new record, and the device gives it a nonzero unique id.
    const int32_t uid = a->Write(0, 0, 0, Bytes("parameter record"));
    EXPECT_NE(uid, 0);
    const int32_t uid2 = a->Write(0, 3, 0x10, Bytes("second"));
    EXPECT_NE(uid2, uid);
    // A known uid rewrites that record and keeps its id, here also moving it to category 1.
    EXPECT_EQ(a->Write(uid, 1, 0, Bytes("replaced")), uid);
    a->WriteAppInfo(Bytes("app info"));
    // An unknown uid, category 16 and a 70000-byte record are each refused with their own error.
    ExpectSuiteError(kErrRecordNotFound, [&] { a->Write(0x123456, 0, 0, Bytes("x")); }, "unknown uid");
    ExpectSuiteError(kErrInvalidArgument, [&] { a->Write(0, 16, 0, Bytes("x")); }, "category 16");
    ExpectSuiteError(kErrTooLarge, [&] { a->Write(0, 0, 0, std::vector<uint8_t>(70000)); }, "too large");
    a->Close(192);
  }
  // Written back already: a fresh device sees it.
  session_.reset();
  // The session goes before the device so nothing keeps the raw pointer. Opening the same folder
  // again shows that Close wrote the database to disk.
  SetCurrentSession(nullptr);
  const fs::path folder = dev_->Folder();
  dev_.reset();
  dev_ = hh::Device::Open(folder, clock_);
  session_ = std::make_shared<Session>(dev_.get(), SyncInformation{});
  // Bound explicitly, since the current session was cleared above.
  DbQuery q2(session_);
  const auto info = q2.Information("TavlinGenericPdbTransfer");
  EXPECT_EQ(info.Creator(), hh::FourCC("RU18"));
  // 8 is the length of "app info".
  EXPECT_EQ(info.AppInfoSize(), 8);
  auto a = q2.Open("TavlinGenericPdbTransfer", kRecordAdapterProgId, 144);
  // ReadByIndex does not move the read position, so the first ReadNext still returns record 0, now
  // in category 1.
  EXPECT_EQ(a->ReadByIndex(0), Bytes("replaced"));
  EXPECT_EQ(a->ReadNext().category, 1);
  RecordRead second = a->ReadNext();
  EXPECT_EQ(second.category, 3);
  EXPECT_EQ(second.attributes, 0x10);
  EXPECT_EQ(a->AppInfo(), Bytes("app info"));

  // A resource database through the resource adapter.
  auto r = q2.CreateResourceDatabase("Brissel", kResourceAdapterProgId, "TAVZ", "appl", 192, 257,
                                     12, 0);
  r->Setting(192);
  r->Write(hh::FourCC("code"), 1, hh::MakeAppMark());
  r->Write(hh::FourCC("Tbmp"), 1000, Bytes("bitmap"));
  // Writing the same type and id again replaces the resource, so the count stays 2 and Read
  // returns the second data.
  r->Write(hh::FourCC("Tbmp"), 1000, Bytes("bitmap 2"));
  EXPECT_EQ(r->ResourceCount(), 2);
  EXPECT_EQ(r->Read(hh::FourCC("Tbmp"), 1000), Bytes("bitmap 2"));
  const auto bi = q2.Information("Brissel");
  // Attributes 257 and version 12, given at creation, are stored as passed.
  EXPECT_EQ(bi.Attributes(), 257);
  EXPECT_EQ(bi.Version(), 12);
}

// A database that cannot be written back is not left behind open: the
// caller's delete-and-create-again works once the folder is writable.
TEST_F(SyncSuiteTest, CreateThatCannotBeWrittenBackLeavesNothingOpen) {
  DbQuery q;
  const fs::path folder = dev_->Folder();
  const fs::path away = folder.string() + ".away";
  // A plain file put where the device folder was makes the write-back fail, while the real folder
  // waits under another name.
  fs::rename(folder, away);
  std::ofstream(folder) << "not a folder";
  ExpectSuiteError(kErrHandheld,
              [&] { q.CreateRecordDatabase("TavlinGenericTmpPdb1", kRecordAdapterProgId, "TAVZ", "DATY", 192, 0, 2, 0); },
              "write-back fails");
  // The failed create leaves no database listed.
  EXPECT_EQ(q.ListNames(false), std::vector<std::string>{"MemoDB"});
  fs::remove(folder);
  fs::rename(away, folder);
  // The same name can be created again once the folder is back, so the failed attempt left nothing
  // open or reserved.
  auto a = q.CreateRecordDatabase("TavlinGenericTmpPdb1", kRecordAdapterProgId, "TAVZ", "DATY", 192, 0, 2, 0);
  a->Write(0, 0, 0, Bytes("OLDUV"));
  a->Close(192);
  q.Delete("TavlinGenericTmpPdb1");
}

TEST_F(SyncSuiteTest, NamesAreCheckedNeverCut) {
  DbQuery q;
  struct Case {
    std::string name;
    int32_t error;
  } cases[] = {
      {std::string(32, 'x'), kErrInvalidName},
      {std::string(40, 'x'), kErrInvalidName},
      {"", kErrInvalidName},
      {std::string("nul\0inside", 10), kErrInvalidName},
      {"snow \xE2\x98\x83", kErrInvalidName},  // no such character in the code page
      {"MemoDB", kErrAlreadyExists},
      {"RomDB", kErrAlreadyExists},
  };
  // Each name is refused with its own error, never cut short. 32 and 40 characters are too long;
  // an empty name, an embedded NUL and a character missing from the code page are invalid; names
  // already in RAM or ROM are duplicates.
  for (const auto& c : cases) {
    ExpectSuiteError(c.error,
                [&] { q.CreateRecordDatabase(c.name, kRecordAdapterProgId, "test", "DATA", 192, 0, 0, 0); },
                c.name.c_str());
  }
  // None of the refused creates left a database behind.
  EXPECT_EQ(q.ListNames(false), std::vector<std::string>{"MemoDB"});
  // 31 characters of the code page are fine, accented ones included.
  const std::string ok = std::string(29, 'y') + "\xC3\xA9\xC3\xA9";
  // 29 plain characters plus two accented ones make 31 code-page characters, and the name reads
  // back unchanged in UTF-8.
  q.CreateRecordDatabase(ok, kRecordAdapterProgId, "test", "DATA", 192, 0, 0, 0);
  EXPECT_EQ(q.Information(ok).Name(), ok);
  // Lookup checks the length as well, raising kErrInvalidName rather than kErrNotFound.
  ExpectSuiteError(kErrInvalidName, [&] { q.Information(std::string(32, 'y')); }, "long lookup");
  // A creator of seven characters is refused as an invalid argument.
  ExpectSuiteError(kErrInvalidArgument,
              [&] { q.CreateRecordDatabase("Bad code", kRecordAdapterProgId, "TOOLONG", "DATA", 192, 0, 0, 0); },
              "creator");
}

TEST_F(SyncSuiteTest, OpenAndDeleteRules) {
  DbQuery q;
  // ROM refuses mode 64 and deletion as read-only, while opening it with 144 works in other tests.
  ExpectSuiteError(kErrReadOnly, [&] { q.Open("RomDB", kRecordAdapterProgId, 64); }, "write ROM");
  ExpectSuiteError(kErrReadOnly, [&] { q.Delete("RomDB"); }, "delete ROM");
  // The record adapter refuses a resource database, and an unknown ProgID is refused too.
  ExpectSuiteError(kErrWrongAdapter, [&] { q.Open("Launcher", kRecordAdapterProgId, 144); }, "record adapter on PRC");
  ExpectSuiteError(kErrWrongAdapter, [&] { q.Open("MemoDB", "PDDirect.Nothing", 144); }, "ProgID");
  ExpectSuiteError(kErrInvalidArgument, [&] { q.Open("MemoDB", kRecordAdapterProgId, 0); }, "mode 0");
  // While w holds MemoDB open with 192, a second writer conflicts and Delete reports the database
  // open. Resetting w releases it.
  auto w = q.Open("MemoDB", kRecordAdapterProgId, 192);
  ExpectSuiteError(kErrOpenConflict, [&] { q.Open("MemoDB", kRecordAdapterProgId, 64); }, "second writer");
  ExpectSuiteError(kErrDatabaseOpen, [&] { q.Delete("MemoDB"); }, "open");
  w.reset();
  auto d = q.Open("MemoDB", kRecordAdapterProgId, 64);
  // 255 is accepted as the second argument and 256 is refused.
  d->PreDelete(0, 255);
  ExpectSuiteError(kErrInvalidArgument, [&] { d->PreDelete(0, 256); }, "pre-delete");
  d.reset();
  // Delete works once d is released; a second delete finds nothing.
  q.Delete("MemoDB");
  EXPECT_TRUE(q.ListNames(false).empty());
  ExpectSuiteError(kErrNotFound, [&] { q.Delete("MemoDB"); }, "again");
}

TEST_F(SyncSuiteTest, SystemObject) {
  System sys;
  EXPECT_EQ(sys.VersionPair1(), (hh::VersionPair{1, 2}));
  EXPECT_EQ(sys.VersionPair2(), (hh::VersionPair{4, 1}));
  const auto u = sys.HandheldUser();
  EXPECT_EQ(u.name, "Ann Lee");
  EXPECT_EQ(u.id, 77);
  EXPECT_EQ(u.number, 5);
  CardInformation card = sys.CardInfo(0);
  EXPECT_EQ(card.Text(), "Card 0");
  EXPECT_EQ(card.ValueA(), 0);
  EXPECT_EQ(card.ValueB(), 4096);
  EXPECT_EQ(card.ValueC(), 16384);
  EXPECT_EQ(card.ValueD(), 1);
  EXPECT_EQ(card.ValueE(), 0);
  ExpectSuiteError(kErrNoSuchCard, [&] { sys.CardInfo(1); }, "card 1");
  const SyncInformation si = sys.SyncInfo();
  EXPECT_EQ(si.syncType, 1);
  EXPECT_EQ(si.userFolder, "AnnL");
  EXPECT_EQ(si.userName, "Ann Lee");
  // Clock follows the device: first the fixture's virtual time, then the value set through
  // SetClockSeconds, read on the same System.
  EXPECT_EQ(sys.Clock(), (base::CivilTime{2026, 5, 6, 7, 8, 9}));
  dev_->SetClockSeconds(base::SecondsSince1904({1980, 1, 1, 0, 0, 0}));
  EXPECT_EQ(sys.Clock(), (base::CivilTime{1980, 1, 1, 0, 0, 0}));
  EXPECT_EQ(sys.SystemValue(), 0x12345);
  EXPECT_EQ(sys.SystemText(), "  SN-0042 ");
}

TEST_F(SyncSuiteTest, CallApplicationRunsTheInstalledApplicationInsideTheCall) {
  System sys;
  // Nothing registered and nothing installed: not found.
  ExpectSuiteError(kErrAppNotFound, [&] { sys.CallApplication("TAVZ", "appl", 1, {}); }, "not installed");
  int32_t seenAction = -1;
  hh::AppRegistration reg(hh::FourCC("TAVZ"), [&] {
    struct App : hh::Application {
      int32_t* seen;
      // Other launch codes return 0 at once. On the sync-call code the app records the action and
      // overwrites the first five bytes of MemoDB record 0.
      uint32_t PilotMain(hh::Os& os, uint16_t cmd, void* pbp, uint16_t) override {
        if (cmd != hh::kLaunchSyncCallApp) return 0;
        *seen = static_cast<hh::SyncCallAppParams*>(pbp)->action;
        // Answers in a database while the call lasts.
        hh::DmOpenRef db = os.DmOpenDatabaseByTypeCreator(hh::FourCC("DATA"), hh::FourCC("memo"),
                                                          hh::kModeReadWrite);
        hh::MemHandle h = os.DmGetRecord(db, 0);
        void* p = os.MemHandleLock(h);
        os.DmWrite(p, 0, "FIRST", 5);
        os.MemHandleUnlock(h);
        os.DmReleaseRecord(db, 0, true);
        os.DmCloseDatabase(db);
        // CallApplication returns this 42 to the caller.
        return 42;
      }
    };
    // The factory gives each launch a new App that points at the test's seenAction.
    auto a = std::make_unique<App>();
    a->seen = &seenAction;
    return a;
  });
  // Registered code alone is not enough; an installed appl database of that creator is still
  // missing.
  ExpectSuiteError(kErrAppNotFound, [&] { sys.CallApplication("TAVZ", "appl", 1, {}); }, "still not installed");
  std::string why;
  // false installs Brissel into RAM, after which the call succeeds.
  ASSERT_EQ(dev_->ImportImage(Image("Brissel", "appl", "TAVZ", {}, true), false, nullptr, &why), hh::kErrNone);
  EXPECT_EQ(sys.CallApplication("TAVZ", "appl", 1, {}), 42);
  EXPECT_EQ(seenAction, 1);
  // The app's write is visible as soon as the call returns, since the call runs synchronously.
  auto a = DbQuery().Open("MemoDB", kRecordAdapterProgId, 144);
  EXPECT_EQ(a->ReadByIndex(0), Bytes("FIRST"));
  // The creator matches but type DATA does not, so the application is not found.
  ExpectSuiteError(kErrAppNotFound, [&] { sys.CallApplication("TAVZ", "DATA", 1, {}); }, "wrong type");
}

TEST_F(SyncSuiteTest, AnyChosenCallCanBeMadeToFail) {
  DbQuery q;
  // Only the second Information call fails, and Count shows that all three calls were counted, the
  // failing one included.
  Faults().FailNth(Call::kQueryInformation, 2, SuiteError(kErrStorageFull, "full"));
  q.Information("MemoDB");
  ExpectSuiteError(kErrStorageFull, [&] { q.Information("MemoDB"); }, "second call");
  q.Information("MemoDB");  // only that one
  EXPECT_EQ(Faults().Count(Call::kQueryInformation), 3u);

  // A failing read-next still moves on, so a loop that reads to the end
  // flag ends.
  auto a = q.Open("MemoDB", kRecordAdapterProgId, 144);
  // The failing first read uses up record 0, so the next read returns index 1.
  Faults().FailNth(Call::kRecordReadNext, 1);
  ExpectSuiteError(kErrInjected, [&] { a->ReadNext(); }, "injected");
  EXPECT_EQ(a->ReadNext().index, 1);

  Faults().FailAlways(Call::kInstall);
  // FailAlways makes Install fail even for a path that does not exist.
  ExpectSuiteError(kErrInjected, [&] { InstallObject().Install(77, "/nonexistent"); }, "always");
  Faults().Clear();
  // Each Call below kCount has a name other than "?".
  for (int c = 0; c < static_cast<int>(Call::kCount); ++c)
    EXPECT_STRNE(CallName(static_cast<Call>(c)), "?");
}

// Every operation, on RAM and ROM databases alike, asks the fault plan
// first: an injected failure reaches the caller as that operation's error
// and the next call of it works again.
TEST_F(SyncSuiteTest, EveryOperationCanBeMadeToFail) {
  const fs::path file = root_->Path() / "Queued.pdb";
  // A real file for Install to take.
  std::ofstream(file) << "x";
  DbQuery q;
  System sys;
  UserObject users;
  InstallObject install;
  Utility util;
  // Adapters, information and card objects are made before the loop, so their own creation is
  // never the call that gets injected.
  auto ram = q.Open("MemoDB", kRecordAdapterProgId, 192);
  auto rom = q.Open("RomDB", kRecordAdapterProgId, 144);
  auto res = q.OpenResources("Launcher", kResourceAdapterProgId, 144);
  const DatabaseInformation ramInfo = q.Information("MemoDB");
  const DatabaseInformation romInfo = q.Information("RomDB");
  CardInformation card = sys.CardInfo(0);
  int n = 0;
  // Each create gets a new name (Made1, Made2, ...) because every op runs twice, and reusing a
  // name would raise kErrAlreadyExists.
  auto next = [&] { return "Made" + std::to_string(++n); };
  const std::vector<std::pair<Call, std::function<void()>>> ops = {
      {Call::kQueryListNames, [&] { q.ListNames(true); }},
      {Call::kQueryInformation, [&] { q.Information("RomDB"); }},
      {Call::kQueryOpen, [&] { q.Open("RomDB", kRecordAdapterProgId, 144); }},
      {Call::kQueryCreateRecordDatabase,
       [&] { q.CreateRecordDatabase(next(), kRecordAdapterProgId, "test", "DATA", 192, 0, 0, 0); }},
      {Call::kQueryCreateResourceDatabase,
       [&] { q.CreateResourceDatabase(next(), kResourceAdapterProgId, "test", "appl", 192, 1, 1, 0); }},
      {Call::kQueryDelete, [&] {
         // The create comes first so Delete has a database to remove; only Delete's call is set to
         // fail.
         const std::string name = next();
         q.CreateRecordDatabase(name, kRecordAdapterProgId, "test", "DATA", 192, 0, 0, 0);
         q.Delete(name);
       }},
      {Call::kInfoName, [&] { romInfo.Name(); }},
      {Call::kInfoCreator, [&] { romInfo.Creator(); }},
      {Call::kInfoType, [&] { ramInfo.Type(); }},
      {Call::kInfoVersion, [&] { ramInfo.Version(); }},
      {Call::kInfoAttributes, [&] { romInfo.Attributes(); }},
      {Call::kInfoValue1, [&] { ramInfo.InfoValue1(); }},
      {Call::kInfoCreated, [&] { ramInfo.Created(); }},
      {Call::kInfoModified, [&] { ramInfo.Modified(); }},
      {Call::kInfoBackedUp, [&] { romInfo.BackedUp(); }},
      {Call::kInfoValue2, [&] { romInfo.InfoValue2(); }},
      {Call::kInfoAppInfoSize, [&] { ramInfo.AppInfoSize(); }},
      {Call::kInfoSortInfoSize, [&] { ramInfo.SortInfoSize(); }},
      {Call::kRecordReadByIndex, [&] { rom->ReadByIndex(0); }},
      {Call::kRecordReadNext, [&] { ram->ReadNext(); }},
      {Call::kRecordWrite, [&] { ram->Write(0, 0, 0, Bytes("w")); }},
      {Call::kRecordPreDelete, [&] { ram->PreDelete(0, 255); }},
      {Call::kRecordAppInfo, [&] { rom->AppInfo(); }},
      {Call::kRecordSortInfo, [&] { rom->SortInfo(); }},
      {Call::kRecordClose, [&] { q.Open("RomDB", kRecordAdapterProgId, 144)->Close(192); }},
      {Call::kRecordSetting, [&] { rom->Setting(65000); }},
      {Call::kRecordEndOfRecords, [&] { rom->EndOfRecords(); }},
      {Call::kRecordCount, [&] { rom->RecordCount(); }},
      {Call::kRecordWriteAppInfo, [&] { ram->WriteAppInfo(Bytes("a")); }},
      {Call::kRecordWriteSortInfo, [&] { ram->WriteSortInfo(Bytes("s")); }},
      {Call::kResourceWrite, [&] {
         const std::string name = next();
         q.CreateResourceDatabase(name, kResourceAdapterProgId, "test", "rsrc", 192, 1, 1, 0);
         q.OpenResources(name, kResourceAdapterProgId, 192)->Write(hh::FourCC("tSTR"), 1, Bytes("s"));
       }},
      {Call::kResourceSetting, [&] { res->Setting(192); }},
      {Call::kResourceRead, [&] { res->Read(hh::FourCC("code"), 1); }},
      {Call::kResourceCount, [&] { res->ResourceCount(); }},
      {Call::kSystemVersionPair1, [&] { sys.VersionPair1(); }},
      {Call::kSystemVersionPair2, [&] { sys.VersionPair2(); }},
      {Call::kSystemCallApplication, [&] {
         // The registration lasts only for this lambda; Launcher is a ROM appl database of creator
         // lnch, so the application is installed.
         hh::AppRegistration reg(hh::FourCC("lnch"), [] {
           struct Nop : hh::Application {
             uint32_t PilotMain(hh::Os&, uint16_t, void*, uint16_t) override { return 0; }
           };
           return std::make_unique<Nop>();
         });
         sys.CallApplication("lnch", "appl", 1, {});
       }},
      {Call::kSystemHandheldUser, [&] { sys.HandheldUser(); }},
      {Call::kSystemCardInfo, [&] { sys.CardInfo(0); }},
      {Call::kSystemSyncInfo, [&] { sys.SyncInfo(); }},
      {Call::kSystemClock, [&] { sys.Clock(); }},
      {Call::kSystemValue, [&] { sys.SystemValue(); }},
      {Call::kSystemText, [&] { sys.SystemText(); }},
      {Call::kCardValueA, [&] { card.ValueA(); }},
      {Call::kCardValueB, [&] { card.ValueB(); }},
      {Call::kCardValueC, [&] { card.ValueC(); }},
      {Call::kCardText, [&] { card.Text(); }},
      {Call::kCardValueD, [&] { card.ValueD(); }},
      {Call::kCardValueE, [&] { card.ValueE(); }},
      {Call::kUserIdByName, [&] { users.IdByName("Bob"); }},
      {Call::kUserIdByFolder, [&] { users.IdByFolder("AnnL"); }},
      {Call::kUserRootFolder, [&] { users.RootFolder(); }},
      {Call::kUserFolderById, [&] { users.FolderById(77); }},
      {Call::kUserNameById, [&] { users.NameById(77); }},
      {Call::kUserCount, [&] { users.Count(); }},
      {Call::kUserIds, [&] { users.Ids(); }},
      {Call::kInstall, [&] {
         install.SecondOperation(77, "Queued.pdb");
         install.Install(77, file.string());
       }},
      {Call::kInstallSecond, [&] { install.SecondOperation(77, "Queued.pdb"); }},
      {Call::kUtilitySwap16, [&] { util.Swap16(1); }},
      {Call::kUtilitySwap32, [&] { util.Swap32(1); }},
      {Call::kUtilityCodeText, [&] { util.CodeText(0x41424344); }},
      {Call::kUtilityCreatorValue, [&] { util.CreatorValue("ABCD"); }},
  };
  // One entry per Call, so a Call with no op here fails this assertion.
  ASSERT_EQ(ops.size(), static_cast<size_t>(Call::kCount));
  for (const auto& [call, op] : ops) {
    SCOPED_TRACE(CallName(call));
    // Arms just the first call of each op with kErrStorageFull; the second run must then pass,
    // showing the injection fires once.
    Faults().FailNth(call, 1, SuiteError(kErrStorageFull, CallName(call)));
    ExpectSuiteError(kErrStorageFull, op, CallName(call));
    EXPECT_NO_THROW(op());
  }
}

TEST_F(SyncSuiteTest, ObjectsWithoutAHandheldSayTheyAreNotConnected) {
  // With no current session, DbQuery and System raise kErrNotConnected, while UserObject still
  // reads the directory set in SetUp.
  SetCurrentSession(nullptr);
  ExpectSuiteError(kErrNotConnected, [&] { DbQuery().ListNames(false); }, "query");
  ExpectSuiteError(kErrNotConnected, [&] { System().Clock(); }, "system");
  // The user object works without a HotSync.
  EXPECT_EQ(UserObject().Count(), 2);
}

}  // namespace
}  // namespace fl::syncsuite
