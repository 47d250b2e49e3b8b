/*
 * Runs one HotSync session of the conduit. RunSession binds the HotSync libraries into the Sync
 * Manager table and the log, and reads the handheld's application directory for the user id. It
 * hands the user name and the user, creator and HotSync user ids to the utility library. It then
 * takes queued commands one at a time through RunConduitCommand until the queue is empty or a
 * cancel is seen. NotifyQueueClients marks the run with broadcasts (1 at the start, 3 with each
 * command's result, 2 at the end) and after each one waits on the utility library's wait flag.
 * HotSyncLibraries is a scoped binding: its destructor unbinds the log and the table before its
 * Library members are destroyed.
 */
#include "conduit/session.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "conduit/applications.h"
#include "conduit/dispatcher.h"
#include "conduit/error_dialog.h"
#include "conduit/operations.h"
#include "conduit/ql_calls.h"
#include "platform/pdb/pdb_header.h"
#include "platform/base/loader.h"
#include "platform/base/paths.h"
#include "platform/desktop/desktop.h"

namespace fl::conduit {

namespace {

namespace fs = std::filesystem;

// A listener gets up to ten minutes to handle each broadcast.
constexpr auto kBroadcastWait = std::chrono::minutes(10);
// The time spent pumping desktop messages between two checks of the wait flag.
constexpr auto kWaitFlagPause = std::chrono::milliseconds(500);
constexpr char kCancelledText[] = "Quillet EE: the HotSync was cancelled; the commands not run stay queued.";

// The file name is matched without regard to case. A missing file or a failed open gives nothing,
// and the open error text is dropped.
std::optional<base::Library> LoadFrom(const fs::path& folder, const char* name) {
  const auto file = base::FindIgnoringCase(folder, name);
  if (!file) return std::nullopt;
  std::string error;
  base::Library lib = base::Library::TryOpen(fs::absolute(*file), &error);
  if (!lib.IsOpen()) return std::nullopt;
  return lib;
}

// The bound libraries for one session. Unbinding resets the table and the
// log before the libraries go.
class HotSyncLibraries {
 public:
  bool Bind() {
    const fs::path folder = HotSyncLibraryFolder();
    std::error_code ec;
    // A missing folder is only reported; binding goes on, and the loads below decide the result.
    if (!fs::is_directory(folder, ec)) ShowConduitError(kErrCannotFind, folder.string());
    log_ = LoadFrom(folder, "HsLog20.dll");
    commands_ = LoadFrom(folder, "Cmds21.dll");
    // Cmds21.dll is preferred, and Cmds20.dll is tried only when it does not load. No symbol is
    // taken from it here, but one of the two must load.
    if (!commands_) commands_ = LoadFrom(folder, "Cmds20.dll");
    sync_ = LoadFrom(folder, "Sync20.dll");
    if (!log_ || !commands_ || !sync_) return false;
    auto* logEntry = log_->Function<void(const char*, int32_t, int32_t)>("LogAddEntry");
    if (logEntry == nullptr) return false;
    // All fourteen exports must resolve before anything is stored, so a library missing any of
    // them leaves the table unbound.
    void* found[14] = {};
    for (size_t i = 0; i < 14; ++i) {
      found[i] = sync_->Symbol(kSyncOperationNames[i]);
      if (found[i] == nullptr) return false;
    }
    SyncOperations t;
    // The indexes follow kSyncOperationNames, one entry each.
    t.openDB = reinterpret_cast<SyncOpenDBFn>(found[0]);
    t.deleteDB = reinterpret_cast<SyncDeleteDBFn>(found[1]);
    t.createDB = reinterpret_cast<SyncCreateDBFn>(found[2]);
    t.closeDB = reinterpret_cast<SyncCloseDBFn>(found[3]);
    t.writeRec = reinterpret_cast<SyncWriteRecFn>(found[4]);
    t.writeAppInfoBlock = reinterpret_cast<SyncWriteDBAppInfoBlockFn>(found[5]);
    t.readUserId = reinterpret_cast<SyncReadUserIDFn>(found[6]);
    t.resetSyncFlags = reinterpret_cast<SyncResetSyncFlagsFn>(found[7]);
    t.getRecordCount = reinterpret_cast<SyncGetDBRecordCountFn>(found[8]);
    t.purgeDeletedRecs = reinterpret_cast<SyncPurgeDeletedRecsFn>(found[9]);
    t.readAppInfoBlock = reinterpret_cast<SyncReadDBAppInfoBlockFn>(found[10]);
    t.readRecordByIndex = reinterpret_cast<SyncReadRecordByIndexFn>(found[11]);
    t.yieldCycles = reinterpret_cast<SyncYieldCyclesFn>(found[12]);
    t.readOpenDbInfo = reinterpret_cast<SyncReadOpenDbInfoFn>(found[13]);
    // The table and the log are set only on full success; after an earlier return the destructor
    // still resets both.
    SyncManagerTable() = t;
    SetHotSyncLog(logEntry);
    return true;
  }
  ~HotSyncLibraries() {
    SetHotSyncLog(nullptr);
    ResetSyncManagerTable();
  }

