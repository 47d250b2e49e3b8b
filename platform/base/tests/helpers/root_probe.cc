// A child program for the root folder tests: runs as another user when given
// "--uid N" (only a process of uid 0 can), asks for RootFolder() and prints
// "root <folder>" with exit 0, or "error <what>" with exit 1.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/base/root.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--uid") == 0) {
    const auto id = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
    if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) {
      std::perror("root_probe: cannot change user");
      return 2;
    }
  }
  try {
    std::printf("root %s\n", fl::base::RootFolder().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::printf("error %s\n", e.what());
    return 1;
  }
}
