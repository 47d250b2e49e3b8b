// A folder beside a target for a writer's work files (a table made whole
// elsewhere before one commit puts it in place). It takes a temporary's
// name (temporaries.h), so a later program removes it once its writer has
// gone, and as it is made it removes the folders and files its target's
// earlier, killed writers left. It is removed with everything in it when
// destroyed. A writer never makes a work folder of any other name.
#pragma once

#include <filesystem>

namespace fl::base {

class ScratchFolder {
 public:
  // Throws SystemError when it cannot be made.
  explicit ScratchFolder(const std::filesystem::path& target);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace fl::base
