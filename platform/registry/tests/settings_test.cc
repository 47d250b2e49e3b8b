/*
 * Tests the settings layer, where an application, a section and a key name one string value,
 * against the fresh store that RegistryTest gives each case. The cases cover a missing value
 * versus an empty one, names that ignore case but keep their first spelling, the first-written
 * order of keys, deletion at each of the three levels, literal storage of any text, and refusal of
 * names that hold a NUL. Each case starts from an empty store, so counts such as the number of
 * listed applications hold only what that case wrote.
 */
#include "platform/registry/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/tests/registry_fixture.h"

namespace fl::registry {
namespace {

using testing::RegistryTest;
using Pairs = SettingPairs;

class SettingsTest : public RegistryTest {};

TEST_F(SettingsTest, MissingSettingGivesDefaultAndSavedOneItsValue) {
  // With a default, a missing setting gives that default. Without one it gives "". ReadSetting
  // tells the two apart: it returns an ok status with an empty optional, not an error.
  EXPECT_EQ(GetSetting("Ferrolink", "Debug", "Value", "0"), "0");
  EXPECT_EQ(GetSetting("Ferrolink", "Debug", "Value"), "");
  auto missing = ReadSetting("Ferrolink", "Debug", "Value");
  ASSERT_TRUE(missing.ok()) << missing.status().text;
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(SaveSetting("Ferrolink", "Debug", "Value", "5397").ok());
  EXPECT_EQ(GetSetting("Ferrolink", "Debug", "Value", "0"), "5397");
  // Saving "" stores a real value. GetSetting then returns "" instead of the default "0".
  ASSERT_TRUE(SaveSetting("Ferrolink", "Debug", "Value", "").ok());
  auto empty = ReadSetting("Ferrolink", "Debug", "Value");
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE(empty->has_value()) << "an empty value is a value, not a missing setting";
  EXPECT_EQ(**empty, "");
  EXPECT_EQ(GetSetting("Ferrolink", "Debug", "Value", "0"), "");
}

// Lookups ignore case at all three levels. The spelling of the first save ("SCorvalex", "Conduit",
// "Info1") is what listings return. Later saves under other spellings change only the value.
TEST_F(SettingsTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  ASSERT_TRUE(SaveSetting("SCorvalex", "Conduit", "Info1", "first").ok());
  EXPECT_EQ(GetSetting("scorvalex", "CONDUIT", "iNFO1"), "first");

  ASSERT_TRUE(SaveSetting("SCORVALEX", "conduit", "INFO1", "second").ok());
  // Info2 is first written under the spellings "scorvalex" and "CONDUIT". It is still listed under
  // the section's first spelling, "Conduit".
  ASSERT_TRUE(SaveSetting("scorvalex", "CONDUIT", "Info2", "x").ok());
  EXPECT_EQ(GetSetting("SCorvalex", "Conduit", "Info1"), "second");
  auto all = GetAllSettings("SCorvalex", "Conduit");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, (Pairs{{"Info1", "second"}, {"Info2", "x"}}));

  auto apps = ListSettingApplications();
  ASSERT_TRUE(apps.ok());
  // Three spellings of the application give one entry, not three.
  EXPECT_EQ(*apps, std::vector<std::string>{"SCorvalex"});
  auto sections = ListSettingSections("SCORVALEX");
  ASSERT_TRUE(sections.ok());
  EXPECT_EQ(*sections, std::vector<std::string>{"Conduit"});
}

TEST_F(SettingsTest, GetAllSettingsKeepsFirstWrittenOrder) {
  // The keys are written in the order C, A, B, D. Rewriting "strta" keeps StrtA's place and its
  // spelling. Deleting StrtC and saving it again moves it after StrtD, so the expected list is A,
  // B, D, C. A key in another section never shows up here.
  for (const char* k : {"StrtC", "StrtA", "StrtB", "StrtD"}) ASSERT_TRUE(SaveSetting("Ferrolink", "StrtPrc", k, k).ok());
  ASSERT_TRUE(SaveSetting("Ferrolink", "StrtPrc", "strta", "again").ok());  // keeps its place
  ASSERT_TRUE(DeleteSetting("Ferrolink", "StrtPrc", "StrtC").ok());
  ASSERT_TRUE(SaveSetting("Ferrolink", "StrtPrc", "StrtC", "back").ok());    // goes last
  ASSERT_TRUE(SaveSetting("Ferrolink", "Other", "StrtE", "elsewhere").ok());

  auto all = GetAllSettings("ferrolink", "strtprc");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, (Pairs{{"StrtA", "again"}, {"StrtB", "StrtB"}, {"StrtD", "StrtD"}, {"StrtC", "back"}}));

