// Sending and fetching on the simulated handheld, with a small stand-in for
// the companion application that answers the parameter database the way the
// real one does, and BrisselX.dll from the system folder.
#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "agent/ops.h"
#include "agent/param_protocol.h"
#include "agent/transfer.h"
#include "platform/base/atomic_file.h"
#include "platform/base/testing/temp.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/root.h"
#include "platform/handheld/app_registry.h"
#include "platform/handheld/device.h"
#include "platform/syncsuite/suite.h"

namespace fl::agent {
namespace {

namespace fs = std::filesystem;
namespace hh = fl::handheld;
namespace ss = fl::syncsuite;

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Produces a raw deflate stream at level 3; negative window bits leave out the zlib header and
// checksum. The buffer is sized by deflateBound, so the single Z_FINISH call can finish the
// stream.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
  z_stream z{};
  deflateInit2(&z, 3, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, in.size()));
  z.next_in = const_cast<uint8_t*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Inflates a raw stream into a 4,194,304-byte buffer. If the stream does not reach its end,
// because it is truncated or larger than the buffer, the result is empty.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& in) {
  z_stream z{};
  inflateInit2(&z, -15);
  std::vector<uint8_t> out(1 << 22);
  z.next_in = const_cast<uint8_t*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  out.resize(r == Z_STREAM_END ? z.total_out : 0);
  inflateEnd(&z);
  return out;
}

// What the stand-in companion does with a request: (os, parameter database,
// mode letter, request text).
using CompanionStep = std::function<void(hh::Os&, hh::DmOpenRef, char, const std::string&)>;

