// The folder a simulated handheld lives in, and the files in it:
//   device.txt     the settings (device_settings.h)
//   device.lock    held with flock() by the one process that has the device;
//                  it holds that process's id, for people looking
//   rom/, ram/     one PDB (record database) or PRC (resource database)
//                  file per database: "<seq>-<encoded name>.pdb|.prc".
//                  <seq> (six digits or more) is the database's place in
//                  the index order, kept for its life. <encoded name> is
//                  the database name with every byte but [A-Za-z0-9 _-]
//                  written as %XX, so no name can form a path; it is there
//                  for people, the true name is the one in the header.
//   events.log     what the device did that leaves nothing in storage
//
// Every file is replaced whole: written under a temporary name beside it,
// fsynced, renamed into place and the folder fsynced, so a process killed
// at any moment leaves each file old or new, never half. A renamed
// database's file first moves to its new name in one rename(2) (its <seq>
// is kept), then gets its new contents: after a crash between the steps
// the database is there once, under its old name or its new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdb/pdb_image.h"
#include "platform/handheld/fault_hooks.h"

namespace fl::handheld {

// A database file that could not be loaded; the device opened without it.
struct LoadProblem {
  std::filesystem::path file;
  std::string reason;
};

class DeviceStore {
 public:
  // Makes the folder with its first settings text. Throws DeviceError when
  // the folder holds a device already or cannot be made.
  static void Create(const std::filesystem::path& folder, std::string_view settingsText);
  static bool IsDeviceFolder(const std::filesystem::path& folder);
  // Takes the folder's lock. Throws DeviceError when the folder is no
  // device or another process holds it.
  static std::unique_ptr<DeviceStore> Open(const std::filesystem::path& folder);
  // Releases the lock.
  ~DeviceStore();
  DeviceStore(const DeviceStore&) = delete;
  DeviceStore& operator=(const DeviceStore&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }

  std::filesystem::path SettingsFile() const;
  // Throw DeviceError on failure.
  std::string ReadSettings() const;
  void WriteSettings(std::string_view text) const;

  struct DatabaseFile {
    uint64_t seq = 0;
    bool rom = false;
    std::filesystem::path path;
  };
  // The database files in index order (ROM first, each by <seq>). Files of
  // other names are reported in `problems`; temporary files of writes that
  // never finished are removed (the files they were to replace are whole).
  std::vector<DatabaseFile> DatabaseFiles(std::vector<LoadProblem>& problems) const;
  // Reads a database file whole into `buffer` (kept between calls, so a
  // load of many files allocates once) and gives its bytes. Throws
  // DeviceError.
  std::span<const uint8_t> ReadDatabaseFile(const std::filesystem::path& file,
                                            std::vector<uint8_t>& buffer) const;
  // Where a database of that kind, <seq> and name is kept.
  std::filesystem::path DatabasePath(bool rom, uint64_t seq, std::string_view name, bool resource) const;
  // Writes a database's file image to `target`, streamed from the views.
  // `current` is the file the database is in now ("" for none); when it is
  // another name it first moves to `target` in one step, and `current`
  // follows every step, so it names the database's file even when a later
  // step throws (DeviceError). `hooks` hears each step.
  void WriteDatabase(std::filesystem::path& current, const std::filesystem::path& target,
                     const pdb::PdbView& image, const FaultHooks& hooks) const;
  // False when the file is still there (it is tried again later).
  bool RemoveFile(const std::filesystem::path& file) const;
  // One line at the end of events.log; a log that cannot be written is
  // left as it is.
  void AppendEvent(std::string_view line) const;

  // The file name part of a database name ("%XX" for unsafe bytes).
  static std::string EncodeName(std::string_view name);

 private:
  DeviceStore(std::filesystem::path folder, int lockFd) : folder_(std::move(folder)), lockFd_(lockFd) {}

  std::filesystem::path folder_;
  int lockFd_ = -1;
};

}  // namespace fl::handheld
