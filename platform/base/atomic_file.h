// Writing one file whole or not at all: the new bytes go to a temporary
// beside the target (named as temporaries.h says, so a later program can
// remove it when its writer has gone), and Commit flushes it to disk and
// renames it over the target. Destroyed without Commit, it removes the
// temporary and leaves the target as it was. As it starts, it removes the
// temporaries its target's earlier, killed writers left. Every failure
// throws SystemError. A new file gets mode 0666 minus the umask, or 0600
// inside the root folder (root.h); a replaced file keeps its mode. Several files that must change together are
// committed by a FileSet (file_commit.h) instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace fl::base {

class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::span<const uint8_t> bytes);
  void Write(std::string_view bytes);
  // Writes over bytes already written (a header whose counts are known only
  // at the end); the next Write still appends after the last byte written.
  void WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
  void Commit();
  // Commit without forcing the file to disk: the rename still shows every
  // reader the whole file at once, but a crash of the machine may lose it.
  // For files that live no longer than the process that writes them.
  void CommitUnsynced();
  // Flushes the temporary to disk and closes it; nothing more can be
  // written. Commit (or a FileSet) still puts it in place.
  void Seal();
  // Removes the temporary now (as the destructor would).
  void Abandon();

  const std::filesystem::path& Target() const { return target_; }
  const std::filesystem::path& TempPath() const { return temp_; }
  bool Committed() const { return committed_; }

 private:
  friend class FileSet;
  // The temporary now belongs to a committed FileSet: it is no longer
  // removed here.
  void HandOver();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool sealed_ = false;
  bool committed_ = false;

  void SealFile(bool sync);
  void Finish(bool sync);
};

void WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes);
void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace fl::base
