#include "platform/jet/file_kind.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/regular_file.h"
#include "platform/pdb/be_codec.h"

namespace fl::jet {

FileKind ClassifyHeader(std::span<const uint8_t> header) {
  if (header.size() < kHeaderBytes) return FileKind::kOther;
  static const char kSqlite[] = "SQLite format 3";  // 16 bytes with its NUL
  if (std::memcmp(header.data(), kSqlite, sizeof kSqlite) == 0) {
    if (pdb::be::Get32(header.data() + 60) != kLayoutVersion) return FileKind::kOther;
    switch (pdb::be::Get32(header.data() + 68)) {
      case kMarkerJet3: return FileKind::kOurJet3;
      case kMarkerJet4: return FileKind::kOurJet4;
      default: return FileKind::kOther;
    }
  }
  // A Jet file: page 0 holds "Standard Jet DB" at byte 4 and the version at
  // byte 0x14 (0 = Jet 3, 1 = Jet 4; later versions are not Jet).
  static const char kJet[] = "Standard Jet DB";
  if (header[0] == 0 && std::memcmp(header.data() + 4, kJet, sizeof kJet) == 0) {
    if (header[0x14] == 0) return FileKind::kRealJet3;
    if (header[0x14] == 1) return FileKind::kRealJet4;
  }
  return FileKind::kOther;
}

FileKind ClassifyPage(std::span<const uint8_t> page) {
  const FileKind kind = ClassifyHeader(page);
  if (kind != FileKind::kRealJet3 && kind != FileKind::kRealJet4) return kind;
  if (page.size() < kWriterMarkAt + 16 || std::memcmp(page.data() + kWriterMarkAt, kWriterMark, 16) != 0) {
    return kind;
  }
  return kind == FileKind::kRealJet3 ? FileKind::kWrittenJet3 : FileKind::kWrittenJet4;
}

FileKind ClassifyFile(const std::filesystem::path& file) {
  // Opened without waiting: a FIFO under the name is no database.
  const int fd = base::OpenRegularForReading(file);
  if (fd < 0) return FileKind::kOther;
  uint8_t buf[kWriterMarkAt + 16];
  size_t got = 0;
  while (got < sizeof buf) {
    const ssize_t n = ::pread(fd, buf + got, sizeof buf - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got < kHeaderBytes) return FileKind::kOther;
  return ClassifyPage(std::span<const uint8_t>(buf, got));
}

}  // namespace fl::jet
