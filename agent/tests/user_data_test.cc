// The HotSync user data that CONNECT carries, and the "|" rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/tests/agent_fixture.h"

namespace fl::agent::testing {
namespace {

// A relative folder is put under the root with a single separator, and an absolute one is kept.
// Backslashes become "/" and every result ends in "/"; an empty folder gives the root itself.
TEST(CompleteUserFolderTest, RelativeFoldersGetTheRootAndEveryFolderAFinalSeparator) {
  struct Case {
    const char* folder;
    const char* root;
    const char* expected;
  } cases[] = {
      {"Ann", "/r", "/r/Ann/"},       {"Ann", "/r/", "/r/Ann/"}, {"/x/Ann", "/r", "/x/Ann/"},
      {"/x/Ann/", "/r", "/x/Ann/"},   {"", "/r", "/r/"},         {"a\\b", "/r", "/r/a/b/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompleteUserFolder(c.folder, c.root), c.expected) << c.folder << " in " << c.root;
  }
}

// Bit 1 gives ".prc" and wins over 0x200, which gives ".pqa"; other bits such as 0x8 leave ".pdb".
TEST(DisplayedNameTest, ExtensionFollowsTheAttributeFlags) {
  EXPECT_EQ(DisplayedName("a", 0), "a.pdb");
  EXPECT_EQ(DisplayedName("a", 1), "a.prc");
  EXPECT_EQ(DisplayedName("a", 0x200), "a.pqa");
  EXPECT_EQ(DisplayedName("a", 0x201), "a.prc");
  EXPECT_EQ(DisplayedName("a", 0x8), "a.pdb");
}

class UserDataTest : public AgentWorld {
 protected:
  // Sets the handheld's user and the suite's sync information, then asks a fresh SuiteOps for the
  // user data; the sync type it returns is handed back through `syncType` when asked for.
  UserData Query(const std::string& handheldName, uint32_t handheldId,
                 syncsuite::SyncInformation sync, int32_t* syncType = nullptr) {
    handheld::DeviceSettings s = device_->Settings();
    s.user.name = handheldName;
    s.user.id = handheldId;
    device_->SetSettings(s);
    suite_->SetSync(std::move(sync));
    SuiteOps ops(state_.record, 0);
    UserData user;
    const int32_t t = ops.HotsyncDat(user);
    if (syncType != nullptr) *syncType = t;
    return user;
  }
  // The expected folder of a named user: under the HotSync data root, ending in "/".
  std::string Folder(const std::string& name) const {
    return (base::HotSyncDataRoot() / name).string() + "/";
  }
};

// Every case must arrive at the user Ann with id 42 and folder Ann. The user is found through the
// handheld's id, through the sync information's name or, when that name is unknown, through its
// folder. The -5 start shows that the sync type, the sync information's 2, is really written.
TEST_F(UserDataTest, FindsTheUserThroughTheHandheldOrTheSyncInformation) {
  struct Case {
    std::string hhName;
    uint32_t hhId;
    syncsuite::SyncInformation sync;
  } cases[] = {
      {"Ann", 42, {2, "Other", "Other"}},   // the handheld's user, its folder by id
      {"", 42, {2, "Other", "Other"}},      // no name on the handheld: name by id too
      {"", 0, {2, "", "Ann"}},              // the sync information's name
      {"", 0, {2, "Ann", "Bob"}},           // an unknown name: the folder
  };
  for (const Case& c : cases) {
    int32_t syncType = -5;
    const UserData u = Query(c.hhName, c.hhId, c.sync, &syncType);
    EXPECT_EQ(u.name, "Ann") << c.hhName << "/" << c.hhId;
    EXPECT_EQ(u.id, 42);
    EXPECT_EQ(u.folder, Folder("Ann"));
    EXPECT_EQ(syncType, 2);
  }
}

// When neither the handheld nor the sync information names a known user, the id is -1 and the name
// "Not Known". The folder still comes from the sync information, completed; an empty folder gives
// the data root with "/".
TEST_F(UserDataTest, NoUserAnywhereGivesMinusOneNotKnownAndACompletedFolder) {
  const UserData u = Query("", 0, {0, "Zed", "Zed"});
  EXPECT_EQ(u.id, -1);
  EXPECT_EQ(u.name, "Not Known");
  EXPECT_EQ(u.folder, Folder("Zed"));
  const UserData v = Query("", 0, {0, "", ""});
  EXPECT_EQ(v.folder, (base::HotSyncDataRoot()).string() + "/");
}

// The bar is replaced only in the name that is sent; the folder is still found through id 42.
TEST_F(UserDataTest, ABarInTheNameBecomesAnUnderscoreInConnect) {
  handheld::DeviceSettings s = device_->Settings();
  s.user.name = "A|B";
  s.user.id = 42;
  device_->SetSettings(s);
  const size_t c = AddControl(FakeControlScript{});
  RunAgent();
  ASSERT_GE(Texts(c).size(), 3u);
  EXPECT_EQ(Texts(c)[2], "CONNECT|A_B|42|" + Folder("Ann") + "|1|1.60.28|0");
}

// Sync information whose folder holds "|": that control gets no CONNECT,
// the next one is still tried.
TEST_F(UserDataTest, AFolderWithABarIsNeverSent) {
  // With no user on the handheld, the folder comes from the sync information and holds "|", so
  // each control stops after ALIVE. The priority-1 control is served first, and the second one is
  // still tried.
  handheld::DeviceSettings s = device_->Settings();
  s.user.id = 0;
  s.user.name = "";
  device_->SetSettings(s);
  suite_->SetSync({1, "a|b", "Nobody"});
  FakeControlScript one;
  one.priority = 1;
  const size_t a = AddControl(one);
  const size_t b = AddControl(FakeControlScript{});
  RunAgent();
  EXPECT_EQ(Texts(a).size(), 2u);  // PRIO, ALIVE
  EXPECT_EQ(Texts(b).size(), 2u);
}

}  // namespace
}  // namespace fl::agent::testing
