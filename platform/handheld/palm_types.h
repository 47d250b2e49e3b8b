// Basic types, error numbers and constants of the simulated handheld. The
// names follow the handheld's own vocabulary so that on-device applications
// read like handheld code; the numbers of the error codes are our own.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/pdb/pdb_header.h"

namespace fl::handheld {

// A status of a handheld call; 0 is success.
using Err = uint16_t;
// Identifies a database or a chunk (record, resource, block) on card 0;
// 0 means "none".
using LocalID = uint32_t;

inline constexpr Err kErrNone = 0;
// Data Manager and Memory Manager.
inline constexpr Err kErrMemory = 0x0201;            // storage or chunk limit reached
inline constexpr Err kErrIndexOutOfRange = 0x0202;   // no record/resource at that index
inline constexpr Err kErrInvalidParam = 0x0203;      // argument out of its range
inline constexpr Err kErrReadOnly = 0x0204;          // ROM or read-only database, or opened read-only
inline constexpr Err kErrDatabaseOpen = 0x0205;      // cannot delete or change an open database
inline constexpr Err kErrCantOpen = 0x0206;          // database cannot be opened
inline constexpr Err kErrCantFind = 0x0207;          // no such database or resource
inline constexpr Err kErrRecordInWrongCard = 0x0208; // card other than 0
inline constexpr Err kErrCorruptDatabase = 0x0209;
inline constexpr Err kErrRecordDeleted = 0x020A;     // the record has no data
inline constexpr Err kErrRecordArchived = 0x020B;
inline constexpr Err kErrNotRecordDB = 0x020C;
inline constexpr Err kErrNotResourceDB = 0x020D;
inline constexpr Err kErrROMBased = 0x020E;
inline constexpr Err kErrRecordBusy = 0x020F;        // already got for writing
inline constexpr Err kErrResourceNotFound = 0x0210;
inline constexpr Err kErrNoOpenDatabase = 0x0211;    // bad or closed open reference
inline constexpr Err kErrInvalidCategory = 0x0212;
inline constexpr Err kErrNotValidRecord = 0x0213;
inline constexpr Err kErrWriteOutOfBounds = 0x0214;  // a write past the end of a chunk
inline constexpr Err kErrSeekFailed = 0x0215;
inline constexpr Err kErrAlreadyOpenForWrites = 0x0216;
inline constexpr Err kErrOpenedByAnotherTask = 0x0217;
inline constexpr Err kErrUniqueIDNotFound = 0x0218;
inline constexpr Err kErrAlreadyExists = 0x0219;     // a database of that name exists
inline constexpr Err kErrInvalidDatabaseName = 0x021A; // empty, longer than 31, or holds NUL
inline constexpr Err kErrDatabaseProtected = 0x021B;
inline constexpr Err kErrChunkLocked = 0x021C;       // resize or free of a locked chunk
inline constexpr Err kErrInvalidHandle = 0x021D;     // no such chunk
inline constexpr Err kErrChunkNotLocked = 0x021E;
inline constexpr Err kErrZeroSize = 0x021F;          // chunks of 0 bytes are refused
// File streams.
inline constexpr Err kErrFileGeneric = 0x1601;
inline constexpr Err kErrFileBadRef = 0x1602;
inline constexpr Err kErrFileNotFound = 0x1603;
inline constexpr Err kErrFileTypeCreatorMismatch = 0x1604;
inline constexpr Err kErrFileReadOnly = 0x1605;
inline constexpr Err kErrFileEOF = 0x1606;
inline constexpr Err kErrFileOutOfBounds = 0x1607;
inline constexpr Err kErrFileInUse = 0x1608;
inline constexpr Err kErrFileInvalidParam = 0x1609;
inline constexpr Err kErrFileMemory = 0x160A;
// System: launches, alarms, libraries, features.
inline constexpr Err kErrAppNotFound = 0x0501;       // no installed application of that creator
inline constexpr Err kErrAppNotRunnable = 0x0502;    // installed, but not marked for the simulator
inline constexpr Err kErrNoImplementation = 0x0503;  // marked, but no implementation registered
inline constexpr Err kErrAppFailed = 0x0504;         // the application ended with an exception
inline constexpr Err kErrLibNotFound = 0x0505;
inline constexpr Err kErrLibNotOpen = 0x0506;
inline constexpr Err kErrLibInUse = 0x0507;
inline constexpr Err kErrFtrNotFound = 0x0601;
inline constexpr Err kErrAlarmNoApp = 0x0701;

// Short text of an error number, for logs and messages.
std::string ErrText(Err err);

// Four-character codes (types, creators) as 32-bit big-endian values.
constexpr uint32_t FourCC(const char (&c)[5]) {
  return pdb::FourCC{{uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])}}.Value();
}
// The code of exactly four bytes; anything else gives nullopt-like 0 and false.
bool CodeFromText(std::string_view text, uint32_t& code);
// The four bytes of a code as a text (bytes unchanged).
std::string CodeToText(uint32_t code);

