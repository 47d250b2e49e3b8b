/* The C interface of the Sync Manager ("Sync20.dll") and the HotSync log
 * ("HsLog20.dll") that C conduits bind by name from HotSync Manager's
 * folder. Both libraries work over the handheld of the running HotSync:
 * HotSync Manager attaches a host (syncmgr_host.h) before it calls a C
 * conduit and detaches it afterwards. Without a host every Sync Manager
 * call fails with SYNC_ERR_NOT_CONNECTED and logging does nothing.
 *
 * Every call returns 0 on success and one of the SYNC_ERR codes otherwise.
 * Database names are code-page bytes as the handheld holds them, 1 to 31
 * of them. Handles are 1..254 and belong to the HotSync that gave them.
 * Nothing is ever cut to fit: a record over 65,535 bytes, a name over 31
 * characters, a buffer too small for a record are refused with an error
 * and change nothing. Once the user cancels the HotSync, no new work
 * begins: opening, creating and deleting a database and reading the user
 * fail with SYNC_ERR_CANCELLED. What was begun can be finished or taken
 * back: reading and writing a database already open and closing it go on,
 * a database this HotSync deleted can be created again (so a replacement
 * under way completes) and one it created can be deleted. A conduit learns
 * of the cancel from SyncYieldCycles and should then begin nothing new. */
#ifndef PLATFORM_SYNCMGR_SYNCMGR_H_
#define PLATFORM_SYNCMGR_SYNCMGR_H_

#include <stdint.h>

#if defined(__GNUC__)
#define SYNC_EXPORT __attribute__((visibility("default")))
#else
#define SYNC_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define SYNC_ERR_NONE 0
#define SYNC_ERR_NOT_FOUND 0x4003     /* no database of that name, no record at that index */
#define SYNC_ERR_BAD_HANDLE 0x4004    /* a handle that is not open */
#define SYNC_ERR_BUSY 0x4005          /* the database is open (exclusively, or for deleting) */
#define SYNC_ERR_EXISTS 0x4006        /* a database of that name exists */
#define SYNC_ERR_BAD_ARGUMENT 0x4007  /* a null pointer, a bad name, card other than 0, a size over 65,535 */
#define SYNC_ERR_TOO_SMALL 0x4008     /* the caller's buffer cannot hold the record */
#define SYNC_ERR_HANDHELD 0x4009      /* the handheld refused the operation */
#define SYNC_ERR_CANCELLED 0x400A     /* the user cancelled the HotSync */
#define SYNC_ERR_NOT_CONNECTED 0x400B /* no HotSync is running, or its handheld cannot be opened */
#define SYNC_ERR_MEMORY 0x400D        /* too many open databases, or the handheld is full */
#define SYNC_ERR_NOT_AVAILABLE 0x4019 /* an operation the Sync Manager does not offer */

/* Open modes (may be combined). */
#define SYNC_MODE_READ 0x80
#define SYNC_MODE_WRITE 0x40
#define SYNC_MODE_EXCLUSIVE 0x20
#define SYNC_MODE_SECRET 0x10

/* Creation flags. */
#define SYNC_DB_RESOURCE 0x0001
#define SYNC_DB_BACKUP 0x0008

/* SyncReadOpenDbInfo's selector kind: an open handle. */
#define SYNC_SELECT_OPEN_HANDLE 0x80

/* The user record SyncReadUserID fills: SYNC_USER_RECORD_SIZE bytes, the
 * user name (zero-terminated, at most 63 characters) at 0 and the 32-bit
 * user id, host order, at SYNC_USER_ID_OFFSET. */
#define SYNC_USER_RECORD_SIZE 256
#define SYNC_USER_ID_OFFSET 144

typedef struct SyncCreateRec {
  uint8_t handle;   /* out */
  uint32_t creator;
  uint32_t flags;   /* SYNC_DB_RESOURCE, SYNC_DB_BACKUP and further attribute bits (low 16) */
  int32_t card;     /* 0 */
  char name[32];    /* zero-terminated, 1..31 characters */
  uint32_t type;
  uint16_t version;
} SyncCreateRec;

/* A record (or, in a resource database, a resource: recId is its type and
 * index its id). */
typedef struct SyncRawRec {
  uint8_t handle;
  uint32_t recId;      /* write: 0 a new record, else the record of that unique id; read: out */
  uint16_t index;      /* read: in; write to a resource database: the resource id */
  uint8_t attributes;  /* high nibble: delete 0x80, dirty 0x40, secret 0x10 */
  uint8_t category;    /* low nibble */
  uint32_t size;       /* write: bytes in data; read: out, the record's size */
  uint32_t totalBytes; /* read: the room in data */
  uint8_t* data;
} SyncRawRec;

