/* The exports of the forms engine's utility library QletUt40.dll: the
 * shared command queue and session fields, the wait flag, the IPC message,
 * its message target and the flush dialog, paths, HotSync users, PRC
 * install and the small random generator.
 *
 * Texts are 8-bit, zero-terminated, passed byte for byte. Every text getter
 * follows one rule: when a buffer is given and its size is not 0, the whole
 * buffer is zero-filled and at most size-1 characters are copied into it;
 * the result is always the full length of the stored text. */
#ifndef QLUTIL_QLETUT40_H_
#define QLUTIL_QLETUT40_H_

#include <stdint.h>

#if defined(__GNUC__)
#define QL_EXPORT __attribute__((visibility("default")))
#else
#define QL_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* --- command queue (512 commands, shared by every process of the user) --- */

/* type 1..9; file may be absent only for type 6; types 7 and 8 need a
 * creator. Names of 260 characters or more are refused. 1 when queued. */
QL_EXPORT int32_t QL_AddToCommandQueueEx(int32_t type, const char* file, uint32_t creator,
                                         const char* pluginFile, int32_t options, int32_t versionMajor,
                                         int32_t versionMinor);
/* Creator "LBQL", plug-in "Qddi_PalmDB.dll", options and versions 0. */
QL_EXPORT int32_t QL_AddToCommandQueue(int32_t type, const char* file);
/* Takes the oldest command: 1 when one was taken, 0 when the ring is empty
 * (or type is null). For types 3, 4 and 8 *pluginFile receives this
 * process's copy of the slot's plug-in name; for other types the pointer
 * this process passed with the add, or null when another process added it. */
QL_EXPORT int32_t QL_GetNextCommandEx(int32_t* type, char* fileBuffer, uint32_t fileBufferSize,
                                      uint32_t* creator, const char** pluginFile, int32_t* options,
                                      int32_t* versionMajor, int32_t* versionMinor);
QL_EXPORT int32_t QL_GetNextCommand(int32_t* type, char* fileBuffer, uint32_t fileBufferSize);

/* --- session fields --- */
QL_EXPORT int32_t QL_GetUserName(char* buffer, uint32_t size);
QL_EXPORT void QL_SetUserName(const char* text); /* at most 259 characters */
QL_EXPORT int32_t QL_GetCmdType(void);
QL_EXPORT int32_t QL_SetCmdType(int32_t value);
QL_EXPORT int32_t QL_GetCmdFilename(char* buffer, uint32_t size);
QL_EXPORT void QL_SetCmdFilename(const char* text); /* at most 259 characters */
QL_EXPORT uint32_t QL_GetUserID(void);
QL_EXPORT uint32_t QL_SetUserID(uint32_t value);
QL_EXPORT uint32_t QL_GetCreatorId(void);
QL_EXPORT uint32_t QL_SetCreatorId(uint32_t value);
QL_EXPORT uint32_t QL_SetHotSyncUserId(uint32_t value);

/* --- wait flag: the conduit waits after each broadcast while it is not 0.
 * It never goes below 0, and the share of a process that has ended is
 * dropped. --- */
QL_EXPORT int32_t QL_GetWaitFlag(void);
QL_EXPORT int32_t QL_SetWaitFlag(int32_t value);
QL_EXPORT int32_t QL_IncWaitFlag(void);
QL_EXPORT int32_t QL_DecWaitFlag(void);

/* --- IPC message, message target, flush dialog (ids of the desktop layer) --- */

/* The number of the registered message "Quillet 3.0 IPC Message" (16 bits).
 * Its first parameter: 1 a session starts, 3 a command ended (second
 * parameter 1 success, 0 failure), 2 the session ended (1 when every command
 * succeeded). */
QL_EXPORT uint32_t QL_GetRegisteredMsg(void);
/* A hidden window "Quillet Msg Target" that posts every IPC message it gets
 * to ownerWindow (a window of the desktop; 0 for none). The object is
 * returned also when its window could not be made; null when it could not
 * be allocated. */
