#include "platform/base/testing/temp.h"
// The Sync Suite's user and install objects over HotSync Manager's users,
// in a process without the simulator (as a control or QletUt40 uses them).
#include "platform/hotsync_admin/suite_users.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/hotsync_admin/users.h"
#include "platform/hotsync_admin/install_object.h"
#include "platform/hotsync_admin/user_object.h"

namespace fl::hotsync {
namespace {

namespace fs = std::filesystem;
namespace ss = fl::syncsuite;

class SuiteUsersTest : public ::testing::Test {
 protected:
  void SetUp() override { UseHotSyncUsers(); }
  void TearDown() override { ss::SetUserDirectory(nullptr); }
  fl::base::ScopedRoot root_;
};

TEST_F(SuiteUsersTest, UserObjectSeesEveryUserAsTheyComeAndGo) {
  ss::UserObject users;
  EXPECT_EQ(users.Count(), 0);
  const HotSyncUser ann = AddUser("Ann Lee", 12);
  // Added after the object was made (by any process): seen at the next call.
  EXPECT_EQ(users.Ids(), std::vector<int32_t>{12});
  EXPECT_EQ(users.IdByName("ANN LEE"), 12);
  EXPECT_EQ(users.IdByFolder(UserFolderPath(ann).string() + "/"), 12);
  EXPECT_EQ(users.FolderById(12), ann.folder);
  EXPECT_EQ(users.RootFolder(), fl::base::HotSyncDataRoot().string());
  ASSERT_TRUE(RemoveUser("Ann Lee"));
  EXPECT_EQ(users.IdByName("Ann Lee"), 0);
  // Asking again keeps the one directory.
  const auto before = ss::CurrentUserDirectory();
  UseHotSyncUsers();
  EXPECT_EQ(ss::CurrentUserDirectory(), before);
}

TEST_F(SuiteUsersTest, InstallObjectQueuesIntoTheHotSyncUsersFolder) {
  const HotSyncUser bob = AddUser("Bob");
  const fs::path file = root_.Path() / "Game.prc";
  std::ofstream(file, std::ios::binary) << "prc";
  ss::InstallObject().Install(bob.id, file.string());
  EXPECT_EQ(ss::QueuedFiles(bob.folder),
            std::vector<fs::path>{UserFolderPath(bob) / ss::kInstallFolderName / "Game.prc"});
  EXPECT_EQ(fl::base::ReadWholeText(ss::QueuedFiles(bob.folder).front()), "prc");
}

}  // namespace
}  // namespace fl::hotsync
