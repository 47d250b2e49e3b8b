/*
 * Sweeps the target's stale temporaries, then creates a 0700 work folder under a fresh temporary
 * name beside the target.
 */
#include "platform/base/scratch_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/base/temporaries.h"
#include "platform/base/win_error.h"

namespace fl::base {
namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const fs::path& target) {
  SweepStaleTemporariesOf(target);
  path_ = TemporaryNameFor(target);
  if (::mkdir(path_.c_str(), 0700) != 0) throw SystemError(errno, "cannot create " + path_.string(), path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // Removal errors are ignored, so the destructor never throws.
  fs::remove_all(path_, ec);
}

}  // namespace fl::base