QL_EXPORT void* QL_CreateMsgTarget(uint32_t ownerWindow);
QL_EXPORT void QL_DeleteMsgTarget(void* target); /* null is ignored */
/* Shows the modal "HotSync with Handheld" dialog (caption null: that text)
 * until the conduit's session ends: 0 every command succeeded, 1 at least
 * one failed (or none could run), 2 aborted (the queue is emptied).
 * creatorFilter 0 listens to every session, else only to the session whose
 * creator it is. Its Abort button has the id 2. */
QL_EXPORT int32_t QL_FlushCommandQueueEx(const char* caption, uint32_t creatorFilter);
QL_EXPORT int32_t QL_FlushCommandQueue(const char* caption);

/* --- paths, read once when the process loads the library --- */
QL_EXPORT int32_t QL_GetPalmKey(char* buffer, uint32_t size);
QL_EXPORT int32_t QL_GetQuilletDir(char* buffer, uint32_t size);
QL_EXPORT int32_t QL_GetLumbrixDir(char* buffer, uint32_t size); /* the same as QL_GetQuilletDir */
QL_EXPORT int32_t QL_GetHotSyncDir(char* buffer, uint32_t size);
QL_EXPORT int32_t QL_GetHotSyncDataDir(char* buffer, uint32_t size);
QL_EXPORT int32_t QL_GetHotSyncPath(char* buffer, uint32_t size);
/* Major version in the high 16 bits, minor in the low 16 bits; 0 for none. */
QL_EXPORT uint32_t QL_GetHotSyncVersion(void);

/* --- HotSync users --- */
typedef struct QuilletUser {
  uint32_t id;
  char name[32];       /* at most 31 characters */
  char directory[260]; /* the user's folder name below the HotSync data folder */
  uint16_t flags;
} QuilletUser;

/* The `value` arguments are passed to the user manager unchanged. */
QL_EXPORT int32_t QL_FindFirstUser(QuilletUser* user, int32_t value);
QL_EXPORT int32_t QL_FindNextUser(QuilletUser* user, int32_t value);
QL_EXPORT int32_t QL_FindUserByID(uint32_t userId, QuilletUser* user, int32_t value);
/* Uses the record's name (at most 31 characters); on success the record
 * holds the user as created. Takes effect with QL_CommitUserChanges. */
QL_EXPORT int32_t QL_AddUser(QuilletUser* user, int32_t value);
QL_EXPORT int32_t QL_DeleteUser(uint32_t userId, int32_t value);
QL_EXPORT int32_t QL_RenameUser(uint32_t userId, const char* newName, int32_t value);
QL_EXPORT int32_t QL_CommitUserChanges(int32_t value);
/* Reopens the user manager, dropping unsaved changes; when it was not open:
 * *errorCode 4001 and 0. */
QL_EXPORT int32_t QL_AbandonUserChanges(int32_t* errorCode);

/* --- PRC install --- */
/* userId 0: the running HotSync user. 1 when the file was copied into the
 * user's install folder and the user flagged for install; 0 otherwise
 * (an unknown user gets nothing). */
QL_EXPORT int32_t QL_InstallPRC(uint32_t userId, const char* file);
QL_EXPORT int32_t QL_CheckInstallPending(uint32_t userId);
/* Shows the placeholder "User Maintenance" dialog until Cancel; always 1. */
QL_EXPORT int32_t QL_UserMaintenance(void);

/* --- a small pseudo-random generator (x = x * 1103515245 + 12345), per
 * process. QL_CopyRandomXOR is a scrambler, not encryption: it protects
 * nothing. --- */
QL_EXPORT uint32_t QL_GenerateRandom(void);
QL_EXPORT void QL_SeedRandom(uint32_t seed);
QL_EXPORT void* QL_CopyRandomXOR(void* destination, const void* source, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif /* QLUTIL_QLETUT40_H_ */
