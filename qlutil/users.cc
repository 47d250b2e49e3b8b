/*
 * Keeps a working copy of the HotSync users that is read when the manager is opened, lets callers
 * walk and look up that copy, and stages adds and deletes in it. Only SaveUserChanges passes the
 * staged changes to HotSync Manager. A cursor shared by FindFirstUser and FindNextUser drives the
 * walk, and DeleteUser keeps that cursor in step.
 */
#include "qlutil/users.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>

#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/hotsync_admin/users.h"

namespace fl::qlutil {
namespace {

UserRecord FromHotSync(const hotsync::HotSyncUser& u) {
  return UserRecord{static_cast<uint32_t>(u.id), u.name, u.folder, 0};
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Uninit runs first, so a failed open leaves the manager closed and empty. A failure while listing
// the users also leaves it closed.
int32_t HotSyncUserManager::Init(const std::string& dataFolder) {
  Uninit();
  if (!IsFolder(dataFolder)) return 0;
  try {
    for (const auto& u : hotsync::ListUsers()) users_.push_back(Entry{FromHotSync(u), false});
  } catch (const std::exception&) {
    users_.clear();
    return 0;
  }
  open_ = true;
  return 1;
}

void HotSyncUserManager::Uninit() {
  open_ = false;
  users_.clear();
  deleted_.clear();
  cursor_ = 0;
}

int32_t HotSyncUserManager::FindFirstUser(UserRecord* out, int32_t) {
  cursor_ = 0;
  // The cursor is reset even when nothing is found, so a later FindNextUser finds nothing.
  if (!open_ || users_.empty() || !out) return 0;
  *out = users_[0].user;
  cursor_ = 1;
  return 1;
}

int32_t HotSyncUserManager::FindNextUser(UserRecord* out, int32_t) {
  if (!open_ || cursor_ >= users_.size() || !out) return 0;
  *out = users_[cursor_++].user;
  return 1;
}

int32_t HotSyncUserManager::FindUserById(uint32_t id, UserRecord* out, int32_t) {
  if (!open_ || !out) return 0;
  for (const Entry& e : users_) {
    if (e.user.id == id) {
      *out = e.user;
      return 1;
    }
  }
  return 0;
}

int32_t HotSyncUserManager::AddUser(UserRecord* inOut, int32_t) {
  if (!open_ || !inOut || inOut->name.empty()) return 0;
  // Names are compared ignoring case, so "Ann" is refused when "ann" exists.
  for (const Entry& e : users_)
    if (base::EqualsIgnoringCase(e.user.name, inOut->name)) return 0;
  // The next id above every id in use, saved or not (and above the deleted
  // ones, which HotSync Manager still holds until the save).
  uint32_t id = 0;
  // For example, with ids 3 and 7 in use and 9 deleted, the new id is 10.
  for (const Entry& e : users_) id = std::max(id, e.user.id);
  for (const UserRecord& d : deleted_) id = std::max(id, d.id);
  // This keeps id + 1 within int32_t range for the cast in SaveUserChanges.
  if (id >= 0x7FFFFFFFu) return 0;
  UserRecord created{id + 1, inOut->name, hotsync::FolderNameFor(inOut->name), 0};
  users_.push_back(Entry{created, true});
  *inOut = created;
  return 1;
}

int32_t HotSyncUserManager::DeleteUser(uint32_t id, int32_t) {
  if (!open_) return 0;
  auto it = std::find_if(users_.begin(), users_.end(), [&](const Entry& e) { return e.user.id == id; });
  if (it == users_.end()) return 0;
  // A user added but not yet saved is simply dropped, since HotSync Manager never had it.
  if (!it->added) deleted_.push_back(it->user);
  size_t index = static_cast<size_t>(it - users_.begin());
  users_.erase(it);
  // For example, with the cursor at 2 and index 0 erased, the cursor drops to 1 so the next user
  // is not skipped.
  if (cursor_ > index) --cursor_;
  return 1;
}

int32_t HotSyncUserManager::RenameUser(uint32_t, const std::string&, int32_t) { return 0; }

// Deletions run before additions. A failed removal returns 0 but the rest still runs. An exception
// returns 0 and leaves later entries as they were staged.
int32_t HotSyncUserManager::SaveUserChanges(int32_t) {
  if (!open_) return 0;
  int32_t ok = 1;
  try {
    for (const UserRecord& d : deleted_)
      if (!hotsync::RemoveUser(d.name)) ok = 0;
    deleted_.clear();
    for (Entry& e : users_) {
      if (!e.added) continue;
      hotsync::HotSyncUser made = hotsync::AddUser(e.user.name, static_cast<int32_t>(e.user.id));
      // The record HotSync Manager returns replaces the staged one.
      e.user = FromHotSync(made);
      e.added = false;
    }
  } catch (const std::exception&) {
    ok = 0;
  }
  return ok;
}

}  // namespace fl::qlutil
