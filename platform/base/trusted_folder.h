// The one rule for the folders and files whose contents the product trusts:
// the root and its folders (root.h), and every code file it loads or starts
// (a library or plug-in through loader.h, a program named by a setting
// through process.h).
//
// A trusted folder belongs to this user (for code, also to the system: uid
// 0), and neither group nor others may write to it, so no one else can put
// a file into it or swap one. A symbolic link on the way is followed only
// when it belongs to this user or to the system: a link that another user
// planted is refused as it stands.
//
// Code is held to more: the file itself belongs to this user or the system
// and no one else may write it, and so does every folder from "/" down to
// it, links followed. A folder that others may write is crossed only when it
// is sticky (as /tmp is): there no one but an entry's owner may rename or
// remove it, so the next entry must be this user's or the system's; the
// file's own folder is never such a folder. The check walks the path one entry at a time from descriptors of the folders
// already checked, and hands back the descriptor of the very file it
// checked: a folder renamed or swapped anywhere on the way, before or after
// the check, cannot put another file in its place.
//
// Checking reads; it never changes a mode or an owner.
#pragma once

#include <sys/stat.h>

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
// ("belongs to another user (uid 1001)", "writable by others"), with its
// errno (EACCES for another user's or a writable one, ENOTDIR, ELOOP, or the
// errno of the failed call).
struct Distrust {
  std::filesystem::path what;
  int errnum = 0;
  std::string cause;
};

// Nothing when the folder may be trusted (only the folder itself is looked
// at, through a link of this user or the system).
std::optional<Distrust> DistrustOfFolder(const std::filesystem::path& folder, TrustedOwner owner);

// An open code file: the descriptor (read-only, close-on-exec) of exactly
// the file that was checked, with what fstat says of it, and a descriptor
// (O_PATH) of the checked folder it lies in. Closed with the object.
class CodeFile {
 public:
  CodeFile() = default;
  ~CodeFile();
  CodeFile(CodeFile&& other) noexcept;
  CodeFile& operator=(CodeFile&& other) noexcept;
  CodeFile(const CodeFile&) = delete;
  CodeFile& operator=(const CodeFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  int FolderFd() const { return folderFd_; }
  const struct stat& Stat() const { return stat_; }

 private:
  friend std::optional<Distrust> OpenCodeFile(const std::filesystem::path&, CodeFile&);
  int fd_ = -1;
  int folderFd_ = -1;
  struct stat stat_ {};
};

// Opens the code file at this absolute path and checks it and every folder
// above it by the rule of code. Nothing, with `out` open, when it may be
// loaded or started; otherwise the file or folder refused and why, with
// `out` closed.
std::optional<Distrust> OpenCodeFile(const std::filesystem::path& file, CodeFile& out);

// As OpenCodeFile, for a check alone.
std::optional<Distrust> DistrustOfCodeFile(const std::filesystem::path& file);

}  // namespace fl::base