typedef struct SyncBlockRec {
  uint32_t size;       /* write: bytes in data; read: in the room, out the bytes copied */
  uint32_t totalBytes; /* read: out, the block's whole length */
  uint8_t* data;
} SyncBlockRec;

typedef struct SyncDbSelector {
  uint8_t kind;   /* SYNC_SELECT_OPEN_HANDLE */
  uint8_t handle;
} SyncDbSelector;

typedef struct SyncDbInfo {
  char name[32];
  uint16_t attributes;
  uint16_t version;
  uint32_t created;
  uint32_t modified;
  uint32_t backedUp;
  uint32_t modNum;
  uint32_t type;
  uint32_t creator;
} SyncDbInfo;

/* Sync20.dll */
SYNC_EXPORT int32_t SyncOpenDB(const char* name, int32_t card, uint8_t* handle, uint8_t mode);
SYNC_EXPORT int32_t SyncDeleteDB(const char* name, int32_t card);
SYNC_EXPORT int32_t SyncCreateDB(SyncCreateRec* rec);
SYNC_EXPORT int32_t SyncCloseDB(uint8_t handle);
SYNC_EXPORT int32_t SyncWriteRec(SyncRawRec* rec);
SYNC_EXPORT int32_t SyncWriteDBAppInfoBlock(uint8_t handle, SyncBlockRec* block);
SYNC_EXPORT int32_t SyncReadUserID(uint8_t* userRecord);
SYNC_EXPORT int32_t SyncResetSyncFlags(uint8_t handle);
SYNC_EXPORT int32_t SyncGetDBRecordCount(uint8_t handle, uint16_t* count);
SYNC_EXPORT int32_t SyncPurgeDeletedRecs(uint8_t handle);
SYNC_EXPORT int32_t SyncReadDBAppInfoBlock(uint8_t handle, SyncBlockRec* block);
SYNC_EXPORT int32_t SyncReadRecordByIndex(SyncRawRec* rec);
/* Lets HotSync Manager handle its desktop messages; SYNC_ERR_CANCELLED once
 * the user has cancelled the HotSync. */
SYNC_EXPORT int32_t SyncYieldCycles(uint16_t cycles);
SYNC_EXPORT int32_t SyncReadOpenDbInfo(const SyncDbSelector* selector, SyncDbInfo* info);

/* HsLog20.dll: one line in the running HotSync's log; nothing without one.
 * timestamp non-zero puts the time in front of the text. */
SYNC_EXPORT void LogAddEntry(const char* text, int32_t activity, int32_t timestamp);

/* The activities the log marks: a conduit's session starts, succeeds, fails. */
#define SYNC_LOG_START 19
#define SYNC_LOG_SUCCEEDED 20
#define SYNC_LOG_FAILED 21

/* Types of the bound functions. */
typedef int32_t (*SyncOpenDBFn)(const char*, int32_t, uint8_t*, uint8_t);
typedef int32_t (*SyncDeleteDBFn)(const char*, int32_t);
typedef int32_t (*SyncCreateDBFn)(SyncCreateRec*);
typedef int32_t (*SyncCloseDBFn)(uint8_t);
typedef int32_t (*SyncWriteRecFn)(SyncRawRec*);
typedef int32_t (*SyncWriteDBAppInfoBlockFn)(uint8_t, SyncBlockRec*);
typedef int32_t (*SyncReadUserIDFn)(uint8_t*);
typedef int32_t (*SyncResetSyncFlagsFn)(uint8_t);
typedef int32_t (*SyncGetDBRecordCountFn)(uint8_t, uint16_t*);
typedef int32_t (*SyncPurgeDeletedRecsFn)(uint8_t);
typedef int32_t (*SyncReadDBAppInfoBlockFn)(uint8_t, SyncBlockRec*);
typedef int32_t (*SyncReadRecordByIndexFn)(SyncRawRec*);
typedef int32_t (*SyncYieldCyclesFn)(uint16_t);
typedef int32_t (*SyncReadOpenDbInfoFn)(const SyncDbSelector*, SyncDbInfo*);
typedef void (*LogAddEntryFn)(const char*, int32_t, int32_t);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_SYNCMGR_SYNCMGR_H_ */
