/*
 * Splits, joins and edits path text treating both "/" and "\\" as separators, finds an existing
 * entry whose name may differ only in ASCII case, and reads whole files. SplitPath and
 * ExtensionDot each scan back for the last separator, and the other text helpers build on them.
 * ResolveIgnoringCase splits a path and hands its folder and name to FindIgnoringCase, whose
 * result the existence test and delete use. ReadWholeFile and ReadWholeText share one read loop
 * and report failures as SystemError carrying errno and the path.
 */
#include "platform/base/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/text.h"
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
  // A dot at or before nameStart is not an extension: ".profile" and "a/.profile" have none, and
  // in "a.d/b" the only dot lies in the folder, so npos.
  if (dot == std::string_view::npos || dot <= nameStart) return std::string_view::npos;
  return dot;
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
  // No separator at all: the whole path is the name.
  if (last == std::string_view::npos) return {"", std::string(path)};
  PathParts parts;
  parts.name = std::string(path.substr(last + 1));
  size_t end = last;  // drop the run of separators before the name
  while (end > 0 && IsSep(path[end - 1])) --end;
  // When only separators precede the name, end reaches 0 and the folder is "/", so "//x" and "\\x"
  // both give {"/", "x"}.
  parts.folder = end == 0 ? std::string(1, '/') : std::string(path.substr(0, end));
  return parts;
}

std::string FolderOf(std::string_view path) { return SplitPath(path).folder; }
std::string FileNameOf(std::string_view path) { return SplitPath(path).name; }

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string r(folder);
  // folder is non-empty here, so back() is valid; a final separator of either kind is kept.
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
  // SplitPath gives "/" for every folder made only of separators, so "//x" also counts as a drive
  // root.
  return folder.empty() || folder == "/";
}

std::string ExtensionOf(std::string_view path) {
  size_t dot = ExtensionDot(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

bool HasExtension(std::string_view path, std::string_view ext) {
  if (!ext.empty() && ext[0] == '.') ext.remove_prefix(1);
  std::string own = ExtensionOf(path);
  // No extension matches only an empty ext, so HasExtension("a", ".") is true once the dot is
  // stripped.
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
  // lstat lets an exact name count even when it is a dangling link; the result keeps the caller's
  // folder, which may be empty, not ".".
  if (::lstat((dir / wanted).c_str(), &st) == 0) return folder / wanted;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    // Among several case variants the byte-wise smallest wins, so "README" beats "Readme" whatever
    // order readdir returns them in.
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
  // stat follows links, so a link to a regular file counts and a dangling match is false.
  return found && ::stat(found->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteIgnoringCase(const fs::path& path) {
  auto found = ResolveIgnoringCase(path);
  if (!found) return false;
  if (::unlink(found->c_str()) != 0) {
    // A file gone between look-up and unlink counts as absent, not as an error.
    if (errno == ENOENT) return false;
    throw SystemError(errno, "cannot delete " + found->string(), *found);
  }
  return true;
}

namespace {
template <typename Container>
Container ReadAll(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SystemError(errno, "cannot read " + path.string(), path);
  struct stat st {};
  // Only a folder is refused here; if fstat fails, st stays zeroed and the read goes on with no
  // size hint.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw SystemError(EISDIR, "cannot read " + path.string(), path);
  }
  Container out;
  // The size is only a reservation hint; the loop reads until end of file whatever size was
  // reported.
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, which may overwrite it.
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
