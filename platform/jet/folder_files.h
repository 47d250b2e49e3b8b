// What the dBase, Text and Excel drivers share: their database is a folder
// and each table one file in it, found ignoring case. These helpers list
// and find those files and turn the file system's failures into Jet's
// errors, and FolderDriver holds the folder and writes out what a driver
// gathers; what a file holds is each driver's own.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/base/paths.h"
#include "platform/base/win_error.h"
#include "platform/jet/driver.h"
#include "platform/jet/error.h"

namespace fl::jet {

// The names of the regular files of `folder` that `isTable(name)` accepts,
// in name order; none when the folder cannot be read.
template <class IsTable>
std::vector<std::string> TableFileNames(const std::filesystem::path& folder, IsTable isTable) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code fec;
    if (!entry.is_regular_file(fec)) continue;
    std::string name = entry.path().filename().string();
    if (isTable(std::string_view(name))) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The regular file `name` of `folder`, found ignoring case; 3265 when there
// is none or `name` is no plain file name.
inline std::filesystem::path FindTableFile(const std::filesystem::path& folder, std::string_view name) {
  if (!base::IsPlainFileName(name)) Raise(kErrNotFound);
  const auto file = base::FindIgnoringCase(folder, name);
  std::error_code ec;
  if (!file || !std::filesystem::is_regular_file(*file, ec)) Raise(kErrNotFound);
  return *file;
}

// Whether a new table file may take `name`: a plain file name that starts
// with no blank and holds no control character nor any of `forbidden`.
inline bool IsNewTableFileName(std::string_view name, std::string_view forbidden) {
  if (!base::IsPlainFileName(name) || name.front() == ' ') return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || forbidden.find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

// Runs `f`, turning the file system's failures into 3043 "Disk or network
// error." followed by the file and the system's text.
template <class F>
auto GuardFileIo(const std::filesystem::path& file, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const base::SystemError& e) {
    RaiseBecause(kErrDiskIo, file.string() + ": " + e.what());
  } catch (const std::filesystem::filesystem_error& e) {
    RaiseBecause(kErrDiskIo, e.what());
  }
}

// A driver over a folder of table files. Rows a driver gathers in memory
// are written out (FlushAll) when the database is closed and at every
// transaction boundary: these files keep no transactions, so a rollback
// undoes nothing. A driver's destructor writes out too, where a failure
// has no one to be reported to.
class FolderDriver : public Driver {
 public:
  FolderDriver(std::filesystem::path folder, bool readOnly) : folder_(std::move(folder)), readOnly_(readOnly) {}

  bool ReadOnly() const override { return readOnly_; }
  void Close() override { FlushAll(); }
  void BeginTransaction() override { FlushAll(); }
  void Commit() override { FlushAll(); }
  void Rollback() override { FlushAll(); }

 protected:
  // Writes out the rows gathered; raises Jet's error when a write fails.
  virtual void FlushAll() = 0;
  // 3027 when the folder was opened read-only.
  void RequireWritable() const {
    if (readOnly_) Raise(kErrReadOnly);
  }

  std::filesystem::path folder_;
  bool readOnly_;
};

}  // namespace fl::jet
