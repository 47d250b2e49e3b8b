// HotSync users through the user exports, PRC install and the install
// check, over HotSync Manager's users in the test's own root.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/hotsync_admin/users.h"
#include "platform/registry/keys.h"
#include "platform/hotsync_admin/suite_user_directory.h"
#include "qlutil/qletut40.h"
#include "qlutil/runtime.h"
#include "qlutil/tests/test_support.h"

namespace fl::qlutil {
namespace {

namespace fs = std::filesystem;
using registry::Hive;
using registry::Key;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Installs a program file for a HotSync user, checks for pending installs, and runs the user
// exports against users created in the test root. InstallTest adds one user, Ann, and writes an
// 11-byte source file that each test installs into her "Install" folder. InstallFlag and Entries
// inspect the registry flag and the folder afterwards. ScriptedUsers replaces the user manager
// through Runtime's factory so that tests can feed it user records HotSync Manager would not
// create; UseUsers must restart the runtime for the factory to take effect. The last tests cover
// the random generator and its XOR copy.
constexpr char kHotSyncManagerKey[] = "Software\\Palm Computing\\Pilot Desktop\\HotSync Manager";

// Reads the number "Install<id>" under the HotSync Manager key. It returns nullopt when the key or
// the value is missing, so an absent flag differs from a zero flag.
std::optional<uint32_t> InstallFlag(int32_t id) {
  auto key = Key::Open(Hive::kCurrentUser, kHotSyncManagerKey);
  if (!key.ok()) return std::nullopt;
  auto v = key->QueryNumber("Install" + std::to_string(id));
  if (!v.ok()) return std::nullopt;
  return *v;
}

// The error_code form means a missing folder gives an empty list instead of an exception; names
// are sorted so that expectations do not depend on listing order.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class InstallTest : public testing::QlutilTest {
 protected:
  void SetUp() override {
    QlutilTest::SetUp();
    ann_ = hotsync::AddUser("Ann Lee");
    source_ = base::TempFolder() / "Game.prc";
    // Nine text bytes plus two binary bytes; the length is passed explicitly so the expected
    // contents compare byte for byte.
    base::WriteFileAtomic(source_, std::string("PRC bytes\x01\x02", 11));
  }
  fs::path InstallDir() const { return hotsync::UserFolderPath(ann_) / "Install"; }

