// Quick reads (modes N and R): the images Brissel writes into the parameter
// database, against bytes computed by hand and by the reference in the test
// tree (its own parser, Python's zlib).
#include "agent/handheld/brissel_images.h"

#include "agent/handheld/tests/brissel_fixture.h"

namespace fl::agent::brissel::testing {
namespace {

class BrisselImages : public BrisselTest {
 protected:
  // A small record database: blocks, a plain record, a deleted record that
  // still has data, a record without data, a category.
  void SmallRecordDb() {
    pdb::PdbImage img = RecordImage("Small", "DATA", "abcd");
    img.header.attributes = pdb::kDbAttrBackup;
    img.header.version = 3;
    img.header.creationDate = 0xB0000001;
    img.header.modificationDate = 0xB0000002;
    img.header.modificationNumber = 7;
    img.appInfo = Bytes("application info, 32 bytes long.");
    img.sortInfo = Bytes("sort");
    img.records.push_back({0x40 | 0x03, 0x010203, Bytes("first")});
    img.records.push_back({0x80, 0x000004, Bytes("deleted, kept")});
    img.records.push_back({0x80, 0x000005, {}});
    img.records.push_back({0x00, 0x000006, Bytes("last")});
    Import(img);
  }
  void SmallResourceDb() {
    pdb::PdbImage img;
    img.header.name = "Res";
    img.header.type = pdb::FourCC::FromText("appl");
    img.header.creator = pdb::FourCC::FromText("RRRR");
    img.isResource = true;
    img.resources.push_back({pdb::FourCC::FromText("code"), 0, Bytes("zero")});
    img.resources.push_back({pdb::FourCC::FromText("tAIN"), 1000, Bytes("Name\0")});
    Import(img);
  }
  std::vector<uint8_t> Answer() { return Records(kParamName).at(0); }
};

TEST_F(BrisselImages, AnEmptyDatabaseIsItsHeaderAndGap) {
  Import(RecordImage("Empty", "DATA", "abcd"));
  Request("Empty", 'N');
  EXPECT_EQ(Launch(kLaunchSyncCallApp), 0u);
  const auto recs = Records(kParamName);
  ASSERT_EQ(recs.size(), 2u);
  std::vector<uint8_t> want(80, 0);
  std::copy_n("Empty", 5, want.begin());
  std::copy_n("DATAabcd", 8, want.begin() + 60);
  // Dates: what the import kept (0 here); entry count 0.
  EXPECT_EQ(recs[1], want);
  const auto& answer = recs[0];
  ASSERT_EQ(answer.size(), 40u);
  EXPECT_EQ(std::string(answer.begin(), answer.begin() + 10), std::string("OlduValla\0", 10));
  EXPECT_EQ(std::string(answer.begin() + 32, answer.begin() + 37), "OPOK0");
  EXPECT_EQ(answer[38], 'N');
}

TEST_F(BrisselImages, FlatImageMatchesTheReference) {
  SmallRecordDb();
  SmallResourceDb();
  for (const char* name : {"Small", "Res"}) {
    SCOPED_TRACE(name);
    Request(name, 'N');
    Launch(kLaunchSyncCallApp);
    const auto image = Result();
    EXPECT_EQ(image, Reference("image", Export(name)));
    // Spot checks by hand: the first data offset and the gap.
    if (std::string(name) == "Small") {
      ASSERT_GE(image.size(), 150u);
      EXPECT_EQ(be::Get32(image.data() + 52), 80u + 8 * 4);             // app info
      EXPECT_EQ(be::Get32(image.data() + 56), 80u + 8 * 4 + 32);        // sort info
      EXPECT_EQ(be::Get32(image.data() + 78), 80u + 8 * 4 + 32 + 4);    // first record
      EXPECT_EQ(image[78 + 8 + 4], 0x80);                              // delete bit reported
      EXPECT_EQ(be::Get32(image.data() + 78 + 8 * 2), be::Get32(image.data() + 78 + 8 * 3) - 0);
    } else {
      EXPECT_EQ(be::Get32(image.data() + 78 + 6), 80u + 10 * 2);
    }
  }
  // The read changed nothing: the deleted record is still deleted.
  OpenId ref = 0;
  ASSERT_EQ(dev_->OpenDatabase(dev_->FindDatabase("Small"), kModeReadOnly, &ref), kErrNone);
  uint8_t attr = 0;
  dev_->RecordInfo(ref, 1, &attr, nullptr, nullptr);
  EXPECT_EQ(attr & kRecAttrDelete, kRecAttrDelete);
  dev_->CloseDatabase(ref);
}

TEST_F(BrisselImages, CompressedImageInflatesToTheReferenceAndReportsItsLength) {
  SmallRecordDb();
  SmallResourceDb();
  for (const char* name : {"Small", "Res"}) {
    SCOPED_TRACE(name);
    Request(name, 'R');
    Launch(kLaunchSyncCallApp);
    const auto answer = Answer();
    EXPECT_EQ(std::string(answer.begin() + 32, answer.begin() + 37), "OPOK0");
    const auto inflated = Reference("inflate", Result());
    EXPECT_EQ(inflated, Reference("image", Export(name), "--compressed"));
    const std::string number(reinterpret_cast<const char*>(answer.data() + 12));
    EXPECT_EQ(number, std::to_string(inflated.size() + 1000000));
  }
  // The library is bound only while it is used.
  Request("Small", 'R');
  Launch(kLaunchSyncCallApp);
  auto os = dev_->MakeOs();
  uint16_t ref = 0;
  EXPECT_NE(os->SysLibFind("Z.lib", &ref), kErrNone);
}

TEST_F(BrisselImages, CompressedOutputRecordsAreFilledPast56000AndTheStagingRecordGoes) {
  pdb::PdbImage img = RecordImage("Big");
  for (uint32_t i = 0; i < 6; ++i) img.records.push_back({0, i + 1, Noise(30000, i)});
  img.records.push_back({0, 99, Noise(65000, 99)});  // longer than the staging record
  Import(img);
  Request("Big", 'R');
  Launch(kLaunchSyncCallApp);
  const auto recs = Records(kParamName);
  ASSERT_GE(recs.size(), 4u);
  for (size_t i = 1; i < recs.size(); ++i) {
    EXPECT_LE(recs[i].size(), kResultRecordSize);
    EXPECT_GT(recs[i].size(), 0u);
    if (i + 1 < recs.size()) { EXPECT_GT(recs[i].size(), kOutputCloseAbove); }
  }
  EXPECT_EQ(Reference("inflate", Result()), Reference("image", Export("Big"), "--compressed"));
}

TEST_F(BrisselImages, FlatPiecesAreNeverSplit) {
  // 8000 one-byte records: 78 + 7990 entries fill 63998 bytes, and the
  // 7991st entry opens the second result record.
  pdb::PdbImage many = RecordImage("Many");
  for (uint32_t i = 0; i < 8000; ++i) many.records.push_back({0, i + 1, {uint8_t(i)}});
  Import(many);
  Request("Many", 'N');
  Launch(kLaunchSyncCallApp);
  auto recs = Records(kParamName);
  ASSERT_GE(recs.size(), 3u);
  EXPECT_EQ(recs[1].size(), 78u + 7990 * 8);
  EXPECT_EQ(Result(), Reference("image", Export("Many")));

  // A 65000-byte record sits alone in a result record of its size; the
  // capacity stays raised for the pieces after it.
  pdb::PdbImage big = RecordImage("Wide");
  big.records.push_back({0, 1, Noise(100, 1)});
  big.records.push_back({0, 2, Noise(65000, 2)});
  big.records.push_back({0, 3, Noise(64980, 3)});
  big.records.push_back({0, 4, Noise(20, 4)});
  Import(big);
  Request("Wide", 'N');
  Launch(kLaunchSyncCallApp);
  recs = Records(kParamName);
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[1].size(), 78u + 4 * 8 + 2 + 100);
  EXPECT_EQ(recs[2].size(), 65000u);
  EXPECT_EQ(recs[3].size(), 65000u);  // made at 65000, filled exactly
  EXPECT_EQ(Result(), Reference("image", Export("Wide")));
}

TEST_F(BrisselImages, FailuresAnswerErrr) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    char mode;
  };
  const std::vector<Case> cases = {
      {"no such database", [] {}, 'N'},
      {"no such database, compressed", [] {}, 'R'},
      {"no ZLib", [this] { dev_->DeleteDatabase(dev_->FindDatabase("ZLib")); }, 'R'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    Request("Missing", c.mode);
    Launch(kLaunchSyncCallApp);
    const auto recs = Records(kParamName);
    ASSERT_EQ(recs.size(), 1u);  // no result records
    EXPECT_EQ(std::string(recs[0].begin() + 32, recs[0].begin() + 37), "ERRR0");
    EXPECT_EQ(std::string(recs[0].begin(), recs[0].begin() + 9), "OlduValla");
  }
}

TEST_F(BrisselImages, RunningOutOfStorageAnswersErrrWithoutWritingPastARecord) {
  pdb::PdbImage img = RecordImage("Big");
  for (uint32_t i = 0; i < 4; ++i) img.records.push_back({0, i + 1, Noise(40000, i)});
  Import(img);
  for (char mode : {'N', 'R'}) {
    for (uint32_t nth : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(1, mode) + " allocation " + std::to_string(nth));
      Request("Big", mode);
      dev_->FailAllocation(nth);
      Launch(kLaunchSyncCallApp);
      dev_->FailAllocation(0);
      const auto answer = Records(kParamName).at(0);
      EXPECT_EQ(std::string(answer.begin() + 32, answer.begin() + 37), "ERRR0");
    }
  }
}

}  // namespace
}  // namespace fl::agent::brissel::testing
