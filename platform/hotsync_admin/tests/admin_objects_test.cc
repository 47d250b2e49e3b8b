// The Sync Suite's objects that need no handheld (user, install, utility)
// and its errors, in a process without the simulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/testing/temp.h"
#include "platform/hotsync_admin/install_object.h"
#include "platform/hotsync_admin/tests/expect_suite_error.h"
#include "platform/hotsync_admin/user_object.h"
#include "platform/hotsync_admin/utility.h"

namespace fl::syncsuite {
namespace {

namespace fs = std::filesystem;

class AdminObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Faults().Clear();
    root_ = std::make_unique<base::ScopedRoot>();
    SetUserDirectory(std::make_shared<FixedUserDirectory>(std::vector<HotSyncUser>{
        {77, "Ann Lee", "AnnL"}, {78, "Bob", "bob/sub"}}));
  }
  void TearDown() override {
    SetUserDirectory(nullptr);
    Faults().Clear();
    root_.reset();
  }

  std::unique_ptr<base::ScopedRoot> root_;
};

TEST_F(AdminObjectsTest, UserObject) {
  UserObject u;
  EXPECT_EQ(u.IdByName("ann lee"), 77);
  EXPECT_EQ(u.IdByName("Nobody"), 0);
  EXPECT_EQ(u.IdByName(""), 0);
  const std::string root = base::HotSyncDataRoot().string();
  struct Case {
    std::string folder;
    int32_t id;
  } folders[] = {{"AnnL", 77}, {"annl/", 77}, {root + "/AnnL", 77}, {root + "\\AnnL\\", 77},
                 {"bob\\sub", 78}, {"/elsewhere/AnnL", 0}, {root, 0}, {"", 0}};
  for (const auto& c : folders) EXPECT_EQ(u.IdByFolder(c.folder), c.id) << c.folder;
  EXPECT_EQ(u.RootFolder(), root);
  EXPECT_EQ(u.FolderById(78), "bob/sub");
  EXPECT_EQ(u.NameById(77), "Ann Lee");
  EXPECT_EQ(u.Count(), 2);
  EXPECT_EQ(u.Ids(), (std::vector<int32_t>{77, 78}));
  ExpectSuiteError(kErrNoSuchUser, [&] { u.NameById(0); }, "id 0");
  ExpectSuiteError(kErrNoSuchUser, [&] { u.FolderById(-1); }, "id -1");
  SetUserDirectory(nullptr);
  ExpectSuiteError(kErrNoUsers, [&] { UserObject().Count(); }, "no directory");
}

TEST_F(AdminObjectsTest, InstallCopiesIntoTheQueueAtOnce) {
  const fs::path work = root_->Path() / "work";
  fs::create_directories(work);
  const fs::path file = work / "FsetLogo.pdb";
  std::ofstream(file, std::ios::binary) << "logo database";
  InstallObject inst;
  inst.Install(77, file.string());
  fs::remove(file);  // the caller deletes its work copy right away
  const fs::path queued = InstallQueueFolder("AnnL") / "FsetLogo.pdb";
  EXPECT_EQ(queued, base::HotSyncDataRoot() / "AnnL" / "Install" / "FsetLogo.pdb");
  EXPECT_EQ(base::ReadWholeText(queued), "logo database");
  EXPECT_EQ(QueuedFiles("AnnL"), std::vector<fs::path>{queued});

  // The same name again (in any case) waits for the second operation.
  const fs::path again = work / "FSETLOGO.PDB";
  std::ofstream(again, std::ios::binary) << "newer";
  ExpectSuiteError(kErrAlreadyQueued, [&] { inst.Install(77, again.string()); }, "queued");
  inst.SecondOperation(77, "FSETLOGO.PDB");
  inst.Install(77, again.string());
  EXPECT_EQ(QueuedFiles("AnnL").size(), 1u);
  EXPECT_EQ(base::ReadWholeText(QueuedFiles("AnnL").front()), "newer");
  inst.SecondOperation(77, "nothing-queued.pdb");  // nothing to remove is no failure

  for (int32_t id : {0, -1, 999}) {
    ExpectSuiteError(kErrNoSuchUser, [&] { inst.Install(id, again.string()); }, "unknown user");
    ExpectSuiteError(kErrNoSuchUser, [&] { inst.SecondOperation(id, "x.pdb"); }, "unknown user");
  }
  ExpectSuiteError(kErrFileNotFound, [&] { inst.Install(77, (work / "missing.pdb").string()); }, "missing");
  ExpectSuiteError(kErrInvalidArgument, [&] { inst.SecondOperation(77, "../x.pdb"); }, "separator");
  ExpectSuiteError(kErrInvalidArgument, [&] { inst.SecondOperation(77, ".."); }, "dots");
  // A user folder that would lead out of the data root is no queue.
  SetUserDirectory(std::make_shared<FixedUserDirectory>(std::vector<HotSyncUser>{{5, "Evil", "../out"}}));
  ExpectSuiteError(kErrNoSuchUser, [&] { inst.Install(5, again.string()); }, "escaping folder");
  EXPECT_FALSE(fs::exists(base::HotSyncDataRoot().parent_path() / "out"));
}

TEST_F(AdminObjectsTest, Utility) {
  Utility u;
  EXPECT_EQ(u.Swap16(0x0102), 0x0201);
  EXPECT_EQ(u.Swap16(static_cast<int16_t>(0xFF00)), 0x00FF);
  EXPECT_EQ(u.Swap32(0x01020304), 0x04030201);
  EXPECT_EQ(u.Swap32(static_cast<int32_t>(0x80000001u)), 0x01000080);
  // Codes are code-page bytes, the first in the most significant byte, both
  // ways; UTF-8 text on this side.
  struct Code {
    std::string text;
    uint32_t value;
  } codes[] = {{"code", 0x636F6465}, {"LBQL", 0x4C42514C}, {"TAVZ", 0x5441565A},
               {"\xC3\xBF" "abc", 0xFF616263},  // "ÿabc"
               {"ab\xE2\x82\xAC" "d", 0x61628064}};  // "€" is 0x80
  for (const auto& c : codes) {
    EXPECT_EQ(static_cast<uint32_t>(u.CreatorValue(c.text, -1)), c.value) << c.text;
    EXPECT_EQ(u.CodeText(static_cast<int32_t>(c.value), -1), c.text) << c.text;
  }
  for (std::string bad : {"ABC", "ABCDE", "", "ab\xE2\x9C\x93" "d", "ab\xFF" "cd"})
    ExpectSuiteError(kErrInvalidArgument, [&] { u.CreatorValue(bad, -1); }, bad.c_str());
}

// A failure made without a number or text (an injected one, say) still
// has both, and its message tells the number the caller sees.
TEST(SuiteErrorTest, NumberAndTextAreNeverEmptyAndTheMessageAgrees) {
  struct Case {
    int32_t number;
    std::string description;
    int32_t wantNumber;
    std::string wantDescription;
  } cases[] = {
      {0, "", kErrHandheld, "Handheld error"},
      {0, "lost", kErrHandheld, "lost"},
      {kErrNotFound, "", kErrNotFound, "Database not found"},
      {kErrNotFound, "MemoDB", kErrNotFound, "MemoDB"},
  };
  for (const auto& c : cases) {
    const SuiteError e(c.number, c.description);
    EXPECT_EQ(e.Number(), c.wantNumber) << c.description;
    EXPECT_EQ(e.Description(), c.wantDescription);
    EXPECT_EQ(std::string(e.what()), c.wantDescription + " (" + std::to_string(c.wantNumber) + ")");
  }
}

}  // namespace
}  // namespace fl::syncsuite
