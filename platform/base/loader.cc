#include "platform/base/loader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/base/scratch_folder.h"
#include "platform/base/text.h"
#include "platform/base/trusted_folder.h"
#include "platform/base/win_error.h"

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

// A file name a library may need by: "libx.so", "libx.so.1", "Sync20.dll"
// (the letter case of ".dll" ignored).
bool IsSharedObjectName(std::string_view name) {
  if (name.find(".so") != std::string_view::npos) return true;
  return name.size() > 4 && EqualsIgnoringCase(name.substr(name.size() - 4), ".dll");
}

// A private folder for loading one checked library, removed when the load
// is done. It is a work folder (scratch_folder.h) in the temporary folder,
// named as every temporary of the product is (temporaries.h): a program
// killed while it loads leaves it behind, and the next load removes the
// folders of loads whose program has gone. Inside it: the library under a
// name no other load uses, linked to the descriptor that was checked, and
// each shared object of the folder it lies in under its own name, linked
// through that folder's checked descriptor.
// The dynamic linker looks for a library's "$ORIGIN" neighbours in the
// folder it was opened from; here that gives the library's own folder. The
// folder is reached through a descriptor of its own, so no rename of it or
// of a folder above it changes what is loaded.
class LoadFolder {
 public:
  explicit LoadFolder(const CodeFile& file) {
    static std::atomic<uint64_t> loads{0};
    const std::filesystem::path parent = std::filesystem::temp_directory_path(ignored_);
    if (ignored_) return;
    try {
      folder_.emplace(parent / "ferrolink-load");
    } catch (const SystemError&) {
      return;
    }
    fd_ = ::open(folder_->Path().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_) + "/";
    const std::string library = "~checked-" + std::to_string(loads++);
    if (!Link("/proc/self/fd/" + std::to_string(file.Fd()), library)) return;
    prefix_ = self;
    library_ = library;
    const std::string folder = "/proc/self/fd/" + std::to_string(file.FolderFd());
    if (DIR* d = ::opendir(folder.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        // A neighbour that another user owns or that group or others may
        // write is left out: a library that needs it does not load.
        struct stat n {};
        if (!IsSharedObjectName(entry) ||
            ::fstatat(file.FolderFd(), entry.c_str(), &n, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(n.st_mode) ||
            (n.st_uid != ::geteuid() && n.st_uid != 0) || (n.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
          continue;
        }
        Link(folder + "/" + entry, entry);
      }
      ::closedir(d);
    }
    path_ = self + library;
  }
  ~LoadFolder() {
    for (const std::string& entry : entries_) ::unlinkat(fd_, entry.c_str(), 0);
    if (fd_ >= 0) ::close(fd_);
    // The folder itself goes with folder_.
  }
  LoadFolder(const LoadFolder&) = delete;
  LoadFolder& operator=(const LoadFolder&) = delete;

  // The path to load the library by ("" when the folder could not be made).
  const std::string& LibraryPath() const { return path_; }
  // The start of every name loaded from the folder ("/proc/self/fd/N/"),
  // and the library's own entry.
  const std::string& Prefix() const { return prefix_; }
  const std::string& LibraryEntry() const { return library_; }

 private:
  bool Link(const std::string& target, const std::string& entry) {
    if (::symlinkat(target.c_str(), fd_, entry.c_str()) != 0) return false;
    entries_.push_back(entry);
    return true;
  }

  std::error_code ignored_;
  std::optional<ScratchFolder> folder_;
  int fd_ = -1;
  std::vector<std::string> entries_;
  std::string prefix_;
  std::string library_;
  std::string path_;
};

// The library, and each neighbour it brought along, is known to the
// dynamic linker by its name in the load folder; each is given back the
// name a load by path would have given it (the path asked for; the
// neighbour's file in the same folder), so that code finds its own file
// (dladdr) where it lies. Runs under DlMutex.
void NameAfterPaths(void* handle, const std::string& loadFolder, const std::string& libraryEntry,
                    const std::filesystem::path& path) {
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return;
  while (map->l_prev != nullptr) map = map->l_prev;
  for (; map != nullptr; map = map->l_next) {
    if (map->l_name == nullptr || std::strncmp(map->l_name, loadFolder.c_str(), loadFolder.size()) != 0) continue;
    const std::string entry = map->l_name + loadFolder.size();
    const std::string name = entry == libraryEntry ? path.string() : (path.parent_path() / entry).string();
    char* named = ::strdup(name.c_str());
    if (named == nullptr) continue;
    // The dynamic linker frees this name when the library is unloaded.
    std::free(std::exchange(map->l_name, named));
  }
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
  const LoadFolder folder(checked);
  const std::string& load = folder.LibraryPath();
  if (load.empty()) throw LoaderError("cannot load library " + p + ": cannot make a private folder to load it from");
  std::lock_guard<std::mutex> lock(DlMutex());
  ::dlerror();
  handle_ = ::dlopen(load.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    std::string why = DlErrorText();
    // dlerror names the load folder's entry; the path is what the caller knows.
    if (why.rfind(load + ": ", 0) == 0) why.erase(0, load.size() + 2);
    throw LoaderError("cannot load library " + p + ": " + why);
  }
  NameAfterPaths(handle_, folder.Prefix(), folder.LibraryEntry(), absolutePath);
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
