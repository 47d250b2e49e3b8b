#include "platform/base/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/file_commit.h"
#include "platform/base/win_error.h"

namespace fl::base {
namespace fs = std::filesystem;
namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

// The position of the dot that starts the extension of the name part, or npos.
size_t ExtensionDot(std::string_view path) {
  size_t nameStart = 0;
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSep(path[i - 1])) {
      nameStart = i;
      break;
    }
  }
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= nameStart) return std::string_view::npos;
  return dot;
}

void WriteAll(int fd, const uint8_t* data, size_t size, const fs::path& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SystemError(errno, "cannot write " + path.string(), path);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

PathParts SplitPath(std::string_view path) {
  size_t last = std::string_view::npos;
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSep(path[i - 1])) {
      last = i - 1;
      break;
    }
  }
  if (last == std::string_view::npos) return {"", std::string(path)};
  PathParts parts;
  parts.name = std::string(path.substr(last + 1));
  size_t end = last;  // drop the run of separators before the name
  while (end > 0 && IsSep(path[end - 1])) --end;
  parts.folder = end == 0 ? std::string(1, '/') : std::string(path.substr(0, end));
  return parts;
}

std::string FolderOf(std::string_view path) { return SplitPath(path).folder; }
std::string FileNameOf(std::string_view path) { return SplitPath(path).name; }

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string r(folder);
  if (!IsSep(r.back())) r += '/';
  r += name;
  return r;
}

std::string ToSlashes(std::string_view path) {
  std::string r(path);
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

bool IsDriveRoot(std::string_view path) {
  std::string folder = SplitPath(path).folder;
  return folder.empty() || folder == "/";
}

std::string ExtensionOf(std::string_view path) {
  size_t dot = ExtensionDot(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

bool HasExtension(std::string_view path, std::string_view ext) {
  if (!ext.empty() && ext[0] == '.') ext.remove_prefix(1);
  std::string own = ExtensionOf(path);
  if (own.empty()) return ext.empty();
  return EqualsIgnoringCase(std::string_view(own).substr(1), ext);
}

std::string StripExtension(std::string_view path) {
  size_t dot = ExtensionDot(path);
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::string ReplaceExtension(std::string_view path, std::string_view ext) {
  std::string r = StripExtension(path);
  if (ext.empty()) return r;
  if (ext[0] != '.') r += '.';
  r += ext;
  return r;
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

std::optional<fs::path> FindIgnoringCase(const fs::path& folder, std::string_view name) {
  if (!IsPlainFileName(name)) return std::nullopt;
  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  std::string wanted(name);
  struct stat st {};
  if (::lstat((dir / wanted).c_str(), &st) == 0) return folder / wanted;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    if (EqualsIgnoringCase(n, name) && (!best || n < *best)) best = std::string(n);
  }
  ::closedir(d);
  if (!best) return std::nullopt;
  return folder / *best;
}

std::optional<fs::path> ResolveIgnoringCase(const fs::path& path) {
  PathParts parts = SplitPath(path.string());
  return FindIgnoringCase(fs::path(ToSlashes(parts.folder)), parts.name);
}

bool FileExistsIgnoringCase(const fs::path& path) {
  auto found = ResolveIgnoringCase(path);
  struct stat st {};
  return found && ::stat(found->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteIgnoringCase(const fs::path& path) {
  auto found = ResolveIgnoringCase(path);
  if (!found) return false;
  if (::unlink(found->c_str()) != 0) {
    if (errno == ENOENT) return false;
    throw SystemError(errno, "cannot delete " + found->string(), *found);
  }
  return true;
}

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {
  PathParts parts = SplitPath(target_.string());
  if (parts.name.empty() || parts.name == "." || parts.name == "..")
    throw SystemError(EINVAL, "cannot write " + target_.string());
  mode_t mode = 0666;
  struct stat st {};
  bool keepMode = ::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (keepMode) mode = st.st_mode & 07777;
  // A hidden name beside the target, so the rename stays inside one folder.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = TemporaryNameFor(target_);
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      temp_ = candidate;
      break;
    }
    if (errno != EEXIST) throw SystemError(errno, "cannot create " + target_.string(), target_);
  }
  if (fd_ < 0) throw SystemError(EEXIST, "cannot create a temporary file for " + target_.string());
  if (keepMode) ::fchmod(fd_, mode);
}

AtomicFile::~AtomicFile() { Abandon(); }

void AtomicFile::Write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) throw SystemError(EBADF, "cannot write " + target_.string());
  WriteAll(fd_, bytes.data(), bytes.size(), target_);
}

void AtomicFile::Write(std::string_view bytes) {
  Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void AtomicFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  if (fd_ < 0) throw SystemError(EBADF, "cannot write " + target_.string());
  const uint8_t* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SystemError(errno, "cannot write " + target_.string(), target_);
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
}

void AtomicFile::Seal() { SealFile(true); }

void AtomicFile::SealFile(bool sync) {
  if (sealed_) return;
  if (fd_ < 0) throw SystemError(EBADF, "cannot write " + target_.string());
  if (sync && ::fsync(fd_) != 0) throw SystemError(errno, "cannot write " + target_.string(), target_);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw SystemError(errno, "cannot write " + target_.string(), target_);
  sealed_ = true;
}

void AtomicFile::Commit() { Finish(true); }
void AtomicFile::CommitUnsynced() { Finish(false); }

void AtomicFile::Finish(bool sync) {
  if (temp_.empty()) throw SystemError(EBADF, "cannot write " + target_.string());
  SealFile(sync);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    throw SystemError(err, "cannot replace " + target_.string(), target_);
  }
  temp_.clear();
  committed_ = true;
  if (!sync) return;
  // Make the rename itself durable.
  std::string folder = SplitPath(target_.string()).folder;
  int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void AtomicFile::HandOver() {
  temp_.clear();
  committed_ = true;
}

void AtomicFile::Abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

void WriteFileAtomic(const fs::path& path, std::span<const uint8_t> bytes) {
  AtomicFile f(path);
  f.Write(bytes);
  f.Commit();
}

void WriteFileAtomic(const fs::path& path, std::string_view bytes) {
  AtomicFile f(path);
  f.Write(bytes);
  f.Commit();
}

namespace {
template <typename Container>
Container ReadAll(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SystemError(errno, "cannot read " + path.string(), path);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw SystemError(EISDIR, "cannot read " + path.string(), path);
  }
  Container out;
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw SystemError(err, "cannot read " + path.string(), path);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}
}  // namespace

std::vector<uint8_t> ReadWholeFile(const fs::path& path) { return ReadAll<std::vector<uint8_t>>(path); }
std::string ReadWholeText(const fs::path& path) { return ReadAll<std::string>(path); }

}  // namespace fl::base
