// The extern "C" exports of QletUt40. Nothing may escape them: every failure
// inside becomes the export's failure result.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "platform/desktop/desktop.h"
#include "qlutil/install.h"
#include "qlutil/ipc.h"
#include "qlutil/qletut40.h"
#include "qlutil/runtime.h"

using fl::qlutil::CommandFields;
using fl::qlutil::CommandQueue;
using fl::qlutil::Runtime;
using fl::qlutil::TakeOutputs;
using fl::qlutil::UserRecord;

namespace {

// Each export looks up the current runtime's queue at call time rather than keeping a reference.
CommandQueue& Q() { return Runtime::Current().Queue(); }

// Any exception from f becomes the given failure value, and noexcept keeps exceptions from
// crossing the C boundary.
template <typename R, typename F>
R Guard(R failure, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return failure;
  }
}

template <typename F>
void GuardVoid(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

// Both fixed arrays are zero-filled and given at most their size minus one bytes, so they are
// always terminated. Longer names or folders are cut: a 32-byte field would keep 31 characters.
void ToQuilletUser(const UserRecord& r, QuilletUser* out) {
  out->id = r.id;
  std::memset(out->name, 0, sizeof out->name);
  std::memset(out->directory, 0, sizeof out->directory);
  std::memcpy(out->name, r.name.data(), std::min(r.name.size(), sizeof out->name - 1));
  std::memcpy(out->directory, r.folder.data(), std::min(r.folder.size(), sizeof out->directory - 1));
  out->flags = r.flags;
}

// A find export: the user manager's result; the record filled when it found one.
template <typename F>
int32_t FindUser(QuilletUser* out, F&& find) {
  // The record is written only when the find reports success and out is not null; an exception
  // gives 0.
  return Guard<int32_t>(0, [&] {
    UserRecord r;
    int32_t found = find(Runtime::Current().Users(), &r);
    if (found && out) ToQuilletUser(r, out);
    return found;
  });
}

// The capacity includes the terminator, so strnlen stops at the string's end. The return is the
// full length, whatever the buffer size.
int32_t CopyOut(const std::string& value, char* buffer, uint32_t size) {
  return fl::qlutil::CopyOutText(value.c_str(), value.size() + 1, buffer, size);
}

}  // namespace

