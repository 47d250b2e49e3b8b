// One table from errno to the Windows-style error number and standard text
// that the product reports for a failed file or process operation, and the
// exception that carries both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace fl::base {

// Windows-style error numbers the product reports.
inline constexpr uint32_t kWinSuccess = 0;
inline constexpr uint32_t kWinFileNotFound = 2;
inline constexpr uint32_t kWinPathNotFound = 3;
inline constexpr uint32_t kWinTooManyOpenFiles = 4;
inline constexpr uint32_t kWinAccessDenied = 5;
inline constexpr uint32_t kWinNotEnoughMemory = 8;
inline constexpr uint32_t kWinNotSameDevice = 17;
inline constexpr uint32_t kWinWriteProtect = 19;
inline constexpr uint32_t kWinGenFailure = 31;
inline constexpr uint32_t kWinSharingViolation = 32;
inline constexpr uint32_t kWinNotSupported = 50;
inline constexpr uint32_t kWinFileExists = 80;
inline constexpr uint32_t kWinInvalidParameter = 87;
inline constexpr uint32_t kWinDiskFull = 112;
inline constexpr uint32_t kWinDirNotEmpty = 145;
inline constexpr uint32_t kWinBadExeFormat = 193;
inline constexpr uint32_t kWinFilenameTooLong = 206;
inline constexpr uint32_t kWinIoDevice = 1117;
inline constexpr uint32_t kWinTimeout = 1460;

struct WinError {
  uint32_t number = 0;
  std::string text;
};

// The Windows-style number for an errno value (0 gives 0; an errno without
// an entry gives kWinGenFailure).
uint32_t WinErrorNumber(int errnum);
// The standard text of a Windows-style number ("The file exists."); an
// unknown number gives "Unknown error <n>.".
std::string WinErrorText(uint32_t number);
WinError WinErrorFromErrno(int errnum);
// As WinErrorFromErrno, but ENOENT on a path whose folder does not exist
// gives kWinPathNotFound instead of kWinFileNotFound.
WinError WinErrorForPath(int errnum, const std::filesystem::path& path);
// The current errno as a Windows-style error.
WinError LastWinError();
uint32_t LastWinErrorNumber();

// A failed operation of the platform layer: what failed ("cannot open
// /x/y.pdb"), the errno behind it and its Windows-style number and text.
// what() is "<context>: <Windows text>". Path() is the file it concerns,
// when the thrower named one.
class SystemError : public std::runtime_error {
 public:
  SystemError(int errnum, const std::string& context);
  SystemError(int errnum, const std::string& context, const std::filesystem::path& path);
  int Errno() const { return errno_; }
  uint32_t WinNumber() const { return win_.number; }
  const std::string& WinText() const { return win_.text; }
  const std::string& Context() const { return context_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  int errno_;
  WinError win_;
  std::string context_;
  std::filesystem::path path_;
};

}  // namespace fl::base
