#include "conduit/tables.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "conduit/error_dialog.h"
#include "conduit/operations.h"
#include "conduit/ql_calls.h"
#include "platform/pdb/db_names.h"
#include "platform/pdb/pdb_header.h"
#include "platform/base/loader.h"
#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/base/win_error.h"
#include "plugins/palmdb/device_data_plugin.h"
#include "plugins/common/loader.h"

namespace fl::conduit {

namespace {

// The header fields are big-endian.
using pdb::be::Get16;
using pdb::be::Get32;
using pdb::be::Put16;
using pdb::be::Put32;

constexpr uint32_t kMaxRecord = 0xFFFF;
constexpr size_t kHeaderSize = pdb::kPdbHeaderSize;
constexpr char kBadVersionPdbFile[] = "### Cannot load QDDI plugin [bad version]";
constexpr char kBadVersion[] = "### Unable to load QDDI plugin [bad version]";
constexpr char kCannotOpenPlugin[] = "Unable to find or open ";
constexpr char kPluginCaption[] = "Quillet EE";
constexpr char kUnknownSaveError[] = "Error - Unknown error when saving record to table.";

int g_dumpWriteError = 0;
int32_t g_pluginActivity = kActivityInstall;

// The log function handed to a plug-in: its own format and arguments, cut to
// 1,024 bytes, to the current sink with a time stamp.
void PluginLog(const char* format, ...) {
  if (format == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Log(text, g_pluginActivity, true);
}

std::string QuilletDir() {
  char dir[260] = {};
  if (Ql().getQuilletDir != nullptr) Ql().getQuilletDir(dir, sizeof dir);
  return std::string(dir, strnlen(dir, sizeof dir));
}

// A loaded device-data plug-in and its object, both freed on every way out.
class DevicePlugin {
 public:
  enum class Status { kOk, kNotLoaded, kNoEntry, kNoObject };

  explicit DevicePlugin(const std::string& path) {
    if (path.empty()) return;
    std::string error;
    library_ = base::Library::TryOpen(path, &error);
    if (!library_.IsOpen()) return;
    status_ = Status::kNoEntry;
    new_ = library_.Function<QDDI_NewFn>("QDDI_New");
    delete_ = library_.Function<QDDI_DeleteFn>("QDDI_Delete");
    version_ = library_.Function<QDDI_GetVersionFn>("QDDI_GetVersion");
    if (new_ == nullptr || delete_ == nullptr || version_ == nullptr) return;
    status_ = Status::kOk;
  }
  ~DevicePlugin() {
    if (object_ != nullptr) delete_(object_);
  }
  DevicePlugin(const DevicePlugin&) = delete;
  DevicePlugin& operator=(const DevicePlugin&) = delete;

  Status LoadStatus() const { return status_; }
  bool Loaded() const { return library_.IsOpen(); }
  uint32_t Version() const { return version_(); }
  CDeviceDataPlugin* Create() {
    if (object_ == nullptr) object_ = new_();
    return object_;
  }

 private:
  base::Library library_;
  Status status_ = Status::kNotLoaded;
  QDDI_NewFn* new_ = nullptr;
  QDDI_DeleteFn* delete_ = nullptr;
  QDDI_GetVersionFn* version_ = nullptr;
  CDeviceDataPlugin* object_ = nullptr;
};

void ShowAndLog(const std::string& text, int32_t activity) {
  base::ShowMessageBox(kPluginCaption, text, base::kMbIconStop | base::kMbOk);
  Log(text, activity, true);
}

void ReportLoaderException(const CQlddb_Exception& e, int32_t activity) {
  char text[256];
  std::snprintf(text, sizeof text, "Unable to load the necessary plugin (error: %d [%s])", e.code,
                e.GetErrorText());
  ShowAndLog(text, activity);
}

// The table's handheld database and desktop PDB file; a table whose name
// the code page cannot hold is logged and refused before anything is
// written.
std::optional<qlapp::DbNames> NamesOf(const std::string& tableFile, uint32_t creator, int32_t major, int32_t minor,
                                      int32_t activity) {
  qlapp::DbNamesResult names = qlapp::NamesOf(tableFile, creator, static_cast<uint32_t>(major),
                                              static_cast<uint32_t>(minor), qlapp::kTableSeparator);
  if (!names) {
    Log(tableFile + ": " + names.error(), activity, true);
    return std::nullopt;
  }
  return std::move(*names);
}

// The device-data plug-in's conversion into a PDB file, with every failure
// of the plug-in caught. Returns the conversion's low byte. The handheld
// name goes to the plug-in as UTF-8: the PDB header's codec stores it.
int32_t ConvertToPdb(CDeviceDataPlugin& plugin, const std::string& tableFile, const qlapp::DbNames& names,
                     uint32_t creator, int32_t options, int32_t activity) {
  std::string desktopPlugin = DesktopPluginPath(tableFile);
  g_pluginActivity = activity;
  try {
    return plugin.TableToPdb(names.handheld.c_str(), tableFile.c_str(), names.desktop.c_str(), creator,
                             static_cast<uint32_t>(options), desktopPlugin, &PluginLog) & 0xFF;
  } catch (const CQlddb_Exception& e) {
    ReportLoaderException(e, activity);
  } catch (const std::exception& e) {
    Log(std::string("The device-data plug-in failed: ") + e.what(), activity, true);
  }
  return 0;
}

// The file error of a dump as the numbered text the log gets.
const char* DumpErrorText(int errnum) {
  switch (errnum) {
    case EACCES:
    case EPERM:
    case EROFS: return kErrAccessDenied;
    case EBADF:
    case EINVAL:
    case ENAMETOOLONG: return kErrInvalidFile;
    case EIO: return kErrHardwareIo;
    case EBUSY:
    case ETXTBSY: return kErrSharing;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrDiskFull;
    default: return kUnknownSaveError;
  }
}

}  // namespace

std::string CheckPdbForPush(std::span<const uint8_t> b) {
  if (b.size() < kHeaderSize + 2) return "shorter than a PDB header";
  const size_t n = Get16(&b[76]);
  const size_t listEnd = kHeaderSize + 8 * n;
  if (listEnd > b.size()) return "its record list runs past the end";
  const uint32_t app = Get32(&b[52]);
  const uint32_t sort = Get32(&b[56]);
  if (app > b.size() || sort > b.size()) return "a block offset lies past the end";
  uint32_t previous = static_cast<uint32_t>(listEnd);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t offset = Get32(&b[kHeaderSize + 8 * i]);
    if (offset < previous || offset > b.size()) return "record " + std::to_string(i) + " lies outside the file";
    previous = offset;
  }
  for (size_t i = 0; i < n; ++i) {
    const uint32_t offset = Get32(&b[kHeaderSize + 8 * i]);
    const uint32_t end = i + 1 < n ? Get32(&b[kHeaderSize + 8 * (i + 1)]) : static_cast<uint32_t>(b.size());
    if (end - offset > kMaxRecord) return "record " + std::to_string(i) + " is over 65,535 bytes";
  }
  if (app != 0) {
    const uint32_t end = sort != 0 ? sort : (n > 0 ? Get32(&b[kHeaderSize]) : static_cast<uint32_t>(b.size()));
    if (end < app || end - app > kMaxRecord) return "its application block does not fit";
  }
  return "";
}

void InjectDumpWriteError(int errnum) { g_dumpWriteError = errnum; }

namespace {

// The plug-in a command names: none, "" and "0" stand for the default one.
std::string DevicePluginName(std::string_view name) {
  return std::string(name.empty() || name == "0" ? kDefaultDevicePlugin : name);
}

// A device-data plug-in that could not be used; one that could not even be
// loaded is logged by its path (by its name when it has no path).
bool Unusable(const DevicePlugin& lib, const std::string& path, const char* plugin, int32_t activity) {
  if (!lib.Loaded()) {
    Log(kCannotOpenPlugin + (path.empty() ? std::string(plugin ? plugin : "") : path), activity, true);
    return true;
  }
  return lib.LoadStatus() != DevicePlugin::Status::kOk;
}

}  // namespace

std::string DevicePluginPath(std::string_view pluginName) {
  std::string name = DevicePluginName(pluginName);
  if (!base::IsPlainFileName(name)) return "";
  if (base::ExtensionOf(name).empty()) name += ".dll";
  return base::JoinPath(QuilletDir(), "Bin/QDDI/" + name);
}

std::string DesktopPluginPath(std::string_view tableFile) {
  if (tableFile.size() < 3) return "";
  const std::string ext = base::ToUpperAscii(tableFile.substr(tableFile.size() - 3));
  for (char c : ext) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return "";
  }
  return base::JoinPath(QuilletDir(), "Bin/QLDDB/Tabrel" + ext + ".dll");
}

