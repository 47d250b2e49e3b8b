// The library loader: shared objects are opened by absolute path only (never
// through the search path), with RTLD_NOW | RTLD_LOCAL, and only when the
// file and every folder above it pass the rule of code (trusted_folder.h):
// a library that another user owns or that group or others may write, or
// one below a folder of another user or one that group or others may write,
// is refused before any of its code runs, with an error that names the file
// or folder (also written to standard error, as the program's name and the
// error, since many callers go on without the library and report no more
// than that). The library loaded is the very file that was checked: it is
// loaded through the descriptor the check opened (by way of a private
// folder in the temporary folder, where the shared objects of its own
// folder are its neighbours, removed once it is loaded; it is named as the
// product's temporaries are, temporaries.h, so the one a program killed
// while loading leaves is removed by a later load), so no rename on its
// way can put another file in its place; the library still knows itself by
// the path it was asked for (dladdr). Exports are looked up by plain
// name; a decorated name ("_QL_AddCommand@8") is accepted and found under
// its plain name.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fl::base {

class LoaderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Library {
 public:
  Library() = default;
  // Opens the library; throws LoaderError for a relative path or bare name,
  // for one outside a trusted folder ("cannot load library F: D: belongs to
  // another user (uid 1001)") and for a library that cannot be loaded (the
  // text says why, from dlerror).
  explicit Library(const std::filesystem::path& absolutePath);
  ~Library();
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // As the constructor, but returns a closed Library and sets *error instead
  // of throwing.
  static Library TryOpen(const std::filesystem::path& absolutePath, std::string* error);

  bool IsOpen() const { return handle_ != nullptr; }
  const std::filesystem::path& Path() const { return path_; }

  // The address of an export, or nullptr. When `name` is not found as given,
  // a leading "_" and a trailing "@<digits>" are stripped and the plain name
  // is tried.
  void* Symbol(std::string_view name) const;
  // As Symbol, but throws LoaderError naming the export and the library.
  void* RequireSymbol(std::string_view name) const;
  template <typename Fn>
  Fn* Function(std::string_view name) const {
    return reinterpret_cast<Fn*>(Symbol(name));
  }
  template <typename Fn>
  Fn* RequireFunction(std::string_view name) const {
    return reinterpret_cast<Fn*>(RequireSymbol(name));
  }

  // Closes the library now (the destructor does it otherwise).
  void Close();

 private:
  void* handle_ = nullptr;
  std::filesystem::path path_;
};

// "_QL_AddCommand@8" -> "QL_AddCommand"; a name without decoration is
// returned unchanged.
std::string UndecorateExportName(std::string_view name);

}  // namespace fl::base
