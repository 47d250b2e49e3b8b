// The application written as PDB and PRC files: the file layouts by hand,
// the names beside the application file, the operations the writer does not
// have, failures that leave old files whole, a second reader (Perl's
// Palm::PDB), and the same databases as an install on the simulated
// handheld exported by palmdev.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "conduit/app/app_install.h"
#include "conduit/app/pdb_file_table.h"
#include "conduit/app/tests/app_test_support.h"
#include "conduit/app/tests/dud_writer.h"
#include "platform/base/atomic_file.h"
#include "platform/base/testing/run_program.h"
#include "platform/base/testing/temp.h"
#include "platform/pdb/pdb_image.h"
#include "platform/pdb/tests/pdb_test_support.h"
#include "platform/base/paths.h"

namespace fl::qlapp {
namespace {

namespace fs = std::filesystem;
using testing::Be16;
using testing::DudHeader;
using testing::DudScript;
using testing::DudWriter;
using testing::Hex;
using testing::RecordingReporter;

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) { return pdb::be::Get32(b.data() + at); }
// Hex as the Perl reader prints it.
std::string LowerHex(std::span<const uint8_t> b) {
  std::string s = Hex(b);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class PdbFileTest : public ::testing::Test {
 protected:
  AppTarget Target(const std::string& name = "Orders.dud") const {
    AppTarget t;
    t.path = (dir_.Path() / name).string();
    t.major = 4;
    t.minor = 1;
    return t;
  }
  fs::path Pdb() const { return dir_.Path() / "ELBQL0401$ORDERS.PDB"; }
  fs::path Prc() const { return dir_.Path() / "ELBQL0401#ORDERS.PRC"; }

  base::ScopedTempDir dir_;
  base::VirtualClock clock_{base::CivilTime{2026, 3, 4, 5, 6, 7}};
  RecordingReporter reporter_;
};

// Two forms and no menu bars: three records with unique ids 1 to 3, the gap
// bytes FF FF, the block at 80 + 24; a resource file with no resources.
TEST_F(PdbFileTest, TwoFormsNoMenuBars) {
  DudWriter w(258);
  DudHeader h;
  h.formCount = 2;
  w.Header(h);
  w.Form(1, 2, 3, 4, 0).Form(5, 6, 7, 8, 0);
  base::WriteFileAtomic(Target().path, w.Bytes());
  ASSERT_EQ(WriteApplicationFiles(Target(), reporter_, clock_), 1);
  EXPECT_TRUE(reporter_.shown.empty());

  const auto pdb = base::ReadWholeFile(Pdb());
  const uint32_t now = base::ToPalmDate(clock_.LocalNow());
  EXPECT_EQ(std::string(pdb.begin(), pdb.begin() + 17), "ELBQL0401$ORDERS" + std::string(1, '\0'));
  EXPECT_EQ(Be16(pdb, 32), 0);          // attributes
  EXPECT_EQ(Be16(pdb, 34), 0);          // version
  EXPECT_EQ(Be32(pdb, 36), now);        // created
  EXPECT_EQ(Be32(pdb, 40), now);        // modified
  EXPECT_EQ(Be32(pdb, 44), now);        // backed up
  EXPECT_EQ(Be32(pdb, 52), 104u);       // application-info block
  EXPECT_EQ(Be32(pdb, 56), 0u);         // no sort-info block
  EXPECT_EQ(std::string(pdb.begin() + 60, pdb.begin() + 68), "FORMLBQL");
  EXPECT_EQ(Be16(pdb, 76), 3);
  // Entries: offsets after the 116-byte block, attribute 0, ids 1, 2, 3.
  EXPECT_EQ(Hex({pdb.data() + 78, 26}),
            "000000DC00000001" "0000010000000002" "0000012400000003" "FFFF");
  EXPECT_EQ(pdb.size(), 104u + 116 + 36 + 36 + 8);

  const auto prc = base::ReadWholeFile(Prc());
  EXPECT_EQ(Be16(prc, 32), 1);  // a resource database
  EXPECT_EQ(Be16(prc, 34), 1);  // version 1
  EXPECT_EQ(Be32(prc, 52), 0u);
  EXPECT_EQ(std::string(prc.begin() + 60, prc.begin() + 68), "rsrcLBQL");
  EXPECT_EQ(Be16(prc, 76), 0);
  EXPECT_EQ(Hex({prc.data() + 78, 2}), "0000");
  EXPECT_EQ(prc.size(), 80u);
}

TEST_F(PdbFileTest, ResourcesStartAfterTenByteEntries) {
  DudWriter w(258);
  DudHeader h;
  h.formCount = 1;
  w.Header(h);
  w.Form(0, 0, 0, 0, 3);
  for (uint16_t id = 1; id <= 3; ++id) w.Control(7, 1, {}).U16(id).Str("ab");
  base::WriteFileAtomic(Target().path, w.Bytes());
  AppTarget t = Target();
  t.options = kOptionBackup;
  ASSERT_EQ(WriteApplicationFiles(t, reporter_, clock_), 1);
  const auto prc = base::ReadWholeFile(Prc());
  EXPECT_EQ(Be16(prc, 32), 0x0009);  // resource database, backup
  EXPECT_EQ(Hex({prc.data() + 78, 32}),
            "54626D70" "0001" "0000006E" "54626D70" "0002" "00000070" "54626D70" "0003" "00000072" "0000");
}

TEST_F(PdbFileTest, FilesAreNamedFromTheApplicationPath) {
  struct Case {
    std::string file;
    uint32_t creator, major, minor;
    std::string pdb, prc;
  };
  const Case cases[] = {
      {"/apps/Orders.dud", kCreatorLbql, 4, 1, "/apps/ELBQL0401$ORDERS.PDB", "/apps/ELBQL0401#ORDERS.PRC"},
      {"/apps/My Orders.DUD", 0x41424344, 4, 10, "/apps/EABCD0410$MY_ORDERS.PDB", "/apps/EABCD0410#MY_ORDERS.PRC"},
      // The desktop name is never cut, and keeps the path's characters.
      {"/a/A very long application name here.dud", kCreatorLbql, 100, 1,
       "/a/ELBQL10001$A_VERY_LONG_APPLICATION_NAME_HERE.PDB", "/a/ELBQL10001#A_VERY_LONG_APPLICATION_NAME_HERE.PRC"},
      {"/a/Caf\xC3\xA9.dud", kCreatorLbql, 1, 2, "/a/ELBQL0102$CAF\xC3\xA9.PDB", "/a/ELBQL0102#CAF\xC3\xA9.PRC"},
  };
  for (const Case& c : cases) {
    PdbFileSyncTable table(c.file, c.creator, c.major, c.minor, reporter_);
    EXPECT_EQ(table.FileFor(false).string(), c.pdb);
    EXPECT_EQ(table.FileFor(true).string(), c.prc);
  }
}

// The files of an application are named from its path uncut, while each
// database inside keeps the handheld name an install gives it, cut to 31
// characters and in the code page; an application whose name the code page
// cannot hold gets message 1030 and no file.
TEST_F(PdbFileTest, FileNamesAreUncutAndTheDatabasesKeepTheirHandheldNames) {
  const struct {
    std::string file;
    std::string pdb;       // "" when nothing is written
    std::string database;  // the header's name bytes
  } cases[] = {
      {"A very long application name here.dud", "ELBQL0401$A_VERY_LONG_APPLICATION_NAME_HERE.PDB",
       "ELBQL0401$A_VERY_LONG_APPLICATI"},
      {"Caf\xC3\xA9.dud", "ELBQL0401$CAF\xC3\xA9.PDB", "ELBQL0401$CAF\xE9"},
      {"\xCE\xA9mega.dud", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    base::WriteFileAtomic(Target(c.file).path, testing::SampleApplication(1, 1));
    reporter_.shown.clear();
    const int32_t result = WriteApplicationFiles(Target(c.file), reporter_, clock_);
    if (c.pdb.empty()) {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(reporter_.shown.size(), 1u);
      EXPECT_EQ(reporter_.shown[0], "Error 1030: Could not create file on handheld - " + Target(c.file).path +
                                        ": the handheld database name \"ELBQL0401$\xCE\xA9MEGA\" holds \"\xCE\xA9\", "
                                        "which Windows-1252 cannot hold");
      continue;
    }
    EXPECT_EQ(result, 1);
    const auto bytes = base::ReadWholeFile(dir_.Path() / c.pdb);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), c.database);
  }
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_.Path())) files += e.path().extension() != ".dud";
  EXPECT_EQ(files, 4u);  // two PDB and two PRC files
}

