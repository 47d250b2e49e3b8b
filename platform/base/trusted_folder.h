// The one rule for the folders whose contents the product trusts: the root
// and its folders (root.h), and every folder the product loads code from
// (loader.h: the system folder, the forms engine's plug-in folders, the
// libraries the registry store names).
//
// A trusted folder belongs to this user (for code, also to the system: uid
// 0), and neither group nor others may write to it, so no one else can put
// a file into it or swap one. A symbolic link on the way is followed only
// when it belongs to this user or to the system: a link that another user
// planted is refused as it stands. Checking reads; it never changes a mode
// or an owner.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace fl::base {

// Who may own a trusted folder or file.
enum class TrustedOwner {
  kUser,          // this user alone (the root and its folders)
  kUserOrSystem,  // this user or uid 0 (code: the system's own folders too)
};

// Why a folder or file is not trusted: the one refused and the cause
// ("belongs to another user (uid 1001)"), with its errno (EACCES for
// another user's or a writable one, ENOTDIR, or the errno of the failed
// call).
struct Distrust {
  std::filesystem::path what;
  int errnum = 0;
  std::string cause;
};

// Nothing when the folder may be trusted.
std::optional<Distrust> DistrustOfFolder(const std::filesystem::path& folder, TrustedOwner owner);

// Nothing when a library may be loaded from this absolute path: the file
// (through a link only of this user or the system) belongs to this user or
// the system, and the folder it is named in and the folder it really lies
// in are trusted folders (kUserOrSystem).
std::optional<Distrust> DistrustOfCodeFile(const std::filesystem::path& file);

}  // namespace fl::base
