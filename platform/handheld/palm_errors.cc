// The texts of the handheld's error codes and the four-character codes of
// types and creators.
#include "platform/handheld/palm_types.h"

namespace fl::handheld {

// Each known code maps to fixed text. An unknown one falls to the default and is shown in decimal,
// so 0x0999 gives "error 2457".
std::string ErrText(Err err) {
  switch (err) {
    case kErrNone: return "no error";
    case kErrMemory: return "not enough storage";
    case kErrIndexOutOfRange: return "index out of range";
    case kErrInvalidParam: return "invalid parameter";
    case kErrReadOnly: return "read-only";
    case kErrDatabaseOpen: return "database is open";
    case kErrCantOpen: return "cannot open database";
    case kErrCantFind: return "not found";
    case kErrRecordInWrongCard: return "no such card";
    case kErrCorruptDatabase: return "corrupt database";
    case kErrRecordDeleted: return "record has no data";
    case kErrRecordArchived: return "record is archived";
    case kErrNotRecordDB: return "not a record database";
    case kErrNotResourceDB: return "not a resource database";
    case kErrROMBased: return "database is in ROM";
    case kErrRecordBusy: return "record is busy";
    case kErrResourceNotFound: return "resource not found";
    case kErrNoOpenDatabase: return "database is not open";
    case kErrInvalidCategory: return "invalid category";
    case kErrNotValidRecord: return "not a valid record";
    case kErrWriteOutOfBounds: return "write past the end of a chunk";
    case kErrSeekFailed: return "seek failed";
    case kErrAlreadyOpenForWrites: return "database is already open for writing";
    case kErrOpenedByAnotherTask: return "database is opened exclusively";
    case kErrUniqueIDNotFound: return "unique id not found";
    case kErrAlreadyExists: return "a database of that name exists";
    case kErrInvalidDatabaseName: return "invalid database name";
    case kErrDatabaseProtected: return "database is protected";
    case kErrChunkLocked: return "chunk is locked";
    case kErrInvalidHandle: return "invalid handle";
    case kErrChunkNotLocked: return "chunk is not locked";
    case kErrZeroSize: return "size 0";
    case kErrFileGeneric: return "file stream error";
    case kErrFileBadRef: return "bad file stream";
    case kErrFileNotFound: return "file stream not found";
    case kErrFileTypeCreatorMismatch: return "file stream of another type or creator";
    case kErrFileReadOnly: return "file stream is read-only";
    case kErrFileEOF: return "end of file stream";
    case kErrFileOutOfBounds: return "position out of bounds";
    case kErrFileInUse: return "file stream in use";
    case kErrFileInvalidParam: return "invalid file stream parameter";
    case kErrFileMemory: return "not enough storage for the file stream";
    case kErrAppNotFound: return "application not installed";
    case kErrAppNotRunnable: return "application not made for the simulator";
    case kErrNoImplementation: return "no implementation of the application";
    case kErrAppFailed: return "application failed";
    case kErrLibNotFound: return "library not found";
    case kErrLibNotOpen: return "library not open";
    case kErrLibInUse: return "library in use";
    case kErrFtrNotFound: return "feature not found";
    case kErrAlarmNoApp: return "no application for the alarm";
    // std::to_string prints the value as a plain unsigned number, not in hex.
    default: return "error " + std::to_string(err);
  }
}

// Only a text of exactly four bytes is accepted. On false, code is left as it was. The first byte
// becomes the highest of the big-endian value, as FourCC builds it.
bool CodeFromText(std::string_view text, uint32_t& code) {
  if (text.size() != 4) return false;
  // Any byte values pass, including NUL and bytes above 0x7F.
  code = pdb::be::Get32(reinterpret_cast<const uint8_t*>(text.data()));
  return true;
}

// The inverse of CodeFromText. The result is always four bytes, and zero bytes stay embedded NULs.
std::string CodeToText(uint32_t code) {
  std::string s(4, '\0');
  pdb::be::Put32(reinterpret_cast<uint8_t*>(s.data()), code);
  return s;
}

}  // namespace fl::handheld
