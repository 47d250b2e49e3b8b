// Brissel's launch codes: the answers in the parameter database, the clock,
// the directory, the alarm after a HotSync, the install run with its sounds
// and the switch to the start application.
#include "agent/handheld/brissel.h"

#include "agent/handheld/tests/brissel_fixture.h"

namespace fl::agent::brissel::testing {
namespace {

class BrisselLaunch : public BrisselTest {
 protected:
  // Both applications are imported so that a pending switch to the HotSync application ("sync") or
  // to the launcher ("lnch") has a target that the tests can compare against.
  void SetUp() override {
    BrisselTest::SetUp();
    Import(AppImage("HotSync", "sync", false), true);
    Import(AppImage("Launcher", "lnch", false), true);
  }
  // Returns the first record of the parameter database. at() throws when the database has no
  // record, so a missing answer fails the test and no bytes past the end are read.
  std::vector<uint8_t> Answer() { return Records(kParamName).at(0); }
  // Returns only the creator of the pending switch, or nullopt when none is pending. A comparison
  // with a FourCC value therefore also checks that some switch happened.
  std::optional<uint32_t> SwitchedTo() {
    auto s = dev_->PendingSwitch();
    if (!s) return std::nullopt;
    return s->first;
  }
  // The logo database as the agent builds it.
  void Logo(const char* startCreator, uint8_t beep) {
    // Record 2 is a 128-byte block. It holds five texts at offsets 0, 30, 60, 80 and 100, the
    // start creator's four bytes at 120 and the beep flag at 124. Record 1 holds the bitmap.
    pdb::PdbImage img = RecordImage("FsetLogo", "Fset", "TAVZ");
    std::vector<uint8_t> texts(128, 0);
    // Copies the characters without a terminator; the zero fill of texts ends each one. The
    // longest, "Extracting:" at 100, ends at 111, well before the creator at 120.
    auto put = [&](size_t at, const char* s) { std::copy_n(s, std::strlen(s), texts.begin() + at); };
    put(0, "Title one");
    put(30, "Title two");
    put(60, "Found it:");
    put(80, "Working:");
    put(100, "Extracting:");
    std::copy_n(startCreator, 4, texts.begin() + 120);
    texts[124] = beep;
    img.records.push_back({0x40, 1, Bytes("bitmap")});
    img.records.push_back({0x40, 2, texts});
    Import(img);
  }
  // Writes the bytes into a file stream named TmpTavDatCprs (type DATA, creator TAVZ), as an
  // interrupted unpack would leave it. A failed ASSERT here returns only from this helper, not
  // from the test.
  void LeftOverStream(const std::vector<uint8_t>& bytes) {
    auto os = dev_->MakeOs();
    Err err = 0;
    FileHand f = os->FileOpen(0, "TmpTavDatCprs", FourCC("DATA"), FourCC("TAVZ"), kFileModeReadWrite, &err);
    ASSERT_TRUE(f);
    ASSERT_EQ(os->FileWrite(f, bytes.data(), 1, static_cast<int32_t>(bytes.size()), &err),
              static_cast<int32_t>(bytes.size()));
    os->FileClose(f);
  }
  // The stream is a one-record database "Carried" holding 9000 bytes of noise, in its sequential
  // form and then raw-deflated.
  std::vector<uint8_t> CarriedStream() {
    pdb::PdbImage img = RecordImage("Carried", "DATA", "cccc");
    img.records.push_back({0, 1, Noise(9000, 1)});
    return RawDeflate(Reference("sequential", Serialize(img)));
  }
};

// The expected answer has the marker in bytes 0–9, "PARA" in 32–35 and the mode 'N' in byte 38.
// Bytes 10–31 and 36–37 must still match the working text.
TEST_F(BrisselLaunch, AWrongTagAnswersParaAndKeepsTheWorkingText) {
  Request("Anything", 'N', "YAP11");
  EXPECT_EQ(Launch(kLaunchSyncCallApp), 0u);
  const auto a = Answer();
  const std::string working = "Working24YAPW_0_1_2_0_1_2_0_1_2_0_1_2X";
  EXPECT_EQ(std::string(a.begin(), a.begin() + 10), std::string("OlduValla\0", 10));
  EXPECT_EQ(std::string(a.begin() + 10, a.begin() + 32), working.substr(10, 22));
  EXPECT_EQ(std::string(a.begin() + 32, a.begin() + 36), "PARA");
  EXPECT_EQ(std::string(a.begin() + 36, a.begin() + 38), working.substr(36, 2));
  EXPECT_EQ(a[38], 'N');
  EXPECT_TRUE(Drew("NO PARAMETERS"));
}

TEST_F(BrisselLaunch, ModeTSetsTheClockFrom1980) {
  struct Case {
    const char* text;
    uint32_t seconds;
  };
  // Each text is a signed second count added to 2398377600, the clock value this test treats as
  // 1980. "12x" reads only its leading digits and gives +12. The ends of the 32-bit range:
  // -2398377600 gives 0, and 2398377600 + 1896589695 gives 0xFFFFFFFF.
  for (const Case& c : {Case{"0", 2398377600u}, Case{"86400", 2398377600u + 86400}, Case{"12x", 2398377612u},
                        Case{"-60", 2398377600u - 60}, Case{"-2398377600", 0},
                        Case{"1896589695", 0xFFFFFFFFu}}) {
    SCOPED_TRACE(c.text);
    Request(c.text, 'T');
    Launch(kLaunchSyncCallApp);
    EXPECT_EQ(dev_->ClockSeconds(), c.seconds);
    // Only a failure leaves a marker.
    const auto a = Answer();
    EXPECT_NE(std::string(a.begin(), a.begin() + 9), "OlduValla");
  }
  EXPECT_TRUE(Drew("SET NEW DATE TIME DONE"));
}

TEST_F(BrisselLaunch, ModeTLeavesTheClockAndAnswersFailureForATimeItCannotSet) {
  // None of these can set the clock. Three have no leading digits ("-", "", "x12"). One lands at
  // -1, one at 2^32, and the last overflows any 32-bit count.
  for (const char* text : {"-", "", "x12", "-2398377601", "1896589696", "99999999999999999999999"}) {
    SCOPED_TRACE(text);
    // The clock is preset before each case so that an unchanged value can be told apart from one
    // the request set.
    dev_->SetClockSeconds(3000000000u);
    Request(text, 'T');
    Launch(kLaunchSyncCallApp);
    EXPECT_EQ(dev_->ClockSeconds(), 3000000000u);
    const auto a = Answer();
    EXPECT_EQ(std::string(a.begin(), a.begin() + 10), std::string("OlduValla\0", 10));
    EXPECT_EQ(std::string(a.begin() + 32, a.begin() + 37), "ERRR0");
  }
}

// Each directory entry is 50 bytes: the name bounded to 32 bytes, then big-endian type at 34,
// creator at 38, record count at 42 and total size at 46. Bytes 32–33 are not checked.
TEST_F(BrisselLaunch, ModeUListsEveryDatabaseIn50Bytes) {
  Request("12:00:00", 'U');
  Launch(kLaunchSyncCallApp);
  const auto recs = Records(kParamName);
  ASSERT_EQ(recs.size(), 1u);
  ASSERT_EQ(recs[0].size(), 50u * dev_->NumDatabases());
  for (uint16_t i = 0; i < dev_->NumDatabases(); ++i) {
    DatabaseInfo info;
    dev_->GetDatabaseInfo(dev_->DatabaseAt(i), info);
    const uint8_t* e = recs[0].data() + 50 * i;
    EXPECT_EQ(BoundedText(e, 32), info.name);
    EXPECT_EQ(be::Get32(e + 34), info.type);
    EXPECT_EQ(be::Get32(e + 38), info.creator);
    uint32_t n = 0, total = 0;
    dev_->DatabaseSize(dev_->DatabaseAt(i), &n, &total, nullptr);
    EXPECT_EQ(be::Get32(e + 42), n);
    // The parameter database is listed while its record still has 64000 bytes.
    if (info.name != kParamName) { EXPECT_EQ(be::Get32(e + 46), total); }
  }
}

TEST_F(BrisselLaunch, TheDirectoryStopsAt1280Entries) {
  // 1290 extra databases are created so the directory has more than 1280 entries. Because 1280 ×
  // 50 = 64000, the answer record stops at exactly 64000 bytes.
  for (int i = 0; i < 1290; ++i) {
    LocalID id = 0;
    ASSERT_EQ(dev_->CreateDatabase("db" + std::to_string(i), FourCC("xxxx"), FourCC("DATA"), false, &id),
              kErrNone);
  }
  Request("12:00:00", 'U');
  Launch(kLaunchSyncCallApp);
  EXPECT_EQ(Records(kParamName).at(0).size(), 64000u);
}

// A sync-notify launch sets a quiet alarm two seconds ahead. Advancing the clock by 2 makes it
// due. The install run it fires must rebuild both transfers, the deflated version-2 one and the
// plain version-1 one, and delete both transfer databases.
TEST_F(BrisselLaunch, AfterAHotSyncTheAlarmRunsTheInstallRun) {
  EXPECT_EQ(Launch(kLaunchSyncNotify), 0u);
  const auto alarm = dev_->GetAlarm(kCreator);
  ASSERT_TRUE(alarm);
  EXPECT_EQ(alarm->seconds, dev_->ClockSeconds() + 2);
  EXPECT_TRUE(alarm->quiet);

  const pdb::PdbImage one = [] {
    pdb::PdbImage img = RecordImage("One", "DATA", "cccc");
    img.records.push_back({0, 1, Bytes("1")});
    return img;
  }();
  pdb::PdbImage two = one;
  two.header.name = "Two";
  Transfer("TavlinGenericTmpPdb1", RawDeflate(Reference("sequential", Serialize(one))), 2);
  Transfer("TavlinGenericTmpPdb2", Reference("sequential", Serialize(two)), 1);
  clock_.Advance(std::chrono::seconds(2));
  EXPECT_EQ(dev_->FireDueAlarms(), 1);
  EXPECT_NE(dev_->FindDatabase("One"), 0u);
  EXPECT_NE(dev_->FindDatabase("Two"), 0u);
  EXPECT_EQ(dev_->FindDatabase("TavlinGenericTmpPdb1"), 0u);
  EXPECT_EQ(dev_->FindDatabase("TavlinGenericTmpPdb2"), 0u);
  // Nothing came from a left-over stream: no sounds, and after an alarm the
  // HotSync application follows.
  EXPECT_EQ(Sounds(), 0);
  EXPECT_EQ(SwitchedTo(), FourCC("sync"));
}

TEST_F(BrisselLaunch, APlainLaunchWithNothingToDoShowsTheLogoAndGoesToTheLauncher) {
  // A plain launch with no work plays the single note 60, draws the logo text and switches to the
  // launcher. A launch with kLaunchOpenDatabase switches there too.
  EXPECT_EQ(Launch(kLaunchNormal), 0u);
  EXPECT_EQ(Notes(), std::vector<uint32_t>{60});
  EXPECT_EQ(SwitchedTo(), FourCC("lnch"));
  EXPECT_TRUE(Drew(" Hotsync Extension "));
  dev_->ClearPendingSwitch();
  EXPECT_EQ(Launch(kLaunchOpenDatabase), 0u);
  EXPECT_EQ(SwitchedTo(), FourCC("lnch"));
}

TEST_F(BrisselLaunch, TheStartApplicationAndTheBeepFlagComeFromTheLogoDatabase) {
  // The logo names creator ABCD with beep 0. While no ABCD application exists, the warning is
  // drawn and the launcher is used. Once ABCD is imported, the switch goes there; no sound plays
  // because the beep flag is 0.
  Logo("ABCD", 0);
  Launch(kLaunchDisplayAlarm);
  EXPECT_TRUE(Drew("   WRONG APPLICATION CALLED   "));
  EXPECT_TRUE(Drew("!!!  PLEASE CONTROL YOUR CODE "));
  EXPECT_TRUE(Drew("Title one"));
  EXPECT_EQ(SwitchedTo(), FourCC("lnch"));
  EXPECT_EQ(Sounds(), 0);

  Import(AppImage("Chosen", "ABCD", false));
  dev_->ClearPendingSwitch();
  Launch(kLaunchDisplayAlarm);
  EXPECT_EQ(SwitchedTo(), FourCC("ABCD"));
  // A plain launch uses the launcher whatever the logo database says.
  dev_->ClearPendingSwitch();
  Launch(kLaunchNormal);
  EXPECT_EQ(SwitchedTo(), FourCC("lnch"));
}

TEST_F(BrisselLaunch, AnInterruptedUnpackIsRecoveredByTheNextInstallRun) {
  // The left-over stream is rebuilt into "Carried" and both stream databases are removed. The
  // notes 80, 70, 85 must play in that order.
  LeftOverStream(CarriedStream());
  EXPECT_EQ(Launch(kLaunchNormal), 0u);
  EXPECT_NE(dev_->FindDatabase("Carried"), 0u);
  EXPECT_EQ(dev_->FindDatabase("TmpTavDatCprs"), 0u);
  EXPECT_EQ(dev_->FindDatabase("TavLnkTmpFl"), 0u);
  EXPECT_EQ(Notes(), (std::vector<uint32_t>{80, 70, 85}));
  EXPECT_EQ(SwitchedTo(), FourCC("lnch"));
}

TEST_F(BrisselLaunch, TheRecoveryShowsItsStepsInItsOwnPlaces) {
  // A database of the image's name is replaced, and the image has enough
  // entries for an index to show.
  pdb::PdbImage old = RecordImage("Carried", "DATA", "cccc");
  old.records.push_back({0, 1, Bytes("old")});
  Import(old);
  pdb::PdbImage img = RecordImage("Carried", "DATA", "cccc");
  // The replacement image holds 150 records of 40 noise bytes each, numbered from 1.
  for (uint32_t i = 0; i < 150; ++i) img.records.push_back({0, i + 1, Noise(40, i)});
  LeftOverStream(RawDeflate(Reference("sequential", Serialize(img))));
  // Clearing the log first means only draws made by this launch are checked.
  dev_->DrawLog().clear();
  EXPECT_EQ(Launch(kLaunchNormal), 0u);
  EXPECT_EQ(Records("Carried").size(), 150u);

  struct Text {
    std::string text;
    int16_t x, y;
    bool operator==(const Text&) const = default;
  };
  std::vector<Text> drawn;
  std::vector<DrawCall> bars;
  for (const DrawCall& d : dev_->DrawLog()) {
    if (d.op == DrawCall::Op::kChars) drawn.push_back({d.text, d.x, d.y});
    if (d.op == DrawCall::Op::kFillRect) bars.push_back(d);
  }
  const std::vector<Text> expected = {
      {" Found Table:", 10, 30},        {"TmpTavDatCprs", 10, 40},
      {"Delete :", 10, 90},             {"Carried", 40, 90},
      {"Unzipping File" + std::string(26, ' '), 10, 90},
      {" Working Table:", 10, 65},      {"Carried", 10, 75},
      {"Extracting Records", 10, 90},   {"100", 124, 90},
  };
  // In this order, and nothing in the places of a plain unpack.
  size_t next = 0;
  // The expected texts must appear as an ordered subsequence; other draws may fall between them.
  // Any text at y 0 with x 80 or 120, and any "Delete :" at y 0, fails.
  for (const Text& t : drawn) {
    if (next < expected.size() && t == expected[next]) ++next;
    EXPECT_FALSE(t.y == 0 && (t.x == 80 || t.x == 120 || t.text == "Delete :")) << t.text << " at " << t.x;
  }
  EXPECT_EQ(next, expected.size()) << "missing: " << (next < expected.size() ? expected[next].text : "");
  // The bar runs at (0, 51), 12 high, and ends full.
  ASSERT_FALSE(bars.empty());
  // Every bar fill must sit at x 0, y 51 with height 12. The last one being 160 wide shows the bar
  // ended full.
  for (const DrawCall& b : bars) EXPECT_TRUE(b.x == 0 && b.y == 51 && b.h == 12) << b.y;
  EXPECT_EQ(bars.back().w, 160);
}

TEST_F(BrisselLaunch, ALeftOverStreamThatIsNoStreamEndsTheRun) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    uint32_t result;
  };
  const std::vector<Case> cases = {
      // Junk: inflating fails; the stream is dropped and the run ends.
      {"junk", [this] { LeftOverStream(Noise(5000, 5)); }, 0},
      // A database of the left-over type that is no stream: it cannot be
      // opened as one; the run stops with 1 and does not loop on it.
      {"no stream",
       [this] {
         pdb::PdbImage img = RecordImage("Plain", "DATA", "TAVZ");
         img.records.push_back({0, 1, Bytes("x")});
         Import(img);
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    EXPECT_EQ(Launch(kLaunchNormal), c.result);
    EXPECT_EQ(dev_->FindDatabase("TmpTavDatCprs"), 0u);
  }
  EXPECT_TRUE(Drew("OpenFail  "));
}

TEST_F(BrisselLaunch, OldRomsPlayNoSound) {
  // With ROM 2.0 the recovery still rebuilds "Carried" but plays no sound.
  DeviceSettings s = dev_->Settings();
  s.romVersion = MakeRomVersion(2, 0);
  dev_->SetSettings(s);
  LeftOverStream(CarriedStream());
  Launch(kLaunchNormal);
  EXPECT_EQ(Sounds(), 0);
  EXPECT_NE(dev_->FindDatabase("Carried"), 0u);
}

TEST_F(BrisselLaunch, OtherLaunchCodesDoNothing) {
  // Alarm-triggered and unknown launch codes return 0, switch nowhere and draw nothing.
  EXPECT_EQ(Launch(kLaunchAlarmTriggered), 0u);
  EXPECT_EQ(Launch(99), 0u);
  EXPECT_FALSE(dev_->PendingSwitch());
  EXPECT_TRUE(dev_->DrawLog().empty());
}

}  // namespace
}  // namespace fl::agent::brissel::testing