  hotsync::HotSyncUser ann_;
  fs::path source_;
};

TEST_F(InstallTest, PrcForAKnownUserIsCopiedAndTheUserFlagged) {
  EXPECT_EQ(QL_CheckInstallPending(ann_.id), 0) << "no install folder yet";
  ASSERT_EQ(QL_InstallPRC(ann_.id, source_.c_str()), 1);
  EXPECT_EQ(base::ReadWholeText(InstallDir() / "Game.prc"), std::string("PRC bytes\x01\x02", 11));
  struct stat st {};
  ASSERT_EQ(::stat((InstallDir() / "Game.prc").c_str(), &st), 0);
  // The installed copy must be readable by all and writable only by its owner, whatever mode the
  // source had.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(InstallFlag(ann_.id), 1u);
  EXPECT_EQ(QL_CheckInstallPending(ann_.id), 1);
  // A successful install shows no error box.
  EXPECT_THAT(BoxTexts(), IsEmpty());
}

TEST_F(InstallTest, UnknownUserGetsNothingAndNoFlag) {
  // Ann has the only id, so id + 1 names no user.
  EXPECT_EQ(QL_InstallPRC(ann_.id + 1, source_.c_str()), 0);
  EXPECT_FALSE(InstallFlag(ann_.id + 1).has_value());
  EXPECT_FALSE(fs::exists(InstallDir()));
  EXPECT_EQ(QL_CheckInstallPending(ann_.id + 1), 0);
}

TEST_F(InstallTest, UserZeroIsTheRunningHotSyncUser) {
  // Id 0 stands for the user set by QL_SetHotSyncUserId; before any is set, the install fails and
  // writes nothing into Ann's folder.
  EXPECT_EQ(QL_InstallPRC(0, source_.c_str()), 0) << "outside a HotSync";
  EXPECT_THAT(Entries(hotsync::UserFolderPath(ann_)), IsEmpty());
  QL_SetHotSyncUserId(static_cast<uint32_t>(ann_.id));
  EXPECT_EQ(QL_InstallPRC(0, source_.c_str()), 1);
  EXPECT_EQ(InstallFlag(ann_.id), 1u);
  // QL_CheckInstallPending looks up id 0 literally, so it finds nothing even though Ann now has a
  // queued file.
  EXPECT_EQ(QL_CheckInstallPending(0), 0) << "the check does not stand 0 for the running user";
}

TEST_F(InstallTest, EmptyHotSyncDataFolderIsRefused) {
  auto core = Key::Open(Hive::kCurrentUser, "Software\\Palm Computing\\Pilot Desktop\\Core");
  // Removing Core's "Path" leaves the HotSync data folder empty; Restart makes the runtime read
  // the registry again.
  ASSERT_TRUE(core->DeleteValue("Path").ok());
  Restart();
  EXPECT_EQ(QL_InstallPRC(ann_.id, source_.c_str()), 0);
  EXPECT_EQ(QL_CheckInstallPending(ann_.id), 0);
  EXPECT_FALSE(InstallFlag(ann_.id).has_value());
  EXPECT_FALSE(fs::exists(InstallDir()));
}

TEST_F(InstallTest, FailedCopyShowsBox1050AndLeavesNoFlag) {
  std::string missing = (base::TempFolder() / "Missing.prc").string();
  EXPECT_EQ(QL_InstallPRC(ann_.id, missing.c_str()), 0);
  std::string target = (InstallDir() / "Missing.prc").string();
  EXPECT_THAT(BoxTexts(), ElementsAre("Quillet DLL Error 1050: Couldn't copy file to install directory.\n\n\n"
                                      "Source = \"" + missing + "\"\nTarget = \"" + target + "\""));
  EXPECT_FALSE(InstallFlag(ann_.id).has_value());
  // Entries gives an empty list both when the folder is missing and when it is empty, so either
  // way no partly copied file may remain.
  EXPECT_THAT(Entries(InstallDir()), IsEmpty()) << "no partial file";
}

TEST_F(InstallTest, TheFileGoesIntoHotSyncsQueueAndReplacesItsNameInOtherCase) {
  // A folder "INSTALL" is not the queue HotSync Manager installs from.
  fs::create_directories(hotsync::UserFolderPath(ann_) / "INSTALL");
  fs::create_directories(InstallDir());
  // A file already queued under the same name in other letter case is overwritten in place and
  // keeps its spelling, as the next checks show.
  base::WriteFileAtomic(InstallDir() / "GAME.PRC", std::string("old"));
  ASSERT_EQ(QL_InstallPRC(ann_.id, source_.c_str()), 1);
  EXPECT_THAT(Entries(hotsync::UserFolderPath(ann_) / "INSTALL"), IsEmpty());
  EXPECT_THAT(Entries(InstallDir()), ElementsAre("GAME.PRC"));
  EXPECT_EQ(base::ReadWholeText(InstallDir() / "GAME.PRC"), std::string("PRC bytes\x01\x02", 11));
  // The folder used must be the one the suite's user directory names as the install queue for
  // Ann's folder.
  EXPECT_EQ(InstallDir(), syncsuite::InstallQueueFolder(ann_.folder));
}

TEST_F(InstallTest, MissingHotSyncManagerKeyFailsAfterTheCopy) {
  // The flag is written after the copy, so without this key the call fails but the copied file
  // stays.
  ASSERT_TRUE(Key::Delete(Hive::kCurrentUser, kHotSyncManagerKey).ok());
  EXPECT_EQ(QL_InstallPRC(ann_.id, source_.c_str()), 0);
  EXPECT_TRUE(fs::exists(InstallDir() / "Game.prc"));
}

TEST_F(InstallTest, PendingCountsQueuedFilesNotFoldersNorUnfinishedCopies) {
  fs::create_directories(InstallDir() / "sub");
  EXPECT_EQ(QL_CheckInstallPending(ann_.id), 0);
  // A dot-prefixed ".tmp-" name like this one counts as a copy still in progress, not as a queued
  // file.
  base::WriteFileAtomic(InstallDir() / ".x.pdb.tmp-1", std::string("half"));
  EXPECT_EQ(QL_CheckInstallPending(ann_.id), 0) << "a copy still being written";
  base::WriteFileAtomic(InstallDir() / "x.pdb", std::string("x"));
  // Only a finished regular file counts; the subfolder made above never does.
  EXPECT_EQ(QL_CheckInstallPending(ann_.id), 1);
}

// A user manager that reports what a test wants, for names HotSync Manager
// would never make.
class ScriptedUsers final : public UserManager {
 public:
  // initResult is what Init returns, which lets a test choose what reopening the user manager
  // reports.
  explicit ScriptedUsers(std::vector<UserRecord> users, int32_t initResult = 1)
      : users_(std::move(users)), initResult_(initResult) {}
  int32_t Init(const std::string&) override { return initResult_; }
  void Uninit() override {}
  // Resets the cursor, so every FindFirstUser walks the list again from the first record.
  int32_t FindFirstUser(UserRecord* out, int32_t) override {
    next_ = 0;
    return FindNextUser(out, 0);
  }
  int32_t FindNextUser(UserRecord* out, int32_t) override {
    // Past the last record it returns 0 and leaves *out untouched.
    if (next_ >= users_.size()) return 0;
    *out = users_[next_++];
    return 1;
  }
  int32_t FindUserById(uint32_t id, UserRecord* out, int32_t) override {
    for (const auto& u : users_)
      if (u.id == id) {
        *out = u;
        return 1;
      }
    return 0;
  }
  // Records the name it received and then reports failure, so a test can see what name the export
  // passed without any user being added.
  int32_t AddUser(UserRecord* inOut, int32_t) override {
    addedNames.push_back(inOut->name);
    return 0;
  }
  int32_t DeleteUser(uint32_t, int32_t) override { return 0; }
  int32_t RenameUser(uint32_t, const std::string&, int32_t) override { return 0; }
  int32_t SaveUserChanges(int32_t) override { return 0; }

