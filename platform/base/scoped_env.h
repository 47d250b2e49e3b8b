// One environment variable set for a scope: a conduit started in-process
// sees the session file's name while it runs, and the variable is as it was
// once the scope ends.
#pragma once

#include <optional>
#include <string>

namespace fl::base {

// Sets an environment variable (or unsets it for nullopt) and restores the
// old value on destruction.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace fl::base
