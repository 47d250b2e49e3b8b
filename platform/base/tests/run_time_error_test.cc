/*
 * Checks that RunTimeErrorForPath maps errno values to run-time error numbers and texts, and that
 * RunTimeErrorText gives the texts of two named constants.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/base/run_time_error.h"
#include "platform/base/testing/temp.h"

namespace fl::base {
namespace {

TEST(RunTimeError, FromErrno) {
  ScopedTempDir dir;
  const std::filesystem::path file = dir.Path() / "Memo.pdb";
  // This file's folder does not exist, so its ENOENT gives 76 "Path not found". The existing
  // folder's file and a bare relative name give 53 instead.
  const std::filesystem::path inMissingFolder = dir.Path() / "missing" / "Memo.pdb";
  struct Case {
    int err;
    std::filesystem::path path;
    int32_t number;
    const char* text;
  };
  // Several errno values share one number: ENOSPC, EDQUOT and EFBIG all give 61, and EIO and
  // EMFILE fall in with the access errors at 75.
  const Case cases[] = {
      {ENOENT, file, 53, "File not found"},
      {ENOENT, inMissingFolder, 76, "Path not found"},
      {ENOENT, "Memo.pdb", 53, "File not found"},
      {ENOTDIR, file, 76, "Path not found"},
      {ELOOP, file, 76, "Path not found"},
      {EACCES, file, 75, "Path/File access error"},
      {EPERM, file, 75, "Path/File access error"},
      {EROFS, file, 75, "Path/File access error"},
      {EISDIR, file, 75, "Path/File access error"},
      {ETXTBSY, file, 70, "Permission denied"},
      {EBUSY, file, 70, "Permission denied"},
      {ENAMETOOLONG, file, 52, "Bad file name or number"},
      {EINVAL, file, 52, "Bad file name or number"},
      {EEXIST, file, 58, "File already exists"},
      {ENOSPC, file, 61, "Disk full"},
      {EDQUOT, file, 61, "Disk full"},
      {EFBIG, file, 61, "Disk full"},
      {EIO, file, 75, "Path/File access error"},
      {EMFILE, file, 75, "Path/File access error"},
  };
  for (const Case& c : cases) {
    const RunTimeError e = RunTimeErrorForPath(c.err, c.path);
    // The errno and the path are streamed into the message because the loop has no SCOPED_TRACE to
    // name the failing case.
    EXPECT_EQ(e.number, c.number) << c.err << " " << c.path;
    EXPECT_EQ(e.text, c.text) << c.err << " " << c.path;
  }
  EXPECT_EQ(RunTimeErrorText(kRtInvalidProcedureCall), "Invalid procedure call or argument");
  EXPECT_EQ(RunTimeErrorText(kRtOverflow), "Overflow");
}

}  // namespace
}  // namespace fl::base
