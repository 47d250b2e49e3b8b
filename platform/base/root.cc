#include "platform/base/root.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace fl::base {
namespace fs = std::filesystem;
namespace {

// Creates the folder (and its parents) and makes the folder itself private.
fs::path EnsurePrivateFolder(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec || !fs::is_directory(p))
    throw std::runtime_error("cannot create folder " + p.string() + ": " + ec.message());
  ::chmod(p.c_str(), 0700);
  return p;
}

}  // namespace

fs::path RootFolder() {
  fs::path root;
  if (const char* r = std::getenv("FERROLINK_ROOT"); r && *r) {
    root = r;
  } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    root = fs::path(x) / "ferrolink";
  } else {
    const char* home = std::getenv("HOME");
    root = fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "ferrolink";
  }
  root = fs::absolute(root).lexically_normal();
  if (root.has_filename() == false && root.has_parent_path()) root = root.parent_path();
  return EnsurePrivateFolder(root);
}

fs::path SystemFolder() { return EnsurePrivateFolder(RootFolder() / "system"); }
fs::path TempFolder() { return EnsurePrivateFolder(RootFolder() / "tmp"); }
fs::path HotSyncDataRoot() { return EnsurePrivateFolder(RootFolder() / "hotsync"); }
fs::path RuntimeFolder() { return EnsurePrivateFolder(RootFolder() / "run"); }
fs::path HandheldFolder() { return EnsurePrivateFolder(RootFolder() / "handheld"); }
fs::path RegistryStorePath() { return RootFolder() / "registry.sqlite"; }

}  // namespace fl::base
