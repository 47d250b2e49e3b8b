// The forms-engine table export through a conduit library: the creator
// number, the order of the checks, which library is called with which
// arguments, and the output an older PDB keeps when the call fails.
#include "converters/qltable/table_to_pdb.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/testing/temp.h"

namespace fl::converters::qltable {
namespace {

namespace fs = std::filesystem;

TEST(CreatorIdToLong, ReadsFourCharactersAsABigEndianNumber) {
  const struct {
    const char* creator;
    int32_t value;
  } cases[] = {{"LBQL", 0x4C42514C}, {" LBQL ", 0x4C42514C}, {"LBQ", 0}, {"LBQLX", 0},
               {"\x1E" "BQL", 0}, {"\x1F" "BQL", 0x1F42514C}, {"\xE2\x82\xAC" "BQL", static_cast<int32_t>(0x8042514Cu)},
               // Read as a signed number, a first character of 255 comes out
               // as a number below 2^24 in size.
               {"\xC3\xBF" "BQL", 0},
               // A character the code page cannot hold is no "?".
               {"\xCE\xA9" "BQL", 0}};
  for (const auto& c : cases) EXPECT_EQ(CreatorIdToLong(c.creator), c.value) << c.creator;
}

class TableToPdb : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(base::SystemFolder());
  }
  // Places the stand-in conduit in the system folder under `name`.
  void Install(const std::string& name) {
    fs::copy_file(FL_QLTABLE_FAKE_CONDUIT, base::SystemFolder() / name, fs::copy_options::overwrite_existing);
  }
  fs::path Table(const std::string& name, size_t size = 100) const {
    base::WriteFileAtomic(dir_.Path() / name, std::string(size, 'd'));
    return dir_.Path() / name;
  }
  std::string Log() const {
    const fs::path log = dir_.Path() / "calls.log";
    return fs::exists(log) ? base::ReadWholeText(log) : std::string();
  }

  base::ScopedRoot root_;
  ConverterContext ctx_;
  base::ScopedTempDir dir_{"qltable-pdb-"};
  base::ScopedEnv log_{"FL_FAKE_CONDUIT_LOG", (dir_.Path() / "calls.log").string()};
};

TEST_F(TableToPdb, ChecksRunInOrder) {
  const struct {
    std::string input;
    std::string creator;
    int16_t version;
    const char* result;
  } cases[] = {
      {Table("a.mdb").string(), "LBQ", 40, "ERROR-WRONG CREATOR ID"},
      {Table("small.xls", 32).string(), "LBQL", 40, "ERROR-DATABASE NOT FOUND"},
      {(dir_.Path() / "missing.mdb").string(), "LBQL", 40, "ERROR-DATABASE NOT FOUND"},
      {Table("b.MDB").string(), "LBQL", 31, "ERROR-QL 31 DOES NOT ACCEPT MDB"},
      {Table("c.mdb").string(), "LBQL", 34, "ERROR-CONVERT TO PDB FAILED"},
      {Table("d.xls").string(), "LBQL", 40, "ERROR-NOT A CORRECT DATABASE"},
      {Table("e.DBF").string(), "LBQL", 41, "ERROR-WRONG QL VERSION"},
      {Table("f.dbf").string(), "\xE2\x82\xAC" "BQL", 40, "ERROR-WRONG CREATOR ID"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuilletTableToPdb(ctx_, c.input, c.creator, c.version, 4, 1), c.result) << c.input;
  }
  EXPECT_EQ(Log(), "");  // no conduit is installed: nothing was called
}

TEST_F(TableToPdb, CallsTheConduitTheVersionSelects) {
  for (const char* name : {"QletCn40.dll", "QletCn50.dll", "QLETCS31.DLL", "QletCn31.dll", "QletCS35.dll", "QletCn35.dll"}) {
    Install(name);
  }
  const std::string table = Table("My Orders.mdb").string();
  const std::string dbf = Table("cust.dbf").string();
  const struct {
    std::string input;
    int16_t version;
    bool present40;
    bool presentXX;
    std::string call;
  } cases[] = {
      {table, 40, true, false, "QletCn40.dll|" + table + "|1279414604|Qddi_PalmDB.dll|0|4|1"},
      {table, 40, false, false, "QletCn50.dll|" + table + "|1279414604|Qddi_PalmDB.dll|1|4|1"},
      {table, 50, false, true, "QletCn50.dll|" + table + "|1279414604|Qddi_PalmDB.dll|1|4|1"},
      {table, 50, true, false, "QletCn40.dll|" + table + "|1279414604|Qddi_PalmDB.dll|0|4|1"},
      {dbf, 30, false, false, "QLETCS31.DLL|" + dbf + "|1279414604"},
      {dbf, 31, false, false, "QletCn31.dll|" + dbf + "|1279414604"},
      {table, 34, false, false, "QletCS35.dll|" + table + "|1279414604|Qddi_PalmDBS.dll"},
      {table, 35, false, false, "QletCn35.dll|" + table + "|1279414604|Qddi_PalmDB.dll"},
  };
  for (const auto& c : cases) {
    fs::remove(dir_.Path() / "calls.log");
    ctx_.settings.qletcn40Present = c.present40;
    ctx_.settings.qletcnxxPresent = c.presentXX;
    EXPECT_EQ(QuilletTableToPdb(ctx_, c.input, "LBQL", c.version, 4, 1), "ERROR-CONVERT TO PDB FAILED");
    EXPECT_EQ(Log(), c.call + "\n") << c.version;
  }
}

