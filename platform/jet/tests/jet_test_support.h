// Helpers of the engine's tests: running an outside reader (sqlite3,
// mdb-export) from an argument vector, cutting mdb-export's output into
// cells, making fields and catching Jet's error numbers.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/jet/schema.h"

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

// `s` in double quotes, a quote in it doubled, as mdb-export prints a text.
inline std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// mdb-export's output cut into rows of raw cells (quotes kept).
inline std::vector<std::vector<std::string>> ExportCells(const std::string& csv) {
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted = false;
  for (char c : csv) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == '\n')) {
      rows.back().push_back(std::move(cell));
      cell.clear();
      if (c == '\n') rows.emplace_back();
      continue;
    }
    cell += c;
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

inline Field MakeField(std::string name, FieldType type, int32_t size = 0, bool required = false) {
  Field f;
  f.name = std::move(name);
  f.type = type;
  f.size = size;
  f.required = required;
  return f;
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
