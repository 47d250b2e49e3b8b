// The start-up values: forms-engine folder, Palm Desktop keys, HotSync
// program, folders and version, as the registry holds them.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/root.h"
#include "platform/registry/keys.h"
#include "qlutil/paths.h"
#include "qlutil/qletut40.h"
#include "qlutil/runtime.h"
#include "qlutil/tests/test_support.h"

namespace fl::qlutil {
namespace {

using registry::Hive;
using registry::Key;
using registry::Value;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks the values read from the registry at start-up and the helper functions in paths.h. Each
// getter is called through Get twice, once with a buffer and once with a null buffer to ask for
// the size, and both calls must return the string's length. Tests edit the registry in the test
// root and call Restart so the runtime reads it again. The PathRules tests call the helpers
// directly: ProgramFolder, ParseVersionKey, and the file and registry path joins.
std::string Get(int32_t (*getter)(char*, uint32_t)) {
  char buf[300];
  int32_t n = getter(buf, sizeof buf);
  EXPECT_EQ(n, getter(nullptr, 0));
  EXPECT_EQ(static_cast<size_t>(n), std::string(buf).size());
  return buf;
}

class PathsTest : public testing::QlutilTest {};

TEST_F(PathsTest, StartUpReadsTheInstalledMachine) {
  // The forms-engine folder ends in a separator.
  EXPECT_EQ(Get(QL_GetQuilletDir), (root_.Path() / "quillet").string() + "/");
  EXPECT_EQ(Get(QL_GetLumbrixDir), Get(QL_GetQuilletDir));
  EXPECT_EQ(Get(QL_GetPalmKey), "Software\\Palm Computing\\Pilot Desktop");
  // The HotSync program's path; the HotSync folder below is that path with its last part removed.
  EXPECT_EQ(Get(QL_GetHotSyncPath), (base::SystemFolder() / "hotsync").string());
  EXPECT_EQ(Get(QL_GetHotSyncDir), base::SystemFolder().string());
  EXPECT_EQ(Get(QL_GetHotSyncDataDir), base::HotSyncDataRoot().string());
  EXPECT_EQ(QL_GetHotSyncVersion(), 0x00040001u);
  EXPECT_THAT(BoxTexts(), IsEmpty());
}

TEST_F(PathsTest, MissingFormsEngineKeyIsReportedAndLeavesTheFolderEmpty) {
  // Removing the vendor key takes the forms-engine value with it.
  ASSERT_TRUE(Key::Delete(Hive::kLocalMachine, "SOFTWARE\\Orvane").ok());
  Restart();
  EXPECT_EQ(QL_GetQuilletDir(nullptr, 0), 0);
  EXPECT_THAT(BoxTexts(),
              ElementsAre("Quillet is not installed properly. Please repair this installation or run the original "
                          "Quillet installer. HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Quillet Enterprise\\"
                          "CurrentVersion is missing."));
  // The missing key only empties this one folder.
  EXPECT_EQ(Get(QL_GetPalmKey), "Software\\Palm Computing\\Pilot Desktop") << "the rest is read as usual";
}

TEST_F(PathsTest, OlderPalmDesktopKeyWinsAndItsMachineTwinGivesTheVersion) {
  auto core = Key::Create(Hive::kCurrentUser, "Software\\U.S. Robotics\\Pilot Desktop\\Core");
  ASSERT_TRUE(core.ok());
  ASSERT_TRUE(core->SetValue("HotSyncPath", Value::Text("D:\\Apps\\Palm\\HotSync.exe")).ok());
  ASSERT_TRUE(core->SetValue("Path", Value::Text("/data/palm")).ok());
  // "Core" is not a version number and is skipped; "3.0" reads as 0x30000, lower than the result.
  for (const char* sub : {"3.0", "4.1", "Core", "4.01"})
    ASSERT_TRUE(Key::Create(Hive::kLocalMachine, std::string("SOFTWARE\\U.S. Robotics\\PalmPilot Desktop\\") + sub).ok());
  Restart();
  // When the older vendor's key exists, it is used instead of the Palm Computing key.
  EXPECT_EQ(Get(QL_GetPalmKey), "Software\\U.S. Robotics\\Pilot Desktop");
  EXPECT_EQ(Get(QL_GetHotSyncPath), "D:\\Apps\\Palm\\HotSync.exe");
  // The folder is the program path without its file name, with the drive letter kept.
  EXPECT_EQ(Get(QL_GetHotSyncDir), "D:\\Apps\\Palm");
  EXPECT_EQ(Get(QL_GetHotSyncDataDir), "/data/palm");
  EXPECT_EQ(QL_GetHotSyncVersion(), 0x00040001u) << "4.1 and 4.01 both read as 4 and 1";
}

TEST_F(PathsTest, WithoutPalmDesktopEverythingIsEmpty) {
  // The U.S. Robotics key does not exist here, so no Palm Desktop key remains.
  ASSERT_TRUE(Key::Delete(Hive::kCurrentUser, "Software\\Palm Computing").ok());
  Restart();
  EXPECT_EQ(Get(QL_GetPalmKey), "");
  EXPECT_EQ(Get(QL_GetHotSyncPath), "");
  EXPECT_EQ(Get(QL_GetHotSyncDir), "");
  EXPECT_EQ(Get(QL_GetHotSyncDataDir), "");
  EXPECT_EQ(QL_GetHotSyncVersion(), 0u);
}

TEST_F(PathsTest, ValueTooLongForItsBufferIsNotRead) {
  auto core = Key::Open(Hive::kCurrentUser, "Software\\Palm Computing\\Pilot Desktop\\Core");
  // "/" plus 259 characters is 260 in all, which is too long; the next value, at 259 characters,
  // still fits.
  ASSERT_TRUE(core->SetValue("Path", Value::Text("/" + std::string(259, 'p'))).ok());
  ASSERT_TRUE(core->SetValue("HotSyncPath", Value::Text("/" + std::string(258, 'h'))).ok());
  Restart();
  EXPECT_EQ(QL_GetHotSyncDataDir(nullptr, 0), 0);
  // The 259-character value is read, and its full length is returned.
  EXPECT_EQ(QL_GetHotSyncPath(nullptr, 0), 259);
}

TEST(PathRules, ProgramFolderIsDriveAndDirectory) {
  EXPECT_EQ(ProgramFolder("D:\\Apps\\Palm\\HotSync.exe"), "D:\\Apps\\Palm");
  EXPECT_EQ(ProgramFolder("/opt/palm/hotsync"), "/opt/palm");
  // A name with no folder, or a file right under the root, gives an empty folder.
  EXPECT_EQ(ProgramFolder("HotSync.exe"), "");
  EXPECT_EQ(ProgramFolder("/hotsync"), "");
  EXPECT_EQ(ProgramFolder(""), "");
}

TEST(PathRules, VersionKeysReadAsTwoIntegers) {
  struct Case {
    const char* name;
    bool ok;
    uint32_t version;
  };
  // The part before the dot goes to the high 16 bits and the part after it to the low 16 bits,
  // modulo 2^32. For example, 70000 << 16 drops the bit above 32, giving 0x11700000, plus 3. A
  // value of -1 fills the high half with 0xFFFF. A leading space and any third part are ignored.
  // Both sides of the dot need digits.
  for (const Case& c : std::vector<Case>{{"4.1", true, 0x40001},
                                         {"4.01", true, 0x40001},
                                         {"10.2", true, 0xA0002},
                                         {" 3.0", true, 0x30000},
                                         {"6.0.1", true, 0x60000},
                                         {"-1.2", true, 0xFFFF0002},
                                         {"70000.3", true, 0x11700003},
                                         {"Core", false, 0},
                                         {"4.", false, 0},
                                         {"4", false, 0},
                                         {".5", false, 0}}) {
    uint32_t v = 0;
    EXPECT_EQ(ParseVersionKey(c.name, &v), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(v, c.version) << c.name;
    }
  }
}

TEST(PathRules, JoinAddsOneSeparatorAndDropsTheNamesFirst) {
  EXPECT_EQ(JoinFilePath("C:\\Palm\\", "\\Joe"), "C:\\Palm\\Joe");
  // An empty base still gets the separator, giving a path from the root.
  EXPECT_EQ(JoinFilePath("", "Install"), "/Install");
  EXPECT_EQ(JoinFilePath("/a", "b"), "/a/b");
  // A separator at the end of the base and one at the start of the name become a single separator.
  EXPECT_EQ(JoinFilePath("/a/", "/b"), "/a/b");
  EXPECT_EQ(JoinKeyPath("Software\\Palm Computing\\Pilot Desktop", "HotSync Manager"),
            "Software\\Palm Computing\\Pilot Desktop\\HotSync Manager");
  // Registry paths join with a backslash in the same way, even onto an empty base.
  EXPECT_EQ(JoinKeyPath("", "HotSync Manager"), "\\HotSync Manager");
}

}  // namespace
}  // namespace fl::qlutil
