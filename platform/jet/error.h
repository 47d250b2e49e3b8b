// The database engine's errors: Jet's numbers and texts, raised as
// fl::com::ComError (number, source "DAO.<object>", description), the form
// in which the bridge and the converters read them. The texts are the
// engine's own; a name or path in them is the caller's, as given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/com_error.h"

namespace fl::jet {

inline constexpr int32_t kErrInvalidArgument = 3001;      // "Invalid argument."
inline constexpr int32_t kErrTableExists = 3010;          // "Table '<n>' already exists."
inline constexpr int32_t kErrNoCurrentRecord = 3021;      // "No current record."
inline constexpr int32_t kErrFileNotFound = 3024;         // "Could not find file '<p>'."
inline constexpr int32_t kErrReadOnly = 3027;             // "Cannot update. Database or object is read-only."
inline constexpr int32_t kErrCannotOpen = 3051;           // cannot open the file (permission, lock)
inline constexpr int32_t kErrNoTable = 3078;              // cannot find the input table
inline constexpr int32_t kErrNameInvalid = 3125;          // "'<n>' is not a valid name..."
inline constexpr int32_t kErrFieldTooSmall = 3163;        // text longer than the field
inline constexpr int32_t kErrNoIsam = 3170;               // "Could not find installable ISAM."
inline constexpr int32_t kErrTooManyFields = 3190;        // "Too many fields defined."
inline constexpr int32_t kErrFieldTwice = 3191;           // "Cannot define field more than once."
inline constexpr int32_t kErrDatabaseExists = 3204;       // "Database already exists."
inline constexpr int32_t kErrNotFound = 3265;             // "Item not found in this collection."
inline constexpr int32_t kErrRequired = 3314;             // a Required field holds Null
inline constexpr int32_t kErrUnrecognizedFormat = 3343;   // "Unrecognized database format '<p>'."
inline constexpr int32_t kErrAppendExists = 3367;         // an object with that name exists
inline constexpr int32_t kErrObjectInvalid = 3420;        // "Object invalid or no longer set."
inline constexpr int32_t kErrConversion = 3421;           // "Data type conversion error."
inline constexpr int32_t kErrNotSupported = 3251;         // "Operation is not supported for this type of object."
inline constexpr int32_t kErrBadExternalTable = 3274;     // "External table is not in the expected format."
inline constexpr int32_t kErrNoFields = 3264;             // "No field defined --- cannot append TableDef or Index."
inline constexpr int32_t kErrUpdateWithoutAddNew = 3020;  // "Update or CancelUpdate without AddNew or Edit."
inline constexpr int32_t kErrDiskIo = 3043;               // "Disk or network error."
inline constexpr int32_t kErrBadPath = 3044;              // "'<p>' is not a valid path..."
inline constexpr int32_t kErrTableInUse = 3211;           // the table is locked by another user
inline constexpr int32_t kErrRecordTooLarge = 3047;       // "Record is too large."

// Jet's text for a number, with `name` put where the text names an object
// or a file. Unknown numbers give "Reserved error (<n>); there is no message
// for this error.".
std::string ErrorText(int32_t number, std::string_view name = "");

// Throws ComError(number, source, ErrorText(number, name)).
[[noreturn]] void Raise(int32_t number, std::string_view name = "",
                        std::string_view source = "DAO.Database");

// Throws ComError(number, "DAO.Database", ErrorText(number) + " " + cause):
// Jet's text followed by what went wrong ("<file>: <system's text>").
[[noreturn]] void RaiseBecause(int32_t number, std::string_view cause);

}  // namespace fl::jet
