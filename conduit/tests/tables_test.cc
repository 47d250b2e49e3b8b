// Tables to and from the handheld through a device-data plug-in: the push,
// the dump and the plug-in's loading, against the build's Sync Manager.
#include <gtest/gtest.h>

#include <cerrno>

#include "conduit/dispatcher.h"
#include "conduit/operations.h"
#include "conduit/tables.h"
#include "conduit/tests/conduit_fixture.h"
#include "platform/base/atomic_file.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/syncmgr/syncmgr.h"

namespace fl::conduit::testing {
namespace {

namespace fs = std::filesystem;
namespace hh = fl::handheld;
// The creator passed with every table command in these tests.
constexpr uint32_t kTablesCreator = 0x4C42514C;

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Builds a table's PDB image: header name, type and creator, header attribute bit 0x0008, an
// application info block, and `rows` records "row i". Only record 0 gets attributes 0x43, so a
// round trip can show that record attributes survive.
pdb::PdbImage TableImage(const std::string& name, size_t rows) {
  pdb::PdbImage img;
  img.header.name = name;
  img.header.type = pdb::FourCC::FromText("TABL");
  img.header.creator = pdb::FourCC::FromText("LBQL");
  img.header.attributes = 0x0008;
  img.appInfo = Bytes("QLTB-table-info");
  for (size_t i = 0; i < rows; ++i) {
    img.records.push_back({static_cast<uint8_t>(i == 0 ? 0x43 : 0), 0, Bytes("row " + std::to_string(i))});
  }
  return img;
}

// Each test gets a bound Sync Manager, so table commands run outside a session. The "ok" plug-in
// is installed as the default device plug-in, and a data folder sits under the scoped root.
class TablesTest : public ConduitTest {
 protected:
  void SetUp() override {
    ConduitTest::SetUp();
    BindSyncManager();
    data_ = root_.Path() / "data";
    fs::create_directories(data_);
    InstallPlugin("ok");
  }
  // A "table" for the test plug-in: the PDB bytes themselves.
  std::string Table(const std::string& file, const std::vector<uint8_t>& pdbBytes) {
    base::WriteFileAtomic(data_ / file, pdbBytes);
    return (data_ / file).string();
  }
  // The test plug-in's table file is the PDB bytes themselves, so serializing the image is enough
  // to make a table.
  std::string Table(const std::string& file, const pdb::PdbImage& img) {
    auto bytes = pdb::SerializePdbImage(img);
    EXPECT_TRUE(bytes.ok());
    return Table(file, *bytes);
  }
  // FindDatabase gives 0 for a name the handheld lacks, which becomes nullopt. Otherwise the
  // database is exported and parsed.
  std::optional<pdb::PdbImage> OnHandheld(const std::string& name) {
    const hh::LocalID db = device_->FindDatabase(name);
    if (db == 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    EXPECT_EQ(device_->ExportImage(db, bytes), hh::kErrNone);
    auto img = pdb::ParsePdbImage(bytes);
    EXPECT_TRUE(img.ok());
    return *img;
  }
  // Keeps only the first word of each journal line, the call's name, so tests compare the order of
  // calls and not their arguments.
  std::vector<std::string> Journal() {
    std::vector<std::string> out;
    for (const auto& line : syncmgr::Journal()) out.push_back(line.substr(0, line.find(' ')));
    return out;
  }

  fs::path data_;
  // Captures the message boxes shown during the test, so failure cases can count the boxes they
  // add.
  base::ScopedMessageBoxSink boxes_;
};

TEST_F(TablesTest, InstallThenUploadGivesTheSameRecords) {
  const std::string table = Table("orders.tst", TableImage("ELBQL0401_ORDERS", 3));
  // The plug-in's first log line shows the desktop plug-in path it was given, derived from the
  // .tst extension as TabrelTST.dll.
  ASSERT_EQ(RunConduitCommand(kCmdInstallTable, table, kTablesCreator, "", 1, 4, 1), 1);
  EXPECT_EQ(log_.back(), "-1   -- Table " + table + " downloaded to handheld.");
  EXPECT_EQ(log_.front(), "9 plugin " + QuilletDir().string() + "/Bin/QLDDB/TabrelTST.dll");
  auto onDevice = OnHandheld("ELBQL0401_ORDERS");
  ASSERT_TRUE(onDevice);
  ASSERT_EQ(onDevice->records.size(), 3u);
  // Record attributes 0x43 and the header bit 0x0008 survive the push.
  EXPECT_EQ(onDevice->records[0].attributes, 0x43);
  EXPECT_EQ(onDevice->appInfo, Bytes("QLTB-table-info"));
  EXPECT_EQ(onDevice->header.attributes & 0x0008, 0x0008);

  // The table and the intermediate PDB in the data folder are both removed, so the upload has to
  // rebuild the file from the handheld.
  fs::remove(table);
  fs::remove(data_ / "ELBQL0401_ORDERS.PDB");
  ASSERT_EQ(RunConduitCommand(kCmdUploadTable, table, kTablesCreator, "", 0, 4, 1), 1);
  EXPECT_EQ(log_.back(), "-1   -- Table " + table + " uploaded from handheld.");
  // The test plug-in's PdbToTable copies the fetched PDB to the table path, so the table file can
  // be read as a PDB.
  auto back = pdb::ReadPdbFile(table);
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->records.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back->records[i].data, onDevice->records[i].data);
    EXPECT_EQ(back->records[i].attributes, onDevice->records[i].attributes);
  }
  EXPECT_EQ(back->appInfo, onDevice->appInfo);
  EXPECT_EQ(back->header.type, onDevice->header.type);
  EXPECT_EQ(back->header.creator, onDevice->header.creator);
}

// What the plug-ins said while a table command ran is in the HotSync log:
// a table that lost a value fails on one outcome line with the plug-in's
// box under it; any other box of theirs is a line of its own.
TEST_F(TablesTest, ThePluginsBoxesReachTheHotSyncLog) {
  struct Case {
    int32_t type;
    std::string file;
    int32_t result;
    std::vector<std::string> lines;  // the log after the plug-in's own line, "T" the table
  };
  const std::string lost = "-1      Values not kept: \"T\": 1 value the target cannot hold left empty, the first "
                           "at row 2, column \"BIG\".";
  const std::vector<Case> cases = {
      {kCmdInstallTable, "lossy.tst", 0,
       {"-1   -- Table T downloaded to handheld without every value as it was:", lost}},
      {kCmdInstallTable, "boxed.tst", 1,
       {"-1   -- Table T downloaded to handheld.", "-1      Error: row 2 was refused. Path: T"}},
      {kCmdUploadTable, "lossy.tst", 0,
       {"-1   -- Table T uploaded from handheld without every value as it was:", lost}},
      {kCmdUploadTable, "boxed.tst", 1,
       {"-1   -- Table T uploaded from handheld.", "-1      Error: row 2 was refused. Path: T"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + std::to_string(c.type));
    // The handheld name comes from the first five letters of the file name, upper-cased:
    // "lossy.tst" gives ELBQL0401_LOSSY.
    const std::string name = "ELBQL0401_" + base::ToUpperAscii(c.file.substr(0, 5));
    std::string table;
    // For an upload the table must already be on the handheld, and the local file is removed so
    // that it comes only from the fetch.
    if (c.type == kCmdUploadTable) {
      // The handheld holds the table the upload fetches.
      const std::vector<uint8_t> image = *pdb::SerializePdbImage(TableImage(name, 2));
      ASSERT_EQ(device_->ImportImage(image, false, nullptr, nullptr), hh::kErrNone);
      table = (data_ / c.file).string();
      fs::remove(table);
    } else {
      table = Table(c.file, TableImage(name, 2));
    }
    log_.clear();
    // A lossy table returns 0, with the "without every value" outcome line and the loss line under
    // it. A boxed table returns 1, and its two-line box text is joined onto one log line.
    EXPECT_EQ(RunConduitCommand(c.type, table, kTablesCreator, "", 1, 4, 1), c.result);
    std::vector<std::string> lines;
    for (std::string line : log_) {
      // The plug-in's own path line is skipped. Only install logs it.
      if (line.rfind("9 plugin", 0) == 0) continue;
      // Every occurrence of the table's path is replaced with "T", so the expected lines do not
      // depend on the temporary folder.
      for (size_t at; (at = line.find(table)) != std::string::npos;) line.replace(at, table.size(), "T");
      lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(TablesTest, ThePushSendsWhatThePdbHoldsInItsOrder) {
  pdb::PdbImage bare = TableImage("ELBQL0401_BARE", 0);
  bare.appInfo.clear();
  syncmgr::ClearJournal();
  // The image has no records and no application block. After the yield, delete and create, the
  // push only closes the database: no app-block write and no record write is made.
  ASSERT_EQ(PushPdbFile(Table("bare.pdb", bare), kActivityInstall), 1);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"SyncYieldCycles", "SyncDeleteDB", "SyncCreateDB", "SyncCloseDB"}));

  pdb::PdbImage sorted = TableImage("ELBQL0401_SORTED", 1);
  sorted.sortInfo = Bytes("SORT");
  ASSERT_EQ(PushPdbFile(Table("sorted.pdb", sorted), kActivityInstall), 1);
  // A sort block does not stop the application block from arriving.
  EXPECT_EQ(OnHandheld("ELBQL0401_SORTED")->appInfo, Bytes("QLTB-table-info"));
}

TEST_F(TablesTest, AFailedWriteStopsThePushAndTakesBackTheHalfWrittenDatabase) {
  // The second SyncWriteRec fails. The journal still lists that call, then the close and a second
  // delete that removes the partly written database.
  syncmgr::FailCall("SyncWriteRec", 2, SYNC_ERR_HANDHELD);
  syncmgr::ClearJournal();
  EXPECT_EQ(PushPdbFile(Table("t.pdb", TableImage("ELBQL0401_T", 3)), kActivityInstall), 0);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"SyncYieldCycles", "SyncDeleteDB", "SyncCreateDB",
                                                 "SyncWriteDBAppInfoBlock", "SyncWriteRec", "SyncWriteRec",
                                                 "SyncCloseDB", "SyncDeleteDB"}));
  EXPECT_FALSE(OnHandheld("ELBQL0401_T"));
}

