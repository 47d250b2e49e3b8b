// Running an independent reader from a test: a program from its argument
// vector, its standard output and error captured in a scratch folder.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/paths.h"

extern char** environ;

namespace fl::converters::qltable::fixture {

struct Output {
  int code = -1;
  std::string out;
  std::string err;
};

inline Output Run(const std::vector<std::string>& argv, const std::filesystem::path& scratch) {
  const std::filesystem::path out = scratch / "oracle.stdout", err = scratch / "oracle.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  Output result;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = base::ReadWholeText(out);
    result.err = base::ReadWholeText(err);
  }
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

}  // namespace fl::converters::qltable::fixture
