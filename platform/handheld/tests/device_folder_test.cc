// The device folder: saving and loading, names that must not become paths,
// damaged files, the lock, and writers killed mid-write.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/handheld/os.h"
#include "platform/handheld/tests/handheld_test_support.h"

namespace fl::handheld {
namespace {

using namespace fl::handheld::testing;
namespace fs = std::filesystem;

// Fills a device with one of everything the folder format must keep.
void Populate(Device& dev) {
  // A record database with blocks, categories, flags, a deleted record
  // without data, an archived one, and a secret one.
  LocalID db = 0;
  // The name holds a slash and a parent-directory part. It must survive as a name, found again by
  // FindDatabase after reloading.
  ASSERT_EQ(dev.CreateDatabase("Memo/Pad ../x", FourCC("memo"), FourCC("DATA"), false, &db), kErrNone);
  OpenId ref = 0;
  ASSERT_EQ(dev.OpenDatabase(db, kModeReadWrite, &ref), kErrNone);
  // After the delete and archive below, the reloaded records must read 0x00, 0xC5, 0xDF and 0x80,
  // as the expected table further down checks.
  const uint8_t attrs[] = {0x00, 0x45, 0x1F, 0x80};
  for (int i = 0; i < 4; ++i) {
    uint16_t at = kMaxRecordIndex;
    const auto data = Bytes("record " + std::to_string(i));
    ASSERT_EQ(dev.AddRecord(ref, &at, data, attrs[i], 0, nullptr), kErrNone);
  }
  ASSERT_EQ(dev.DeleteRecord(ref, 1), kErrNone);   // no data left
  ASSERT_EQ(dev.ArchiveRecord(ref, 2), kErrNone);  // data kept
  LocalID app = 0, sort = 0;
  // These chunks belong to no record and are attached as appInfo and sortInfo below, so the folder
  // format must also keep chunks held by the database header.
  ASSERT_EQ(dev.NewHandle(ref, 5, &app), kErrNone);
  ASSERT_EQ(dev.NewHandle(ref, 3, &sort), kErrNone);
  ASSERT_EQ(dev.WriteChunk(app, 0, "appin", 5), kErrNone);
  ASSERT_EQ(dev.WriteChunk(sort, 0, "srt", 3), kErrNone);
  DatabaseInfoChange ch;
  ch.appInfo = app;
  ch.sortInfo = sort;
  ch.version = 7;
  ch.attributes = kDbAttrBackup | kDbAttrHidden;
  // Both this value and the clock below have the top bit of 32 set, so they survive only if kept
  // as unsigned.
  ch.backedUp = 0xB0000000u;
  ASSERT_EQ(dev.SetDatabaseInfo(db, ch), kErrNone);
  ASSERT_EQ(dev.CloseDatabase(ref), kErrNone);

  // A resource database with a name full of bytes a file name cannot hold.
  LocalID res = 0;
  ASSERT_EQ(dev.CreateDatabase(std::string("r\\e%s\xE9\x01:*?"), FourCC("Rsrc"), FourCC("appl"),
                               true, &res),
            kErrNone);
  ASSERT_EQ(dev.OpenDatabase(res, kModeReadWrite, &ref), kErrNone);
  ASSERT_EQ(dev.PutResource(ref, FourCC("code"), 1, Bytes("code one")), kErrNone);
  ASSERT_EQ(dev.PutResource(ref, FourCC("tAIN"), 1000, Bytes("Name")), kErrNone);
  ASSERT_EQ(dev.CloseDatabase(ref), kErrNone);

  // A ROM database.
  pdb::PdbImage rom = RecordImage("System ROM DB", "rsrc", "psys");
  rom.records.push_back({0, 5, Bytes("rom data")});
  LocalID romId = 0;
  std::string why;
  ASSERT_EQ(dev.ImportImage(Serialize(rom), true, &romId, &why), kErrNone) << why;

  DeviceSettings s = dev.Settings();
  s.user = {"Ann Lee", 4242, 7};
  s.systemText = "10SN-42|x";
  s.card.text = "Card %0 \n";
  s.alarms.push_back({FourCC("TAVZ"), 123456, 9, true});
  dev.SetSettings(s);
  dev.SetClockSeconds(3'000'000'000u);
  // Writes everything to the folder so the snapshot taken after reset sees the final files.
  dev.Flush();
}

TEST_F(HandheldDeviceTest, SavedAndLoadedAgainIsByteIdentical) {
  Populate(*dev_);
  // Releasing the device also frees the lock, so the folder can be opened again below.
  dev_.reset();
  const auto before = Snapshot(folder_);
  ASSERT_EQ(before.size(), 4u);  // settings and three databases

  dev_ = Device::Open(folder_, clock_);
  EXPECT_TRUE(dev_->LoadProblems().empty());
  // SaveAll rewrites every file from the loaded state; the snapshot must then match byte for byte.
  dev_->SaveAll();
  dev_.reset();
  EXPECT_EQ(Snapshot(folder_), before);

  // And what was loaded is what was saved.
  dev_ = Device::Open(folder_, clock_);
  EXPECT_EQ(dev_->NumDatabases(), 3);
  EXPECT_EQ(dev_->DatabaseAt(0), dev_->FindDatabase("System ROM DB"));  // ROM first
  const LocalID db = dev_->FindDatabase("Memo/Pad ../x");
  ASSERT_NE(db, 0u);
  DatabaseInfo info;
  ASSERT_EQ(dev_->GetDatabaseInfo(db, info), kErrNone);
  EXPECT_EQ(info.version, 7);
  EXPECT_EQ(info.attributes, kDbAttrBackup | kDbAttrHidden);
  EXPECT_EQ(info.backedUp, 0xB0000000u);
  EXPECT_EQ(dev_->ChunkBytes(info.appInfo), Bytes("appin"));
  EXPECT_EQ(dev_->ChunkBytes(info.sortInfo), Bytes("srt"));
  OpenId ref = 0;
  ASSERT_EQ(dev_->OpenDatabase(db, kModeReadOnly, &ref), kErrNone);
  uint16_t n = 0;
  dev_->NumRecords(ref, &n);
  ASSERT_EQ(n, 4);
  // Index 1 gains 0x80 from the delete (0x45 to 0xC5) and loses its data. Index 2 gains 0xC0 from
  // the archive (0x1F to 0xDF) and keeps its data.
  struct Want {
    uint8_t attr;
    bool hasData;
  } want[] = {{0x00, true}, {0xC5, false}, {0xDF, true}, {0x80, true}};
  for (uint16_t i = 0; i < n; ++i) {
    uint8_t attr = 0;
    LocalID c = 0;
    dev_->RecordInfo(ref, i, &attr, nullptr, &c);
    EXPECT_EQ(attr, want[i].attr) << i;
    EXPECT_EQ(c != 0, want[i].hasData) << i;
  }
  dev_->CloseDatabase(ref);
  EXPECT_EQ(dev_->Settings().user.name, "Ann Lee");
  EXPECT_EQ(dev_->Settings().card.text, "Card %0 \n");
  EXPECT_EQ(dev_->Settings().alarms.size(), 1u);
  EXPECT_EQ(dev_->ClockSeconds(), 3'000'000'000u);
}

TEST_F(HandheldDeviceTest, DatabaseNamesNeverBecomePaths) {
  // Traversal, absolute paths, separators, dot names, an escaped-looking name, a file extension, a
  // reserved-looking name, control and high bytes, and outer spaces are each stored as a plain
  // database name.
  const std::string names[] = {"../../../etc/passwd", "/abs", "a/b", "..", ".", "back\\slash",
                               "%2F", "name.pdb", "CON", "\x01\x7F\xFF", " lead and trail "};
  for (const auto& name : names) {
    LocalID id = 0;
    ASSERT_EQ(dev_->CreateDatabase(name, FourCC("test"), FourCC("DATA"), false, &id), kErrNone) << name;
  }
  dev_->Flush();
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder_)) {
    if (!e.is_regular_file()) continue;
    // Every database file sits directly in ram/.
    const auto rel = fs::relative(e.path(), folder_);
    // Database files must sit directly in ram/. The only other files allowed are device.txt and
    // device.lock, and every file name uses only letters, digits and " _-%.".
    if (rel.parent_path() == "ram") files.insert(rel.filename().string());
    else EXPECT_TRUE(rel == "device.txt" || rel == "device.lock") << rel;
    for (char c : rel.filename().string())
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr(" _-%.", c)) << rel;
  }
  // One file per name, so no two names collapse onto the same file.
  EXPECT_EQ(files.size(), std::size(names));
  Reopen();
  EXPECT_TRUE(dev_->LoadProblems().empty());
  for (const auto& name : names) EXPECT_NE(dev_->FindDatabase(name), 0u) << name;
}

TEST_F(HandheldDeviceTest, DamagedFilesAreReportedAndSkipped) {
  pdb::PdbImage good = RecordImage("Good");
  good.records.push_back({0, 1, Bytes("fine")});
  Import(good);
  pdb::PdbImage victim = RecordImage("Victim");
  victim.records.push_back({0, 1, std::vector<uint8_t>(500, 7)});
  const LocalID v = Import(victim);
  const fs::path victimFile = dev_->FileOf(v);
  dev_.reset();

  // A 32-byte name field without NUL: a name of 32 characters.
  std::vector<uint8_t> longName = Serialize(RecordImage("x"));
  // The first 32 bytes, the name field, are overwritten with 'L' and no NUL.
  std::memset(longName.data(), 'L', 32);

  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> truncated = base::ReadWholeFile(victimFile);
  // The victim's own file is cut to 60 bytes and written back over itself, the case with a null
  // file name below.
  truncated.resize(60);
  const Case cases[] = {
      {nullptr, truncated},                      // the victim, cut short
      {"000901-Garbage.pdb", Bytes("not a database at all, just some text")},
      {"000902-Empty.pdb", {}},
      {"000903-Long.pdb", longName},
      {"notes.txt", Bytes("left here by someone")},
  };
  for (const auto& c : cases) {
    const fs::path p = c.file ? folder_ / "ram" / c.file : victimFile;
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
  }
  dev_ = Device::Open(folder_, clock_);
  EXPECT_NE(dev_->FindDatabase("Good"), 0u);
  // Only Good loads; the cut-short Victim is skipped rather than partly loaded.
  EXPECT_EQ(dev_->FindDatabase("Victim"), 0u);
  EXPECT_EQ(dev_->NumDatabases(), 1);
  std::set<std::string> reported;
  for (const auto& p : dev_->LoadProblems()) {
    reported.insert(p.file.filename().string());
    EXPECT_FALSE(p.reason.empty());
  }
  // Every bad file is reported by name with a reason, including notes.txt, which is not a database
  // file at all.
  EXPECT_EQ(reported, (std::set<std::string>{victimFile.filename().string(), "000901-Garbage.pdb",
                                             "000902-Empty.pdb", "000903-Long.pdb", "notes.txt"}));
  // The damaged files stay as they were for someone to look at.
  EXPECT_EQ(base::ReadWholeFile(victimFile), truncated);
  // And a new database of the victim's name gets a file of its own.
  LocalID again = 0;
  ASSERT_EQ(dev_->CreateDatabase("Victim", FourCC("test"), FourCC("DATA"), false, &again), kErrNone);
  dev_->Flush();
  // The damaged file keeps its bytes, and the new database gets a different file.
  EXPECT_NE(dev_->FileOf(again), victimFile);
  EXPECT_EQ(base::ReadWholeFile(victimFile), truncated);
}

TEST_F(HandheldDeviceTest, OneHolderAtATime) {
  // The fixture still holds dev_, so a second Open in the same process throws.
  EXPECT_THROW(Device::Open(folder_, clock_), DeviceError);
  // Another process is refused as well.
  const pid_t child = fork();
  // The child exits with 3 when refused and with 0 if it got the device; only 3 passes.
  if (child == 0) {
    try {
      Device::Open(folder_, clock_);
      _exit(0);
    } catch (const DeviceError&) {
      _exit(3);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  dev_.reset();
  // Once dev_ releases the folder, opening it works again.
  EXPECT_NO_THROW(dev_ = Device::Open(folder_, clock_));
}

TEST_F(HandheldDeviceTest, CreatingOverAnExistingDeviceIsRefused) {
  EXPECT_THROW(Device::Create(folder_), DeviceError);
  // A subfolder of a device is not a device. FolderForName refuses a name that would climb out
  // with "..".
  EXPECT_THROW(Device::Open(folder_ / "ram"), DeviceError);
  EXPECT_THROW(Device::FolderForName("../escape"), DeviceError);
}

TEST_F(HandheldDeviceTest, ImportReplacesRamAndRefusesRom) {
  pdb::PdbImage v1 = RecordImage("Shared");
  v1.records.push_back({0, 1, Bytes("v1")});
  const LocalID first = Import(v1);
  const fs::path oldFile = dev_->FileOf(first);
  pdb::PdbImage v2 = v1;
  v2.records[0].data = Bytes("v2");
  const LocalID second = Import(v2);
  // Importing a RAM database of an existing name removes the old database and its file.
  EXPECT_FALSE(dev_->Exists(first));
  EXPECT_FALSE(fs::exists(oldFile));
  EXPECT_EQ(dev_->FindDatabase("Shared"), second);

  pdb::PdbImage rom = RecordImage("Fixed");
  Import(rom, true);
  LocalID id = 0;
  std::string why;
  // A ROM database holds the name, so importing the same image into RAM is refused with a reason.
  EXPECT_EQ(dev_->ImportImage(Serialize(rom), false, &id, &why), kErrAlreadyExists);
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(dev_->ImportImage(Bytes("junk"), false, &id, &why), kErrCorruptDatabase);
}

TEST_F(HandheldDeviceTest, AnInterruptedReplacementKeepsTheNewerCopy) {
  pdb::PdbImage v1 = RecordImage("Twice");
  v1.records.push_back({0, 1, Bytes("old")});
  const LocalID id = Import(v1);
  const fs::path oldFile = dev_->FileOf(id);
  dev_.reset();
  // What a crash between writing the new file and removing the old one leaves.
  pdb::PdbImage v2 = v1;
  v2.records[0].data = Bytes("new");
  const auto bytes = Serialize(v2);
  // A second file with the new data and its own sequence prefix sits beside the old one, as if the
  // old file's removal never happened.
  std::ofstream(folder_ / "ram" / "000777-Twice.pdb", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // And a temporary file of a write that never finished.
  std::ofstream(folder_ / "ram" / ".000778-Twice.pdb.tmpAbCdEf") << "half";
  // Open must keep the copy holding "new", delete the old file and remove the leftover temporary
  // file.
  dev_ = Device::Open(folder_, clock_);
  const LocalID now = dev_->FindDatabase("Twice");
  OpenId ref = 0;
  ASSERT_EQ(dev_->OpenDatabase(now, kModeReadOnly, &ref), kErrNone);
  LocalID c = 0;
  ASSERT_EQ(dev_->QueryRecord(ref, 0, &c), kErrNone);
  EXPECT_EQ(dev_->ChunkBytes(c), Bytes("new"));
  EXPECT_FALSE(fs::exists(oldFile));
  EXPECT_FALSE(fs::exists(folder_ / "ram" / ".000778-Twice.pdb.tmpAbCdEf"));
}

// A rename ends the process (as a crash would) after each of its steps in
// turn: the database is always there once, whole, under its old name or its
// new one, in one file that keeps its place in the index order.
TEST_F(HandheldDeviceTest, ARenameCutShortLeavesTheDatabaseOnce) {
  // endAt is the store step at which the child ends, and nameAfter is the name the database must
  // have when reloaded.
  struct Case {
    StoreStep endAt;
    const char* nameAfter;
  } cases[] = {
      {StoreStep::kMoved, "Before"},
      {StoreStep::kWritten, "Before"},
      {StoreStep::kStored, "After"},
  };
  pdb::PdbImage first = RecordImage("First");
  pdb::PdbImage img = RecordImage("Before");
  img.records.push_back({0, 1, Bytes("one")});
  img.records.push_back({0, 2, Bytes("two")});
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.endAt));
    // First is imported before the renamed database in every round, so it must stay at index 0 and
    // the renamed one at index 1.
    Import(first);
    const LocalID id = Import(img);
    // The first 7 characters are the sequence prefix and its dash, as in "000901-". Counting files
    // with that prefix finds every copy of this database.
    const std::string seq = dev_->FileOf(id).filename().string().substr(0, 7);  // "<seq>-"
    dev_.reset();

    const pid_t child = fork();
    if (child == 0) {
      auto dev = Device::Open(folder_, clock_);
      // The hook ends the child with 0 at the chosen step. Exit 2 means the rename was refused,
      // and 3 means the step never came.
      dev->OnStoreStep([&](StoreStep s) {
        if (s == c.endAt) _exit(0);
      });
      DatabaseInfoChange ch;
      ch.name = "After";
      if (dev->SetDatabaseInfo(dev->FindDatabase("Before"), ch) != kErrNone) _exit(2);
      dev->Flush();
      _exit(3);  // the hook never ran
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Anything but exit 0 means the child did not stop at the intended step.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    dev_ = Device::Open(folder_, clock_);
    EXPECT_TRUE(dev_->LoadProblems().empty());
    // Exactly two databases: the rename left neither a duplicate nor a gap.
    ASSERT_EQ(dev_->NumDatabases(), 2);
    EXPECT_EQ(dev_->DatabaseAt(0), dev_->FindDatabase("First"));
    const LocalID now = dev_->DatabaseAt(1);
    DatabaseInfo info;
    ASSERT_EQ(dev_->GetDatabaseInfo(now, info), kErrNone);
    EXPECT_EQ(info.name, c.nameAfter);
    OpenId ref = 0;
    ASSERT_EQ(dev_->OpenDatabase(now, kModeReadOnly, &ref), kErrNone);
    uint16_t n = 0;
    dev_->NumRecords(ref, &n);
    ASSERT_EQ(n, 2);
    LocalID rec = 0;
    dev_->QueryRecord(ref, 1, &rec);
    EXPECT_EQ(dev_->ChunkBytes(rec), Bytes("two"));
    dev_->CloseDatabase(ref);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(folder_ / "ram"))
      if (e.path().filename().string().starts_with(seq)) files.push_back(e.path().filename().string());
    // Exactly one file carries the prefix, whichever name the database ended with.
    EXPECT_EQ(files.size(), 1u) << ::testing::PrintToString(files);

    // A database of the other name can be made beside it.
    LocalID other = 0;
    // The name not taken by the database must still be free.
    EXPECT_EQ(dev_->CreateDatabase(std::string(c.nameAfter) == "After" ? "Before" : "After", FourCC("test"),
                                   FourCC("DATA"), false, &other),
              kErrNone);
    // All three databases are deleted and flushed, so the next round starts with an empty RAM
    // store.
    for (const LocalID d : {dev_->FindDatabase("First"), dev_->FindDatabase("Before"), dev_->FindDatabase("After")})
      ASSERT_EQ(dev_->DeleteDatabase(d), kErrNone);
    dev_->Flush();
  }
}

// A child rewrites a large database again and again; the parent kills it
// at a moment the child itself announces (a write just begun). Every kill
// must leave a device that loads, with the database whole: old or new.
TEST_F(HandheldDeviceTest, AKilledWriterLeavesADeviceThatLoads) {
  // 40 records of 60000 bytes make 2,400,000 bytes per generation, well within the storage limit
  // of 64 << 20 = 67,108,864 bytes set below.
  constexpr int kRecords = 40;
  constexpr uint32_t kSize = 60000;
  {
    DeviceSettings s = dev_->Settings();
    s.storageLimit = 64ull << 20;
    dev_->SetSettings(s);
    LocalID db = 0;
    ASSERT_EQ(dev_->CreateDatabase("Big", FourCC("test"), FourCC("DATA"), false, &db), kErrNone);
    OpenId ref = 0;
    dev_->OpenDatabase(db, kModeReadWrite, &ref);
    for (int i = 0; i < kRecords; ++i) {
      uint16_t at = kMaxRecordIndex;
      dev_->AddRecord(ref, &at, std::vector<uint8_t>(kSize, 0), 0, 0, nullptr);
    }
    dev_->CloseDatabase(ref);
    dev_->Flush();
  }
  dev_.reset();
  for (int round = 0; round < 6; ++round) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(pipefd[0]);
      auto dev = Device::Open(folder_, clock_);
      const LocalID db = dev->FindDatabase("Big");
      OpenId ref = 0;
      dev->OpenDatabase(db, kModeReadWrite, &ref);
      // Each generation fills every record with the byte gen, writes a tick and then flushes. gen
      // is a uint8_t, so it wraps from 255 to 0.
      for (uint8_t gen = 1;; ++gen) {
        for (uint16_t i = 0; i < kRecords; ++i)
          dev->ReplaceRecordData(ref, i, std::vector<uint8_t>(kSize, gen));
        const char tick = 'w';
        // The tick is written before Flush, so each tick the parent reads marks a flush just
        // starting.
        if (write(pipefd[1], &tick, 1) != 1) _exit(1);
        dev->Flush();
      }
    }
    close(pipefd[1]);
    // Let the child announce a few writes, then kill it right after one.
    char buf;
    // Round r waits for 2 + r ticks, 2 in round 0 and 7 in round 5, so each kill lands during a
    // different generation's flush.
    for (int i = 0; i < 2 + round; ++i) ASSERT_EQ(read(pipefd[0], &buf, 1), 1);
    // SIGKILL gives the child no chance to clean up, just like a crash.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipefd[0]);

