/*
 * Adapts HotSync Manager's user store to the Sync Suite's UserDirectory, and installs that adapter
 * as the process's directory unless one of its kind is already set.
 */
#include "platform/hotsync_admin/suite_users.h"

#include <memory>

#include "platform/hotsync_admin/users.h"

namespace fl::hotsync {

std::vector<fl::syncsuite::HotSyncUser> HotSyncUserDirectory::Users() const {
  std::vector<fl::syncsuite::HotSyncUser> out;
  try {
    for (const auto& u : ListUsers()) out.push_back({u.id, u.name, u.folder});
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

void UseHotSyncUsers() {
  auto current = fl::syncsuite::CurrentUserDirectory();
  // Any other kind of directory, such as a test's fixed list, is replaced.
  if (current && dynamic_cast<const HotSyncUserDirectory*>(current.get()) != nullptr) return;
  fl::syncsuite::SetUserDirectory(std::make_shared<HotSyncUserDirectory>());
}

}  // namespace fl::hotsync
