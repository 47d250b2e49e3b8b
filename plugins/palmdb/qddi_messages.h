// The device-data plug-in's messages: the error box of Qddi_PalmDB.dll and
// the fixed texts of its boxes and log lines. The log function a caller
// hands in is printf-style; every text handed to it is one of the fixed
// formats below, and outside text (paths) only ever fills a "%s".
#pragma once

#include <string_view>

namespace fl::plugins::palmdb {

// The caller's log function; may be absent.
using QddiLogFn = void (*)(const char* format, ...);

inline constexpr const char kQddiErrorCaption[] = "Quillet QDDI Error";

// "<message>\n\nPath: <path>" (base::kQddiErrorFrame) in a box without
// owner, stop icon and OK.
void ShowQddiError(std::string_view message, std::string_view path);

// Writer boxes.
inline constexpr const char kMsgOpenDesktop[] = "Unable to open the desktop file.";
inline constexpr const char kMsgNoHeaderMemory[] = "Out of memory. Unable to create space for PDB header.";
inline constexpr const char kMsgNoTableInfoMemory[] = "Out of memory. Unable to create space for TABLE_INFO.";
inline constexpr const char kMsgUnknownType[] = "Unknown field type";
inline constexpr const char kMsgCreatePdb[] = "Unable to create/open a new PDB file.";
inline constexpr const char kMsgNoRecordMemory[] = "Out of memory. Unable to create space for a record.";
// A handheld database holds at most 65,535 records.
inline constexpr const char kMsgTooManyRows[] =
    "The desktop table has more than 65535 records; a handheld table holds at most 65535.";
// A name the handheld could not find again: the text goes on with what
// holds it, the name and its first character outside the code page.
inline constexpr const char kMsgNameOutsideCodePage[] = "The table cannot be written to the handheld: ";
// A move through the desktop table that failed before its last row.
inline constexpr const char kMsgReadDesktopRecord[] = "Unable to read a record of the desktop file.";

// Writer log lines (record number first, then the path, as the placeholders).
inline constexpr const char kLogBinaryTooBig[] = "Binary data in BINARY TYPE field is too big. (Record#%d)";
inline constexpr const char kLogFileNotFound[] = "Specified file is not found. (Record#%d, Path=%s)";
inline constexpr const char kLogFileTooBig[] = "Specified binary data is too big. (Record#%d, Path=%s)";
inline constexpr const char kLogNoBuffer[] = "Cannot allocate temporary buffer. (Record#%d, Path=%s)";
inline constexpr const char kLogCannotConvert[] = "Cannot convert %s to PalmBitmap. (Record#%d)";
inline constexpr const char kLogBitmapTooBig[] = "Bitmap data is too big. (Record#%d, Path=%s)";
inline constexpr const char kLogRowTooBig[] =
    "A record size is more than maximum size (64KB), so skipped all BINARY TYPE fields. (Record#%d)";
inline constexpr const char kLogTextCut[] = "Text data is longer than 65534 characters and was cut. (Record#%d)";

// Reader boxes.
inline constexpr const char kMsgOpenPdb[] = "Unable to open PDB file";
inline constexpr const char kMsgEmptyPdb[] = "PDB file is empty";
inline constexpr const char kMsgNoPdbMemory[] = "No memory to read in the PDB file";
inline constexpr const char kMsgReadPdb[] = "Unable to read all of PDB file";
inline constexpr const char kMsgCreateDesktopTable[] = "Unable to create a new table in desktop file";

}  // namespace fl::plugins::palmdb
