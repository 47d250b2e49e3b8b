/*
 * Implements UserObject's lookups over a UserDirectory: each call first checks the fault plan for
 * its call, then lists the users afresh through List, which uses the object's own directory or
 * else the process's current one. Folder lookups compare normalized forms, with forward slashes
 * and no final slash, ignoring case.
 */
#include "platform/hotsync_admin/user_object.h"

#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/text.h"

namespace fl::syncsuite {

namespace {

// A lone "/" is kept rather than emptied; "a\\b\\" becomes "a/b".
std::string NormalizedFolder(std::string_view folder) {
  std::string f = base::ToSlashes(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return f;
}

}  // namespace

UserObject::UserObject() : users_(nullptr) {}
UserObject::UserObject(std::shared_ptr<const UserDirectory> users) : users_(std::move(users)) {}

std::vector<HotSyncUser> UserObject::List() {
  // Fetched per call, so a default-built object uses whatever directory is current at that moment.
  auto users = users_ ? users_ : CurrentUserDirectory();
  if (!users) Raise(kErrNoUsers);
  // A SuiteError from the directory passes unchanged; any other exception becomes kErrNoUsers
  // carrying its message.
  try {
    return users->Users();
  } catch (const SuiteError&) {
    throw;
  } catch (const std::exception& e) {
    Raise(kErrNoUsers, e.what());
  }
}

int32_t UserObject::IdByName(std::string_view name) {
  Faults().Check(Call::kUserIdByName);
  for (const auto& u : List())
    if (!name.empty() && base::EqualsIgnoringCase(u.name, name)) return u.id;
  return 0;
}

int32_t UserObject::IdByFolder(std::string_view folder) {
  Faults().Check(Call::kUserIdByFolder);
  std::string f = NormalizedFolder(folder);
  if (f.empty()) return 0;
  if (f.front() == '/') {
    const std::string root = NormalizedFolder(base::HotSyncDataRoot().string());
    // With root "/r/data", both "/r/data" and "/r/database/x" give 0, while "/r/data/Ann" leaves
    // "Ann" to compare.
    if (f.size() <= root.size() + 1 || f.compare(0, root.size(), root) != 0 || f[root.size()] != '/')
      return 0;
    f = f.substr(root.size() + 1);
  }
  for (const auto& u : List())
    if (base::EqualsIgnoringCase(NormalizedFolder(u.folder), f)) return u.id;
  return 0;
}

std::string UserObject::RootFolder() {
  Faults().Check(Call::kUserRootFolder);
  try {
    return NormalizedFolder(base::HotSyncDataRoot().string());
  } catch (const std::exception& e) {
    Raise(kErrNoUsers, e.what());
  }
}

std::string UserObject::FolderById(int32_t id) {
  Faults().Check(Call::kUserFolderById);
  for (const auto& u : List())
    if (u.id == id) return u.folder;
  Raise(kErrNoSuchUser, std::to_string(id));
}

std::string UserObject::NameById(int32_t id) {
  Faults().Check(Call::kUserNameById);
  for (const auto& u : List())
    if (u.id == id) return u.name;
  Raise(kErrNoSuchUser, std::to_string(id));
}

int32_t UserObject::Count() {
  Faults().Check(Call::kUserCount);
  return static_cast<int32_t>(List().size());
}

std::vector<int32_t> UserObject::Ids() {
  Faults().Check(Call::kUserIds);
  std::vector<int32_t> out;
  for (const auto& u : List()) out.push_back(u.id);
  return out;
}

}  // namespace fl::syncsuite
