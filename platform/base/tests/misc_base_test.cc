/*
 * Tests the mapping from errno to Windows error numbers and texts, and the helpers ScopedRoot and
 * ScopedEnv. WinErrorForPath tells a missing file in an existing folder (file not found) from one
 * under a missing folder (path not found). SystemError joins the caller's text with the Windows
 * text. ScopedRoot points FERROLINK_ROOT at a fresh folder for its lifetime.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/base/root.h"
#include "platform/base/testing/temp.h"
#include "platform/base/win_error.h"

namespace fl::base {
namespace {
namespace fs = std::filesystem;

TEST(WinError, Table) {
  struct Case {
    int err;
    uint32_t number;
    const char* text;
  };
  // Several errno values share one Windows number and text: EACCES and EPERM both give 5, and
  // EBUSY and ETXTBSY both give 32.
  const Case cases[] = {
      {0, 0, "The operation completed successfully."},
      {ENOENT, 2, "The system cannot find the file specified."},
      {ENOTDIR, 3, "The system cannot find the path specified."},
      {EACCES, 5, "Access is denied."},
      {EPERM, 5, "Access is denied."},
      {EEXIST, 80, "The file exists."},
      {ENOSPC, 112, "There is not enough space on the disk."},
      {EBUSY, 32, "The process cannot access the file because it is being used by another process."},
      {ETXTBSY, 32, "The process cannot access the file because it is being used by another process."},
      {EINVAL, 87, "The parameter is incorrect."},
      {ENAMETOOLONG, 206, "The filename or extension is too long."},
      {EMFILE, 4, "The system cannot open the file."},
      {ENOMEM, 8, "Not enough memory resources are available to process this command."},
      {EROFS, 19, "The media is write protected."},
      {EIO, 1117, "The request could not be performed because of an I/O device error."},
      {EPIPE, 31, "A device attached to the system is not functioning."},
  };
  for (const auto& c : cases) {
    WinError w = WinErrorFromErrno(c.err);
    EXPECT_EQ(w.number, c.number) << c.err;
    EXPECT_EQ(w.text, c.text) << c.err;
  }
  // LastWinErrorNumber maps the current errno, so EEXIST gives 80. A number outside the table
  // still gets a text.
  errno = EEXIST;
  EXPECT_EQ(LastWinErrorNumber(), 80u);
  EXPECT_EQ(WinErrorText(99999), "Unknown error 99999.");
}

TEST(WinError, MissingFolderIsPathNotFound) {
  ScopedTempDir dir;
  EXPECT_EQ(WinErrorForPath(ENOENT, dir.Path() / "x").number, kWinFileNotFound);
  EXPECT_EQ(WinErrorForPath(ENOENT, dir.Path() / "no" / "x").number, kWinPathNotFound);
  SystemError e(ENOENT, "cannot open x", dir.Path() / "no" / "x");
  // Errno keeps the original errno alongside the mapped Windows error.
  EXPECT_EQ(std::string(e.what()), "cannot open x: The system cannot find the path specified.");
  EXPECT_EQ(e.Errno(), ENOENT);
}

TEST(Temp, ScopedRootSetsAndRestoresTheRoot) {
  ScopedEnv outer("FERROLINK_ROOT", "/nonexistent-outer");
  fs::path kept;
  {
    ScopedRoot root;
    kept = root.Path();
    EXPECT_EQ(std::string(std::getenv("FERROLINK_ROOT")), root.Path().string());
    EXPECT_EQ(RootFolder(), root.Path());
    // Two calls with the same prefix and suffix give distinct paths, each created as a regular
    // file in TempFolder. A prefix holding a separator throws SystemError.
    fs::path a = MakeTempPath("QL", ".tmp");
    fs::path b = MakeTempPath("QL", ".tmp");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), TempFolder());
    EXPECT_TRUE(fs::is_regular_file(a));
    EXPECT_EQ(a.filename().string().rfind("QL", 0), 0u);
    EXPECT_EQ(a.extension(), ".tmp");
    EXPECT_THROW(MakeTempPath("a/b"), SystemError);
  }
  // Leaving the scope deletes the root folder and restores the outer FERROLINK_ROOT.
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_EQ(std::string(std::getenv("FERROLINK_ROOT")), "/nonexistent-outer");
}

TEST(Temp, ScopedEnvUnsetsAndRestores) {
  ::unsetenv("FL_H1_PROBE");
  {
    ScopedEnv e("FL_H1_PROBE", "1");
    {
      // nullopt unsets the variable for this scope, and each ScopedEnv restores what it found,
      // absence included.
      ScopedEnv inner("FL_H1_PROBE", std::nullopt);
      EXPECT_EQ(std::getenv("FL_H1_PROBE"), nullptr);
    }
    EXPECT_STREQ(std::getenv("FL_H1_PROBE"), "1");
  }
  EXPECT_EQ(std::getenv("FL_H1_PROBE"), nullptr);
}

}  // namespace
}  // namespace fl::base
