// The classic run time's error numbers and texts ("53 File not found") that
// the sync control, the agent and the facade report for a failed file
// operation or a bad argument, and the one table from errno to them. These
// are not the Windows system numbers of win_error.h: a host reads them in
// LastError beside the run time's own date errors (5, 6).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace fl::base {

inline constexpr int32_t kRtInvalidProcedureCall = 5;  // "Invalid procedure call or argument"
inline constexpr int32_t kRtOverflow = 6;              // "Overflow"
inline constexpr int32_t kRtBadFileName = 52;          // "Bad file name or number"
inline constexpr int32_t kRtFileNotFound = 53;         // "File not found"
inline constexpr int32_t kRtFileExists = 58;           // "File already exists"
inline constexpr int32_t kRtDiskFull = 61;             // "Disk full"
inline constexpr int32_t kRtPermissionDenied = 70;     // "Permission denied"
inline constexpr int32_t kRtPathFileAccess = 75;       // "Path/File access error"
inline constexpr int32_t kRtPathNotFound = 76;         // "Path not found"

struct RunTimeError {
  int32_t number = 0;
  std::string text;
};

// The run time's text of one of the numbers above; another number gives
// "Application-defined or object-defined error".
std::string RunTimeErrorText(int32_t number);
inline RunTimeError MakeRunTimeError(int32_t number) { return {number, RunTimeErrorText(number)}; }

// The run time's error for a failed operation on `path` with errno `errnum`:
// a missing file is 53 when its folder exists and 76 when it does not, as is
// a path through something that is no folder (or through a loop of links);
// no right to the file or its folder (or a folder where a file was meant) is
// 75; a file held by a running program is 70; a name the file system cannot
// take is 52; a full disk is 61; an existing file is 58; anything else 75.
RunTimeError RunTimeErrorForPath(int errnum, const std::filesystem::path& path);

}  // namespace fl::base