  // An unknown section is not an error: it gives ok with an empty list.
  auto none = GetAllSettings("Ferrolink", "NoSuchSection");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(SettingsTest, DeletesKeySectionAndApplication) {
  ASSERT_TRUE(SaveSetting("SCorvalex", "Disable", "AmemoD", "-1").ok());
  ASSERT_TRUE(SaveSetting("SCorvalex", "Disable", "Amemo0", "x").ok());
  ASSERT_TRUE(SaveSetting("SCorvalex", "Mains", "CRIDV9Exe", "memo").ok());
  ASSERT_TRUE(SaveSetting("Ferrolink", "Disable", "AmemoD", "keep").ok());

  // Deleting a key that is not there reports kFileNotFound. Deleting one key leaves its siblings
  // in place.
  EXPECT_EQ(DeleteSetting("SCorvalex", "Disable", "NoSuchKey").code, kFileNotFound);
  ASSERT_TRUE(DeleteSetting("scorvalex", "disable", "AMEMO0").ok());
  EXPECT_EQ(GetSetting("SCorvalex", "Disable", "Amemo0", "gone"), "gone");
  EXPECT_EQ(GetSetting("SCorvalex", "Disable", "AmemoD"), "-1");

  // Deleting a section leaves the application's other sections, and a section of the same name
  // under another application. Deleting it a second time reports kFileNotFound.
  ASSERT_TRUE(DeleteSettingSection("SCORVALEX", "DISABLE").ok());
  EXPECT_EQ(DeleteSettingSection("SCorvalex", "Disable").code, kFileNotFound);
  EXPECT_TRUE(GetAllSettings("SCorvalex", "Disable")->empty());
  EXPECT_EQ(GetSetting("SCorvalex", "Mains", "CRIDV9Exe"), "memo");
  EXPECT_EQ(GetSetting("Ferrolink", "Disable", "AmemoD"), "keep");

  // Deleting an application removes all of its sections. Deleting it again reports kFileNotFound,
  // and other applications are untouched.
  ASSERT_TRUE(DeleteSettingApplication("scorvalex").ok());
  EXPECT_EQ(DeleteSettingApplication("SCorvalex").code, kFileNotFound);
  EXPECT_EQ(GetSetting("SCorvalex", "Mains", "CRIDV9Exe", "0"), "0");
  EXPECT_EQ(GetSetting("Ferrolink", "Disable", "AmemoD"), "keep");
}

// Names and values from hosts and files are stored literally, whatever they
// hold; none of them can reach another setting or the store's tables.
TEST_F(SettingsTest, AnyTextIsStoredLiterally) {
  // This sentinel must read back unchanged at the end, showing that no text below reached another
  // setting.
  ASSERT_TRUE(SaveSetting("SCorvalex", "Conduit", "Info1", "untouched").ok());
  const std::vector<std::string> texts = {
      "O'Brien",
      "'; DROP TABLE settings; --",
      "\"); DELETE FROM settings; --",
      "a\\b\\c",
      "memo|PC|46000.5",
      "%s%n%d",
      "line1\r\nline2",
      "[section]\nkey=value",
      "Gr\xC3\xBC\xC3\x9F" "e",
      "",
  };
  for (const std::string& t : texts) {
    // Each text serves as application, section, key and value at once, so every position is
    // exercised.
    ASSERT_TRUE(SaveSetting(t, t, t, t).ok()) << t;
    EXPECT_EQ(GetSetting(t, t, t, "missing"), t);
    auto all = GetAllSettings(t, t);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(*all, (Pairs{{t, t}})) << t;
  }
  // Values may hold a NUL and keep their full length, here 3 bytes. Names may not (see the next
  // case).
  const std::string with_nul("a\0b", 3);
  ASSERT_TRUE(SaveSetting("App", "Sec", "Key", with_nul).ok());
  EXPECT_EQ(GetSetting("App", "Sec", "Key"), with_nul);

  EXPECT_EQ(GetSetting("SCorvalex", "Conduit", "Info1"), "untouched");
  auto apps = ListSettingApplications();
  ASSERT_TRUE(apps.ok());
  // The 10 texts, "" included, are distinct even ignoring case. Each adds one application, and
  // "SCorvalex" and "App" add two more, so 12 are listed.
  EXPECT_EQ(apps->size(), texts.size() + 2);
}

TEST_F(SettingsTest, NameHoldingNulIsRefused) {
  // The NUL sits at byte 4 of a 6-byte name. Save, delete and list refuse it with
  // kInvalidParameter. GetSetting has no status to return, so it gives the default instead.
  const std::string bad("Info\0x", 6);
  EXPECT_EQ(SaveSetting("SCorvalex", "Conduit", bad, "v").code, kInvalidParameter);
  EXPECT_EQ(GetSetting("SCorvalex", bad, "Info1", "dflt"), "dflt");
  EXPECT_EQ(DeleteSetting(bad, "Conduit", "Info1").code, kInvalidParameter);
  EXPECT_EQ(GetAllSettings("SCorvalex", bad).code(), kInvalidParameter);
}

}  // namespace
}  // namespace fl::registry
