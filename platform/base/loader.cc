#include "platform/base/loader.h"

#include <dlfcn.h>
#include <errno.h>

#include <cstdio>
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
  if (auto d = DistrustOfCodeFile(absolutePath)) {
    const std::string text = "cannot load library " + p + ": " + d->what.string() + ": " + d->cause;
    // Callers that go on without the library (a plug-in, a conduit) may
    // report only that it failed: the reason, which names the folder, is
    // told here once, on standard error as every program's errors.
    if (d->errnum == EACCES) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
    throw LoaderError(text);
  }
  std::lock_guard<std::mutex> lock(DlMutex());
  ::dlerror();
  handle_ = ::dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw LoaderError("cannot load library " + p + ": " + DlErrorText());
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