TEST_F(PdbFileTest, OperationsItDoesNotHave) {
  PdbFileSyncTable table(Target().path, kCreatorLbql, 4, 1, reporter_);
  EXPECT_EQ(table.ReadUserId(), kSyncErrNotAvailable);
  EXPECT_EQ(table.GetDbRecordCount(), kSyncErrNotAvailable);
  EXPECT_EQ(table.PurgeDeletedRecs(), kSyncErrNotAvailable);
  EXPECT_EQ(table.ReadDbAppInfoBlock(), kSyncErrNotAvailable);
  EXPECT_EQ(table.ReadRecordByIndex(), kSyncErrNotAvailable);
  EXPECT_EQ(table.YieldCycles(), kSyncErrNotAvailable);
  EXPECT_EQ(table.ResetSyncFlags(), 0);
  EXPECT_EQ(table.ReadOpenDbInfo(), 0);
  uint8_t handle = 0;
  EXPECT_EQ(table.OpenDb("x", kOpenReadWriteExclusive, &handle), kSyncErrNotFound);
  EXPECT_EQ(table.DeleteDb("x"), kSyncErrNotFound);
  const std::string tail = " - function not implemented [-1]";
  EXPECT_EQ(reporter_.logs,
            (std::vector<std::string>{"PDB FILE: ReadUserID" + tail, "PDB FILE: GetDBRecordCount" + tail,
                                      "PDB FILE: PurgeDeletedRecs" + tail, "PDB FILE: ReadDBAppInfoBlock" + tail,
                                      "PDB FILE: ReadRecordByIndex" + tail, "PDB FILE: YieldCycles" + tail}));
}

