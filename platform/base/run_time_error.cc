/*
 * Gives the run time's error numbers their texts and maps the errno of a failed path operation to
 * one of those numbers.
 */
#include "platform/base/run_time_error.h"

#include <sys/stat.h>

#include <cerrno>

namespace fl::base {

std::string RunTimeErrorText(int32_t number) {
  switch (number) {
    case kRtInvalidProcedureCall: return "Invalid procedure call or argument";
    case kRtOverflow: return "Overflow";
    case kRtBadFileName: return "Bad file name or number";
    case kRtFileNotFound: return "File not found";
    case kRtFileExists: return "File already exists";
    case kRtDiskFull: return "Disk full";
    case kRtPermissionDenied: return "Permission denied";
    case kRtPathFileAccess: return "Path/File access error";
    case kRtPathNotFound: return "Path not found";
    // Any number without a text of its own, 0 included, falls here.
    default: return "Application-defined or object-defined error";
  }
}

RunTimeError RunTimeErrorForPath(int errnum, const std::filesystem::path& path) {
  switch (errnum) {
    case ENOENT: {
      const std::filesystem::path folder = path.parent_path();
      struct stat st {};
      // ENOENT becomes 53 when the path has no folder part or its folder exists as a folder, else
      // 76. For example, "/no/such/f.txt" with /no missing gives 76.
      const bool folderThere =
          folder.empty() || (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
      return MakeRunTimeError(folderThere ? kRtFileNotFound : kRtPathNotFound);
    }
    case ENOTDIR:
    case ELOOP: return MakeRunTimeError(kRtPathNotFound);
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return MakeRunTimeError(kRtBadFileName);
    case EEXIST: return MakeRunTimeError(kRtFileExists);
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return MakeRunTimeError(kRtDiskFull);
    case EBUSY:
    case ETXTBSY: return MakeRunTimeError(kRtPermissionDenied);
    // EACCES, EPERM and EISDIR are not listed, so they land here as 75.
    default: return MakeRunTimeError(kRtPathFileAccess);
  }
}

}  // namespace fl::base