int32_t TableToPdbFile(const std::string& tableFile, uint32_t creator, const char* plugin, int32_t options,
                       int32_t major, int32_t minor) {
  const auto names = NamesOf(tableFile, creator, major, minor, kActivityPdbFile);
  if (!names) return 0;
  DevicePlugin lib(DevicePluginPath(plugin ? plugin : ""));
  if (lib.LoadStatus() != DevicePlugin::Status::kOk) return 0;
  if (lib.Version() != kDeviceDataPluginVersion) {
    Log(kBadVersionPdbFile, kActivityPdbFile, true);
    return 0;
  }
  CDeviceDataPlugin* object = lib.Create();
  if (object == nullptr) return 0;
  return ConvertToPdb(*object, tableFile, *names, creator, options, kActivityPdbFile);
}

int32_t InstallTable(const std::string& tableFile, uint32_t creator, const char* plugin, int32_t options,
                     int32_t major, int32_t minor) {
  const auto names = NamesOf(tableFile, creator, major, minor, kActivityInstall);
  if (!names) return 0;
  const std::string path = DevicePluginPath(plugin ? plugin : "");
  DevicePlugin lib(path);
  if (Unusable(lib, path, plugin, kActivityInstall)) return 0;
  if (lib.Version() != kDeviceDataPluginVersion) {
    Log(kBadVersion, kActivityInstall, true);
    return 0;
  }
  CDeviceDataPlugin* object = lib.Create();
  if (object == nullptr) return 0;
  if (ConvertToPdb(*object, tableFile, *names, creator, options, kActivityInstall) == 0) return 0;
  return PushPdbFile(names->desktop, kActivityInstall);
}