// A close that cannot write keeps the old file and reports 0x4004; the next
// database starts empty instead of taking the records left behind.
TEST_F(PdbFileTest, FailedCloseLeavesOldFileAndNextDatabaseStartsClean) {
  PdbFileSyncTable table((dir_.Path() / "gone" / "Orders.dud").string(), kCreatorLbql, 4, 1, reporter_, clock_);
  uint8_t handle = 0;
  CreateDbRequest forms;
  forms.name = "ELBQL0401$ORDERS";
  forms.type = kTypeForms;
  forms.creator = kCreatorLbql;
  ASSERT_EQ(table.CreateDb(forms, &handle), 0);
  EXPECT_EQ(handle, kPdbFileHandle);
  const std::vector<uint8_t> bytes = {1, 2, 3};
  ASSERT_EQ(table.WriteRecord(handle, {0, 0, 0, 0, bytes}), 0);
  EXPECT_EQ(table.CloseDb(0x01), kSyncErrClose);
  EXPECT_EQ(table.CloseDb(handle), kSyncErrClose);
  EXPECT_FALSE(table.LastError().empty());
  EXPECT_TRUE(table.Written().empty());

  fs::create_directory(dir_.Path() / "gone");
  const auto old = dir_.Path() / "gone" / "ELBQL0401#ORDERS.PRC";
  base::WriteFileAtomic(old, std::string("old"));
  CreateDbRequest resources = forms;
  resources.flags = kCreateResource;
  ASSERT_EQ(table.CreateDb(resources, &handle), 0);
  ASSERT_EQ(table.CloseDb(handle), 0);
  const auto image = pdb::ReadPdbFile(old);
  ASSERT_TRUE(image) << image.error();
  EXPECT_TRUE(image->resources.empty());
  EXPECT_EQ(fs::directory_iterator(dir_.Path() / "gone")->path(), old);
}

TEST_F(PdbFileTest, NothingWrittenIsZeroAndOldFilesStay) {
  base::WriteFileAtomic(Pdb(), std::string("old pdb"));
  DudWriter w(53);
  w.Header(DudHeader{});
  base::WriteFileAtomic(Target().path, w.Bytes());
  EXPECT_EQ(WriteApplicationFiles(Target(), reporter_, clock_), 0);
  EXPECT_EQ(base::ReadWholeText(Pdb()), "old pdb");
  EXPECT_FALSE(fs::exists(Prc()));
  EXPECT_EQ(reporter_.codes, std::vector<int>{1020});
}

// ---- second readers ----

pdb::PdbImage Parse(const fs::path& file) {
  auto image = pdb::ReadPdbFile(file);
  EXPECT_TRUE(image) << file << ": " << image.error();
  return image ? *image : pdb::PdbImage{};
}

