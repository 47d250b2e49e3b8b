/*
 * Makes unique temporary files in TempFolder() with an exclusive create, and fresh folders under
 * TMPDIR that are removed with all they hold when their owner ends; ScopedRoot points
 * FERROLINK_ROOT at such a folder while it lives.
 */
#include "platform/base/testing/temp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/temporaries.h"
#include "platform/base/win_error.h"

namespace fl::base {
namespace fs = std::filesystem;

fs::path MakeTempPath(std::string_view prefix, std::string_view suffix) {
  if (prefix.find_first_of("/\\") != std::string_view::npos ||
      suffix.find_first_of("/\\") != std::string_view::npos)
    throw SystemError(EINVAL, "bad temporary file name " + std::string(prefix));
  fs::path folder = TempFolder();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = std::string(prefix) + RandomHex(10) + std::string(suffix);
    fs::path p = folder / name;
    // O_EXCL makes the create fail with EEXIST when the name is already taken, so a returned name
    // is never shared; only that error leads to another of the 100 tries, and any other throws at
    // once.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return p;
    }
    if (errno != EEXIST) throw SystemError(errno, "cannot create " + p.string(), p);
  }
  throw SystemError(EEXIST, "cannot create a temporary file in " + folder.string());
}

ScopedTempDir::ScopedTempDir(std::string_view prefix) {
  const char* t = std::getenv("TMPDIR");
  fs::path base = (t && *t) ? fs::path(t) : fs::path("/tmp");
  std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw SystemError(errno, "cannot create a folder in " + base.string());
  path_ = tmpl;
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing.
  fs::remove_all(path_, ec);
}

// dir_ is declared before env_, so the folder exists before FERROLINK_ROOT names it, and the
// variable is restored before the folder is removed.
ScopedRoot::ScopedRoot() : dir_("ferrolink-root-"), env_("FERROLINK_ROOT", dir_.Path().string()) {}

}  // namespace fl::base