// Database and record attribute bits: those of the database file layout.
using pdb::kDbAttrResource;
using pdb::kDbAttrReadOnly;
using pdb::kDbAttrAppInfoDirty;
using pdb::kDbAttrBackup;
using pdb::kDbAttrOkToInstallNewer;
using pdb::kDbAttrResetAfterInstall;
using pdb::kDbAttrCopyPrevention;
using pdb::kDbAttrStream;  // a file stream
using pdb::kDbAttrHidden;
using pdb::kDbAttrLaunchableData;
using pdb::kDbAttrOpen;  // reported while open, never stored

inline constexpr uint8_t kRecAttrDelete = pdb::kRecAttrDeleted;
using pdb::kRecAttrDirty;
using pdb::kRecAttrBusy;  // reported while got for writing, never stored
using pdb::kRecAttrSecret;
using pdb::kRecAttrCategoryMask;

// Open modes.
inline constexpr uint16_t kModeReadOnly = 0x0001;
inline constexpr uint16_t kModeWrite = 0x0002;
inline constexpr uint16_t kModeReadWrite = 0x0003;
inline constexpr uint16_t kModeLeaveOpen = 0x0004;
inline constexpr uint16_t kModeExclusive = 0x0008;
inline constexpr uint16_t kModeShowSecret = 0x0010;

// Index that means "append" for a new record.
inline constexpr uint16_t kMaxRecordIndex = 0xFFFF;
// Longest database name, in bytes.
inline constexpr size_t kMaxDbNameLength = 31;

// Launch codes.
inline constexpr uint16_t kLaunchNormal = 0;
inline constexpr uint16_t kLaunchSyncNotify = 3;
inline constexpr uint16_t kLaunchAlarmTriggered = 6;
inline constexpr uint16_t kLaunchDisplayAlarm = 7;
inline constexpr uint16_t kLaunchSyncCallApp = 18;
inline constexpr uint16_t kLaunchOpenDatabase = 52;

// Launch flags.
inline constexpr uint16_t kLaunchFlagNewGlobals = 0x0004;
inline constexpr uint16_t kLaunchFlagSubCall = 0x0010;

// Creators and types the system itself uses.
inline constexpr uint32_t kTypeApplication = FourCC("appl");
inline constexpr uint32_t kTypeLibrary = FourCC("libr");
inline constexpr uint32_t kTypeCode = FourCC("code");
inline constexpr uint32_t kSysFileCreator = FourCC("psys");  // feature creator of the system
inline constexpr uint16_t kSysFtrNumROMVersion = 1;

// ROM versions: major.minor.fix, stage, build packed as 0xMMmfsbbb.
constexpr uint32_t MakeRomVersion(uint32_t major, uint32_t minor, uint32_t fix = 0,
                                  uint32_t stage = 3, uint32_t build = 0) {
  return ((major & 0xFF) << 24) | ((minor & 0xF) << 20) | ((fix & 0xF) << 16) |
         ((stage & 0xF) << 12) | (build & 0xFFF);
}

// A broken rule of the handheld that ends the running application (on a
// real device a fatal alert and a reset): a stale handle, a stream used after
// closing... The launcher catches it and resets the launch.
class Fatal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A device folder that cannot be opened or written.
class DeviceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace fl::handheld
