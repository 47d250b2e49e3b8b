/*
 * Serves byte ranges of a database file from two kinds of source: MemorySource clamps a span it
 * was handed, and FileSource opens the file once, takes its size from fstat and answers each Read
 * from a single buffer. A read that lies inside the buffered range is served without a system
 * call; any other read refills the buffer with at least one kPiece starting at the requested
 * offset. Each returned span points into bytes_ or buffer_, so it lasts only until the next
 * refill.
 */
#include "converters/common/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/win_error.h"

namespace fl::converters {

namespace {

// How much of a file one read takes in: records of a few hundred bytes
// then cost a system call per thousand or so.
constexpr size_t kPiece = 256 * 1024;

}  // namespace

std::span<const uint8_t> MemorySource::Read(uint64_t offset, size_t size) {
  // An offset at or past the end gives an empty span; otherwise the size is cut to the bytes that
  // remain.
  if (offset >= bytes_.size()) return {};
  return bytes_.subspan(static_cast<size_t>(offset), std::min<uint64_t>(size, bytes_.size() - offset));
}

FileSource::FileSource(const std::filesystem::path& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw base::SystemError(errno, "cannot read " + path.string(), path);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    // The cause is taken before close, which could overwrite errno; a directory opens but cannot
    // be read as a file, so it is reported as EISDIR.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd_);
    fd_ = -1;
    throw base::SystemError(err, "cannot read " + path.string(), path);
  }
  size_ = static_cast<uint64_t>(st.st_size);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::span<const uint8_t> FileSource::Read(uint64_t offset, size_t size) {
  if (offset >= size_) return {};
  size = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
  // A hit needs the whole range inside the buffer: with 262144 bytes buffered from 0, Read(1000,
  // 300) is a hit and Read(262100, 100) is a refill.
  if (offset >= bufferStart_ && offset + size <= bufferStart_ + bufferSize_) {
    return std::span<const uint8_t>(buffer_).subspan(static_cast<size_t>(offset - bufferStart_), size);
  }
  // Example: in a 100000-byte file, Read(0, 50) fills 100000 bytes, so later reads hit the buffer.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(size, kPiece), size_ - offset));
  if (buffer_.size() < want) buffer_.resize(want);
  size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd_, buffer_.data() + got, want - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      // The buffer may be partly overwritten here, so its range is cleared to keep a later Read
      // from serving those bytes.
      bufferSize_ = 0;
      throw base::SystemError(errno, "cannot read");
    }
    if (n == 0) break;  // the file got shorter
    got += static_cast<size_t>(n);
  }
  bufferStart_ = offset;
  bufferSize_ = got;
  return std::span<const uint8_t>(buffer_).first(std::min(size, got));
}

}  // namespace fl::converters
