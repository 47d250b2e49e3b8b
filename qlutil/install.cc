#include "qlutil/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "platform/registry/keys.h"
#include "qlutil/error_box.h"
#include "qlutil/runtime.h"

namespace fl::qlutil {
namespace {

namespace fs = std::filesystem;

// The user's folder below the data folder: the existing entry of that name
// (ignoring case) or the name as given. Nothing for a name that is not plain.
std::optional<std::string> UserFolderPath(const std::string& dataDir, const std::string& folderName) {
  if (!base::IsPlainFileName(folderName)) return std::nullopt;
  if (auto found = base::FindIgnoringCase(dataDir, folderName)) return found->string();
  return JoinFilePath(dataDir, folderName);
}

std::string InstallFolderPath(const std::string& userDir) {
  if (auto found = base::FindIgnoringCase(userDir, kInstallFolder)) return found->string();
  return JoinFilePath(userDir, kInstallFolder);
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
  std::optional<std::string> userDir = UserFolderPath(dataDir, user->folder);
  if (!userDir) return 0;
  const std::string installDir = InstallFolderPath(*userDir);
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
  std::optional<std::string> userDir = UserFolderPath(dataDir, user->folder);
  if (!userDir) return 0;
  const std::string installDir = InstallFolderPath(*userDir);
  DIR* dir = ::opendir(installDir.c_str());
  if (!dir) return 0;
  int32_t pending = 0;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && !S_ISDIR(st.st_mode)) {
      pending = 1;
      break;
    }
  }
  ::closedir(dir);
  return pending;
}

}  // namespace fl::qlutil
