/*
 * Holds the process's user directory in a mutex-guarded slot and maps user folders to install
 * queues under HotSyncDataRoot. IsValidUserFolder gates each folder before InstallQueueFolder
 * builds a path, and QueuedFiles lists that folder.
 */
#include "platform/hotsync_admin/suite_user_directory.h"

#include <algorithm>
#include <mutex>

#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/hotsync_admin/suite_error.h"

namespace fl::syncsuite {

namespace {
std::mutex& UsersMutex() {
  static std::mutex mu;
  return mu;
}
std::shared_ptr<const UserDirectory>& UsersSlot() {
  static std::shared_ptr<const UserDirectory> users;
  return users;
}
}  // namespace

void SetUserDirectory(std::shared_ptr<const UserDirectory> users) {
  std::lock_guard lock(UsersMutex());
  UsersSlot() = std::move(users);
}

std::shared_ptr<const UserDirectory> CurrentUserDirectory() {
  std::lock_guard lock(UsersMutex());
  // Returns a copy of the pointer, so a caller keeps its directory alive even after
  // SetUserDirectory replaces it; it is null until one is set.
  return UsersSlot();
}

bool IsValidUserFolder(std::string_view folder) {
  if (folder.empty() || folder.find('\0') != std::string_view::npos) return false;
  if (folder.front() == '/' || folder.front() == '\\') return false;
  size_t start = 0;
  // Using <= lets the part after the last separator be checked. Example: "alice/" yields "alice"
  // and then an empty final part, which is accepted; "a//b" fails on its empty middle part.
  while (start <= folder.size()) {
    size_t end = folder.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = folder.size();
    const std::string_view part = folder.substr(start, end - start);
    // A final separator is allowed; empty parts elsewhere are not.
    if (part.empty() && end != folder.size()) return false;
    if (part == "." || part == ".." || part.size() > 255) return false;
    start = end + 1;
  }
  return true;
}

std::filesystem::path InstallQueueFolder(std::string_view userFolder) {
  if (!IsValidUserFolder(userFolder))
    Raise(kErrNoSuchUser, "the user folder \"" + std::string(userFolder) + "\" is not usable");
  return base::HotSyncDataRoot() / base::ToSlashes(userFolder) / kInstallFolderName;
}

std::vector<std::filesystem::path> QueuedFiles(std::string_view userFolder) {
  std::vector<std::filesystem::path> out;
  const auto folder = InstallQueueFolder(userFolder);
  std::error_code ec;
  // A missing or unreadable folder sets ec and yields an empty list instead of a failure.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;  // a copy still being written
    if (!it->is_regular_file()) continue;
    out.push_back(it->path());
  }
  // Sorted so callers see queued files in path order whatever order the directory gives.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace fl::syncsuite
