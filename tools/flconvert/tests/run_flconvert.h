// Running the built flconvert from a test, as a user runs it from a shell
// in a folder, so that relative paths name that folder's files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/jet/tests/jet_test_support.h"

namespace fl::tools::flconvert {

inline jet::testing::Outcome RunFlconvert(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder.string(),
                                   std::string(FL_BIN_DIR) + "/flconvert"};
  argv.insert(argv.end(), args.begin(), args.end());
  return jet::testing::RunProgram(argv);
}

}  // namespace fl::tools::flconvert
