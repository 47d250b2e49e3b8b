// Helpers of the engine's tests: running an outside reader (sqlite3,
// mdb-export) from an argument vector and catching Jet's error numbers.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/com/com_error.h"

namespace fl::jet::testing {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program found on PATH; stdout and stderr captured.
inline Outcome RunProgram(const std::vector<std::string>& argv) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Outcome r;
  auto drain = [](int fd, std::string& into) {
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<size_t>(n));
    close(fd);
  };
  drain(out[0], r.out);
  drain(err[0], r.err);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The Jet error number a call raises; 0 when it raises nothing.
template <class F>
int32_t ErrorOf(F&& f) {
  try {
    f();
  } catch (const fl::com::ComError& e) {
    return e.Number();
  }
  return 0;
}

}  // namespace fl::jet::testing
