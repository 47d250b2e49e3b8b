/*
 * Tests conduit registration: creator codes to and from four code-page characters, registering,
 * listing, replacing and removing conduit records, setting and reading their properties by number,
 * and the backup conduit setting and control call counters. Each fixture test holds its own
 * ScopedRoot for its lifetime.
 */
#include "platform/base/testing/temp.h"
#include "platform/hotsync_admin/conduits.h"

#include <gtest/gtest.h>


namespace fl::hotsync {
namespace {

class ConduitsTest : public ::testing::Test {
 protected:
  fl::base::ScopedRoot root_;
};

// Builds a record with a fixed library, client and display name, so two calls with the same
// creator compare equal.
ConduitInfo Agent(const char* creator) {
  ConduitInfo c;
  c.creator = CreatorValue(creator);
  c.libraryFile = "ComConduit.dll";
  c.comClient = "/sys/FerrolinkExe.exe";
  c.displayName = "Ferrolink Activex";
  return c;
}

// Returns the number of a ComError thrown by fn, or 0 when fn returns normally; any other
// exception leaves the test.
int32_t ErrorOf(auto&& fn) {
  try {
    fn();
  } catch (const fl::com::ComError& e) {
    return e.Number();
  }
  return 0;
}

TEST(Creator, TextAndValue) {
  EXPECT_EQ(CreatorValue("calc"), 0x63616C63);
  EXPECT_EQ(CreatorText(0x63616C63), "calc");
  EXPECT_EQ(CreatorValue("P0BA"), 0x50304241);
  // The UTF-8 pair becomes the single byte 0xFF in the top position, so the int32 value is
  // negative and is compared as unsigned.
  EXPECT_EQ(static_cast<uint32_t>(CreatorValue("\xC3\xBF" "abc")), 0xFF616263u);  // "ÿabc"
  EXPECT_EQ(CreatorText(static_cast<int32_t>(0xFF616263u)), "\xC3\xBF" "abc");
  for (const char* bad : {"", "abc", "abcde", "ab\xE2\x82\xAC", "ab\xE2\x98\x83x"}) {
    // "€" is a code-page character (one byte): "ab€" is only three.
    EXPECT_EQ(ErrorOf([&] { CreatorValue(bad); }), kErrBadCreator) << bad;
  }
  // With a fourth character, the euro sign's one byte 0x80 fills the third place: 0x61 0x62 0x80
  // 0x64.
  EXPECT_EQ(static_cast<uint32_t>(CreatorValue("ab\xE2\x82\xAC" "d")), 0x61628064u);
}

TEST_F(ConduitsTest, RegistrationsRoundTripOrderedByCreator) {
  ConduitInfo full;
  full.creator = CreatorValue("memo");
  full.property2 = "two";
  full.property3 = "three|x";
  full.libraryFile = "ComConduit.dll";
  full.property5 = -5;
  full.displayName = "Memo\nPad";
  full.comClient = "Corvalex.CNotify";
  full.property8 = "";
  full.property9 = "nine";
  full.property10 = "ten";
  RegisterConduit(full);
  RegisterConduit(Agent("calc"));
  RegisterConduit(Agent("\xC3\xBF" "zzz"));  // 0xFF...: last as unsigned

  // calc (0x63616C63) comes before memo (0x6D656D6F), and the creator with top byte 0xFF comes
  // after both.
  EXPECT_EQ(ListConduitCreators(),
            (std::vector<int32_t>{CreatorValue("calc"), CreatorValue("memo"), CreatorValue("\xC3\xBF" "zzz")}));
  EXPECT_EQ(GetConduitInfo(CreatorValue("memo")), full);
  EXPECT_EQ(FindConduit(CreatorValue("calc")), Agent("calc"));

  // Registering a creator again replaces its record.
  ConduitInfo replaced = Agent("memo");
  RegisterConduit(replaced);
  EXPECT_EQ(GetConduitInfo(CreatorValue("memo")), replaced);
  // Replacing keeps the count at three: memo, calc and the 0xFF creator.
  EXPECT_EQ(ListConduits().size(), 3u);

  EXPECT_TRUE(RemoveConduit(CreatorValue("memo")));
  // A second removal of the same creator reports false rather than throwing.
  EXPECT_FALSE(RemoveConduit(CreatorValue("memo")));
  EXPECT_FALSE(FindConduit(CreatorValue("memo")));
  EXPECT_EQ(ErrorOf([] { GetConduitInfo(CreatorValue("memo")); }), kErrConduitNotRegistered);
  // A NUL byte inside a text property makes registration fail with kErrBadCreator, the same number
  // a bad creator gives.
  EXPECT_EQ(ErrorOf([] {
              ConduitInfo c = Agent("nul_");
              c.property9 = std::string("a\0b", 3);
              RegisterConduit(c);
            }),
            kErrBadCreator);
}

TEST_F(ConduitsTest, PropertiesByNumber) {
  ConduitInfo c;
  const std::pair<int32_t, fl::com::Variant> values[] = {
      {1, 0x63616C63}, {2, "b"}, {3, "c"}, {4, "ComConduit.dll"}, {5, "3"},
      {6, "Ferrolink Settings"}, {7, "FerrolinkPrefs.CNotify"}, {8, "h"}, {9, "i"}, {10, 10},
  };
  // As the checks show, 1 is the creator, 4 the library file, 6 the display name and 7 the COM
  // client; 5 takes the text "3" and stores the number 3, and 10 takes a number and stores the
  // text "10".
  for (const auto& [n, v] : values) c.SetProperty(n, v);
  EXPECT_EQ(c.creator, 0x63616C63);
  EXPECT_EQ(c.property5, 3);
  EXPECT_EQ(c.libraryFile, "ComConduit.dll");
  EXPECT_EQ(c.displayName, "Ferrolink Settings");
  EXPECT_EQ(c.comClient, "FerrolinkPrefs.CNotify");
  EXPECT_EQ(c.property10, "10");
  EXPECT_EQ(c.GetProperty(1), fl::com::Variant(0x63616C63));
  EXPECT_EQ(c.GetProperty(5), fl::com::Variant(3));
  EXPECT_EQ(c.GetProperty(7), fl::com::Variant("FerrolinkPrefs.CNotify"));
  // Property numbers outside 1 to 10 give kErrBadCreator, while text that is not a number for
  // property 5 gives a type mismatch.
  EXPECT_EQ(ErrorOf([&] { c.GetProperty(0); }), kErrBadCreator);
  EXPECT_EQ(ErrorOf([&] { c.SetProperty(11, 1); }), kErrBadCreator);
  EXPECT_EQ(ErrorOf([&] { c.SetProperty(5, "x"); }), fl::com::kErrTypeMismatch);
}

TEST_F(ConduitsTest, BackupConduitAndControlCounts) {
  EXPECT_EQ(GetBackupConduit(), "bakcn20.dll");
  SetBackupConduit("/sys/DummyBackup.exe");
  EXPECT_EQ(GetBackupConduit(), "/sys/DummyBackup.exe");
  EXPECT_EQ(GetControlCounts().applied, 0u);
  // Each apply counts once, and a restart records the flags it was given.
  ApplyConduitChanges();
  ApplyConduitChanges();
  RestartHotSyncManager(5);
  auto counts = GetControlCounts();
  EXPECT_EQ(counts.applied, 2u);
  EXPECT_EQ(counts.restarts, 1u);
  EXPECT_EQ(counts.lastRestartFlags, 5);
}

}  // namespace
}  // namespace fl::hotsync
