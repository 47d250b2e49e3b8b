#include "platform/jet/dbf/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/jet/dbf/dbf_codec.h"

namespace fl::jet::dbf::io {

int OpenForReading(const std::filesystem::path& path, uint64_t* size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw DbfError(path, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw DbfError(path, std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw DbfError(path, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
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
