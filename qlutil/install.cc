#include "qlutil/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/registry/keys.h"
#include "platform/hotsync_admin/suite_user_directory.h"
#include "qlutil/error_box.h"
#include "qlutil/runtime.h"

namespace fl::qlutil {
namespace {

namespace fs = std::filesystem;

// The user's install folder: HotSync Manager's install queue of the user
// (<data root>/<user folder>/Install), the one folder the next HotSync
// installs from. Nothing for a folder name that is not a plain name.
std::optional<std::string> InstallFolderPath(const std::string& folderName) {
  if (!base::IsPlainFileName(folderName)) return std::nullopt;
  try {
    return syncsuite::InstallQueueFolder(folderName).string();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies the whole file under a temporary name beside the target, then
// renames it over the target (the file with that name ignoring case) and
// gives it normal permissions.
bool CopyFileReplacing(const std::string& source, const std::string& target) {
  try {
    std::vector<uint8_t> bytes = base::ReadWholeFile(source);
    base::AtomicFile out(target);
    out.Write(bytes);
    out.Commit();
    return ::chmod(target.c_str(), 0644) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<UserRecord> LookUpUser(Runtime& rt, uint32_t id) {
  UserRecord user;
  if (rt.Users().FindUserById(id, &user, 0) == 0) return std::nullopt;
  return user;
}

}  // namespace

int32_t InstallPrc(Runtime& rt, uint32_t userId, const char* file) {
  if (userId == 0) userId = rt.Queue().GetHotSyncUserId();
  if (userId == 0 || !file) return 0;
  const std::string dataDir = rt.Paths().hotSyncDataDir;
  // Without a data folder the install folder would land at the top of the
  // file system.
  if (dataDir.empty()) return 0;
  std::optional<UserRecord> user = LookUpUser(rt, userId);
  if (!user) return 0;  // an unknown user gets nothing, and no flag

  // The file keeps its name and extension; only that last part of the
  // source path names anything in the install folder.
  const std::string source = file;
  const std::string fileName = base::FileNameOf(source);
  if (!base::IsPlainFileName(fileName)) return 0;
  std::optional<std::string> queue = InstallFolderPath(user->folder);
  if (!queue) return 0;
  const std::string installDir = *queue;
  if (!IsDirectory(installDir) && ::mkdir(installDir.c_str(), 0755) != 0) return 0;

  std::string target = JoinFilePath(installDir, fileName);
  if (auto existing = base::FindIgnoringCase(installDir, fileName)) target = existing->string();
  if (!CopyFileReplacing(source, target)) {
    std::string detail = "\n\nSource = \"" + source + "\"\nTarget = \"" + target + "\"";
    ShowDllError(kErrInstallCopy, detail);
    return 0;
  }

  auto key = registry::Key::Open(registry::Hive::kCurrentUser,
                                 JoinKeyPath(rt.Paths().palmUserKey, "HotSync Manager"));
  if (!key.ok()) return 0;
  std::string valueName = "Install" + std::to_string(static_cast<int32_t>(userId));
  return key->SetValue(valueName, registry::Value::Number(1)).ok() ? 1 : 0;
}

int32_t CheckInstallPending(Runtime& rt, uint32_t userId) {
  const std::string dataDir = rt.Paths().hotSyncDataDir;
  if (dataDir.empty()) return 0;
  std::optional<UserRecord> user = LookUpUser(rt, userId);
  if (!user) return 0;
  // A file waits when HotSync Manager would install it: a file in the
  // queue, not a copy still being written there.
  if (!InstallFolderPath(user->folder)) return 0;
  try {
    return syncsuite::QueuedFiles(user->folder).empty() ? 0 : 1;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace fl::qlutil
