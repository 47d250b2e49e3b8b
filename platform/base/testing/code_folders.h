// A chain of folders for the tests of the rule of code (trusted_folder.h):
// folders one inside another, each with its mode, some handed to another
// user. Test-only; header-only.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fl::base::testing {

// The uid and gid a folder "of another user" is handed to.
inline constexpr uid_t kForeignUid = 4242;

struct CodeFolder {
  const char* name;
  mode_t mode;
  bool other = false;  // handed to another user (only uid 0 can)
};

// True when the chain can be made by this process: a folder handed to
// another user needs uid 0.
inline bool CanMake(const std::vector<CodeFolder>& folders) {
  for (const CodeFolder& f : folders) {
    if (f.other && ::geteuid() != 0) return false;
  }
  return true;
}

// Makes the folders inside `under`, one in the other, with their modes as
// 0700 for now (so the caller can still put its file in the last); returns
// their paths, outermost first.
inline std::vector<std::filesystem::path> MakeFolderChain(const std::filesystem::path& under,
                                                          const std::vector<CodeFolder>& folders) {
  std::vector<std::filesystem::path> chain;
  std::filesystem::path at = under;
  std::filesystem::create_directory(at);
  for (const CodeFolder& f : folders) {
    at /= f.name;
    std::filesystem::create_directory(at);
    chain.push_back(at);
  }
  return chain;
}

// Gives each folder of the chain its mode and owner.
inline void SealFolderChain(const std::vector<std::filesystem::path>& chain, const std::vector<CodeFolder>& folders) {
  for (size_t i = 0; i < folders.size(); ++i) {
    if (::chmod(chain[i].c_str(), folders[i].mode) != 0) throw std::runtime_error("chmod " + chain[i].string());
    if (folders[i].other && ::chown(chain[i].c_str(), kForeignUid, kForeignUid) != 0) {
      throw std::runtime_error("chown " + chain[i].string());
    }
  }
}

}  // namespace fl::base::testing
