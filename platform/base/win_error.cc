/*
 * Converts errno values into the Windows-style numbers and texts the product reports, and builds
 * SystemError from them. WinErrorNumber maps many errno values onto fewer numbers, WinErrorText
 * gives each number its fixed text, and WinErrorFromErrno joins the two. WinErrorForPath refines
 * only ENOENT by looking at the file's folder. SystemError keeps the errno, the derived number and
 * text, and a what() of "<context>: <text>".
 */
#include "platform/base/win_error.h"

#include <sys/stat.h>

#include <cerrno>

namespace fl::base {

// Several errno values share one number: EACCES, EPERM and EISDIR all give kWinAccessDenied. The
// mapping therefore cannot be reversed. Any errno not listed, such as ECONNRESET, falls to
// kWinGenFailure.
uint32_t WinErrorNumber(int errnum) {
  switch (errnum) {
    case 0: return kWinSuccess;
    case ENOENT: return kWinFileNotFound;
    case ENOTDIR: return kWinPathNotFound;
    case EMFILE:
    case ENFILE: return kWinTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return kWinAccessDenied;
    case ENOMEM: return kWinNotEnoughMemory;
    case EXDEV: return kWinNotSameDevice;
    case EROFS: return kWinWriteProtect;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return kWinSharingViolation;
    case ENOSYS:
    case EOPNOTSUPP: return kWinNotSupported;
    case EEXIST: return kWinFileExists;
    case EINVAL:
    case EBADF:
    case ERANGE: return kWinInvalidParameter;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kWinDiskFull;
    case ENOTEMPTY: return kWinDirNotEmpty;
    case ENOEXEC: return kWinBadExeFormat;
    case ENAMETOOLONG: return kWinFilenameTooLong;
    case EIO: return kWinIoDevice;
    case ETIMEDOUT: return kWinTimeout;
    default: return kWinGenFailure;
  }
}

// The text is chosen by number alone, so a number given directly that is not in the table also
// gets a text: 9999 gives "Unknown error 9999.".
std::string WinErrorText(uint32_t number) {
  switch (number) {
    case kWinSuccess: return "The operation completed successfully.";
    case kWinFileNotFound: return "The system cannot find the file specified.";
    case kWinPathNotFound: return "The system cannot find the path specified.";
    case kWinTooManyOpenFiles: return "The system cannot open the file.";
    case kWinAccessDenied: return "Access is denied.";
    case kWinNotEnoughMemory: return "Not enough memory resources are available to process this command.";
    case kWinNotSameDevice: return "The system cannot move the file to a different disk drive.";
    case kWinWriteProtect: return "The media is write protected.";
    case kWinGenFailure: return "A device attached to the system is not functioning.";
    case kWinSharingViolation:
      return "The process cannot access the file because it is being used by another process.";
    case kWinNotSupported: return "The request is not supported.";
    case kWinFileExists: return "The file exists.";
    case kWinInvalidParameter: return "The parameter is incorrect.";
    case kWinDiskFull: return "There is not enough space on the disk.";
    case kWinDirNotEmpty: return "The directory is not empty.";
    case kWinBadExeFormat: return "The program is not a valid application.";
    case kWinFilenameTooLong: return "The filename or extension is too long.";
    case kWinIoDevice: return "The request could not be performed because of an I/O device error.";
    case kWinTimeout: return "This operation returned because the timeout period expired.";
    default: return "Unknown error " + std::to_string(number) + ".";
  }
}

WinError WinErrorFromErrno(int errnum) {
  uint32_t n = WinErrorNumber(errnum);
  return {n, WinErrorText(n)};
}

// Only ENOENT is refined; every other errno goes straight through WinErrorFromErrno. For
// /a/b/c.pdb, a missing /a/b or an /a/b that is a regular file gives kWinPathNotFound. A bare name
// such as "c.pdb" has an empty parent, so no stat is made and it stays kWinFileNotFound.
WinError WinErrorForPath(int errnum, const std::filesystem::path& path) {
  if (errnum == ENOENT) {
    std::filesystem::path folder = path.parent_path();
    struct stat st {};
    if (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
      return {kWinPathNotFound, WinErrorText(kWinPathNotFound)};
  }
  return WinErrorFromErrno(errnum);
}

// errno is read at the moment of the call, so call these before anything else can overwrite it.
WinError LastWinError() { return WinErrorFromErrno(errno); }
uint32_t LastWinErrorNumber() { return WinErrorNumber(errno); }

// what() is built from the same number that fills win_, so Message() and WinText() agree.
SystemError::SystemError(int errnum, const std::string& context)
    : std::runtime_error(context + ": " + WinErrorText(WinErrorNumber(errnum))),
      errno_(errnum),
      win_(WinErrorFromErrno(errnum)),
      context_(context) {}

// Here the ENOENT refinement applies to both what() and win_, so a missing folder reads as "path
// not found" in each.
SystemError::SystemError(int errnum, const std::string& context, const std::filesystem::path& path)
    : std::runtime_error(context + ": " + WinErrorForPath(errnum, path).text),
      errno_(errnum),
      win_(WinErrorForPath(errnum, path)),
      context_(context),
      path_(path) {}

}  // namespace fl::base