// Resizes record 0 to exactly the answer's size and overwrites it, so no bytes of the longer
// request survive past the answer.
void SetRecord0(hh::Os& os, hh::DmOpenRef db, const std::vector<uint8_t>& bytes) {
  hh::MemHandle h = os.DmResizeRecord(db, 0, static_cast<uint32_t>(bytes.size()));
  void* p = os.MemHandleLock(h);
  os.DmWrite(p, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
  os.MemHandleUnlock(h);
}

// kMaxRecordIndex asks DmNewRecord to add the record at the end; `at` then holds the real index,
// which DmReleaseRecord needs to release it marked dirty.
void Append(hh::Os& os, hh::DmOpenRef db, const std::vector<uint8_t>& bytes) {
  uint16_t at = hh::kMaxRecordIndex;
  hh::MemHandle h = os.DmNewRecord(db, &at, static_cast<uint32_t>(bytes.size()));
  void* p = os.MemHandleLock(h);
  os.DmWrite(p, 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
  os.MemHandleUnlock(h);
  os.DmReleaseRecord(db, at, true);
}

// Builds a 40-byte answer record, zero everywhere else: a fixed 9-byte marker at offset 0, an
// optional number text at 12 and the status at 32. The number must fit in the 20 bytes before
// offset 32, and the status in the 8 bytes after it.
std::vector<uint8_t> Answer(std::string_view status, std::string_view number = {}) {
  std::vector<uint8_t> r(40, 0);
  std::memcpy(r.data(), "OlduValla", 9);
  if (!number.empty()) std::memcpy(r.data() + 12, number.data(), number.size());
  std::memcpy(r.data() + 32, status.data(), status.size());
  return r;
}

// Each test gets its own temporary root, virtual clock, device and SuiteOps, so no device state
// carries over between tests.
class OpsTransferTest : public ::testing::Test {
 protected:
  // The clock is set before the device is opened with it. Faults are cleared because they are
  // global and a failed test may leave some armed. The device user id 42 matches the one directory
  // entry, which ToPalm's user 42 resolves to. The Install folder receives queued files, and the
  // DLL copied into the system folder makes compression available; one test removes it to check
  // the uncompressed path.
  void SetUp() override {
    base::SetDefaultClock(&clock_);
    ss::Faults().Clear();
    hh::DeviceSettings settings;
    settings.user.name = "Ann";
    settings.user.id = 42;
    const fs::path folder = root_.Path() / "dev";
    hh::Device::Create(folder, settings);
    device_ = hh::Device::Open(folder, clock_);
    ss::SetCurrentSession(std::make_shared<ss::Session>(device_.get(), ss::SyncInformation{1, "Ann", "Ann"}));
    ss::SetUserDirectory(std::make_shared<ss::FixedUserDirectory>(
        std::vector<ss::HotSyncUser>{{42, "Ann", "Ann"}}));
    fs::create_directories(base::HotSyncDataRoot() / "Ann" / "Install");
    fs::create_directories(base::SystemFolder());
    fs::copy_file(fs::path(FL_BIN_DIR) / "BrisselX.dll", base::SystemFolder() / "BrisselX.dll");
    work_ = root_.Path() / "work";
    fs::create_directories(work_);
    ops_.SetProtocolContext({nullptr, "TavlinGenericPdbTransfer", 3000000, {}});
  }
  // Globals are cleared so later tests see no session bound to a destroyed device. The device is
  // reset before the clock is unset because it was opened with clock_.
  void TearDown() override {
    ss::SetCurrentSession(nullptr);
    ss::SetUserDirectory(nullptr);
    device_.reset();
    base::SetDefaultClock(nullptr);
  }

  // Installs the companion stand-in ("Brissel", TAVZ) that runs `step`.
  void InstallCompanion(CompanionStep step) {
    // The App keeps a pointer to step_, not a copy, so the fixture must outlive every launch.
    // Reinstalling replaces both the step and the registration.
    step_ = std::move(step);
    reg_ = std::make_unique<hh::AppRegistration>(hh::FourCC("TAVZ"), [this] {
      struct App : hh::Application {
        CompanionStep* step;
        uint32_t PilotMain(hh::Os& os, uint16_t cmd, void*, uint16_t) override {
          // Only sync-call launches act on the request; every other launch command returns 0
          // without touching the database.
          if (cmd != hh::kLaunchSyncCallApp) return 0;
          hh::DmOpenRef db = os.DmOpenDatabaseByTypeCreator(hh::FourCC("DATA"), hh::FourCC("RU18"),
                                                            hh::kModeReadWrite);
          // Returns 1 when no parameter database exists, so nothing is answered.
          if (!db) return 1;
          hh::MemHandle h = os.DmQueryRecord(db, 0);
          const auto* p = static_cast<const char*>(os.MemHandleLock(h));
          // The request text is a NUL-terminated field in the first 32 bytes; strnlen caps the
          // read at 32 so an unterminated field cannot run past it.
          const std::string text(p, strnlen(p, 32));
          // The mode letter sits at byte 38; the tests see 'N', 'R', 'U', 'T' and 'S'.
          const char mode = p[38];
          // Unlocked before the step runs, because the step may resize or rewrite record 0.
          os.MemHandleUnlock(h);
          (*step)(os, db, mode, text);
          // Closed only after the step, so the answer and any appended result records are in place
          // when the agent reads them.
          os.DmCloseDatabase(db);
          return 0;
        }
      };
      auto a = std::make_unique<App>();
      a->step = &step_;
      return a;
    });
    // An application database with creator TAVZ and one code resource is imported, so the device
    // lists the companion that the registration above runs.
    pdb::PdbImage app;
    app.header.name = "Brissel";
    app.header.type = pdb::FourCC::FromText("appl");
    app.header.creator = pdb::FourCC::FromText("TAVZ");
    app.isResource = true;
    app.resources.push_back({pdb::FourCC::FromText("code"), 1, hh::MakeAppMark()});
    Import(app);
  }

  // ASSERT_EQ inside a void helper returns only from the helper, so the calling test keeps going
  // after a failed import.
  void Import(const pdb::PdbImage& img) {
    std::string why;
    ASSERT_EQ(device_->ImportImage(*pdb::SerializePdbImage(img), false, nullptr, &why), hh::kErrNone) << why;
  }

  // A record database with blocks and records whose attributes carry a
  // category and flags.
  pdb::PdbImage Fixture(std::string name = "Names") {
    // The backup bit 0x0008 is set here so the tests can check that fetch and send both clear it.
    pdb::PdbImage img;
    img.header.name = name;
    img.header.type = pdb::FourCC::FromText("DATA");
    img.header.creator = pdb::FourCC::FromText("addr");
    img.header.attributes = 0x0008;  // backup
    img.header.creationDate = base::ToPalmDate({2004, 1, 5, 13, 5, 9});
    img.appInfo.assign(20, 'a');
    img.sortInfo.assign(10, 's');
    // Record tuples start with the attribute byte; 0x40 | 0x05 carries category 5, which the
    // independent reader reports. Data sizes are 5, 13 and 35,000 bytes, 35,018 in all.
    img.records = {{0x02, 0x0A0B0C, Bytes("first")}, {0x40 | 0x05, 7, Bytes("second record")},
                   {0x00, 9, std::vector<uint8_t>(70000 / 2, 'z')}};
    return img;
  }

  // Opens the named database through the record adapter and joins every record in index order, so
  // tests compare the total bytes without the boundaries.
  std::vector<uint8_t> DeviceRecords(const std::string& name) {
    ss::DbQuery q;
    auto a = q.Open(name, ss::kRecordAdapterProgId, 144);
    std::vector<uint8_t> all;
    for (int32_t i = 0; i < a->RecordCount(); ++i) {
      const auto r = a->ReadByIndex(i);
      all.insert(all.end(), r.begin(), r.end());
    }
    return all;
  }

  // Lists the files queued for install for the device user.
  std::vector<fs::path> Queue() { return ss::QueuedFiles("Ann"); }

  base::ScopedRoot root_;
  base::VirtualClock clock_;
  std::unique_ptr<hh::Device> device_;
  ErrorRecord record_;
  // Declared after record_, so record_ is constructed before SuiteOps takes it by reference.
  SuiteOps ops_{record_, 0};
  fs::path work_;
  CompanionStep step_;
  std::unique_ptr<hh::AppRegistration> reg_;
};

// The fetched header keeps the creation date but has attributes 0, even though the fixture set the
// backup bit.
TEST_F(OpsTransferTest, FetchRecordByRecordGivesAWholePdbFile) {
  Import(Fixture());
  const fs::path out = work_ / "Names.pdb";
  ErrorPair err;
  ops_.ReadDbToFile("Names", out.string(), err);
  ASSERT_EQ(err.number, 0) << err.text;
  const auto back = pdb::ReadPdbFile(out);
  ASSERT_TRUE(back.ok());
  const pdb::PdbImage src = Fixture();
  EXPECT_EQ(back->appInfo, src.appInfo);
  EXPECT_EQ(back->sortInfo, src.sortInfo);
  EXPECT_EQ(back->records, src.records);
  EXPECT_EQ(back->header.attributes, 0);
  EXPECT_EQ(back->header.creationDate, src.header.creationDate);

  // An independent reader sees the same records.
  const std::string script =
      "use Palm::PDB; use Palm::Raw; my $p = Palm::PDB->new; $p->Load($ARGV[0]); open(my $o, '>', $ARGV[1]); "
      "print $o scalar(@{$p->{records}}), ' ', length($p->{records}[1]{data}), ' ', "
      "$p->{records}[1]{category}, \"\\n\";";
  const fs::path txt = work_ / "perl.txt";
  // The script prints the record count, the length of record 1 ("second record", 13 bytes) and its
  // category, so the expected text is "3 13 5\n".
  const int32_t pid = base::StartProgram({"/usr/bin/perl", "-e", script, out.string(), txt.string()});
  // A real clock is used for the wait, because the default virtual clock only advances when a test
  // moves it.
  base::SystemClock real;
  ASSERT_TRUE(base::WaitForExit(pid, real, std::chrono::seconds(60)).has_value());
  EXPECT_EQ(base::ReadWholeText(txt), "3 13 5\n");
}

// A fetch of an absent database reports not found and leaves the previous file content "old"
// untouched.
TEST_F(OpsTransferTest, FetchOfAMissingDatabaseKeepsTheOldFile) {
  const fs::path out = work_ / "Gone.pdb";
  base::WriteFileAtomic(out, std::string_view("old"));
  ErrorPair err;
  ops_.ReadDbToFile("Gone", out.string(), err);
  EXPECT_EQ(err.number, ss::kErrNotFound);
  EXPECT_EQ(base::ReadWholeText(out), "old");
}

// Flat mode (1) sends an 'N' request. The result records after record 0 are concatenated, so "abc"
// and "defg" give "abcdefg".
TEST_F(OpsTransferTest, FlatQuickReadJoinsTheResultRecords) {
  Import(Fixture());
  InstallCompanion([](hh::Os& os, hh::DmOpenRef db, char mode, const std::string& text) {
    if (mode != 'N' || text != "Names") return;
    SetRecord0(os, db, Answer("OPOK0"));
    Append(os, db, Bytes("abc"));
    Append(os, db, Bytes("defg"));
  });
  const fs::path out = work_ / "q.pdb";
  ErrorPair err;
  ops_.GetPdbQuick("Names", out.string(), 1, err);
  ASSERT_EQ(err.number, 0) << err.text;
  EXPECT_EQ(base::ReadWholeText(out), "abcdefg");
  EXPECT_EQ(device_->FindDatabase("TavlinGenericPdbTransfer"), 0u);  // deleted after the read
}

// 1,500,000 bytes of slowly rising values compress well. The stream is split over two records to
// check that the parts are joined before inflating, and the limit of 2,500,000 comes from the
// answer's number field.
TEST_F(OpsTransferTest, CompressedQuickReadInflatesWithinTheLimitOrWritesNothing) {
  Import(Fixture());
  std::vector<uint8_t> payload(1500000);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>((i * 7) / 13);
  const std::vector<uint8_t> stream = Deflate(payload);
  std::string limit = "2500000";
  bool corrupt = false;
  InstallCompanion([&](hh::Os& os, hh::DmOpenRef db, char mode, const std::string&) {
    if (mode != 'R') return;
    SetRecord0(os, db, Answer("OPOK0", limit));
    const size_t half = stream.size() / 2;
    Append(os, db, {stream.begin(), stream.begin() + static_cast<ptrdiff_t>(half)});
    if (!corrupt) Append(os, db, {stream.begin() + static_cast<ptrdiff_t>(half), stream.end()});
  });
  const fs::path out = work_ / "c.pdb";
  ErrorPair err;
  ops_.GetPdbQuick("Names", out.string(), 0, err);
  ASSERT_EQ(err.number, 0) << err.text;
  EXPECT_EQ(base::ReadWholeFile(out), payload);

  // Over the limit the companion gave, and a stream cut short: an error,
  // the old file stays, no scratch file is left.
  for (int round = 0; round < 2; ++round) {
    // Round 0 sets a limit of 1,000,000, below the 1,500,000-byte payload; round 1 drops the
    // second half of the stream. Both must fail with 69990.
    limit = round == 0 ? "1000000" : "2500000";
    corrupt = round == 1;
    base::WriteFileAtomic(out, std::string_view("old"));
    ErrorPair e;
    ops_.GetPdbQuick("Names", out.string(), 0, e);
    EXPECT_EQ(e.number, 69990) << round;
    EXPECT_EQ(base::ReadWholeText(out), "old") << round;
    // Only c.pdb may remain in the work folder, so no scratch file survives either failure.
    EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 1) << round;
  }
}

// An error status maps to 69990, while a companion that never answers leaves the request in place
// and gives kErrParameters; neither case creates the output file.
TEST_F(OpsTransferTest, CompanionErrorsAndSilence) {
  Import(Fixture());
  const fs::path out = work_ / "q.pdb";
  struct Case {
    CompanionStep step;
    int32_t number;
  } cases[] = {
      {[](hh::Os& os, hh::DmOpenRef db, char, const std::string&) { SetRecord0(os, db, Answer("ERRR0")); }, 69990},
      {[](hh::Os&, hh::DmOpenRef, char, const std::string&) {}, kErrParameters},
  };
  for (auto& c : cases) {
    InstallCompanion(c.step);
    ErrorPair err;
    ops_.GetPdbQuick("Names", out.string(), 1, err);
    EXPECT_EQ(err.number, c.number);
    EXPECT_FALSE(fs::exists(out));
  }
}

// With the parameter name set to an existing database, the quick read stops with
// kErrAlreadyExists, and Names still holds all 35,018 bytes.
TEST_F(OpsTransferTest, AParameterNameThatIsAnotherDatabaseNeverDeletesIt) {
  Import(Fixture());
  ops_.SetProtocolContext({nullptr, "Names", 3000000, {}});
  ErrorPair err;
  ops_.GetPdbQuick("Names", (work_ / "q.pdb").string(), 1, err);
  EXPECT_EQ(err.number, ss::kErrAlreadyExists);
  EXPECT_EQ(DeviceRecords("Names").size(), 5u + 13 + 35000);
}

// Mode 2 makes GetQuickDir send a 'U' request, and the 100-byte record 0 answer becomes the whole
// file. SetTime then sends 'T' with the seconds text.
TEST_F(OpsTransferTest, QuickDirectoryAndClock) {
  std::string seen;
  InstallCompanion([&](hh::Os& os, hh::DmOpenRef db, char mode, const std::string& text) {
    seen += std::string(1, mode) + text + ";";
    if (mode == 'U') SetRecord0(os, db, std::vector<uint8_t>(100, 'd'));
  });
  const fs::path out = work_ / "TavGenQD.TXT";
  ErrorPair err;
  ops_.GetQuickDir(out.string(), 2, err);
  ASSERT_EQ(err.number, 0) << err.text;
  EXPECT_EQ(base::ReadWholeText(out), std::string(100, 'd'));
  ops_.SetTime("86400", err);
  EXPECT_EQ(err.number, 0);
  EXPECT_THAT(seen, ::testing::EndsWith(";T86400;"));

  // A companion that leaves the request in place gives no directory.
  InstallCompanion([](hh::Os&, hh::DmOpenRef, char, const std::string&) {});
  ErrorPair e2;
  ops_.GetQuickDir(out.string(), 2, e2);
  EXPECT_EQ(e2.number, kErrParameters);
  EXPECT_EQ(base::ReadWholeText(out), std::string(100, 'd'));
}

// Send-now writes the transfer database and sends an 'S' request naming it. Its joined records are
// the compressed scratch file plus a 6-byte trailer record.
TEST_F(OpsTransferTest, SendNowWritesTheTransferDatabaseAndAsksForTheUnpack) {
  ASSERT_TRUE(pdb::WritePdbFile(work_ / "Names.pdb", Fixture()).ok());
  std::string seen;
  InstallCompanion([&](hh::Os& os, hh::DmOpenRef db, char mode, const std::string& text) {
    seen = std::string(1, mode) + text;
    SetRecord0(os, db, Answer("OPOK0"));
  });
  ErrorPair err;
  ops_.ToPalm((work_ / "Names.pdb").string(), true, true, 0, 42, err);
  ASSERT_EQ(err.number, 0) << err.text;
  EXPECT_EQ(seen, "STavlinGenericTmpPdb1");
  const auto info = ss::DbQuery().Information("TavlinGenericTmpPdb1");
  EXPECT_EQ(info.Version(), 2);
  EXPECT_EQ(info.Type(), ss::CodeValueOf("DATY"));
  std::vector<uint8_t> joined = DeviceRecords("TavlinGenericTmpPdb1");
  ASSERT_GE(joined.size(), 6u);
  EXPECT_EQ(std::string(joined.end() - 6, joined.end()), std::string("OLDUV\0", 6));
  joined.resize(joined.size() - 6);
  EXPECT_EQ(joined, base::ReadWholeFile(work_ / "Names.P.pdb.Tmp"));
  const auto image = Inflate(joined);
  // 78 bytes is the PDB header size; the name starts the image, and byte 33 is the low byte of the
  // big-endian attribute field.
  ASSERT_GE(image.size(), 78u);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 5), "Names");
  EXPECT_EQ(image[33] & 0x08, 0);  // the backup bit was cleared on the way
}