int32_t UploadTable(const std::string& tableFile, uint32_t creator, const char* plugin, int32_t major,
                    int32_t minor) {
  const auto names = NamesOf(tableFile, creator, major, minor, kActivityPdbFile);
  if (!names) return 0;
  const std::string path = DevicePluginPath(plugin ? plugin : "");
  DevicePlugin lib(path);
  if (Unusable(lib, path, plugin, kActivityPdbFile)) return 0;
  CDeviceDataPlugin* object = lib.Create();
  if (object == nullptr) return 0;
  if (lib.Version() != kDeviceDataPluginVersion) {
    Log(kBadVersion, kActivityPdbFile, true);
    return 0;
  }
  if (!object->CanReadFromDevice()) {
    ShowAndLog("GetTableFromPalmPilot() is not supported by device database plugin: \"" +
                   DevicePluginName(plugin ? plugin : "") + "\"",
               kActivityPdbFile);
    return 0;
  }
  if (DumpHandheldDb(names->handheld, names->desktop) == 0) return 0;
  std::string desktopPlugin = DesktopPluginPath(tableFile);
  try {
    return object->PdbToTable(names->handheld.c_str(), names->desktop.c_str(), tableFile.c_str(), desktopPlugin) &
           0xFF;
  } catch (const CQlddb_Exception& e) {
    ReportLoaderException(e, kActivityPdbFile);
  } catch (const std::exception& e) {
    Log(std::string("The device-data plug-in failed: ") + e.what(), kActivityPdbFile, true);
  }
  return 0;
}

int32_t PushPdbFile(const std::string& pdbPath, int32_t activity) {
  std::vector<uint8_t> b;
  try {
    b = base::ReadWholeFile(pdbPath);
  } catch (const std::exception&) {
    return 0;
  }
  return PushPdbBytes(b, pdbPath, activity);
}

int32_t PushPdbBytes(std::span<const uint8_t> b, const std::string& source, int32_t activity) {
  if (b.empty()) return 0;
  if (const std::string why = CheckPdbForPush(b); !why.empty()) {
    Log(std::string(kErrInvalidFile) + " " + source + ": " + why, activity, true);
    return 0;
  }
  // A cancelled HotSync keeps the handheld's old database: nothing is begun.
  if (HotSyncCancelled()) return 0;
  SyncOperations& sync = SyncManagerTable();
  const std::string name(reinterpret_cast<const char*>(b.data()), strnlen(reinterpret_cast<const char*>(b.data()), 31));
  sync.deleteDB(name.c_str(), 0);
  SyncCreateRec create{};
  create.creator = Get32(&b[64]);
  create.flags = Get16(&b[32]);
  create.card = 0;
  std::memcpy(create.name, name.data(), name.size());
  create.type = Get32(&b[60]);
  create.version = Get16(&b[34]);
  if (sync.createDB(&create) != SYNC_ERR_NONE) return 0;

  const size_t n = Get16(&b[76]);
  const uint32_t app = Get32(&b[52]);
  const uint32_t sort = Get32(&b[56]);
  auto offsetOf = [&](size_t i) { return Get32(&b[kHeaderSize + 8 * i]); };
  int32_t result = 1;
  if (app != 0) {
    const uint32_t end = sort != 0 ? sort : (n > 0 ? offsetOf(0) : static_cast<uint32_t>(b.size()));
    SyncBlockRec block{end - app, end - app, const_cast<uint8_t*>(b.data()) + app};
    result = sync.writeAppInfoBlock(create.handle, &block) == SYNC_ERR_NONE ? 1 : 0;
  }
  for (size_t i = 0; i < n && result != 0; ++i) {
    const uint32_t offset = offsetOf(i);
    const uint32_t end = i + 1 < n ? offsetOf(i + 1) : static_cast<uint32_t>(b.size());
    const uint8_t attr = b[kHeaderSize + 8 * i + 4];
    SyncRawRec rec{};
    rec.handle = create.handle;
    rec.recId = 0;
    rec.attributes = attr & 0xF0;
    rec.category = attr & 0x0F;
    rec.size = end - offset;
    rec.totalBytes = rec.size;
    rec.data = const_cast<uint8_t*>(b.data()) + offset;
    result = sync.writeRec(&rec) == SYNC_ERR_NONE ? 1 : 0;
  }
  sync.closeDB(create.handle);
  // A database half written is taken back rather than left looking whole.
  if (result == 0) sync.deleteDB(name.c_str(), 0);
  return result;
}

