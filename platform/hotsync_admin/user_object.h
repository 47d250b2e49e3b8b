// The Sync Suite's user object: HotSync's users (name, id, folder) and the
// HotSync data root, as a desktop program asks for them. It reads a
// UserDirectory (users.h) and needs no handheld, so it works in any
// process, inside a HotSync or not.
//
// Every operation first asks the process's FaultPlan (suite_error.h) and
// raises SuiteError and nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hotsync_admin/suite_error.h"
#include "platform/hotsync_admin/suite_user_directory.h"

namespace fl::syncsuite {

class UserObject {
 public:
  UserObject();  // the process's user directory
  explicit UserObject(std::shared_ptr<const UserDirectory> users);

  // 0 when no user has that name (ignoring case).
  int32_t IdByName(std::string_view name);
  // 0 when no user has that folder: relative to the data root or absolute
  // inside it, either separator, a final separator or not, ignoring case.
  int32_t IdByFolder(std::string_view folder);
  // The HotSync data root (absolute, no final separator).
  std::string RootFolder();
  // The user's folder relative to the data root (kErrNoSuchUser).
  std::string FolderById(int32_t id);
  std::string NameById(int32_t id);
  int32_t Count();
  std::vector<int32_t> Ids();

 private:
  std::vector<HotSyncUser> List();
  std::shared_ptr<const UserDirectory> users_;
};

}  // namespace fl::syncsuite
