// A whole PRC install on a machine that only HotSync Manager set up: the
// user is added with the hotsync program, QletUt40.dll (loaded by path in
// another process) finds HotSync through the registry and queues a PRC, and
// the next HotSync puts it on the handheld and empties the queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/testing/run_program.h"
#include "platform/base/testing/temp.h"
#include "platform/handheld/device.h"
#include "platform/hotsync_admin/users.h"
#include "platform/registry/keys.h"
#include "platform/hotsync_admin/suite_user_directory.h"
#include "qlutil/tests/test_support.h"

namespace fl::qlutil {
namespace {

namespace fs = std::filesystem;
using fl::handheld::Device;
using fl::handheld::FourCC;

const fs::path kBin = FL_BIN_DIR;

// hotsync run to its end: its exit code and output.
base::testing::ProgramOutput Hotsync(std::vector<std::string> args) {
  args.insert(args.begin(), (kBin / "hotsync").string());
  return base::testing::RunProgram(args);
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i; (i = text.find(sep, start)) != std::string::npos; start = i + 1)
    parts.push_back(text.substr(start, i - start));
  parts.push_back(text.substr(start));
  return parts;
}

class PrcInstallEndToEndTest : public ::testing::Test {
 protected:
  // A one-resource application database as a PRC file.
  fs::path MakePrc(const std::string& file, const std::string& dbName) {
    const fs::path scratch = root_.Path() / "scratch";
    Device::Create(scratch);
    auto dev = Device::Open(scratch);
    fl::handheld::LocalID id = 0;
    EXPECT_EQ(dev->CreateDatabase(dbName, FourCC("Gm01"), fl::handheld::kTypeApplication, true, &id), 0);
    fl::handheld::OpenId ref = 0;
    EXPECT_EQ(dev->OpenDatabase(id, fl::handheld::kModeReadWrite, &ref), 0);
    const std::vector<uint8_t> code = {0x4E, 0x75, 0x00, 0x01};
    EXPECT_EQ(dev->PutResource(ref, fl::handheld::kTypeCode, 1, code), 0);
    EXPECT_EQ(dev->CloseDatabase(ref), 0);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(dev->ExportImage(id, bytes), 0);
    const fs::path path = root_.Path() / file;
    base::WriteFileAtomic(path, bytes);
    return path;
  }

  base::ScopedRoot root_;
};

TEST_F(PrcInstallEndToEndTest, APrcQueuedThroughTheLibraryIsOnTheHandheldAfterTheNextHotSync) {
  const auto added = Hotsync({"users", "add", "Ann"});
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  auto ann = hotsync::FindUserByName("Ann");
  ASSERT_TRUE(ann.has_value());
  const std::string id = std::to_string(ann->id);
  const fs::path prc = MakePrc("Game.prc", "Ledger Game");

  {
    testing::Peer designer("dll");
    // What the library's start-up found: only hotsync wrote any of it.
    std::vector<std::string> paths = Split(designer.Ask("paths"), '|');
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0], "Software\\Palm Computing\\Pilot Desktop");
    EXPECT_EQ(fs::path(paths[1]), fs::absolute(base::HotSyncDataRoot()).lexically_normal());
    EXPECT_EQ(fs::path(paths[2]), fs::canonical(kBin / "hotsync"));
    EXPECT_EQ(paths[3], std::to_string((4u << 16) | 1u));

    EXPECT_EQ(designer.Ask("pending " + id), "0");
    EXPECT_EQ(designer.Ask("install " + id + " " + prc.string()), "1");
    EXPECT_EQ(designer.Ask("pending " + id), "1");
    designer.Finish();
  }
  EXPECT_EQ(syncsuite::QueuedFiles(ann->folder).size(), 1u) << "in the queue hotsync reads";
  auto manager = registry::Key::Open(registry::Hive::kCurrentUser,
                                     "Software\\Palm Computing\\Pilot Desktop\\HotSync Manager");
  ASSERT_TRUE(manager.ok());
  EXPECT_EQ(manager->QueryNumber("Install" + id).value_or(0), 1u);

  Device::Create(Device::FolderForName("ann-handheld"));
  const auto synced = Hotsync({"sync", "--user", "Ann", "--device", "ann-handheld"});
  EXPECT_EQ(synced.status, 0) << synced.out << synced.err;

  {
    auto dev = Device::Open(Device::FolderForName("ann-handheld"));
    fl::handheld::LocalID onDevice = dev->FindDatabase("Ledger Game");
    ASSERT_NE(onDevice, 0u) << synced.out << synced.err;
    fl::handheld::DatabaseInfo info;
    ASSERT_EQ(dev->GetDatabaseInfo(onDevice, info), 0);
    EXPECT_EQ(info.type, fl::handheld::kTypeApplication);
  }
  EXPECT_TRUE(syncsuite::QueuedFiles(ann->folder).empty());
  testing::Peer after("dll");
  EXPECT_EQ(after.Ask("pending " + id), "0");
}

}  // namespace
}  // namespace fl::qlutil