 private:
  std::optional<base::Library> log_, commands_, sync_;
};

struct Directory {
  bool read = false;
  uint32_t userId = 0;
};

Directory OpenAppDirectory() {
  SyncOperations& ops = CurrentOperations();
  Directory dir;
  uint8_t handle = 0;
  // The directory is opened for exclusive read and write. A failed open is not reported here, and
  // dir.read stays false.
  if (ops.openDB(kAppDirectoryDb, 0, &handle, SYNC_MODE_READ | SYNC_MODE_WRITE | SYNC_MODE_EXCLUSIVE) !=
      SYNC_ERR_NONE) {
    return dir;
  }
  uint8_t block[kAppDirectorySize] = {};
  SyncBlockRec rec{sizeof block, 0, block};
  // A failed read or a block of the wrong size shows the error dialog; either way the database is
  // closed below.
  if (ops.readAppInfoBlock(handle, &rec) != SYNC_ERR_NONE || rec.size != kAppDirectorySize) {
    ShowConduitError(kErrReadDirectory);
  } else {
    // Big-endian fields: a 16-bit version at byte 4 and a 32-bit user id at byte 6. A version
    // below kAppDirectoryUserIdVersion gives user id 0.
    const uint16_t version = pdb::be::Get16(&block[4]);
    const uint32_t id = pdb::be::Get32(&block[6]);
    dir.read = true;
    dir.userId = version < kAppDirectoryUserIdVersion ? 0 : id;
  }
  ops.closeDB(handle);
  return dir;
}

}  // namespace

fs::path HotSyncLibraryFolder() {
  char dir[256] = {};
  // The zeroed buffer means that a missing function, or one that writes nothing, gives an empty
  // text.
  if (Ql().getHotSyncDir != nullptr) Ql().getHotSyncDir(dir, sizeof dir);
  const std::string text(dir, strnlen(dir, sizeof dir));
  if (!text.empty()) return base::ToSlashes(text);
  // No folder recorded: HotSync Manager's own, the folder of the program
  // that runs this conduit.
  std::error_code ec;
  // /proc/self/exe names the running program; an error gives an empty path.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

void NotifyQueueClients(int64_t first, int64_t second) {
  // The flag is cleared before the broadcast. A listener that sets it while handling the broadcast
  // keeps the loop below waiting until the flag is cleared again.
  Ql().setWaitFlag(0);
  desktop::Desktop* desk = nullptr;
  try {
    desk = &desktop::Current();
  } catch (const std::exception&) {
    desk = nullptr;
  }
  // Only the low 16 bits are used; zero means no registered message, and then nothing is
  // broadcast.
  const uint32_t id = Ql().getRegisteredMsg() & 0xFFFF;
  if (desk != nullptr && id != 0) desk->Broadcast(desktop::Message{id, first, second, {}}, kBroadcastWait);
  // The wait has no time limit. Without a desktop, each pass only yields 10 cycles to the current
  // table.
  while (Ql().getWaitFlag() != 0) {
    if (desk != nullptr) {
      desk->PumpFor(kWaitFlagPause);
    }
    CurrentOperations().yieldCycles(10);
  }
}

int32_t RunSession(const uint8_t* properties) {
  // Declared first, so the log and the table are unbound on every return below.
  HotSyncLibraries libraries;
  if (!libraries.Bind()) {
    ShowConduitError(kErrLoadingHotSyncDlls);
    return kConduitFailed;
  }
  SetCurrentOperations(&SyncManagerTable());
  UseHotSyncLog();
  Log("", kActivityStart, false);

  int32_t success = 0;  // every command so far succeeded
  bool cancelled = false;
  const Directory dir = OpenAppDirectory();
  if (dir.read) {
    // The user name is read up to a zero byte, but never past the start of the creator field that
    // follows it.
    const char* user = reinterpret_cast<const char*>(properties + kPropertiesUserName);
    Ql().setUserName(std::string(user, strnlen(user, kPropertiesCreator - kPropertiesUserName)).c_str());
    Ql().setUserId(dir.userId);
    uint32_t creator = 0;
    // The creator is copied in host byte order, unlike the big-endian fields of the directory.
    std::memcpy(&creator, properties + kPropertiesCreator, sizeof creator);
    Ql().setCreatorId(creator);
    uint8_t userRecord[SYNC_USER_RECORD_SIZE] = {};
    uint32_t hotSyncUser = 0;
    if (CurrentOperations().readUserId(userRecord) == SYNC_ERR_NONE) {
      std::memcpy(&hotSyncUser, userRecord + SYNC_USER_ID_OFFSET, sizeof hotSyncUser);
    }
    // Zero is passed when the user record cannot be read.
    Ql().setHotSyncUserId(hotSyncUser);

    // Broadcast 1 goes out before the first command. success becomes 1 only after this, so without
    // a readable directory it stays 0.
    NotifyQueueClients(1, 0);
    ResetRecordWriter();
    success = 1;
    int32_t type = 0;
    std::vector<char> file(kQueuedFileSize, 0);
    uint32_t cmdCreator = 0;
    const char* plugin = nullptr;
    int32_t options = 0, major = 0, minor = 0;
    // A cancel is looked for before each command is taken, so the commands
    // not begun stay in the queue.
    while (!(cancelled = HotSyncCancelled()) &&
           Ql().getNextCommandEx(&type, file.data(), static_cast<uint32_t>(file.size()), &cmdCreator, &plugin,
                                 &options, &major, &minor) != 0) {
      const std::string path(file.data(), strnlen(file.data(), file.size()));
      // Only the table commands carry a plug-in name of this process.
      const bool hasPlugin = type == kCmdInstallTable || type == kCmdUploadTable || type == kCmdInstallTableAs;
      const int32_t result =
          RunConduitCommand(type, path, cmdCreator, hasPlugin ? plugin : nullptr, options, major, minor);
      NotifyQueueClients(3, result);
      // Cleared so that one command's plug-in pointer is never seen after the next fetch.
      plugin = nullptr;
      // A command that fails during a cancel ends the loop before the &=, so a cancel alone never
      // makes the session fail. For example, results 1, 1 and then 0 under a cancel leave success
      // at 1 and give kConduitCancelled.
      if (result == 0 && HotSyncCancelled()) {
        Log("  -- Stopped by the cancel: " + path, kActivityText, true);
        cancelled = true;
        break;
      }
      // A single failure makes success 0 for good, yet the rest still run: results 1, 0, 1 give
      // 1&1=1, then &0=0, then &1=0.
      success &= result;
    }
  } else {
    // The directory cannot be opened once the HotSync is cancelled.
    cancelled = HotSyncCancelled();
  }
  if (cancelled) Log(kCancelledText, kActivityText, false);
  // With the directory read, failure means some command gave 0. Without it, the run fails unless
  // it was cancelled, and a cancelled run then returns kConduitCancelled.
  const bool failed = dir.read ? success == 0 : !cancelled;
  // Broadcast 2 carries 1 only when nothing failed and nothing was cancelled.
  NotifyQueueClients(2, failed || cancelled ? 0 : 1);
  Ql().setHotSyncUserId(0);
  Log(kConduitName, failed || cancelled ? kActivityFailed : kActivitySucceeded, false);
  // Failure wins over a cancel: a failed command followed by a cancel still returns
  // kConduitFailed.
  if (failed) return kConduitFailed;
  return cancelled ? kConduitCancelled : kConduitOk;
}

}  // namespace fl::conduit
