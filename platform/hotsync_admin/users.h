// The HotSync users of the desktop (the user manager): each has a name, a
// 32-bit id and a folder under the HotSync data root
// (fl::base::HotSyncDataRoot()) that holds the user's files and install
// queue. Users live in the registry store under
// HKEY_CURRENT_USER\Software\HotSync\Users\<id>, shared by every process.
//
// Names compare ignoring ASCII case. A user's folder name is made from the
// name once, when the user is added, and is always a plain file name (no
// separator, no "..", no control character), so a user name can never
// point outside the data root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hotsync_admin/hotsync_error.h"

namespace fl::hotsync {

struct HotSyncUser {
  int32_t id = 0;          // 1 .. 2^31-1 (0 and -1 mean "no user" to the agent)
  std::string name;        // UTF-8
  std::string folder;      // the folder's name inside the HotSync data root
  bool operator==(const HotSyncUser&) const = default;
};

// Every user, ordered by id. Throws HotSyncError when the store cannot be
// read.
std::vector<HotSyncUser> ListUsers();
// The user of that name (ignoring case), of that id, or whose folder is
// `folder`: a folder name, or a path inside the data root (either
// separator, a final separator allowed), compared ignoring case.
std::optional<HotSyncUser> FindUserByName(std::string_view name);
std::optional<HotSyncUser> FindUserById(int32_t id);
std::optional<HotSyncUser> FindUserByFolder(std::string_view folder);

// Adds a user and creates the user's folder. Without an id the user gets
// the smallest id above every id in use. Throws HotSyncError for an empty
// name, a name with a control character, a name or id already in use, an
// id below 1, or a store or folder that cannot be written; nothing is added
// then.
HotSyncUser AddUser(std::string_view name, std::optional<int32_t> id = std::nullopt);
// Removes a user (ignoring case); the user's folder and its files stay on
// disk. False when there is no such user.
bool RemoveUser(std::string_view name);

// The absolute path of a user's folder.
std::filesystem::path UserFolderPath(const HotSyncUser& user);

// The folder name made from a user name: every "/", "\\", control
// character and character Windows forbids in names (":*?\"<>|") becomes "_",
// blanks and dots at both ends go, the result is cut to 64 bytes (never
// inside a character); an empty result, "." or ".." becomes "User".
std::string FolderNameFor(std::string_view userName);

}  // namespace fl::hotsync