// With compression the transfer database file is queued, and without it the PDB itself; both land
// in the user's Install folder.
TEST_F(OpsTransferTest, SendLaterQueuesTheTransferFileOrTheFileItself) {
  ASSERT_TRUE(pdb::WritePdbFile(work_ / "Names.pdb", Fixture()).ok());
  ErrorPair err;
  ops_.ToPalm((work_ / "Names.pdb").string(), false, true, 1, 42, err);
  ASSERT_EQ(err.number, 0) << err.text;
  ops_.ToPalm((work_ / "Names.pdb").string(), false, false, 1, 42, err);
  ASSERT_EQ(err.number, 0) << err.text;
  const auto q = Queue();
  ASSERT_EQ(q.size(), 2u);
  std::vector<std::string> names;
  for (const auto& p : q) names.push_back(p.filename().string());
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("TavlinGenericTmpPdb1.pdb", "Names.pdb"));
  const auto transfer = pdb::ReadPdbFile(base::HotSyncDataRoot() / "Ann" / "Install" / "TavlinGenericTmpPdb1.pdb");
  ASSERT_TRUE(transfer.ok());
  EXPECT_EQ(transfer->header.version, 2);
  EXPECT_EQ(transfer->records.back().data, Bytes(std::string_view("OLDUV\0", 6)));

  // The same file again replaces the queued one.
  ops_.ToPalm((work_ / "Names.pdb").string(), false, false, 1, 42, err);
  EXPECT_EQ(err.number, 0) << err.text;
  // User 7 is not in the user directory, so the send fails with kErrNoSuchUser.
  ops_.ToPalm((work_ / "Names.pdb").string(), false, false, 1, 7, err);
  EXPECT_EQ(err.number, ss::kErrNoSuchUser);
}

