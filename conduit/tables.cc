/*
 * Carries table commands between desktop table files and the handheld. InstallTable, UploadTable
 * and TableToPdbFile each resolve the handheld and desktop names, load a device-data plug-in
 * through DevicePlugin, check its version and make its object. The plug-in converts between the
 * table and a PDB file, while PushPdbBytes and DumpHandheldDb move that file to and from the
 * handheld through the Sync Manager table. CheckPdbForPush, DataEnd and AppInfoEnd share one rule:
 * a record ends where the next one begins. Two globals hold state across calls: the activity the
 * plug-in's log lines go under, and a one-shot injected write error for dumps.
 */
#include "conduit/tables.h"

#include <cassert>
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
#include "platform/base/atomic_file.h"
#include "platform/base/text.h"
#include "platform/pdb/db_names.h"
#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_layout.h"
#include "platform/base/loader.h"
#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/base/win_error.h"
#include "plugins/palmdb/device_data_plugin.h"
#include "plugins/common/loader.h"

namespace fl::conduit {

namespace {

// The largest record or application block moved in either direction, and the size of both read
// buffers in DumpHandheldDb.
constexpr uint32_t kMaxRecord = 0xFFFF;
constexpr char kBadVersionPdbFile[] = "### Cannot load QDDI plugin [bad version]";
constexpr char kBadVersion[] = "### Unable to load QDDI plugin [bad version]";
constexpr char kCannotOpenPlugin[] = "Unable to find or open ";
constexpr char kPluginCaption[] = "Quillet EE";
constexpr char kUnknownSaveError[] = "Error - Unknown error when saving record to table.";

// Set by InjectDumpWriteError and consumed by the first record write of the next dump, which
// resets it to 0.
int g_dumpWriteError = 0;
// ConvertToPdb sets this before each conversion so that PluginLog files the plug-in's lines under
// the command's activity.
int32_t g_pluginActivity = kActivityInstall;

// The log function handed to a plug-in: its own format and arguments, cut to
// 1,024 bytes, to the current sink with a time stamp.
void PluginLog(const char* format, ...) {
  if (format == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf truncates longer text and still terminates it, so the log never gets more than 1,023
  // characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Log(text, g_pluginActivity, true);
}

// The forms-engine folder as the utility library reports it, or empty when that call is not bound.
// strnlen bounds the length in case the 260-byte buffer comes back unterminated.
std::string QuilletDir() {
  char dir[260] = {};
  if (Ql().getQuilletDir != nullptr) Ql().getQuilletDir(dir, sizeof dir);
  return std::string(dir, strnlen(dir, sizeof dir));
}

// A loaded device-data plug-in and its object, both freed on every way out.
class DevicePlugin {
 public:
  // The constructor moves status_ from kNotLoaded to kNoEntry once the library opens, and to kOk
  // only when all three entry points resolve.
  enum class Status { kOk, kNotLoaded, kNoEntry, kNoObject };

  explicit DevicePlugin(const std::string& path) {
    // An empty path, which is what DevicePluginPath gives for a refused name, leaves the plug-in
    // not loaded.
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
  // The object is freed through the plug-in's own delete before library_ is destroyed, because
  // members are destroyed after this body runs; the plug-in's code is therefore still loaded.
  ~DevicePlugin() {
    if (object_ != nullptr) delete_(object_);
  }
  DevicePlugin(const DevicePlugin&) = delete;
  DevicePlugin& operator=(const DevicePlugin&) = delete;

  Status LoadStatus() const { return status_; }
  bool Loaded() const { return library_.IsOpen(); }
  // Calls through the version entry point, so callers check for kOk first; TableToPdbFile,
  // InstallTable and UploadTable all do.
  uint32_t Version() const { return version_(); }
  // Makes the object on the first call and hands back the same one afterwards; null when the
  // plug-in's constructor returns null.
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

// Shows the plug-in's exception in a box and writes it to the log; the text is cut to 255
// characters.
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
  // The desktop-database plug-in is chosen by the table file's last three characters; when they
  // are not letters or digits, the empty path is passed on unchanged.
  std::string desktopPlugin = DesktopPluginPath(tableFile);
  g_pluginActivity = activity;
  try {
    // Masking keeps only the low byte, so a result of 0x100 reads as 0 (a failure) and 0x101 reads
    // as 1.
    return plugin.TableToPdb(names.handheld.c_str(), tableFile.c_str(), names.desktop.c_str(), creator,
                             static_cast<uint32_t>(options), desktopPlugin, &PluginLog) & 0xFF;
  } catch (const CQlddb_Exception& e) {
    ReportLoaderException(e, activity);
  } catch (const std::exception& e) {
    Log(std::string("The device-data plug-in failed: ") + e.what(), activity, true);
  }
  // Reached only after a caught exception, so the command counts as failed.
  return 0;
}

// The file error of a dump as the numbered text the log gets.
const char* DumpErrorText(int errnum) {
  // Several errno values share one logged text; any value not listed, including 0, gets the
  // unknown-error text.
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

// Entry i of a record list the caller has checked lies in `b`.
pdb::PdbRecordEntry EntryAt(std::span<const uint8_t> b, size_t i) {
  return *pdb::PdbRecordEntryIn(b, i);
}

// Where record i's data ends: at the next record's offset, the last one's
// at the end of the file.
uint32_t DataEnd(std::span<const uint8_t> b, size_t count, size_t i) {
  // With three records, record 0 ends at record 1's offset and record 2 ends at b.size().
  return i + 1 < count ? EntryAt(b, i + 1).offset : static_cast<uint32_t>(b.size());
}

// Where the application block ends: at the sort-info block, else at the
// first record, else at the end of the file.
uint32_t AppInfoEnd(std::span<const uint8_t> b, const pdb::PdbHeader& header) {
  // A sort-info block ends the application block even when records follow it.
  if (header.sortInfoOffset != 0) return header.sortInfoOffset;
  return header.recordCount > 0 ? EntryAt(b, 0).offset : static_cast<uint32_t>(b.size());
}

}  // namespace

// The checks run in an order that lets each rely on the one before: the header fits, then the
// record list, then the block offsets, then rising record offsets. Sizes come last because their
// subtraction would otherwise wrap.
std::string CheckPdbForPush(std::span<const uint8_t> b) {
  if (b.size() < pdb::PdbRecordDataStart(0)) return "shorter than a PDB header";
  const pdb::PdbHeader header = *pdb::DecodePdbHeader(b);
  const size_t n = header.recordCount;
  // PdbRecordListEnd(n) is where an n-entry list stops, so a count that claims more entries than
  // the file holds is caught here before any entry is read.
  if (pdb::PdbRecordListEnd(n) > b.size()) return "its record list runs past the end";
  const uint32_t app = header.appInfoOffset;
  const uint32_t sort = header.sortInfoOffset;
  if (app > b.size() || sort > b.size()) return "a block offset lies past the end";
  // The first record may start no earlier than the end of the list, and each later record no
  // earlier than the one before; equal offsets (empty records) pass.
  uint32_t previous = static_cast<uint32_t>(pdb::PdbRecordListEnd(n));
  for (size_t i = 0; i < n; ++i) {
    const uint32_t offset = EntryAt(b, i).offset;
    if (offset < previous || offset > b.size()) return "record " + std::to_string(i) + " lies outside the file";
    previous = offset;
  }
  for (size_t i = 0; i < n; ++i) {
    // Rising offsets keep this difference non-negative. For offsets 100 and 65,700 the first
    // record is 65,600 bytes long and is refused.
    if (DataEnd(b, n, i) - EntryAt(b, i).offset > kMaxRecord)
      return "record " + std::to_string(i) + " is over 65,535 bytes";
  }
  if (app != 0) {
    const uint32_t end = AppInfoEnd(b, header);
    // An end below app means the sort block or the first record lies before the application block.
    if (end < app || end - app > kMaxRecord) return "its application block does not fit";
  }
  return "";
}

void InjectDumpWriteError(int errnum) { g_dumpWriteError = errnum; }

namespace {

// The plug-in a command names: none, "" and "0" stand for the default one.
std::string DevicePluginName(std::string_view name) {
  // Callers turn a null plug-in pointer into "" before calling, so only empty and "0" reach the
  // default here.
  return std::string(name.empty() || name == "0" ? kDefaultDevicePlugin : name);
}

// A device-data plug-in that could not be used; one that could not even be
// loaded is logged by its path (by its name when it has no path).
bool Unusable(const DevicePlugin& lib, const std::string& path, const char* plugin, int32_t activity) {
  // Only a library that did not open is logged; one that opened but lacks an entry point is
  // refused without a log line.
  if (!lib.Loaded()) {
    // An empty path means DevicePluginPath refused the name, so the name itself is logged instead,
    // or nothing after the text when the pointer is null.
    Log(kCannotOpenPlugin + (path.empty() ? std::string(plugin ? plugin : "") : path), activity, true);
    return true;
  }
  return lib.LoadStatus() != DevicePlugin::Status::kOk;
}

}  // namespace

std::string DevicePluginPath(std::string_view pluginName) {
  std::string name = DevicePluginName(pluginName);
  // A refused name yields "", which DevicePlugin treats as not loaded.
  if (!base::IsPlainFileName(name)) return "";
  // For example, "MyPlug" becomes "MyPlug.dll" under Bin/QDDI/ of the forms-engine folder, while
  // "MyPlug.so" keeps its extension.
  if (base::ExtensionOf(name).empty()) name += ".dll";
  return base::JoinPath(QuilletDir(), "Bin/QDDI/" + name);
}

std::string DesktopPluginPath(std::string_view tableFile) {
  if (tableFile.size() < 3) return "";
  // For "C:/Data/orders.tab" the last three characters give "TAB" and the path
  // Bin/QLDDB/TabrelTAB.dll; a path ending in "b.x" fails the check on the dot.
  const std::string ext = base::ToUpperAscii(tableFile.substr(tableFile.size() - 3));
  for (char c : ext) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return "";
  }
  return base::JoinPath(QuilletDir(), "Bin/QLDDB/Tabrel" + ext + ".dll");
}

int32_t TableToPdbFile(const std::string& tableFile, uint32_t creator, const char* plugin, int32_t options,
                       int32_t major, int32_t minor) {
  // Each command stops at its first failure and answers 0; on every one of these returns,
  // DevicePlugin's destructor frees the plug-in and its object.
  const auto names = NamesOf(tableFile, creator, major, minor, kActivityPdbFile);
  if (!names) return 0;
  DevicePlugin lib(DevicePluginPath(plugin ? plugin : ""));
  // Unlike the other two commands, this one does not log a plug-in that failed to load.
  if (lib.LoadStatus() != DevicePlugin::Status::kOk) return 0;
  if (lib.Version() != kDeviceDataPluginVersion) {
    Log(kBadVersionPdbFile, kActivityPdbFile, true);
    return 0;
  }
  CDeviceDataPlugin* object = lib.Create();
  if (object == nullptr) return 0;
  // The answer is the conversion's byte; no push follows, so the PDB file is only left beside the
  // table.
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
  // A zero conversion byte stops the command before the handheld is touched; otherwise the PDB
  // file just written under the desktop name is pushed.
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
  // The handheld database is first dumped into the desktop PDB file, which the plug-in then reads
  // back into the table file.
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
    // A file that cannot be read counts as failed, with no log line.
    b = base::ReadWholeFile(pdbPath);
  } catch (const std::exception&) {
    return 0;
  }
  return PushPdbBytes(b, pdbPath, activity);
}

int32_t PushPdbBytes(std::span<const uint8_t> b, const std::string& source, int32_t activity) {
  // An empty file is refused before the check, with no log line.
  if (b.empty()) return 0;
  if (const std::string why = CheckPdbForPush(b); !why.empty()) {
    Log(std::string(kErrInvalidFile) + " " + source + ": " + why, activity, true);
    return 0;
  }
  // A cancelled HotSync keeps the handheld's old database: nothing is begun.
  if (HotSyncCancelled()) return 0;
  const pdb::PdbHeader header = *pdb::DecodePdbHeader(b);
  // When TableName gives nothing for the header's name, the push stops before anything is deleted.
  const std::optional<std::string> table = TableName(header.name);
  if (!table) return 0;
  const std::string& name = *table;
  SyncOperations& sync = SyncManagerTable();
  // Any database of the same name is deleted first; the result is ignored, so a missing database
  // is no failure.
  sync.deleteDB(name.c_str(), 0);
  SyncCreateRec create{};
  create.creator = header.creator.Value();
  create.flags = header.attributes;
  create.card = 0;
  std::memcpy(create.name, name.data(), name.size());
  create.type = header.type.Value();
  create.version = header.version;
  if (sync.createDB(&create) != SYNC_ERR_NONE) return 0;

  const size_t n = header.recordCount;
  const uint32_t app = header.appInfoOffset;
  // result starts at 1, so a file with no application block and no records still counts as pushed.
  int32_t result = 1;
  if (app != 0) {
    const uint32_t end = AppInfoEnd(b, header);
    // Both size fields carry the block's length, taken as the gap from app up to AppInfoEnd.
    SyncBlockRec block{end - app, end - app, const_cast<uint8_t*>(b.data()) + app};
    result = sync.writeAppInfoBlock(create.handle, &block) == SYNC_ERR_NONE ? 1 : 0;
  }
  // The loop ends at the first failed write, leaving result at 0.
  for (size_t i = 0; i < n && result != 0; ++i) {
    const pdb::PdbRecordEntry entry = EntryAt(b, i);
    SyncRawRec rec{};
    rec.handle = create.handle;
    rec.recId = 0;
    // The upper four attribute bits travel as attributes and the bits under the category mask as
    // category; DumpHandheldDb joins the same split back into one byte.
    rec.attributes = entry.attributes & 0xF0;
    rec.category = entry.attributes & pdb::kRecAttrCategoryMask;
    rec.size = DataEnd(b, n, i) - entry.offset;
    rec.totalBytes = rec.size;
    rec.data = const_cast<uint8_t*>(b.data()) + entry.offset;
    result = sync.writeRec(&rec) == SYNC_ERR_NONE ? 1 : 0;
  }
  // The handle is closed on success and failure alike, and before the delete that undoes a failed
  // push.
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
  // The database is opened read-only; from here on, Closer closes it on every return and on any
  // exception.
  if (sync.openDB(name->c_str(), 0, &handle, SYNC_MODE_READ) != SYNC_ERR_NONE) return 0;
  struct Closer {
    SyncOperations& sync;
    uint8_t handle;
    ~Closer() { sync.closeDB(handle); }
  } closer{sync, handle};

  std::vector<uint8_t> app(kMaxRecord);
  SyncBlockRec block{kMaxRecord, 0, app.data()};
  // A database without an application block reads as a block of size 0, and the dump goes on
  // without it.
  if (sync.readAppInfoBlock(handle, &block) != SYNC_ERR_NONE) block.size = 0;
  app.resize(block.size);
  uint16_t n = 0;
  // n is 16-bit, matching the Sync Manager's record count, and the loop index below has the same
  // width.
  if (sync.getRecordCount(handle, &n) != SYNC_ERR_NONE) return 0;
  SyncDbSelector selector{SYNC_SELECT_OPEN_HANDLE, handle};
  SyncDbInfo info{};
  if (sync.readOpenDbInfo(&selector, &info) != SYNC_ERR_NONE) return 0;

  // The header and the record list, behind them two filler bytes, then the
  // application block and the records; the list's offsets are filled in as
  // the records are read.
  const size_t headerSize = pdb::PdbRecordDataStart(n);
  pdb::PdbHeader fields;
  fields.name = handheldName;
  fields.attributes = info.attributes;
  fields.version = info.version;
  fields.creationDate = info.created;
  fields.modificationDate = info.modified;
  fields.lastBackupDate = info.backedUp;
  fields.modificationNumber = info.modNum;
  // The application block goes straight after the header and list, so its offset is headerSize
  // even when the block is empty.
  fields.appInfoOffset = static_cast<uint32_t>(headerSize);
  fields.type = pdb::FourCC::FromValue(info.type);
  fields.creator = pdb::FourCC::FromValue(info.creator);
  fields.recordCount = n;
  // The header is encoded into a buffer sized for n entries, so PutPdbRecordEntry below has a slot
  // for each record.
  std::vector<uint8_t> header(headerSize, 0);
  if (!pdb::EncodePdbHeader(fields, header)) return 0;

  std::optional<base::AtomicFile> file;
  try {
    file.emplace(pdbPath);
    // Zeros reserve room for the header and the application block; the real bytes are written over
    // them once every record is in.
    file->Write(std::vector<uint8_t>(headerSize + app.size(), 0));
  } catch (const std::exception&) {
    return 0;
  }
  // Records follow both reserved parts. With header size h and a 100-byte block, record 0 starts
  // at h + 100 and record 1 at that plus record 0's size.
  uint32_t offset = static_cast<uint32_t>(headerSize + app.size());
  std::vector<uint8_t> buffer(kMaxRecord);
  for (uint16_t i = 0; i < n; ++i) {
    SyncRawRec rec{};
    rec.handle = handle;
    rec.index = i;
    rec.totalBytes = kMaxRecord;
    rec.data = buffer.data();
    // Every record is read into the same 65,535-byte buffer; rec.size tells how much of it belongs
    // to the record.
    if (sync.readRecordByIndex(&rec) != SYNC_ERR_NONE) return 0;
    try {
      // The injected error is cleared before it is thrown, so only one write of one dump fails.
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
    // Attributes and category are joined into the single byte that the record list stores.
    const auto attributes = static_cast<uint8_t>((rec.attributes & 0xF0) | (rec.category & pdb::kRecAttrCategoryMask));
    [[maybe_unused]] const bool listed = pdb::PutPdbRecordEntry(header, i, pdb::PdbRecordEntry{offset, attributes, 0});
    // The list was sized for the count the Sync Manager gave.
    assert(listed);
    offset += rec.size;
  }
  try {
    // The header and block are written over the reserved zeros last, because the list's offsets
    // are only known now; Commit then gives the file its final name.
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