int32_t DumpHandheldDb(const std::string& handheldName, const std::string& pdbPath) {
  SyncOperations& sync = SyncManagerTable();
  const std::optional<std::string> name = TableName(handheldName);
  if (!name) return 0;
  uint8_t handle = 0;
  if (sync.openDB(name->c_str(), 0, &handle, SYNC_MODE_READ) != SYNC_ERR_NONE) return 0;
  struct Closer {
    SyncOperations& sync;
    uint8_t handle;
    ~Closer() { sync.closeDB(handle); }
  } closer{sync, handle};

  std::vector<uint8_t> app(kMaxRecord);
  SyncBlockRec block{kMaxRecord, 0, app.data()};
  if (sync.readAppInfoBlock(handle, &block) != SYNC_ERR_NONE) block.size = 0;
  app.resize(block.size);
  uint16_t n = 0;
  if (sync.getRecordCount(handle, &n) != SYNC_ERR_NONE) return 0;
  SyncDbSelector selector{SYNC_SELECT_OPEN_HANDLE, handle};
  SyncDbInfo info{};
  if (sync.readOpenDbInfo(&selector, &info) != SYNC_ERR_NONE) return 0;

  const size_t headerSize = kHeaderSize + 8 * size_t{n} + 2;
  std::vector<uint8_t> header(headerSize, 0);
  std::memcpy(header.data(), name->data(), name->size());
  Put16(&header[32], info.attributes);
  Put16(&header[34], info.version);
  Put32(&header[36], info.created);
  Put32(&header[40], info.modified);
  Put32(&header[44], info.backedUp);
  Put32(&header[48], info.modNum);
  Put32(&header[52], static_cast<uint32_t>(headerSize));
  Put32(&header[60], info.type);
  Put32(&header[64], info.creator);
  Put16(&header[76], n);

  std::optional<base::AtomicFile> file;
  try {
    file.emplace(pdbPath);
    file->Write(std::vector<uint8_t>(headerSize + app.size(), 0));
  } catch (const std::exception&) {
    return 0;
  }
  uint32_t offset = static_cast<uint32_t>(headerSize + app.size());
  std::vector<uint8_t> buffer(kMaxRecord);
  for (uint16_t i = 0; i < n; ++i) {
    SyncRawRec rec{};
    rec.handle = handle;
    rec.index = i;
    rec.totalBytes = kMaxRecord;
    rec.data = buffer.data();
    if (sync.readRecordByIndex(&rec) != SYNC_ERR_NONE) return 0;
    try {
      if (g_dumpWriteError != 0) {
        const int err = g_dumpWriteError;
        g_dumpWriteError = 0;
        throw base::SystemError(err, "write", pdbPath);
      }
      file->Write(std::span<const uint8_t>(buffer.data(), rec.size));
    } catch (const base::SystemError& e) {
      Log(DumpErrorText(e.Errno()), kActivityDump, true);
      return 0;
    } catch (const std::exception&) {
      Log(kUnknownSaveError, kActivityDump, true);
      return 0;
    }
    uint8_t* entry = &header[kHeaderSize + 8 * size_t{i}];
    Put32(entry, offset);
    entry[4] = static_cast<uint8_t>((rec.attributes & 0xF0) | (rec.category & 0x0F));
    offset += rec.size;
  }
  try {
    file->WriteAt(0, header);
    if (!app.empty()) file->WriteAt(headerSize, app);
    file->Commit();
  } catch (const base::SystemError& e) {
    Log(DumpErrorText(e.Errno()), kActivityDump, true);
    return 0;
  } catch (const std::exception&) {
    return 0;
  }
  return 1;
}

}  // namespace fl::conduit
