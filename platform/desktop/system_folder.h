// The desktop's private folder and the liveness of the processes in it
// (internal to SystemDesktop).
//
// RuntimeFolder()/desktop (mode 0700, owned by this user) holds for each
// process "<stem>.lock", which the process holds locked (flock) for its
// whole life, with its socket "<stem>.sock" and window table "<stem>.win"
// beside it; <stem> is "<pid>-<16 hex digits of a start nonce>". A process
// whose lock can be taken has ended: whoever notices removes its files, and
// nothing of it is trusted again. The lock is taken under a temporary name
// and then renamed, so no process ever sees a live process's lock unlocked.
// The folder's other files ("handles", "messages") are read only when they
// belong to this user, are regular files and not links, and are rewritten
// whole (temporary name, then rename).
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fl::desktop {

class DesktopFolder {
 public:
  // Opens (creating it when missing) RuntimeFolder()/desktop, makes it
  // private, takes this process's lock and removes what ended processes left
  // behind. Throws DesktopError when the folder is another user's or the lock
  // cannot be taken.
  DesktopFolder();
  // Removes this process's files.
  ~DesktopFolder();
  DesktopFolder(const DesktopFolder&) = delete;
  DesktopFolder& operator=(const DesktopFolder&) = delete;

  int fd() const { return dirFd_; }
  const std::string& path() const { return path_; }
  int32_t pid() const { return pid_; }
  // This process's stem (the names of its files without their ending).
  const std::string& stem() const { return stem_; }

  // True while the process of `stem` lives. `lockFd` keeps a descriptor of
  // its lock file between calls (-1 to open it now); when the process has
  // ended its files are removed and `lockFd` is closed.
  bool Alive(const std::string& stem, int& lockFd) const;

  // The socket address of a file in the folder; a folder path too long for
  // an address is reached through this process's descriptor of the folder.
  bool Address(const std::string& name, sockaddr_un& addr, socklen_t& len) const;

  // Reads a whole file of this user (regular, not a link, at most `limit`
  // bytes); its status goes to *stOut.
  bool ReadFile(const std::string& name, std::size_t limit, std::string& out,
                struct stat* stOut = nullptr) const;
  // Writes a file whole: a temporary name in the folder, then a rename.
  bool WriteWhole(const std::string& name, const std::string& bytes) const;

 private:
  void RemoveFiles(const std::string& stem) const;
  void SweepDead() const;

  int32_t pid_ = 0;
  std::string path_;
  std::string stem_;
  int dirFd_ = -1;
  int lockFd_ = -1;
};

}  // namespace fl::desktop
