// Every test case runs in a root folder of its own.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace fl::desktop::testing {

class TempRoot {
 public:
  TempRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fl-desktop-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "cannot create a temporary root";
    path_ = tmpl;
    ::setenv("FERROLINK_ROOT", path_.c_str(), 1);
  }
  ~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    ::unsetenv("FERROLINK_ROOT");
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace fl::desktop::testing