// The table's path reaches the conduit byte for byte and the PDB is looked
// for under the conduit's name; a table the handheld could not find again
// by its name is refused before the conduit is called.
TEST_F(TableToPdb, ThePathGoesAsItIsAndANameOutsideTheCodePageIsRefused) {
  Install("QletCn40.dll");
  ctx_.settings.qletcn40Present = 1;
  fs::create_directories(dir_.Path() / "donn\xC3\xA9" "es");
  const std::string table = Table("donn\xC3\xA9" "es/Caf\xC3\xA9 au lait.dbf").string();
  const fs::path written = dir_.Path() / "donn\xC3\xA9" "es" / "ELBQL0401_CAF\xC3\xA9_AU_LAIT.PDB";
  base::ScopedEnv write("FL_FAKE_CONDUIT_WRITE", written.string());
  base::ScopedEnv size("FL_FAKE_CONDUIT_SIZE", "82");
  EXPECT_EQ(QuilletTableToPdb(ctx_, table, "LBQL", 40, 4, 1), written.string());
  EXPECT_EQ(Log(), "QletCn40.dll|" + table + "|1279414604|Qddi_PalmDB.dll|0|4|1\n");

  fs::remove(dir_.Path() / "calls.log");
  fs::remove(written);
  const std::string omega = Table("\xCE\xA9mega.dbf").string();
  EXPECT_EQ(QuilletTableToPdb(ctx_, omega, "LBQL", 40, 4, 1), "ERROR-CONVERT TO PDB FAILED");
  EXPECT_NE(ctx_.report.cause.find("holds \"\xCE\xA9\""), std::string::npos) << ctx_.report.cause;
  EXPECT_EQ(Log(), "");
  EXPECT_FALSE(fs::exists(written));
}

TEST_F(TableToPdb, TheOutputIsTheConduitsFileOrTheOldOneStays) {
  Install("QletCn40.dll");
  ctx_.settings.qletcn40Present = 1;
  const std::string table = Table("My Orders.mdb").string();
  const fs::path written = dir_.Path() / "ELBQL0401_MY_ORDERS.PDB";
  const fs::path old = dir_.Path() / "elbql0401_my_orders.pdb";
  base::WriteFileAtomic(old, std::string("old pdb"));
  base::ScopedEnv write("FL_FAKE_CONDUIT_WRITE", written.string());
  {
    // Too small a file is no PDB: it goes, and the old file is back.
    base::ScopedEnv size("FL_FAKE_CONDUIT_SIZE", "81");
    EXPECT_EQ(QuilletTableToPdb(ctx_, table, "LBQL", 40, 4, 1), "ERROR-CONVERT TO PDB FAILED");
    EXPECT_FALSE(fs::exists(written));
    EXPECT_EQ(base::ReadWholeText(old), "old pdb");
  }
  {
    base::ScopedEnv size("FL_FAKE_CONDUIT_SIZE", "82");
    EXPECT_EQ(QuilletTableToPdb(ctx_, table, "LBQL", 40, 4, 1), written.string());
    EXPECT_EQ(fs::file_size(written), 82u);
    EXPECT_FALSE(fs::exists(old));
  }
  // A conduit that writes nothing: the file from the run before stays and
  // never counts as the new one.
  base::ScopedEnv none("FL_FAKE_CONDUIT_WRITE", std::nullopt);
  EXPECT_EQ(QuilletTableToPdb(ctx_, table, "LBQL", 40, 4, 1), "ERROR-CONVERT TO PDB FAILED");
  EXPECT_EQ(fs::file_size(written), 82u);
  // Nothing moved aside is left behind.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.Path())) ++entries;
  EXPECT_EQ(entries, 3u);  // the table, the PDB and the call log
}

}  // namespace
}  // namespace fl::converters::qltable
