// The child processes that read Jet files for this one (access_mdb.h): each
// started by fork, under a CPU limit (a file that sends libmdb round in
// circles ends as unreadable), with standard error on /dev/null (libmdb's
// complaints are not for the user) and no descriptor of this process open
// but those it is given, so no child holds another child's pipe open. What
// a child sends comes through a pipe; the child that reads a file's
// definitions also reads one request through a second pipe.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/com/com_error.h"

namespace fl::jet {

struct Child {
  pid_t pid = -1;
  int fd = -1;       // what it sends
  int control = -1;  // what it is asked, or -1
};

// Starts a child that runs `work(out, in)` (`in` is -1 unless `asked`) and
// then ends with status 0; a Jet error it raises is sent as `onError`
// gives it, anything else ends it with status 1. The child keeps the
// descriptor `keep` open (the file it reads). 3043 when no child starts.
Child StartChild(int keep, bool asked, const std::function<void(int out, int in)>& work,
                 const std::function<std::string(const com::ComError&)>& onError);
// Waits for a child and closes its pipes; true when it ended with status 0.
// With `stop` it is stopped first (a reader let go before the end).
bool EndChild(Child& c, bool stop);

// Writes all of `bytes`; false when the other end has gone.
bool WriteAll(int fd, std::string_view bytes);
// Reads exactly `n` bytes into `out`, grown only as they come (a length a
// child got wrong allocates nothing); false at the end or on a failure.
bool ReadExactly(int fd, size_t n, std::string& out);

}  // namespace fl::jet
