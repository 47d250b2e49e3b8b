// Temporary files and folders for the tests and benchmarks (libfl_base_testing,
// which no file of the product links): a file in the product's private
// temporary folder (TempFolder(), root.h), and a test's fresh folder and
// root of its own. A writer's temporaries beside its target are another
// matter, all named and swept in one place: temporaries.h.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/base/scoped_env.h"

namespace fl::base {

// Creates a new, empty file with a unique name "<prefix><random><suffix>"
// inside TempFolder() and returns its path. The caller owns (and deletes)
// it. Throws SystemError on failure. prefix and suffix must hold no separator.
std::filesystem::path MakeTempPath(std::string_view prefix, std::string_view suffix = "");

// A fresh folder under $TMPDIR (else /tmp), mode 0700, removed with all it
// holds on destruction.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(std::string_view prefix = "ferrolink-");
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A test's own root: a ScopedTempDir that FERROLINK_ROOT names while it
// lives (the old value is restored after). Path() is the root folder.
class ScopedRoot {
 public:
  ScopedRoot();
  ~ScopedRoot() = default;
  const std::filesystem::path& Path() const { return dir_.Path(); }

 private:
  ScopedTempDir dir_;
  ScopedEnv env_;
};

}  // namespace fl::base