// A push after a cancel keeps the handheld's old table whole: seen at the
// push's first look, nothing is begun; seen only by the delete, the delete
// is refused and so is the new table.
TEST_F(TablesTest, APushAfterACancelKeepsTheOldTable) {
  // The user's table, on the handheld before this HotSync.
  const std::vector<uint8_t> old = *pdb::SerializePdbImage(TableImage("ELBQL0401_T", 1));
  // One record, "row 0". Each case checks that this record is still there afterwards.
  ASSERT_EQ(device_->ImportImage(old, false, nullptr, nullptr), hh::kErrNone);
  struct Case {
    int checks;  // the Sync Manager's look that first sees the cancel
    std::vector<std::string> journal;
  };
  // When the first look sees the cancel, only the yield runs. When the second look sees it, the
  // delete is refused and the create after it is refused too, so no close follows and the old
  // table stays.
  const std::vector<Case> cases = {
      {1, {"SyncYieldCycles"}},
      {2, {"SyncYieldCycles", "SyncDeleteDB", "SyncCreateDB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checks);
    cancelAfterChecks_ = c.checks;
    syncmgr::ClearJournal();
    EXPECT_EQ(PushPdbFile(Table("t.pdb", TableImage("ELBQL0401_T", 3)), kActivityInstall), 0);
    EXPECT_EQ(Journal(), c.journal);
    const auto kept = OnHandheld("ELBQL0401_T");
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->records.size(), 1u);
    EXPECT_EQ(kept->records[0].data, Bytes("row 0"));
  }
}

TEST_F(TablesTest, APdbWithLyingOffsetsIsRefusedBeforeTheHandheldIsTouched) {
  // A good one-record table is pushed first, so each refused push can be shown to leave it in
  // place.
  ASSERT_EQ(PushPdbFile(Table("old.pdb", TableImage("ELBQL0401_T", 1)), kActivityInstall), 1);
  auto good = pdb::SerializePdbImage(TableImage("ELBQL0401_T", 2));
  ASSERT_TRUE(good.ok());
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  // Offsets are the bytes the case names describe. 0x40 0x00 at 76 sets the count to 0x4000, while
  // the file holds only two list entries.
  const std::vector<Case> cases = {
      {"record count past the list", 76, {0x40, 0x00}},
      {"record offset past the end", 78, {0x00, 0x01, 0x00, 0x00}},
      {"falling offsets", 86, {0x00, 0x00, 0x00, 0x60}},
      {"app block past the end", 52, {0x7F, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    // Each case patches a fresh copy of the good bytes.
    std::vector<uint8_t> bad = *good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
    log_.clear();
    syncmgr::ClearJournal();
    EXPECT_EQ(PushPdbFile(Table("bad.pdb", bad), kActivityInstall), 0) << c.what;
    // The empty journal shows the file was refused before any Sync Manager call, including the
    // yield.
    EXPECT_TRUE(syncmgr::Journal().empty()) << c.what;
    ASSERT_EQ(log_.size(), 1u) << c.what;
    EXPECT_EQ(log_[0].rfind("9 1410Error invalid file.", 0), 0u) << log_[0];
    EXPECT_EQ(OnHandheld("ELBQL0401_T")->records.size(), 1u) << c.what;
  }
  // An empty file and a missing file are refused as well.
  EXPECT_EQ(PushPdbFile(Table("empty.pdb", std::vector<uint8_t>{}), kActivityInstall), 0);
  EXPECT_EQ(PushPdbFile((data_ / "none.pdb").string(), kActivityInstall), 0);
}

TEST_F(TablesTest, ADumpWriteErrorLogsItsNumberedTextAndLeavesTheOldFile) {
  ASSERT_EQ(PushPdbFile(Table("t.pdb", TableImage("ELBQL0401_T", 2)), kActivityInstall), 1);
  const fs::path out = data_ / "dump.pdb";
  // The output starts as "old", so each failed dump can be shown to leave the earlier file
  // untouched.
  base::WriteFileAtomic(out, Bytes("old"));
  struct Case {
    int err;
    const char* line;
  };
  // Each errno maps to its numbered text under activity 13. ENOENT has no text of its own and gets
  // the general save line.
  for (const Case& c : {Case{ENOSPC, "13 1350Error out of disk space."},
                        Case{EACCES, "13 1400Error file access was denied by host."},
                        Case{EIO, "13 1420Error hardware I/O malfunction."},
                        Case{ENOENT, "13 Error - Unknown error when saving record to table."}}) {
    log_.clear();
    InjectDumpWriteError(c.err);
    EXPECT_EQ(DumpHandheldDb("ELBQL0401_T", out.string()), 0);
    EXPECT_EQ(log_, std::vector<std::string>{c.line});
    EXPECT_EQ(base::ReadWholeFile(out), Bytes("old"));
  }
  // A database the handheld does not hold returns 0.
  EXPECT_EQ(DumpHandheldDb("ELBQL0401_NONE", out.string()), 0);
  ASSERT_EQ(DumpHandheldDb("ELBQL0401_T", out.string()), 1);
  const auto bytes = base::ReadWholeFile(out);
  auto img = pdb::ParsePdbImage(bytes);
  ASSERT_TRUE(img.ok());
  // The application block follows the list at 80 + 8n.
  EXPECT_EQ(pdb::be::Get32(&bytes[52]), 80u + 16);
  EXPECT_EQ(img->records.size(), 2u);
}

TEST_F(TablesTest, PluginFailuresGiveTheirTextsAndActivities) {
  struct Case {
    const char* kind;  // "" no plug-in
    int32_t type;
    int32_t result;
    std::string firstLine;
    bool box;
  };
  // Every case passes "0" as the plug-in name, so a missing plug-in is reported under the default
  // file name.
  const std::string missing = QuilletDir().string() + "/Bin/QDDI/Qddi_PalmDB.dll";
  // Install failures log under activity 9, and upload and write-file failures under 17. A
  // write-file with no plug-in installed, and the no_delete plug-in, log no error first. Only the
  // throwing and cannot_read plug-ins add a box.
  const std::vector<Case> cases = {
      {"", kCmdInstallTable, 0, "9 Unable to find or open " + missing, false},
      {"", kCmdUploadTable, 0, "17 Unable to find or open " + missing, false},
      {"", kCmdWriteTableFile, 0, "", false},
      {"bad_version", kCmdInstallTable, 0, "9 ### Unable to load QDDI plugin [bad version]", false},
      {"bad_version", kCmdUploadTable, 0, "17 ### Unable to load QDDI plugin [bad version]", false},
      {"bad_version", kCmdWriteTableFile, 0, "17 ### Cannot load QDDI plugin [bad version]", false},
      {"throws", kCmdInstallTable, 0, "9 Unable to load the necessary plugin (error: 2 [unable to load plugin])",
       true},
      {"throws", kCmdWriteTableFile, 0,
       "17 Unable to load the necessary plugin (error: 2 [unable to load plugin])", true},
      {"cannot_read", kCmdUploadTable, 0,
       "17 GetTableFromPalmPilot() is not supported by device database plugin: \"Qddi_PalmDB.dll\"", true},
      {"no_delete", kCmdInstallTable, 0, "", false},
  };
  const std::string table = Table("orders.dbf", TableImage("ELBQL0401_ORDERS", 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.type));
    // The plug-in file is removed each round, so the "" case has none and every other case
    // installs only its own kind.
    fs::remove(QuilletDir() / "Bin" / "QDDI" / "Qddi_PalmDB.dll");
    if (*c.kind) InstallPlugin(c.kind);
    log_.clear();
    // Boxes build up across cases, so only those added by this command are counted.
    const size_t boxesBefore = boxes_.Shown().size();
    EXPECT_EQ(RunConduitCommand(c.type, table, kTablesCreator, "0", 0, 4, 1), c.result);
    if (c.firstLine.empty()) {
      EXPECT_TRUE(log_.empty() || log_[0][0] == '-') << log_[0];
    } else {
      ASSERT_FALSE(log_.empty());
      EXPECT_EQ(log_[0], c.firstLine);
    }
    EXPECT_EQ(boxes_.Shown().size() - boxesBefore, c.box ? 1u : 0u);
    // A failed upload must not leave the intermediate PDB in the data folder.
    EXPECT_FALSE(fs::exists(data_ / "ELBQL0401_ORDERS.PDB") && c.type == kCmdUploadTable);
  }
}

TEST_F(TablesTest, WritingATablePdbFileNeedsNoHandheld) {
  const std::string table = Table("orders.dbf", TableImage("ELBQL0401_ORDERS", 2));
  syncmgr::ClearJournal();
  // A null plug-in name selects the default device plug-in. The desktop plug-in TabrelDBF comes
  // from the .dbf extension.
  EXPECT_EQ(RunConduitCommand(kCmdWriteTableFile, table, kTablesCreator, nullptr, 0, 4, 1), 1);
  EXPECT_TRUE(fs::exists(data_ / "ELBQL0401_ORDERS.PDB"));
  // No Sync Manager call is made; only the PDB file is written beside the table.
  EXPECT_TRUE(syncmgr::Journal().empty());
  EXPECT_EQ(log_, std::vector<std::string>{"17 plugin " + QuilletDir().string() + "/Bin/QLDDB/TabrelDBF.dll"});
}

// A table's handheld name is UTF-8 in the conduit and code-page bytes on
// the handheld; a table whose name the code page cannot hold is refused
// before the plug-in or the handheld is touched, and the log says why.
TEST_F(TablesTest, TableNamesTakeTheirCodePageBytesOnTheHandheld) {
  // The name ends in "é", two bytes C3 A9 in UTF-8, which must become the single byte E9 on the
  // handheld.
  const std::string table = Table("caf\xC3\xA9.tst", TableImage("ELBQL0401_CAF\xC3\xA9", 2));
  ASSERT_EQ(RunConduitCommand(kCmdInstallTable, table, kTablesCreator, "", 0, 4, 1), 1);
  ASSERT_TRUE(OnHandheld("ELBQL0401_CAF\xE9"));
  fs::remove(table);
  ASSERT_EQ(RunConduitCommand(kCmdUploadTable, table, kTablesCreator, "", 0, 4, 1), 1);
  // On upload the PDB file gets the name back in UTF-8.
  EXPECT_EQ(pdb::ReadPdbFile(table)->header.name, "ELBQL0401_CAF\xC3\xA9");

  // The handheld name comes from the file name, not the image's header name. Ω has no byte in the
  // code page, so each of the three commands returns 0, logs the name and the character, and makes
  // no Sync Manager call.
  const std::string omega = Table("\xCE\xA9mega.tst", TableImage("ELBQL0401_X", 1));
  for (int32_t type : {kCmdInstallTable, kCmdUploadTable, kCmdWriteTableFile}) {
    log_.clear();
    syncmgr::ClearJournal();
    EXPECT_EQ(RunConduitCommand(type, omega, kTablesCreator, "", 0, 4, 1), 0) << type;
    ASSERT_FALSE(log_.empty());
    EXPECT_NE(log_[0].find(omega + ": the handheld database name \"ELBQL0401_\xCE\xA9MEGA\" holds \"\xCE\xA9\""),
              std::string::npos)
        << log_[0];
    EXPECT_TRUE(syncmgr::Journal().empty()) << type;
  }
  // The image's own header name never reaches the handheld.
  EXPECT_FALSE(OnHandheld("ELBQL0401_X"));
}

}  // namespace
}  // namespace fl::conduit::testing
