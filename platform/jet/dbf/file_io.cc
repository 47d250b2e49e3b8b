#include "platform/jet/dbf/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base/regular_file.h"
#include "platform/jet/dbf/dbf_codec.h"

namespace fl::jet::dbf::io {
namespace {

// Why `path` was not opened: a folder, a FIFO, a device or a socket where
// a table or a memo file is looked for; else the permission the system
// denied.
std::string NotRegularCause(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::strerror(EACCES);
  return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
}

}  // namespace

int OpenForReading(const std::filesystem::path& path, uint64_t* size) {
  // Opened without waiting: a FIFO under a table's name would never answer.
  const int fd = base::OpenRegularForReading(path);
  if (fd < 0) throw DbfError(path, errno == EACCES || errno == EISDIR ? NotRegularCause(path) : std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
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
