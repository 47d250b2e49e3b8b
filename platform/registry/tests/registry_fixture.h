// Gives every test case its own root folder (FERROLINK_ROOT), so each case
// has its own store and never touches a user's.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/clock.h"
#include "platform/registry/store.h"

namespace fl::registry::testing {

inline std::filesystem::path MakeTempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fl-registry-XXXXXX";
  char* made = ::mkdtemp(pattern.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  return std::filesystem::path(made);
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempRoot();
    ::setenv("FERROLINK_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    fl::base::SetDefaultClock(nullptr);
    CloseStore();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    ::unsetenv("FERROLINK_ROOT");
  }
  std::filesystem::path StoreFile() const { return root_ / "registry.sqlite"; }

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

struct ProgramRun {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string out;     // its standard output
};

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

// Runs a program to its end and collects its standard output.
inline ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args) {
  ProgramRun run;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  pid_t pid = StartProgram(path, args, {}, fds[1]);
  ::close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) run.out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  if (pid > 0) run.exit_code = WaitProgram(pid);
  return run;
}

}  // namespace fl::registry::testing
