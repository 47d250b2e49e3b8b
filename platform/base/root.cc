/*
 * Finds the root folder from the environment, creates it and its named subfolders when first
 * asked, and checks each one before returning it. NamedRootFolder only computes the path.
 * RootFolder and PrivateFolder pass it through EnsureFolder, which creates the missing levels and
 * then has DistrustOfFolder vet the result; any refusal becomes a RootError.
 */
#include "platform/base/root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/base/paths.h"
#include "platform/base/trusted_folder.h"

namespace fl::base {
namespace fs = std::filesystem;
namespace {

std::string WhatOf(const fs::path& folder, const std::string& cause) {
  return folder.empty() ? cause : folder.string() + ": " + cause;
}

std::string ErrnoCause(const std::string& what, int errnum) {
  return what + ": " + std::generic_category().message(errnum);
}

// The home folder: $HOME, else the user's password entry.
fs::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  const uid_t uid = ::geteuid();
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // The buffer starts at sysconf's hint, or 16384 when there is none, and doubles while getpwuid_r
  // reports ERANGE, up to 1 MiB (1u << 20).
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc;
  while ((rc = ::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found)) == ERANGE &&
         buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  // An entry whose home field is empty counts as no home folder.
  if (rc == 0 && found && found->pw_dir && *found->pw_dir) return found->pw_dir;
  throw RootError({}, ENOENT,
                  "no home folder: HOME is not set and user " + std::to_string(uid) +
                      " has no password entry; set FERROLINK_ROOT to name the root folder");
}

// Refuses what is not a folder of this user that only this user may write
// (trusted_folder.h).
void CheckFolder(const fs::path& p) {
  if (auto d = DistrustOfFolder(p, TrustedOwner::kUser)) throw RootError(d->what, d->errnum, d->cause);
}

// Creates the folder and its missing parents, each with mode 0700 (an
// existing one keeps its mode), then checks the folder.
fs::path EnsureFolder(const fs::path& p) {
  std::vector<fs::path> missing;
  // Walks upward until lstat finds a level that exists. Each missing level is collected, deepest
  // first, and the walk stops at the root of the path.
  for (fs::path cur = p;; cur = cur.parent_path()) {
    struct stat st {};
    if (::lstat(cur.c_str(), &st) == 0) break;
    if (errno != ENOENT) throw RootError(cur, errno, ErrnoCause("cannot read folder", errno));
    missing.push_back(cur);
    if (!cur.has_relative_path()) break;
  }
  // Creates the levels from the topmost missing one down. EEXIST is accepted, so a folder that
  // appears meanwhile does not fail the call.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
      throw RootError(*it, errno, ErrnoCause("cannot create folder", errno));
  }
  // Only p itself is vetted, not the parents created on the way.
  CheckFolder(p);
  return p;
}

}  // namespace

RootError::RootError(fs::path folder, int errnum, const std::string& cause)
    : std::runtime_error(WhatOf(folder, cause)), folder_(std::move(folder)), errno_(errnum) {}

fs::path RootFolder() { return EnsureFolder(NamedRootFolder()); }

bool IsInsideRoot(const fs::path& file) {
  fs::path root;
  try {
    root = NamedRootFolder();
  } catch (const RootError&) {
    return false;
  }
  // Compares component by component on lexically normal paths, so no link is resolved. For the
  // root /a/b, the file /a/b/c is inside, while /a/bc is not. /a/b itself is not inside either,
  // because at least one component must follow the root.
  const fs::path at = fs::absolute(file).lexically_normal();
  auto r = root.begin();
  auto f = at.begin();
  for (; r != root.end(); ++r, ++f) {
    if (f == at.end() || *f != *r) return false;
  }
  return f != at.end();
}

fs::path NamedRootFolder() {
  fs::path root;
  if (const char* r = std::getenv("FERROLINK_ROOT"); r && *r) {
    root = r;
  } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    root = fs::path(x) / "ferrolink";
  } else {
    root = HomeFolder() / ".local" / "share" / "ferrolink";
  }
  root = fs::absolute(root).lexically_normal();
  // After lexically_normal, "/x/y/" still ends in an empty file name. Taking the parent gives
  // "/x/y".
  if (root.has_filename() == false && root.has_parent_path()) root = root.parent_path();
  return root;
}

fs::path PrivateFolder(const std::string& name) {
  // A bad name is refused before the file system is touched.
  if (!IsPlainFileName(name)) throw RootError({}, EINVAL, "bad folder name \"" + name + "\" in the root folder");
  return EnsureFolder(RootFolder() / name);
}

fs::path SystemFolder() { return PrivateFolder("system"); }
fs::path TempFolder() { return PrivateFolder("tmp"); }
fs::path HotSyncDataRoot() { return PrivateFolder("hotsync"); }
fs::path RuntimeFolder() { return PrivateFolder("run"); }
fs::path HandheldFolder() { return PrivateFolder("handheld"); }
fs::path RegistryStorePath() { return RootFolder() / "registry.sqlite"; }

}  // namespace fl::base
