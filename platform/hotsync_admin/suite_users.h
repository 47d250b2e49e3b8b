// Joins the Sync Suite's user and install objects of this process to
// HotSync Manager's users: with UseHotSyncUsers() they read the users kept
// here (users.h). Needs no handheld, so a control or a utility library that
// asks the Suite for users or queues a file links no simulator.
#pragma once

#include <vector>

#include "platform/hotsync_admin/suite_user_directory.h"

namespace fl::hotsync {

// The Suite's view of the HotSync users: read from the registry store at
// every call, so users added by other processes show at once. A store that
// cannot be read gives no users.
class HotSyncUserDirectory final : public fl::syncsuite::UserDirectory {
 public:
  std::vector<fl::syncsuite::HotSyncUser> Users() const override;
};

// Installs HotSyncUserDirectory as the Suite's user directory of this
// process (idempotent).
void UseHotSyncUsers();

}  // namespace fl::hotsync