extern "C" {

int32_t QL_AddToCommandQueueEx(int32_t type, const char* file, uint32_t creator, const char* pluginFile,
                               int32_t options, int32_t versionMajor, int32_t versionMinor) {
  return Guard<int32_t>(0, [&] {
    return Q().Add(CommandFields{type, file, creator, pluginFile, options, versionMajor, versionMinor});
  });
}

int32_t QL_AddToCommandQueue(int32_t type, const char* file) {
  // The short form fills the extended fields with fixed creator and plug-in values and zeros for
  // options and version.
  return QL_AddToCommandQueueEx(type, file, fl::qlutil::kCreatorLBQL, "Qddi_PalmDB.dll", 0, 0, 0);
}

int32_t QL_GetNextCommandEx(int32_t* type, char* fileBuffer, uint32_t fileBufferSize, uint32_t* creator,
                            const char** pluginFile, int32_t* options, int32_t* versionMajor,
                            int32_t* versionMinor) {
  return Guard<int32_t>(0, [&] {
    return Q().Take(TakeOutputs{type, fileBuffer, fileBufferSize, creator, pluginFile, options, versionMajor,
                                versionMinor});
  });
}

int32_t QL_GetNextCommand(int32_t* type, char* fileBuffer, uint32_t fileBufferSize) {
  // Null extended outputs mean only the type and file name are written.
  return QL_GetNextCommandEx(type, fileBuffer, fileBufferSize, nullptr, nullptr, nullptr, nullptr, nullptr);
}

int32_t QL_GetUserName(char* buffer, uint32_t size) {
  // For these getters and setters, 0 is both the failure result and a possible stored value.
  return Guard<int32_t>(0, [&] { return Q().GetUserName(buffer, size); });
}
void QL_SetUserName(const char* text) {
  GuardVoid([&] { Q().SetUserName(text); });
}
int32_t QL_GetCmdType(void) {
  return Guard<int32_t>(0, [] { return Q().GetCmdType(); });
}
int32_t QL_SetCmdType(int32_t value) {
  return Guard<int32_t>(0, [&] { return Q().SetCmdType(value); });
}
int32_t QL_GetCmdFilename(char* buffer, uint32_t size) {
  return Guard<int32_t>(0, [&] { return Q().GetCmdFilename(buffer, size); });
}
void QL_SetCmdFilename(const char* text) {
  GuardVoid([&] { Q().SetCmdFilename(text); });
}
uint32_t QL_GetUserID(void) {
  return Guard<uint32_t>(0, [] { return Q().GetUserId(); });
}
uint32_t QL_SetUserID(uint32_t value) {
  return Guard<uint32_t>(0, [&] { return Q().SetUserId(value); });
}
uint32_t QL_GetCreatorId(void) {
  return Guard<uint32_t>(0, [] { return Q().GetCreatorId(); });
}
uint32_t QL_SetCreatorId(uint32_t value) {
  return Guard<uint32_t>(0, [&] { return Q().SetCreatorId(value); });
}
uint32_t QL_SetHotSyncUserId(uint32_t value) {
  return Guard<uint32_t>(0, [&] { return Q().SetHotSyncUserId(value); });
}

int32_t QL_GetWaitFlag(void) {
  // A thrown exception reads as a counter of 0.
  return Guard<int32_t>(0, [] { return Q().GetWaitFlag(); });
}
int32_t QL_SetWaitFlag(int32_t value) {
  return Guard<int32_t>(0, [&] { return Q().SetWaitFlag(value); });
}
int32_t QL_IncWaitFlag(void) {
  return Guard<int32_t>(0, [] { return Q().IncWaitFlag(); });
}
int32_t QL_DecWaitFlag(void) {
  return Guard<int32_t>(0, [] { return Q().DecWaitFlag(); });
}

// --- IPC message, message target, flush dialog ---

uint32_t QL_GetRegisteredMsg(void) {
  // The 16-bit stored id is widened to 32 bits.
  return Guard<uint32_t>(0, [] { return static_cast<uint32_t>(Q().GetMessageId()); });
}

// The caller owns the returned object and must free it with QL_DeleteMsgTarget; null means it
// could not be made.
void* QL_CreateMsgTarget(uint32_t ownerWindow) {
  return Guard<void*>(nullptr, [&]() -> void* {
    return new fl::qlutil::MsgTarget(fl::desktop::Current(), Runtime::Current().IpcMessage(), ownerWindow);
  });
}

void QL_DeleteMsgTarget(void* target) {
  // Deleting a null pointer does nothing; any other pointer must come from QL_CreateMsgTarget.
  GuardVoid([&] { delete static_cast<fl::qlutil::MsgTarget*>(target); });
}

int32_t QL_FlushCommandQueueEx(const char* caption, uint32_t creatorFilter) {
  // If the runtime or the dialog throws, the result is 2.
  return Guard<int32_t>(2, [&] {
    Runtime& rt = Runtime::Current();
    fl::qlutil::HotSyncWaitDialog dlg(fl::desktop::Current(), rt.Queue(), rt.IpcMessage(), caption, creatorFilter);
    return dlg.Run();
  });
}

int32_t QL_FlushCommandQueue(const char* caption) { return QL_FlushCommandQueueEx(caption, 0); }

// --- paths ---

int32_t QL_GetPalmKey(char* buffer, uint32_t size) {
  return Guard<int32_t>(0, [&] { return CopyOut(Runtime::Current().Paths().palmUserKey, buffer, size); });
}
int32_t QL_GetQuilletDir(char* buffer, uint32_t size) {
  return Guard<int32_t>(0, [&] { return CopyOut(Runtime::Current().Paths().quilletDir, buffer, size); });
}
// Returns the same directory as QL_GetQuilletDir.
int32_t QL_GetLumbrixDir(char* buffer, uint32_t size) { return QL_GetQuilletDir(buffer, size); }
int32_t QL_GetHotSyncDir(char* buffer, uint32_t size) {
  return Guard<int32_t>(0, [&] { return CopyOut(Runtime::Current().Paths().hotSyncDir, buffer, size); });
}
int32_t QL_GetHotSyncDataDir(char* buffer, uint32_t size) {
  return Guard<int32_t>(0, [&] { return CopyOut(Runtime::Current().Paths().hotSyncDataDir, buffer, size); });
}
int32_t QL_GetHotSyncPath(char* buffer, uint32_t size) {
  return Guard<int32_t>(0, [&] { return CopyOut(Runtime::Current().Paths().hotSyncPath, buffer, size); });
}
uint32_t QL_GetHotSyncVersion(void) {
  return Guard<uint32_t>(0, [] { return Runtime::Current().Paths().hotSyncVersion; });
}

// --- users ---

int32_t QL_FindFirstUser(QuilletUser* user, int32_t value) {
  return FindUser(user, [&](fl::qlutil::UserManager& m, UserRecord* r) { return m.FindFirstUser(r, value); });
}
int32_t QL_FindNextUser(QuilletUser* user, int32_t value) {
  return FindUser(user, [&](fl::qlutil::UserManager& m, UserRecord* r) { return m.FindNextUser(r, value); });
}
int32_t QL_FindUserByID(uint32_t userId, QuilletUser* user, int32_t value) {
  return FindUser(user,
                  [&](fl::qlutil::UserManager& m, UserRecord* r) { return m.FindUserById(userId, r, value); });
}

int32_t QL_AddUser(QuilletUser* user, int32_t value) {
  return Guard<int32_t>(0, [&] {
    UserRecord r;
    // Only the name is passed in, cut at the array size minus one. On success the filled record is
    // written back to the caller's struct.
    if (user) r.name.assign(user->name, strnlen(user->name, sizeof user->name - 1));
    int32_t added = Runtime::Current().Users().AddUser(&r, value);
    if (added && user) ToQuilletUser(r, user);
    return added;
  });
}
int32_t QL_DeleteUser(uint32_t userId, int32_t value) {
  return Guard<int32_t>(0, [&] { return Runtime::Current().Users().DeleteUser(userId, value); });
}
int32_t QL_RenameUser(uint32_t userId, const char* newName, int32_t value) {
  return Guard<int32_t>(0, [&] {
    // A null new name is passed as an empty string.
    return Runtime::Current().Users().RenameUser(userId, newName ? newName : "", value);
  });
}
int32_t QL_CommitUserChanges(int32_t value) {
  return Guard<int32_t>(0, [&] { return Runtime::Current().Users().SaveUserChanges(value); });
}
int32_t QL_AbandonUserChanges(int32_t* errorCode) {
  return Guard<int32_t>(0, [&] { return Runtime::Current().AbandonUserChanges(errorCode); });
}

// --- PRC install ---

int32_t QL_InstallPRC(uint32_t userId, const char* file) {
  return Guard<int32_t>(0, [&] { return fl::qlutil::InstallPrc(Runtime::Current(), userId, file); });
}
int32_t QL_CheckInstallPending(uint32_t userId) {
  return Guard<int32_t>(0, [&] { return fl::qlutil::CheckInstallPending(Runtime::Current(), userId); });
}
// Always returns 1: the dialog's end code is dropped and exceptions are swallowed.
int32_t QL_UserMaintenance(void) {
  GuardVoid([] {
    Runtime::Current();
    fl::qlutil::UserMaintenanceDialog dlg(fl::desktop::Current());
    dlg.DoModal();
  });
  return 1;
}

// --- random generator ---

uint32_t QL_GenerateRandom(void) {
  return Guard<uint32_t>(0, [] { return Runtime::Current().NextRandom(); });
}
void QL_SeedRandom(uint32_t seed) {
  GuardVoid([&] { Runtime::Current().SeedRandom(seed); });
}
void* QL_CopyRandomXOR(void* destination, const void* source, uint32_t length) {
  // With a null pointer the destination is returned at once and no random numbers are drawn.
  if (!destination || !source) return destination;
  GuardVoid([&] {
    Runtime& rt = Runtime::Current();
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    // Each byte is XORed with the low 8 bits of the next generator value. Running the same pass
    // again from the same seed restores the input. s[i] is read before d[i] is written, so
    // destination may be the source buffer itself.
    for (uint32_t i = 0; i < length; ++i) d[i] = static_cast<uint8_t>(s[i] ^ (rt.NextRandom() & 0xFF));
  });
  return destination;
}

}  // extern "C"
