// The handheld and the HotSync the Sync Suite's objects work on, and the
// process's current one. Promises one Suite call at a time per session (its
// mutex); it opens no device and never calls the handheld itself: HotSync
// Manager, or the conduit program it started, sets the session and the
// objects that reach the handheld use it.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "platform/handheld/device.h"
#include "platform/hotsync_admin/suite_user_directory.h"

namespace fl::syncsuite {

// The handheld and the HotSync the objects work on.
class Session {
 public:
  Session(handheld::Device* device, SyncInformation sync);
  handheld::Device* Device() const { return device_; }
  const SyncInformation& Sync() const { return sync_; }
  void SetSync(SyncInformation sync) { sync_ = std::move(sync); }
  // One Suite call at a time per session.
  std::recursive_mutex& Mutex() { return mu_; }

 private:
  handheld::Device* device_;
  SyncInformation sync_;
  std::recursive_mutex mu_;
};

// The process's current session (nullptr: no HotSync is running here).
void SetCurrentSession(std::shared_ptr<Session> session);
std::shared_ptr<Session> CurrentSession();

}  // namespace fl::syncsuite
