/*
 * Opens a table file read-only and reports its size, then reads byte ranges at absolute offsets.
 * Every failure becomes a DbfError that carries the path.
 */
#include "platform/jet/dbf/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/regular_file.h"
#include "platform/jet/dbf/dbf_codec.h"

namespace fl::jet::dbf::io {

int OpenForReading(const std::filesystem::path& path, uint64_t* size) {
  // Opened without waiting: a FIFO under a table's name would never answer.
  const int fd = base::OpenRegularForReading(path);
  if (fd < 0) throw DbfError(path, base::OpenFailureCause(path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved before close can overwrite it, and the descriptor is closed so that a failed
    // fstat does not leave it open.
    const int err = errno;
    ::close(fd);
    throw DbfError(path, std::strerror(err));
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

void Close(int fd) {
  if (fd >= 0) ::close(fd);
}

size_t ReadAt(int fd, uint64_t offset, uint8_t* out, size_t size, const std::filesystem::path& path) {
  size_t done = 0;
  // pread may return fewer bytes than asked for, so it is called again from where it stopped. A
  // return of 0 means end of file, and the short count is returned.
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DbfError(path, std::strerror(errno));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace fl::jet::dbf::io
