// What the dBase, Text and Excel drivers share: their database is a folder
// and each table one file in it, found ignoring case. These helpers list
// and find those files and turn the file system's failures into Jet's
// errors, and FolderDriver holds the folder, completes the commits another
// program left half done there (platform/base/recovery.h), checks a new
// table's name, file and column count, and writes out what a driver
// gathers; what a file holds is each driver's own.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/base/paths.h"
#include "platform/base/recovery.h"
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

// FindTableFile for a table whose file name `isTable` accepts (an
// extension of the driver's); 3265 for any other name.
template <class IsTable>
std::filesystem::path FindTableFile(const std::filesystem::path& folder, std::string_view name, IsTable isTable) {
  if (!isTable(name)) Raise(kErrNotFound);
  return FindTableFile(folder, name);
}

// 3043 naming `path` when something that is not a regular file (a FIFO, a
// folder, a device) lies there: a table's file is never put in its place.
// Nothing when it is missing or a regular file.
inline void RequireRegularOrMissing(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return;
  RaiseBecause(kErrDiskIo, path.string() + ": not a regular file");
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
// The commits another program left half done in the folder are completed,
// and the temporaries of writers that have gone removed, when the folder is
// opened: before any of its tables is read.
class FolderDriver : public Driver {
 public:
  FolderDriver(std::filesystem::path folder, bool readOnly) : folder_(std::move(folder)), readOnly_(readOnly) {
    base::RecoverFolder(folder_);
  }

  bool ReadOnly() const override { return readOnly_; }
  // The rows all at once, from the driver's own cursor (OpenRows).
  std::vector<Row> ReadRows(const TableDef& table) override {
    std::vector<Row> rows;
    const auto cursor = OpenRows(table, 0);
    for (Row row; cursor->Next(row);) rows.push_back(std::move(row));
    return rows;
  }
  // Every folder driver reads its files as the rows are asked for.
  std::unique_ptr<RowCursor> OpenRows(const TableDef& table, int64_t skip) override = 0;
  void Close() override { FlushAll(); }
  void BeginTransaction() override { FlushAll(); }
  void Commit() override { FlushAll(); }
  void Rollback() override { FlushAll(); }
  // None of the file formats keeps properties.
  void SetProperty(const TableDef&, int, const Property&) override { Raise(kErrNotSupported); }

 protected:
  // Writes out the rows gathered; raises Jet's error when a write fails.
  virtual void FlushAll() = 0;
  // FlushAll where a failure has no one to be reported to (a destructor: a
  // database dropped without Close); its temporaries are removed then.
  void FlushQuietly() noexcept {
    try {
      FlushAll();
    } catch (...) {
    }
  }
  // 3027 when the folder was opened read-only.
  void RequireWritable() const {
    if (readOnly_) Raise(kErrReadOnly);
  }
  // The file a new table `table` gets, named `fileName`, before anything is
  // written: 3027 on a read-only folder, 3125 for a name the driver does
  // not take, 3190 for more columns than `maxColumns`, 3010 when a file of
  // the name exists (ignoring case).
  std::filesystem::path NewTableFile(const TableDef& table, std::string_view fileName, size_t maxColumns) const {
    RequireWritable();
    if (!IsValidTableName(table.name)) Raise(kErrNameInvalid, table.name);
    if (table.fields.size() > maxColumns) Raise(kErrTooManyFields);
    if (base::FindIgnoringCase(folder_, fileName)) Raise(kErrTableExists, table.name);
    return folder_ / std::string(fileName);
  }

  std::filesystem::path folder_;
  bool readOnly_;
};

// A folder driver whose rows are only ever added (Text, Excel): a change or
// deletion of a row raises 3251.
class AppendOnlyFolderDriver : public FolderDriver {
 public:
  using FolderDriver::FolderDriver;
  void Update(const TableDef&, int64_t, const std::vector<Value>&) override { Raise(kErrNotSupported); }
  void Delete(const TableDef&, int64_t) override { Raise(kErrNotSupported); }
};

// Writes out the entries of `pending` one at a time with `write` (file,
// entry), each taken out before it is written, so a failure leaves the
// others for a later try.
template <class Map, class Write>
void FlushEach(Map& pending, Write&& write) {
  while (!pending.empty()) {
    auto node = pending.extract(pending.begin());
    write(node.key(), node.mapped());
  }
}

}  // namespace fl::jet
