// The conduit's tests run it as HotSync Manager would, in one process: a
// simulated desktop with a listening designer, a handheld behind the Sync
// Manager libraries of the build (bound by path from the "HotSync folder"),
// the forms-engine folder with test device-data plug-ins, and a stand-in for
// the utility library's queue and session fields.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/testing/temp.h"
#include "platform/desktop/sim_desktop.h"
#include "platform/handheld/device.h"
#include "platform/syncmgr/syncmgr_host.h"

namespace fl::conduit::testing {

struct QueuedCommand {
  int32_t type;
  std::string file;
  uint32_t creator = 0x4C42514C;
  std::string plugin = {};
  int32_t options = 0, major = 4, minor = 1;
};

class ConduitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs `body` as the HotSync process while the designer listens; the
  // handheld is reachable through the Sync Manager meanwhile.
  void RunAsHotSync(const std::function<void()>& body);
  // Runs a whole session with the queued commands; its result.
  int32_t RunSession(const std::string& user = "Ann");
  // Binds the build's Sync Manager table directly (for the table commands
  // outside a session).
  void BindSyncManager();

  // The application directory "QL-EE_SysHeap" with this block.
  void MakeDirectory(uint16_t version, uint32_t userId, size_t size = 26);
  // A device-data plug-in of the build under Bin/QDDI/ as `name`.
  void InstallPlugin(const std::string& kind, const std::string& name = "Qddi_PalmDB.dll");
  std::filesystem::path QuilletDir() const { return quillet_; }
  std::unique_ptr<handheld::Device>& Device() { return device_; }

 public:  // the stand-in utility library and host reach these

  base::ScopedRoot root_;
  base::VirtualClock clock_{base::CivilTime{2026, 3, 14, 9, 26, 53}};
  desktop::SimWorld world_{clock_};
  std::filesystem::path quillet_;
  std::filesystem::path deviceFolder_;
  std::unique_ptr<handheld::Device> device_;

  // What the stand-in utility library recorded.
  std::vector<QueuedCommand> queue_;
  std::string hotSyncDir_;
  std::string userName_;
  uint32_t userId_ = 0xFFFF, creatorId_ = 0, hotSyncUserId_ = 0xFFFF;
  std::vector<uint32_t> hotSyncUserIds_;
  std::vector<int32_t> cmdTypes_;
  // Broadcasts the designer saw: (first, second).
  std::vector<std::pair<int64_t, int64_t>> broadcasts_;
  // The designer holds the wait flag for this many yields after the start.
  int holdWaitFlag_ = 0;
  int waitFlag_ = 0;
  // Log lines "activity text", dialogs shown, yields.
  std::vector<std::string> log_;
  std::vector<std::string> dialogs_;
  int yields_ = 0;
  // The HotSync is cancelled once the Sync Manager has asked this many times
  // (-1: never).
  int cancelAfterChecks_ = -1;
};

}  // namespace fl::conduit::testing
