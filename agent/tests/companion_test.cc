// The companion's installation from the agent's carried resources, the logo
// database "FsetLogo.pdb" and the backup bit, on the simulated handheld.
#include "agent/companion.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "agent/handheld/brissel.h"
#include "agent/tests/agent_fixture.h"
#include "platform/base/atomic_file.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/paths.h"
#include "platform/handheld/app_registry.h"
#include "platform/registry/settings.h"
#include "platform/hotsync_admin/suite_user_directory.h"

namespace fl::agent {
namespace {

namespace fs = std::filesystem;

// Saves one setting under SCorvalex/Conduit, which ReadInfoTexts picks up. A failed ASSERT returns
// only from this helper, but it still fails the test.
void Set(const char* key, const std::string& value) {
  ASSERT_TRUE(registry::SaveSetting("SCorvalex", "Conduit", key, value).ok());
}

// Builds a logo file of size bytes filled with 0xAA behind a ten-byte head. The default of 528
// matches record 0 of the template.
std::vector<uint8_t> Logo(uint8_t width, uint8_t pixelSize, size_t size = 528) {
  std::vector<uint8_t> b(size, 0xAA);
  // Bytes 1 and 8 carry the width and pixel size that the cases vary; 0x40 with 1 is the accepted
  // pair.
  const uint8_t head[10] = {0, width, 0, 64, 0, 8, 0, 0, pixelSize, 1};
  // A size below 10 keeps only part of the head: size 5 copies bytes 0 to 4 and so has no
  // pixel-size byte.
  std::copy(head, head + std::min<size_t>(10, size), b.begin());
  return b;
}

class Companion : public testing::AgentWorld {
 protected:
  fs::path Path(const char* name) { return root_.Path() / name; }
  // Record 1 of a logo database starts at offset 624, after 96 bytes of header and record list and
  // record 0's 528 bytes. This helper returns n bytes at offset at inside record 1.
  std::string Field(const std::vector<uint8_t>& db, size_t at, size_t n) {
    return std::string(db.begin() + 624 + at, db.begin() + 624 + at + n);
  }
};

// Pins the template's exact header and record list, so any change to the carried template fails
// here.
TEST_F(Companion, TheTemplateHeaderHoldsItsFields) {
  const auto t = LogoTemplate();
  // 752 is the 96 bytes before the data, plus 528 for record 0, plus 128 for record 1.
  ASSERT_EQ(t.size(), 752u);
  auto img = pdb::ParsePdbImage(t);
  ASSERT_TRUE(img.ok()) << img.error();
  const auto& h = img.value().header;
  EXPECT_EQ(h.name, "FsetLogo");
  EXPECT_EQ(h.attributes, 0x0100);
  EXPECT_EQ(h.creationDate, 0xBAC8E9B8u);
  EXPECT_EQ(h.modificationDate, 0xBAC8E9D5u);
  EXPECT_EQ(h.modificationNumber, 4u);
  EXPECT_EQ(h.type.Text(), "Fset");
  EXPECT_EQ(h.creator.Text(), "TAVZ");
  EXPECT_EQ(h.uniqueIdSeed, 0xFCC10300u);
  ASSERT_EQ(img.value().records.size(), 2u);
  EXPECT_EQ(img.value().records[0].uniqueId, 0x42E001u);
  EXPECT_EQ(img.value().records[0].attributes, 0x40);
  EXPECT_EQ(img.value().records[0].data.size(), 528u);
  EXPECT_EQ(img.value().records[1].data.size(), 128u);
}

// Checks the built database with a separate reader: a Perl script using Palm::PDB dumps the header
// to dump.txt, and each expected line must appear in it.
TEST_F(Companion, PerlPalmPdbReadsTheLogoDatabase) {
  Set("Info1", "Read by Perl");
  base::WriteFileAtomic(Path("FsetLogo.pdb"), std::span<const uint8_t>(BuildLogoDatabase(ReadInfoTexts())));
  const std::string cmd = "perl " + std::string(FL_SOURCE_DIR) + "/platform/pdb/tests/pdb_dump.pl " +
                          Path("FsetLogo.pdb").string() + " > " + Path("dump.txt").string();
  // system returns nonzero when perl or the module is missing, which fails the test with this
  // message.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "perl with Palm::PDB is required (libpalm-pdb-perl)";
  const auto bytes = base::ReadWholeFile(Path("dump.txt"));
  const std::string dump(bytes.begin(), bytes.end());
  // seed=4240507648 is 0xFCC10300 in decimal, the same seed the template test pins.
  for (const char* line : {"name=FsetLogo\n", "type=Fset\n", "creator=TAVZ\n", "attributes=0x0100\n",
                           "modnum=4\n", "seed=4240507648\n", "count=2\n"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << " in\n" << dump;
  // Record 1 starts with the first title.
  EXPECT_NE(dump.find("52656164206279205065726c"), std::string::npos);
}

TEST_F(Companion, TheLogoDatabaseCarriesTheSettings) {
  // Defaults.
  auto db = BuildLogoDatabase(ReadInfoTexts());
  // By default the first title is padded with spaces to 29 characters and closed by a NUL in its
  // 30-byte field.
  EXPECT_EQ(Field(db, 0, 30), std::string("Hotsync Extension            ") + '\0');
  EXPECT_EQ(Field(db, 60, 20), std::string("Found Table:       ") + '\0');
  EXPECT_EQ(Field(db, 100, 20), std::string("Extracting Records:") + '\0');
  EXPECT_EQ(Field(db, 120, 4), "0000");
  // Byte 124 of record 1 is the beep flag, which is 1 by default.
  EXPECT_EQ(db[624 + 124], 1);
  const auto t = LogoTemplate();
  // With no logo file set, record 0 is the template's logo byte for byte.
  EXPECT_EQ(std::vector<uint8_t>(db.begin() + 96, db.begin() + 624),
            std::vector<uint8_t>(t.begin() + 96, t.begin() + 624));

  // Cut and padded; the beep flag; a valid logo replaces record 0.
  Set("Info1", std::string(40, 'x'));
  // Each setting fills one place: Info1 goes to offset 0, Info3 to 60, Info6 to 120, Info8 to the
  // flag at 124, and Info9 names the logo file.
  Set("Info3", "abc");
  Set("Info6", "ABCDEF");
  Set("Info8", "0");
  base::WriteFileAtomic(Path("FerroSet.Fss"), std::span<const uint8_t>(Logo(0x40, 1)));
  Set("Info9", Path("FerroSet.Fss").string());
  db = BuildLogoDatabase(ReadInfoTexts());
  // Forty x's are cut to 29 plus the NUL, "abc" is padded with 16 spaces to 19, and "ABCDEF" keeps
  // only "ABCD".
  EXPECT_EQ(Field(db, 0, 30), std::string(29, 'x') + '\0');
  EXPECT_EQ(Field(db, 60, 20), "abc" + std::string(16, ' ') + '\0');
  EXPECT_EQ(Field(db, 120, 4), "ABCD");
  EXPECT_EQ(db[624 + 124], 0);
  EXPECT_EQ(std::vector<uint8_t>(db.begin() + 96, db.begin() + 624), Logo(0x40, 1));
  // The last two bytes of the 752-byte image, offsets 126 and 127 of record 1, stay zero.
  EXPECT_EQ(db[750], 0);
  EXPECT_EQ(db[751], 0);
}

// Only a whole ten-byte head with width 0x40 and pixel size 1 is accepted; a file shorter than 528
// bytes still passes if its head is whole.
TEST_F(Companion, AnInvalidLogoFileKeepsTheTemplateLogo) {
  const auto t = LogoTemplate();
  const std::vector<uint8_t> templateLogo(t.begin() + 96, t.begin() + 624);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"width 32", Logo(0x20, 1), false},
      {"8 bits a pixel", Logo(0x40, 8), false},
      {"short file, missing bytes are 0", Logo(0x40, 1, 100), true},
      {"header cut short", Logo(0x40, 1, 5), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    base::WriteFileAtomic(Path("FerroSet.Fss"), std::span<const uint8_t>(c.bytes));
    Set("Info9", Path("FerroSet.Fss").string());
    const auto db = BuildLogoDatabase(ReadInfoTexts());
    // The expected record pads the file with zeros to 528 bytes: for the 100-byte case, that is
    // 100 file bytes followed by 428 zeros.
    std::vector<uint8_t> want = c.bytes;
    want.resize(528, 0);
    EXPECT_EQ(std::vector<uint8_t>(db.begin() + 96, db.begin() + 624), c.accepted ? want : templateLogo);
  }
}

// The attributes are the big-endian 16-bit word at offset 32. 0x0009 becomes 0x0001, so only
// 0x0008 is cleared; 0x0001 stays as it is, and a 20-byte file, too short to hold the word, is
// left untouched.
TEST_F(Companion, ClearBackupBitTouchesOnlyTheBackupBitOfAWholeHeader) {
  struct Case {
    uint16_t attributes;
    size_t size;
    uint16_t want;
  };
  for (const Case& c : {Case{0x0009, 80, 0x0001}, Case{0x0001, 80, 0x0001}, Case{0x0009, 20, 0x0009}}) {
    std::vector<uint8_t> file(c.size, 0x11);
    // Only files long enough hold the word, so the 20-byte file stays all 0x11.
    if (c.size > 33) pdb::be::Put16(file.data() + 32, c.attributes);
    base::WriteFileAtomic(Path("x.pdb"), std::span<const uint8_t>(file));
    ClearBackupBit(Path("x.pdb"));
    const auto after = base::ReadWholeFile(Path("x.pdb"));
    ASSERT_EQ(after.size(), c.size);
    if (c.size > 33) {
      EXPECT_EQ(pdb::be::Get16(after.data() + 32), c.want);
      // The expected copy takes the new word, so the comparison below shows that no other byte
      // moved and the size was kept.
      pdb::be::Put16(file.data() + 32, c.want);
    }
    EXPECT_EQ(after, file);
  }
}

TEST_F(Companion, HelpersAreInstalledWhenMissingOrOldAndThenBrisselAnswers) {
  CheckHelperApps();
  const handheld::LocalID brissel = device_->FindDatabase("Brissel");
  ASSERT_NE(brissel, 0u);
  ASSERT_NE(device_->FindDatabase("ZLib"), 0u);
  handheld::DatabaseInfo info;
  device_->GetDatabaseInfo(brissel, info);
  EXPECT_EQ(info.version, 12);
  // Both bits of 0x0101 must be set; other attribute bits are not checked.
  EXPECT_EQ(info.attributes & 0x0101, 0x0101);
  // The installed resources are the carried ones, in their order.
  std::vector<uint8_t> image;
  ASSERT_EQ(device_->ExportImage(brissel, image), handheld::kErrNone);
  auto parsed = pdb::ParsePdbImage(image);
  ASSERT_TRUE(parsed.ok());
  // Component(1) is the carried Brissel, and its resources must appear in the same order with the
  // same types, ids and bytes.
  const auto carried = Component(1);
  ASSERT_EQ(parsed.value().resources.size(), carried.resources.size());
  for (size_t i = 0; i < carried.resources.size(); ++i) {
    EXPECT_EQ(parsed.value().resources[i].type.Value(), carried.resources[i].type);
    EXPECT_EQ(parsed.value().resources[i].id, carried.resources[i].id);
    EXPECT_EQ(parsed.value().resources[i].data, carried.resources[i].bytes);
  }
  // The mark names Brissel.dll: the application is runnable.
  EXPECT_TRUE(device_->IsRunnable(brissel));

  // Current versions are left alone; an old one is replaced.
  CheckHelperApps();
  // A second check keeps the same LocalID, so a current version is not installed again.
  EXPECT_EQ(device_->FindDatabase("Brissel"), brissel);
  // Builds a version-1 ZLib library image with one three-byte resource, to be imported over the
  // installed one.
  pdb::PdbImage old;
  old.header.name = "ZLib";
  old.header.type = pdb::FourCC::FromText("libr");
  old.header.creator = pdb::FourCC::FromText("ZLib");
  old.header.version = 1;
  old.isResource = true;
  old.resources.push_back({pdb::FourCC::FromText("libr"), 0, {1, 2, 3}});
  std::vector<uint8_t> bytes = pdb::SerializePdbImage(old).value();
  handheld::LocalID id = 0;
  std::string why;
  ASSERT_EQ(device_->ImportImage(bytes, false, &id, &why), handheld::kErrNone);
  // The check sees the old version and brings back version 2.
  CheckHelperApps();
  device_->GetDatabaseInfo(device_->FindDatabase("ZLib"), info);
  EXPECT_EQ(info.version, 2);
}

TEST_F(Companion, TheLogoIsQueuedForTheUser) {
  fs::create_directories(Path("work"));
  // 42 is the user number that CONNECT pairs with Ann, so the logo goes into Ann's install queue.
  StartUpYolla(Path("work"), 42);
  const fs::path queued = syncsuite::InstallQueueFolder("Ann") / "FsetLogo.pdb";
  ASSERT_TRUE(fs::exists(queued)) << queued;
  EXPECT_EQ(base::ReadWholeFile(queued), BuildLogoDatabase(ReadInfoTexts()));
  // A second session replaces the queued file.
  Set("Info1", "Second");
  // The new Info1 shows up in the queued copy, so the file is replaced rather than kept.
  StartUpYolla(Path("work"), 42);
  EXPECT_EQ(base::ReadWholeFile(queued), BuildLogoDatabase(ReadInfoTexts()));
  // User 0 (no CONNECT) has no queue: nothing arrives, nothing is reported.
  StartUpYolla(Path("work"), 0);
}

TEST_F(Companion, OnlyASessionThatWasNotCancelledQueuesTheLogo) {
  // With realCompanion_ set, the run performs the companion check and the logo queueing on the
  // simulated handheld, as the checks below show.
  realCompanion_ = true;
  const fs::path queued = syncsuite::InstallQueueFolder("Ann") / "FsetLogo.pdb";
  testing::FakeControlScript slow;
  // A control answering STARTP a million times keeps the cycle going until the window cancels at 5
  // s.
  slow.startpAnswers = 1000000;
  AddControl(slow);
  AddProgressWindow(std::chrono::seconds(5));
  RunAgent();
  ASSERT_TRUE(state_.syncCancelled);
  EXPECT_FALSE(fs::exists(queued));
  // The companion check ran before the controls were served.
  EXPECT_NE(device_->FindDatabase("Brissel"), 0u);
}

TEST_F(Companion, ASessionThatEndsNormallyQueuesTheLogo) {
  realCompanion_ = true;
  AddControl(testing::FakeControlScript{});
  // A window given nullopt never cancels, so the session ends normally.
  AddProgressWindow(std::nullopt);
  RunAgent();
  ASSERT_FALSE(state_.syncCancelled);
  EXPECT_TRUE(fs::exists(syncsuite::InstallQueueFolder("Ann") / "FsetLogo.pdb"));
}

// SET_TIME counts seconds from 1/1/1980 at midnight, so -60 gives 12/31/1979 11:59:00 PM.
// -2398377600 spans the 27759 days from 1/1/1904 (76 years with 19 leap days) and gives 1/1/1904,
// printed without a time. One second earlier is refused with 69990, and the clock keeps 1/1/2026
// 12:00:00 PM.
TEST_F(Companion, TheClockIsSetBefore1980AndReadBackOrTheFailureIsReported) {
  realCompanion_ = true;
  // The installed companion runs from the library its mark names.
  fs::create_directories(base::SystemFolder());
  fs::copy_file(fs::path(FL_BIN_DIR) / brissel::kLibraryFile, base::SystemFolder() / brissel::kLibraryFile);
  testing::FakeControlScript script;
  script.commands = {"SET_TIME|-2398377601|", "GETTIME|0", "SET_TIME|-60|", "GETTIME|0",
                     "SET_TIME|-2398377600|", "GETTIME|0"};
  const size_t c = AddControl(script);
  AddProgressWindow(std::nullopt);
  RunAgent();
  std::vector<std::string> replies;
  for (const std::string& t : Texts(c))
    if (t.rfind("DONE|", 0) == 0 || t.rfind("GETTDONE|", 0) == 0) replies.push_back(t);
  // A time before 1904 cannot be set: the clock keeps its time and the
  // host is told.
  EXPECT_EQ(replies, (std::vector<std::string>{"DONE|69990|PALM OS ERROR|", "GETTDONE|0|1/1/2026 12:00:00 PM|",
                                               "DONE|0||", "GETTDONE|0|12/31/1979 11:59:00 PM|", "DONE|0||",
                                               "GETTDONE|0|1/1/1904|"}));
}

}  // namespace
}  // namespace fl::agent
