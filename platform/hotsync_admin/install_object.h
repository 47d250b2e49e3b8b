// The Sync Suite's install object: puts a file into a HotSync user's install
// queue (users.h, InstallQueueFolder), from which HotSync Manager installs
// it onto the handheld at the end of the user's next HotSync. It copies the
// file when it is called and needs no handheld.
//
// Every operation first asks the process's FaultPlan (suite_error.h) and
// raises SuiteError and nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/hotsync_admin/suite_error.h"
#include "platform/hotsync_admin/suite_user_directory.h"

namespace fl::syncsuite {

class InstallObject {
 public:
  InstallObject();  // the process's user directory
  explicit InstallObject(std::shared_ptr<const UserDirectory> users);

  // Copies the file into the user's install queue now, under its own file
  // name; the original may be deleted right after. kErrNoSuchUser (0, -1,
  // any unknown id), kErrFileNotFound, kErrAlreadyQueued (a file of that
  // name, ignoring case, waits already), kErrFileIo.
  void Install(int32_t userId, std::string_view path);
  // The second operation: removes the queued file of that name (ignoring
  // case) so that the retry that follows can queue the new one; nothing
  // queued is no failure. kErrNoSuchUser, kErrInvalidArgument for a name
  // that is not a plain file name.
  void SecondOperation(int32_t userId, std::string_view fileName);

 private:
  HotSyncUser FindUser(int32_t id);
  std::shared_ptr<const UserDirectory> users_;
};

}  // namespace fl::syncsuite
