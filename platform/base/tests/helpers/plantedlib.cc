// A library another user would plant, for the loader's tests: loading it
// runs code at once (as any library's constructor can), which leaves a mark
// in the file FL_PLANTED_MARK names. A test that finds the mark has run
// planted code.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void LeaveMark() {
  if (const char* mark = std::getenv("FL_PLANTED_MARK")) {
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Planted() { return 1; }
