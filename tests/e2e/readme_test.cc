// Every example of the README that is marked `sh` runs as written: in a fresh
// folder whose `build` is the build tree under test (as in a fresh clone
// after the build), in an environment of its own (no FERROLINK_ROOT; its
// temporary files in the test's folder), with bash stopping at the first
// command that fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "platform/base/temp.h"
#include "platform/base/testing/run_program.h"

namespace fl::e2e {
namespace {

namespace fs = std::filesystem;

// The blocks between a line "```sh" and the next line "```".
std::vector<std::string> ShellBlocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  std::istringstream in(markdown);
  std::string line;
  std::string* block = nullptr;
  while (std::getline(in, line)) {
    if (block == nullptr && line == "```sh") {
      block = &blocks.emplace_back();
    } else if (block != nullptr && line == "```") {
      block = nullptr;
    } else if (block != nullptr) {
      *block += line + "\n";
    }
  }
  EXPECT_EQ(block, nullptr) << "a block that does not end";
  return blocks;
}

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

TEST(ReadmeTest, EveryShellExampleRunsAsWritten) {
  const std::vector<std::string> blocks = ShellBlocks(base::ReadWholeText(fs::path(FL_SOURCE_DIR) / "README.md"));
  ASSERT_FALSE(blocks.empty()) << "the README has no block marked sh";
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i + 1) + ":\n" + blocks[i]);
    base::ScopedTempDir dir;
    const fs::path clone = dir.Path() / "clone";
    fs::create_directories(clone);
    fs::create_directories(dir.Path() / "tmp");
    fs::create_directories(dir.Path() / "home");
    fs::create_directory_symlink(fs::path(FL_BIN_DIR).parent_path(), clone / "build");
    const auto r = base::testing::RunProgram(
        {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=" + (dir.Path() / "home").string(),
         "TMPDIR=" + (dir.Path() / "tmp").string(), "LANG=C.UTF-8", "/bin/bash", "-e", "-c",
         "cd " + Quoted(clone.string()) + "\n" + blocks[i]});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out + r.err, ::testing::Not(::testing::HasSubstr("with errors"))) << r.out << r.err;
    EXPECT_THAT(r.out + r.err, ::testing::Not(::testing::HasSubstr("FAILED"))) << r.out << r.err;
  }
}

}  // namespace
}  // namespace fl::e2e
