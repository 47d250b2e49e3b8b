/*
 * Queues files for a HotSync user's install and withdraws them. Each call checks the fault plan,
 * resolves the user through FindUser, then works in that user's install-queue folder. An object
 * made without a directory looks up the process's current one on every call, so a later
 * SetUserDirectory takes effect.
 */
#include "platform/hotsync_admin/install_object.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"

namespace fl::syncsuite {

namespace fs = std::filesystem;

InstallObject::InstallObject() : users_(nullptr) {}
InstallObject::InstallObject(std::shared_ptr<const UserDirectory> users) : users_(std::move(users)) {}

HotSyncUser InstallObject::FindUser(int32_t id) {
  auto users = users_ ? users_ : CurrentUserDirectory();
  if (!users) Raise(kErrNoUsers);
  // Ids 0 and -1 never match a user and fall through to the kErrNoSuchUser below.
  if (id != 0 && id != -1) {
    for (const auto& u : users->Users()) {
      if (u.id != id) continue;
      // The first user with the id decides: a bad folder there raises instead of searching
      // further.
      if (!IsValidUserFolder(u.folder)) Raise(kErrNoSuchUser, "the user's folder is not usable");
      return u;
    }
  }
  Raise(kErrNoSuchUser, std::to_string(id));
}

void InstallObject::Install(int32_t userId, std::string_view path) {
  Faults().Check(Call::kInstall);
  const HotSyncUser user = FindUser(userId);
  const std::string name = base::FileNameOf(path);
  if (!base::IsPlainFileName(name)) Raise(kErrFileNotFound, std::string(path));
  const fs::path src = base::ToSlashes(path);
  std::error_code ec;
  if (!fs::is_regular_file(src, ec)) Raise(kErrFileNotFound, std::string(path));
  const fs::path queue = InstallQueueFolder(user.folder);
  fs::create_directories(queue, ec);
  if (ec) Raise(kErrFileIo, queue.string() + ": " + ec.message());
  // The name check ignores case, so "Memo.prc" is refused while "memo.PRC" waits.
  if (base::FindIgnoringCase(queue, name)) Raise(kErrAlreadyQueued, name);
  // The copy is made now: the caller may delete its file once this returns.
  try {
    const std::vector<uint8_t> bytes = base::ReadWholeFile(src);
    base::WriteFileAtomic(queue / name, bytes);
  } catch (const std::exception& e) {
    Raise(kErrFileIo, e.what());
  }
}

void InstallObject::SecondOperation(int32_t userId, std::string_view fileName) {
  Faults().Check(Call::kInstallSecond);
  const HotSyncUser user = FindUser(userId);
  if (!base::IsPlainFileName(fileName)) Raise(kErrInvalidArgument, std::string(fileName));
  const fs::path queue = InstallQueueFolder(user.folder);
  if (auto queued = base::FindIgnoringCase(queue, fileName)) {
    std::error_code ec;
    fs::remove(*queued, ec);
    if (ec) Raise(kErrFileIo, queued->string() + ": " + ec.message());
  }
}

}  // namespace fl::syncsuite
