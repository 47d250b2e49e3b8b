#include "platform/base/loader.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/base/trusted_folder.h"

namespace fl::base {
namespace {

// dlerror is per-thread but not re-entrant across dlopen/dlsym pairs that
// other threads may run; keep each call and its error text together.
std::mutex& DlMutex() {
  static std::mutex mu;
  return mu;
}

std::string DlErrorText() {
  const char* e = ::dlerror();
  return e ? e : "unknown error";
}

// The descriptor each library file is loaded through, by its device and
// inode, kept open while the process lives (under DlMutex). The dynamic
// linker knows a library by the name it was opened by as well as by its
// file: a "/proc/self/fd/N" name must never be used again for another file
// while the first may still be loaded, so each file keeps its number.
std::map<std::pair<dev_t, ino_t>, int>& LoadDescriptors() {
  static auto* fds = new std::map<std::pair<dev_t, ino_t>, int>;
  return *fds;
}

// The descriptor to load this checked file through: the one already kept
// for the same file, or a duplicate of the checked one, kept from now on.
int LoadDescriptorFor(const CodeFile& file) {
  auto& fds = LoadDescriptors();
  const auto key = std::make_pair(file.Stat().st_dev, file.Stat().st_ino);
  if (auto it = fds.find(key); it != fds.end()) return it->second;
  const int fd = ::fcntl(file.Fd(), F_DUPFD_CLOEXEC, 3);
  if (fd >= 0) fds.emplace(key, fd);
  return fd;
}

// A file that did not load is not kept (no library of it is loaded).
void ForgetDescriptor(const CodeFile& file) {
  auto& fds = LoadDescriptors();
  const auto it = fds.find(std::make_pair(file.Stat().st_dev, file.Stat().st_ino));
  if (it == fds.end()) return;
  ::close(it->second);
  fds.erase(it);
}

// The library is known to the dynamic linker by the descriptor's name; it
// is given back the path it was asked for, as a load by path would have
// named it, so that the library finds its own file (dladdr) where it lies.
void NameAfterPath(void* handle, const std::string& path) {
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return;
  if (std::strncmp(map->l_name, "/proc/self/fd/", 14) != 0) return;
  char* named = ::strdup(path.c_str());
  if (named == nullptr) return;
  // The dynamic linker frees this name when the library is unloaded.
  std::free(std::exchange(map->l_name, named));
}

}  // namespace

std::string UndecorateExportName(std::string_view name) {
  std::string_view n = name;
  size_t at = n.rfind('@');
  if (at != std::string_view::npos && at + 1 < n.size() && at > 0) {
    bool digits = true;
    for (size_t i = at + 1; i < n.size(); ++i)
      if (n[i] < '0' || n[i] > '9') digits = false;
    if (digits) n = n.substr(0, at);
  }
  if (n.size() > 1 && n[0] == '_') n.remove_prefix(1);
  return std::string(n);
}

Library Library::TryOpen(const std::filesystem::path& absolutePath, std::string* error) {
  try {
    return Library(absolutePath);
  } catch (const LoaderError& e) {
    if (error) *error = e.what();
    return Library();
  }
}

Library::Library(const std::filesystem::path& absolutePath) {
  const std::string p = absolutePath.string();
  if (p.empty() || p[0] != '/')
    throw LoaderError("cannot load library \"" + p + "\": only an absolute path is accepted");
  if (p.find('\0') != std::string::npos) throw LoaderError("cannot load library: bad path");
  // The file is opened once and checked, with every folder above it; the
  // library loaded is the file that was checked, through its descriptor,
  // whatever is renamed on its way meanwhile.
  CodeFile checked;
  if (auto d = OpenCodeFile(absolutePath, checked)) {
    const std::string text = "cannot load library " + p + ": " + d->what.string() + ": " + d->cause;
    // Callers that go on without the library (a plug-in, a conduit) may
    // report only that it failed: the reason, which names the folder, is
    // told here once, on standard error as every program's errors.
    if (d->errnum == EACCES) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
    throw LoaderError(text);
  }
  std::lock_guard<std::mutex> lock(DlMutex());
  const int fd = LoadDescriptorFor(checked);
  if (fd < 0) throw LoaderError("cannot load library " + p + ": " + std::strerror(errno));
  ::dlerror();
  handle_ = ::dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    std::string why = DlErrorText();
    ForgetDescriptor(checked);
    // dlerror names the descriptor; the path is what the caller knows.
    const std::string named = "/proc/self/fd/" + std::to_string(fd) + ": ";
    if (why.rfind(named, 0) == 0) why.erase(0, named.size());
    throw LoaderError("cannot load library " + p + ": " + why);
  }
  NameAfterPath(handle_, p);
  path_ = absolutePath;
}

Library::~Library() { Close(); }

Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

void Library::Close() {
  if (handle_) {
    std::lock_guard<std::mutex> lock(DlMutex());
    ::dlclose(handle_);
    handle_ = nullptr;
  }
}

void* Library::Symbol(std::string_view name) const {
  if (!handle_ || name.empty()) return nullptr;
  std::string n(name);
  if (n.find('\0') != std::string::npos) return nullptr;
  std::lock_guard<std::mutex> lock(DlMutex());
  ::dlerror();
  void* sym = ::dlsym(handle_, n.c_str());
  if (sym) return sym;
  std::string plain = UndecorateExportName(n);
  if (plain == n) return nullptr;
  ::dlerror();
  return ::dlsym(handle_, plain.c_str());
}

void* Library::RequireSymbol(std::string_view name) const {
  if (!handle_) throw LoaderError("cannot find export " + std::string(name) + ": no library is loaded");
  void* sym = Symbol(name);
  if (!sym)
    throw LoaderError("cannot find export " + std::string(name) + " in " + path_.string());
  return sym;
}

}  // namespace fl::base