// Without the DLL, send-now fails and leaves no database on the device, while send-later still
// queues the uncompressed file.
TEST_F(OpsTransferTest, WithoutCompressionSendNowFailsAndSendLaterQueuesTheFile) {
  ASSERT_TRUE(pdb::WritePdbFile(work_ / "Names.pdb", Fixture()).ok());
  fs::remove(base::SystemFolder() / "BrisselX.dll");
  ErrorPair err;
  ops_.ToPalm((work_ / "Names.pdb").string(), true, true, 1, 42, err);
  EXPECT_EQ(err.number, kErrCannotCreatePdb);
  EXPECT_EQ(err.text, kErrCannotCreatePdbText);
  EXPECT_EQ(ss::DbQuery().ListNames(false), std::vector<std::string>{});
  ErrorPair later;
  ops_.ToPalm((work_ / "Names.pdb").string(), false, true, 1, 42, later);
  EXPECT_EQ(later.number, 0) << later.text;
  ASSERT_EQ(Queue().size(), 1u);
  EXPECT_EQ(Queue()[0].filename(), "Names.pdb");
}

// The second record write fails, and the partly written transfer database is deleted, leaving the
// device empty.
TEST_F(OpsTransferTest, ATransferDatabaseThatCannotBeWrittenWholeIsRemoved) {
  ASSERT_TRUE(pdb::WritePdbFile(work_ / "Names.pdb", Fixture()).ok());
  ss::Faults().FailNth(ss::Call::kRecordWrite, 2, ss::SuiteError(ss::kErrStorageFull, "full"));
  ErrorPair err;
  ops_.ToPalm((work_ / "Names.pdb").string(), true, true, 1, 42, err);
  ss::Faults().Clear();
  EXPECT_EQ(err.number, kErrCannotCreatePdb);
  EXPECT_EQ(ss::DbQuery().ListNames(false), std::vector<std::string>{});
}