    auto dev = Device::Open(folder_, clock_);
    // gtest streams the message only on failure, so front() is reached only when the list is not
    // empty.
    EXPECT_TRUE(dev->LoadProblems().empty()) << dev->LoadProblems().front().reason;
    const LocalID db = dev->FindDatabase("Big");
    ASSERT_NE(db, 0u) << "round " << round;
    OpenId ref = 0;
    dev->OpenDatabase(db, kModeReadOnly, &ref);
    uint16_t n = 0;
    dev->NumRecords(ref, &n);
    ASSERT_EQ(n, kRecords);
    // Whole: one generation throughout.
    LocalID c0 = 0;
    dev->QueryRecord(ref, 0, &c0);
    // Record 0's first byte sets the generation. Every record must then be kSize bytes long and
    // hold only that byte, so no mix of old and new data passes.
    const uint8_t gen = dev->ChunkData(c0)[0];
    for (uint16_t i = 0; i < n; ++i) {
      LocalID c = 0;
      dev->QueryRecord(ref, i, &c);
      ASSERT_EQ(dev->ChunkSize(c), kSize);
      const auto bytes = dev->ChunkBytes(c);
      ASSERT_TRUE(std::all_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b == gen; }))
          << "record " << i << " round " << round;
    }
  }
}

}  // namespace
}  // namespace fl::handheld
