/*
 * Tests the HotSync user store: adding users with chosen or automatic ids, listing in id order,
 * finding by name, id or folder, removal that leaves files behind, refusal of bad or taken names
 * and ids, and how user names become folder names. Each fixture test holds its own ScopedRoot, and
 * checks such as the first id being 1 expect it to start with no users.
 */
#include "platform/base/testing/temp.h"
#include "platform/hotsync_admin/users.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/root.h"

namespace fl::hotsync {
namespace {

namespace fs = std::filesystem;

class UsersTest : public ::testing::Test {
 protected:
  fl::base::ScopedRoot root_;
};

TEST_F(UsersTest, AddListFindAndRemoveRoundTrip) {
  auto ann = AddUser("Ann Smith");
  auto bob = AddUser("bob", 4000);
  auto cy = AddUser("Cy");
  // The first automatic id in an empty store is 1; after the chosen 4000 the next is the highest
  // plus one, 4001, not the gap at 2.
  EXPECT_EQ(ann.id, 1);
  EXPECT_EQ(bob.id, 4000);
  EXPECT_EQ(cy.id, 4001);  // above every id in use
  EXPECT_EQ(ann.folder, "Ann Smith");
  EXPECT_TRUE(fs::is_directory(UserFolderPath(ann)));
  EXPECT_EQ(UserFolderPath(ann), fl::base::HotSyncDataRoot() / "Ann Smith");

  EXPECT_EQ(ListUsers(), (std::vector<HotSyncUser>{ann, bob, cy}));
  EXPECT_EQ(FindUserByName("ANN smith"), ann);
  EXPECT_EQ(FindUserById(4000), bob);
  // Names match whole, ignoring case, never by prefix.
  EXPECT_FALSE(FindUserByName("Ann"));
  EXPECT_FALSE(FindUserById(2));

  std::ofstream(UserFolderPath(bob) / "keep.pdb") << "x";
  // Removal matches the name ignoring case; the second call is false because the user is already
  // gone.
  EXPECT_TRUE(RemoveUser("BOB"));
  EXPECT_FALSE(RemoveUser("bob"));
  EXPECT_EQ(ListUsers(), (std::vector<HotSyncUser>{ann, cy}));
  // The removed user's files stay.
  EXPECT_TRUE(fs::exists(fl::base::HotSyncDataRoot() / "bob" / "keep.pdb"));
}

TEST_F(UsersTest, FindByFolderTakesNamesAndPathsInsideTheRoot) {
  auto ann = AddUser("Ann");
  const std::string root = fl::base::HotSyncDataRoot().string();
  for (const std::string& f : {std::string("Ann"), std::string("ann/"), root + "/Ann",
                               root + "/ANN/", root + "\\Ann\\"}) {
    EXPECT_EQ(FindUserByFolder(f), ann) << f;
  }
  for (const std::string& f : {std::string(""), std::string("/elsewhere/Ann"), root,
                               root + "/Ann/x", std::string("..")}) {
    EXPECT_FALSE(FindUserByFolder(f)) << f;
  }
}

TEST_F(UsersTest, RefusesBadNamesAndTakenNamesOrIds) {
  AddUser("Ann", 7);
  struct Case {
    std::string name;
    std::optional<int32_t> id;
  };
  const Case cases[] = {
      {"", std::nullopt},        {"a\nb", std::nullopt}, {std::string("a\0b", 3), std::nullopt},
      {"ANN", std::nullopt},     {"Bob", 7},             {"Bob", 0},
      {"Bob", -1},               {std::string(256, 'x'), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(AddUser(c.name, c.id), HotSyncError) << c.name;
  }
  EXPECT_EQ(ListUsers().size(), 1u);
}

TEST(FolderNameFor, IsAlwaysAPlainSafeName) {
  struct Case {
    const char* name;
    const char* folder;
  };
  // "../../etc" first becomes ".._.._etc", then its leading dots are trimmed to give "_.._etc";
  // names that trim to nothing become "User".
  const Case cases[] = {
      {"Ann", "Ann"},
      {"../../etc", "_.._etc"},
      {"..", "User"},
      {".", "User"},
      {"  . ", "User"},
      {"a/b\\c", "a_b_c"},
      {"x:y*z?\"<>|", "x_y_z_____"},
      {"Zoë Müller", "Zoë Müller"},
      {".hidden.", "hidden"},
      {"tab\there", "tab_here"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderNameFor(c.name), c.folder) << c.name;
  // Cut to 64 bytes, never inside a character.
  std::string longName;
  // 40 two-byte characters are 80 bytes; the cut keeps 32 of them, exactly 64 bytes.
  for (int i = 0; i < 40; ++i) longName += "é";  // 2 bytes each
  EXPECT_EQ(FolderNameFor(longName).size(), 64u);
  EXPECT_EQ(FolderNameFor(std::string(100, 'a')), std::string(64, 'a'));
}

TEST_F(UsersTest, FolderNamesNeverClashAndNeverFollowALink) {
  auto a = AddUser("A/B");
  auto b = AddUser("A\\B");
  EXPECT_EQ(a.folder, "A_B");
  // Both names map to "A_B", so the second gets the suffix "_2".
  EXPECT_EQ(b.folder, "A_B_2");
  // An entry that is a symbolic link (or a file) is not taken as a folder.
  const fs::path root = fl::base::HotSyncDataRoot();
  fs::create_directory_symlink("/tmp", root / "Eve");
  std::ofstream(root / "Dan") << "file";
  // The link and the plain file occupy "Eve" and "Dan", so the suffix "_2" is chosen.
  EXPECT_EQ(AddUser("Eve").folder, "Eve_2");
  EXPECT_EQ(AddUser("Dan").folder, "Dan_2");
  // A folder left by a removed user of the same name is taken again.
  AddUser("Fay");
  RemoveUser("Fay");
  // The leftover real folder is reused with its existing spelling "Fay", not "fay".
  EXPECT_EQ(AddUser("fay").folder, "Fay");
}

}  // namespace
}  // namespace fl::hotsync
