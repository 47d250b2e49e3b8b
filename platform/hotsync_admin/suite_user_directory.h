// HotSync users as the Sync Suite sees them, the sync information of the
// running HotSync, and the install queue's folder rule.
//
// The users themselves are kept by HotSync Manager (users.h); it
// hands the Suite a UserDirectory (suite_users.h). Every user's
// folder is a folder name relative to the HotSync data root
// (HotSyncDataRoot()).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fl::syncsuite {

struct HotSyncUser {
  int32_t id = 0;        // never 0 or -1 for a real user
  std::string name;      // UTF-8
  std::string folder;    // relative to the HotSync data root, e.g. "Ann"
};

class UserDirectory {
 public:
  virtual ~UserDirectory() = default;
  // Every HotSync user, in the order HotSync Manager keeps them.
  virtual std::vector<HotSyncUser> Users() const = 0;
};

// A fixed list (tests and tools).
class FixedUserDirectory : public UserDirectory {
 public:
  explicit FixedUserDirectory(std::vector<HotSyncUser> users) : users_(std::move(users)) {}
  std::vector<HotSyncUser> Users() const override { return users_; }

 private:
  std::vector<HotSyncUser> users_;
};

// The users of this process (set by HotSync Manager's library, or a test);
// nullptr when none was set.
void SetUserDirectory(std::shared_ptr<const UserDirectory> users);
std::shared_ptr<const UserDirectory> CurrentUserDirectory();

// The HotSync of the moment: sync type 0, 1 or 2 (neither side, the
// desktop, the handheld overwrites), the user's folder (relative to the
// data root) and name.
struct SyncInformation {
  int32_t syncType = 0;
  std::string userFolder;
  std::string userName;
};

// True when a user folder is usable under the data root: relative,
// non-empty, no "." or ".." part, no NUL, at most 255 bytes per part.
bool IsValidUserFolder(std::string_view folder);

// The install queue of a user: <HotSyncDataRoot()>/<user folder>/Install/.
// HotSync Manager installs every file in it onto the handheld at the end of
// a HotSync and deletes each file it installed. Throws SuiteError
// kErrNoSuchUser for a folder that IsValidUserFolder refuses. The folder is
// not created here.
std::filesystem::path InstallQueueFolder(std::string_view userFolder);
inline constexpr const char* kInstallFolderName = "Install";

// The files waiting in a user's queue, by name (temporary files of an
// unfinished copy excluded).
std::vector<std::filesystem::path> QueuedFiles(std::string_view userFolder);

}  // namespace fl::syncsuite