  // Static, because the runtime creates and owns the instance through the factory, and the test
  // can reach it only through the class; tests must clear it themselves.
  static inline std::vector<std::string> addedNames;

 private:
  std::vector<UserRecord> users_;
  int32_t initResult_;
  size_t next_ = 0;
};

class ScriptedUsersTest : public InstallTest {
 protected:
  void UseUsers(std::vector<UserRecord> users, int32_t initResult = 1) {
    // The lambda captures the records by value, so every instance the factory makes gets the same
    // script even after UseUsers has returned.
    Runtime::SetUserManagerFactory(
        [users, initResult] { return std::make_unique<ScriptedUsers>(users, initResult); });
    // The factory is only consulted when the runtime starts, hence the restart.
    Restart();
  }
  void TearDown() override {
    // Removes the scripted factory before the base teardown runs.
    Runtime::SetUserManagerFactory(nullptr);
    InstallTest::TearDown();
  }
};

TEST_F(ScriptedUsersTest, NamesThatAreNoPlainNamesInstallNothing) {
  // "../x" climbs out of the data root and "a/b" has a separator, so neither is a plain folder
  // name; only "Fine" is.
  UseUsers({{5, "Up", "../x", 0}, {6, "Deep", "a/b", 0}, {7, "Fine", "Fine", 0}});
  fs::create_directories(base::HotSyncDataRoot() / "Fine");
  for (uint32_t id : {5u, 6u}) {
    EXPECT_EQ(QL_InstallPRC(id, source_.c_str()), 0) << id;
    EXPECT_FALSE(InstallFlag(static_cast<int32_t>(id)).has_value());
    EXPECT_EQ(QL_CheckInstallPending(id), 0);
  }
  // Even for a valid user, a source path ending in ".." is refused.
  EXPECT_EQ(QL_InstallPRC(7, (base::TempFolder().string() + "/..").c_str()), 0);
  EXPECT_EQ(QL_InstallPRC(7, source_.c_str()), 1);
  // Nothing may land outside the data root through the "../x" folder.
  EXPECT_FALSE(fs::exists(base::RootFolder() / "x"));
}

TEST_F(ScriptedUsersTest, UserTextsAreBoundedInTheRecord) {
  // A 40-character name and a 300-character folder, both longer than their record fields.
  UseUsers({{9, std::string(40, 'n'), std::string(300, 'd'), 0x1234}});
  QuilletUser u;
  // Filling the record with 'x' first shows that the terminators come from the library and not
  // from leftover bytes.
  std::memset(&u, 'x', sizeof u);
  ASSERT_EQ(QL_FindFirstUser(&u, 0), 1);
  EXPECT_EQ(u.id, 9u);
  // The name is cut to 31 characters and the folder to 259, each followed by a terminator.
  EXPECT_EQ(std::string(u.name), std::string(31, 'n'));
  EXPECT_EQ(std::string(u.directory), std::string(259, 'd'));
  EXPECT_EQ(u.flags, 0x1234);
  EXPECT_EQ(QL_FindNextUser(&u, 0), 0);

  ScriptedUsers::addedNames.clear();
  std::memset(&u, 0, sizeof u);
  // With no terminator in the name field, the library may read at most 31 characters of it, as
  // addedNames then shows.
  std::memset(u.name, 'a', sizeof u.name);  // no terminator inside the field
  EXPECT_EQ(QL_AddUser(&u, 0), 0);
  EXPECT_THAT(ScriptedUsers::addedNames, ElementsAre(std::string(31, 'a')));
}

TEST_F(ScriptedUsersTest, AbandonReturnsWhatReopeningTheUserManagerReturned) {
  UseUsers({{9, "Nine", "Nine", 0}}, /*initResult=*/7);
  QuilletUser u;
  ASSERT_EQ(QL_FindFirstUser(&u, 0), 1);  // opens the user manager
  int32_t error = -1;
  // The return value is Init's result from reopening the manager (7), while the error output is
  // set to 0.
  EXPECT_EQ(QL_AbandonUserChanges(&error), 7);
  EXPECT_EQ(error, 0);
}

class UsersTest : public testing::QlutilTest {};

TEST_F(UsersTest, UsersAreFoundAddedAndDeletedThroughTheUserManager) {
  hotsync::HotSyncUser ann = hotsync::AddUser("Ann");
  hotsync::HotSyncUser bob = hotsync::AddUser("Bob");
  QuilletUser u{};
  std::vector<std::string> seen;
  // The loop stops as soon as a find returns 0.
  for (int32_t r = QL_FindFirstUser(&u, 0); r; r = QL_FindNextUser(&u, 0))
    seen.push_back(std::to_string(u.id) + ":" + u.name + ":" + u.directory);
  EXPECT_THAT(seen, ElementsAre(std::to_string(ann.id) + ":Ann:" + ann.folder,
                                std::to_string(bob.id) + ":Bob:" + bob.folder));
  ASSERT_EQ(QL_FindUserByID(static_cast<uint32_t>(bob.id), &u, 0), 1);
  EXPECT_STREQ(u.name, "Bob");
  EXPECT_EQ(QL_FindUserByID(999, &u, 0), 0);

  QuilletUser carl{};
  std::strcpy(carl.name, "Carl");
  ASSERT_EQ(QL_AddUser(&carl, 0), 1);
  // The new user gets the id after the highest one, and its folder is named after the user.
  EXPECT_EQ(carl.id, static_cast<uint32_t>(bob.id) + 1);
  EXPECT_STREQ(carl.directory, "Carl");
  // The add is only pending until the commit; HotSync Manager's users do not change before then.
  EXPECT_FALSE(hotsync::FindUserByName("Carl").has_value()) << "not before the commit";
  ASSERT_EQ(QL_DeleteUser(static_cast<uint32_t>(ann.id), 0), 1);
  ASSERT_EQ(QL_CommitUserChanges(0), 1);
  EXPECT_TRUE(hotsync::FindUserByName("Carl").has_value());
  EXPECT_FALSE(hotsync::FindUserByName("Ann").has_value());

  QuilletUser dora{};
  std::strcpy(dora.name, "Dora");
  ASSERT_EQ(QL_AddUser(&dora, 0), 1);
  int32_t error = -1;
  EXPECT_EQ(QL_AbandonUserChanges(&error), 1);
  EXPECT_EQ(error, 0);
  // Abandon dropped the uncommitted add, so Dora's id no longer resolves.
  EXPECT_EQ(QL_FindUserByID(dora.id, &u, 0), 0) << "the unsaved user went with the abandon";
  EXPECT_EQ(QL_RenameUser(static_cast<uint32_t>(bob.id), "Robert", 0), 0);
}

TEST_F(UsersTest, AbandonWithoutAnOpenUserManagerGives4001) {
  int32_t error = 0;
  // With no open user manager, abandon returns 0 and reports 4001 through its output.
  EXPECT_EQ(QL_AbandonUserChanges(&error), 0);
  EXPECT_EQ(error, 4001);
}

TEST_F(UsersTest, GeneratorIsTheDocumentedSequenceAndXorCopyIsItsOwnInverse) {
  // The step is value * 1103515245 + 12345 modulo 2^32; from seed 1 that gives 1103515245 + 12345
  // = 1103527590.
  EXPECT_EQ(QL_GenerateRandom(), 1103527590u) << "a fresh process starts at 1";
  QL_SeedRandom(1);
  EXPECT_EQ(QL_GenerateRandom(), 1103527590u);
  EXPECT_EQ(QL_GenerateRandom(), 1103527590u * 1103515245u + 12345u);

  const std::string plain = "The quick brown fox";
  std::string scrambled(plain.size(), '\0'), back(plain.size(), '\0');
  QL_SeedRandom(0xC0FFEE);
  // The call returns its destination pointer.
  EXPECT_EQ(QL_CopyRandomXOR(scrambled.data(), plain.data(), static_cast<uint32_t>(plain.size())), scrambled.data());
  EXPECT_NE(scrambled, plain);
  // Reseeding with the same value replays the same byte stream, so a second XOR gives back the
  // plain text.
  QL_SeedRandom(0xC0FFEE);
  QL_CopyRandomXOR(back.data(), scrambled.data(), static_cast<uint32_t>(plain.size()));
  EXPECT_EQ(back, plain);
  // A null destination returns null.
  EXPECT_EQ(QL_CopyRandomXOR(nullptr, plain.data(), 5), nullptr);

  // Each byte takes the low 8 bits of the next value: 0x41C67EA6, 0x967EB0E7, 0x2781E494.
  const uint8_t in[3] = {0x00, 0xFF, 0x0F};
  uint8_t out[3] = {};
  QL_SeedRandom(1);
  QL_CopyRandomXOR(out, in, 3);
  EXPECT_THAT(out, ElementsAre(0xA6, 0xE7 ^ 0xFF, 0x94 ^ 0x0F));
}

}  // namespace
}  // namespace fl::qlutil