// The debug lines of the companion exchanges and of the transfer database,
// each with the failure recorded when it was written.
TEST_F(OpsTransferTest, TheExchangesWriteTheirDebugLines) {
  Import(Fixture());
  ASSERT_TRUE(pdb::WritePdbFile(work_ / "Names.pdb", Fixture()).ok());
  std::vector<std::string> lines;
  // Each debug line is the tag plus record_.Last(), so every line shows the failure text recorded
  // at the moment it was written.
  ops_.SetProtocolContext({nullptr, "TavlinGenericPdbTransfer", 3000000,
                           [&](std::string_view tag) { lines.push_back(std::string(tag) + record_.Last()); }});
  bool answer = true;
  // Only 'S' requests get OPOK0; the quick read below gets ERRR0, which ends with the ZZ_CSM-12
  // line.
  InstallCompanion([&](hh::Os& os, hh::DmOpenRef db, char mode, const std::string&) {
    if (!answer) return;
    SetRecord0(os, db, Answer(mode == 'S' ? "OPOK0" : "ERRR0"));
  });
  ErrorPair err;
  ops_.ToPalm((work_ / "Names.pdb").string(), true, true, 0, 42, err);
  ASSERT_EQ(err.number, 0) << err.text;
  // One stream record (the fixture packs below 64000 bytes), then the end
  // record.
  EXPECT_THAT(lines, ::testing::ElementsAre(
                         "ZZ_CreatePbd-1", "ZZ_CreatePbd-2", "ZZ_CreatePbd-3", "ZZ_CreatePbd-4",
                         "ZZ_CreatePbd-5", "ZZ_CreateParameter-1-", "ZZ_CreateParameter-2",
                         "ZZ_CreateParameter-3", "ZZ_CSM-1", "ZZ_CSM-2", "ZZ_CSM-3"));

  lines.clear();
  ops_.GetPdbQuick("Names", (work_ / "q.pdb").string(), 1, err);
  EXPECT_EQ(err.number, 69990);
  EXPECT_THAT(lines, ::testing::ElementsAre("ZZ_CreateParameter-1-", "ZZ_CreateParameter-2",
                                            "ZZ_CreateParameter-3", "ZZ_CSM-1", "ZZ_CSM-2", "ZZ_CSM-3",
                                            "ZZ_CSM-12"));

  // No answer: ten reads, then the give-up line.
  answer = false;
  lines.clear();
  ErrorPair silent;
  ops_.GetPdbQuick("Names", (work_ / "q.pdb").string(), 1, silent);
  EXPECT_EQ(silent.number, kErrParameters);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ZZ_CSM-3"), kParameterReads);
  EXPECT_EQ(lines.back(), "ZZ_CSM-22");

  // A transfer database that cannot be created twice, and one whose record
  // cannot be written.
  lines.clear();
  // Creation always fails, so both creation attempts log an ERR line with the fault text.
  ss::Faults().FailAlways(ss::Call::kQueryCreateRecordDatabase, ss::SuiteError(ss::kErrStorageFull, "full"));
  ops_.ToPalm((work_ / "Names.pdb").string(), true, true, 1, 42, err);
  ss::Faults().Clear();
  EXPECT_THAT(lines, ::testing::ElementsAre("ZZ_CreatePbd-1", "ZZ_CreatePbd-ERR-1 full",
                                            "ZZ_CreatePbd-ERR-2 full"));
  lines.clear();
  record_.Clear();  // as the dispatcher does before each command
  // The first record write fails, and the HATA line carries the suite error number and text.
  ss::Faults().FailNth(ss::Call::kRecordWrite, 1, ss::SuiteError(ss::kErrStorageFull, "full"));
  ops_.ToPalm((work_ / "Names.pdb").string(), true, true, 1, 42, err);
  ss::Faults().Clear();
  EXPECT_THAT(lines, ::testing::ElementsAre(
                         "ZZ_CreatePbd-1", "ZZ_CreatePbd-2", "ZZ_CreatePbd-3",
                         "ZZ_CreatePbd-HATA " + std::to_string(ss::kErrStorageFull) + " full"));
}

// A result file that cannot be written is reported with the run time's
// number for its path, and no half-written file is left.
TEST_F(OpsTransferTest, AResultFileThatCannotBeWrittenGivesTheRunTimesError) {
  // A path in a folder that does not exist gives number 76 with "Path not found" for both
  // ReadDbToFile and GetPalmDir, and neither call creates the folder.
  Import(Fixture());
  const std::string inMissing = (work_ / "missing" / "out.pdb").string();
  ErrorPair fetched, listed;
  ops_.ReadDbToFile("Names", inMissing, fetched);
  EXPECT_EQ(fetched.number, 76);
  EXPECT_EQ(fetched.text, "Path not found");
  ops_.GetPalmDir(inMissing, 0, listed);
  EXPECT_EQ(listed.number, 76);
  EXPECT_EQ(listed.text, "Path not found");
  EXPECT_FALSE(fs::exists(work_ / "missing"));
}

}  // namespace
}  // namespace fl::agent
