// Gives every test case its own root folder (FERROLINK_ROOT), so each case
// has its own store and never touches a user's.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/testing/temp.h"
#include "platform/registry/store.h"

namespace fl::registry::testing {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.emplace("fl-registry-");
    root_ = dir_->Path();
    ::setenv("FERROLINK_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    fl::base::SetDefaultClock(nullptr);
    CloseStore();
    dir_.reset();
    ::unsetenv("FERROLINK_ROOT");
  }
  std::filesystem::path StoreFile() const { return root_ / "registry.sqlite"; }

  std::optional<fl::base::ScopedTempDir> dir_;
  std::filesystem::path root_;
};

}  // namespace fl::registry::testing

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace fl::registry::testing {

// Starts a program from an argument vector (no shell) with extra environment
// entries ("NAME=value"); its standard output goes to out_fd (-1: inherited).
inline pid_t StartProgram(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>& extra_env = {}, int out_fd = -1) {
  std::vector<std::string> argv_s;
  argv_s.push_back(path);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s(extra_env);
  for (char** e = environ; *e; ++e) env_s.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

inline int WaitProgram(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace fl::registry::testing