TEST_F(PdbFileTest, PerlPalmPdbReadsTheSameRecordsAndResources) {
  const auto probe = base::testing::RunProgram({"perl", "-MPalm::PDB", "-MPalm::Raw", "-e", "1"});
  ASSERT_EQ(probe.status, 0) << "perl with Palm::PDB is required (Debian package libpalm-pdb-perl): " << probe.out << probe.err;
  base::WriteFileAtomic(Target().path, testing::SampleApplication(4, 3));
  ASSERT_EQ(WriteApplicationFiles(Target(), reporter_, clock_), 1);

  for (const fs::path& file : {Pdb(), Prc()}) {
    SCOPED_TRACE(file.string());
    const auto r = base::testing::RunProgram({"perl", FL_PDB_DUMP, file.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const pdb::PdbImage ours = Parse(file);
    std::ostringstream expected;
    expected << "name=" << ours.header.name << "\n";
    expected << "type=" << ours.header.type.Text() << "\ncreator=LBQL\n";
    expected << "appinfo=" << (ours.isResource ? "" : LowerHex(ours.appInfo)) << "\n";
    if (ours.isResource) {
      expected << "count=" << ours.resources.size() << "\n";
      for (size_t i = 0; i < ours.resources.size(); ++i) {
        const auto& res = ours.resources[i];
        expected << "resource " << i << " type=" << res.type.Text() << " id=" << res.id
                 << " len=" << res.data.size() << " data=" << LowerHex(res.data) << "\n";
      }
      EXPECT_EQ(ours.resources.size(), 2u + 4u);
    } else {
      expected << "count=" << ours.records.size() << "\n";
      for (size_t i = 0; i < ours.records.size(); ++i) {
        const auto& rec = ours.records[i];
        expected << "record " << i << " attr=0x00 id=" << i + 1 << " len=" << rec.data.size()
                 << " data=" << LowerHex(rec.data) << "\n";
      }
      EXPECT_EQ(ours.records.size(), 4u + 1u);
    }
    // The lines the comparison covers.
    std::string perl;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("name=", 0) == 0 || line.rfind("type=", 0) == 0 || line.rfind("creator=", 0) == 0 ||
          line.rfind("appinfo=", 0) == 0 || line.rfind("count=", 0) == 0 || line.rfind("record ", 0) == 0 ||
          line.rfind("resource ", 0) == 0) {
        perl += line + "\n";
      }
    }
    EXPECT_EQ(perl, expected.str());
  }
}

// The same application installed on the simulated handheld and written to
// files: the databases palmdev exports carry the same names, types,
// creators, attributes, block and records or resources in the same order.
// Dates, unique ids, the resource database's version and the gap bytes are
// the writer's own.
TEST_F(PdbFileTest, SameDatabasesOnTheHandheldAsOnDisk) {
  base::ScopedRoot root;
  base::WriteFileAtomic(Target().path, testing::SampleApplication(5, 2));
  AppTarget t = Target();
  t.options = kOptionBackup;
  ASSERT_EQ(WriteApplicationFiles(t, reporter_, clock_), 1);

  const auto device = root.Path() / "device";
  handheld::Device::Create(device);
  {
    auto open = handheld::Device::Open(device);
    testing::DeviceOps ops(*open);
    ASSERT_EQ(InstallApplication(t, ops, reporter_), 1);
  }
  EXPECT_TRUE(reporter_.shown.empty());

  for (const auto& [name, file] : {std::pair{"ELBQL0401$ORDERS", Pdb()}, std::pair{"ELBQL0401#ORDERS", Prc()}}) {
    SCOPED_TRACE(name);
    const auto exported = root.Path() / "exported.pdb";
    const auto r = base::testing::RunProgram(
        {std::string(FL_BIN_DIR) + "/palmdev", "--path", device.string(), "export", name, exported.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const pdb::PdbImage onHandheld = Parse(exported);
    const pdb::PdbImage onDisk = Parse(file);
    EXPECT_EQ(onHandheld.header.name, onDisk.header.name);
    EXPECT_EQ(onHandheld.header.type, onDisk.header.type);
    EXPECT_EQ(onHandheld.header.creator, onDisk.header.creator);
    EXPECT_EQ(onHandheld.header.attributes, onDisk.header.attributes);
    EXPECT_EQ(onHandheld.isResource, onDisk.isResource);
    EXPECT_EQ(Hex(onHandheld.appInfo), Hex(onDisk.appInfo));
    ASSERT_EQ(onHandheld.records.size(), onDisk.records.size());
    for (size_t i = 0; i < onDisk.records.size(); ++i) {
      EXPECT_EQ(onHandheld.records[i].data, onDisk.records[i].data) << "record " << i;
      EXPECT_EQ(onHandheld.records[i].attributes, onDisk.records[i].attributes) << "record " << i;
    }
    ASSERT_EQ(onHandheld.resources.size(), onDisk.resources.size());
    for (size_t i = 0; i < onDisk.resources.size(); ++i) {
      EXPECT_EQ(onHandheld.resources[i], onDisk.resources[i]) << "resource " << i;
    }
  }
}

}  // namespace
}  // namespace fl::qlapp
