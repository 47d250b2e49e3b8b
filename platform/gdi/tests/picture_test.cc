/*
 * Checks that pictures are recognised by their bytes rather than their file names, that file
 * errors carry the path and an error kind, and that the BMP writer produces a 24-bit bottom-up
 * file and writes atomically. Each fixture describes the same two-pixel row, red then blue, in its
 * own format, so every reader is compared against one FromRows surface. Readers run through
 * ReadExact, which hands them an exactly sized copy of the input.
 */
#include "platform/base/atomic_file.h"
#include "platform/base/testing/temp.h"
#include "platform/gdi/picture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/base/paths.h"
#include "platform/gdi/bmp_writer.h"
#include "platform/gdi/tests/fixtures.h"
#include "platform/gdi/tests/test_util.h"

namespace fl::gdi {
namespace {

using namespace fl::gdi::testing;
namespace fs = std::filesystem;


// Each pixel of the 24-bit row is stored blue, green, red, so 0,0,255 is the red pixel and 255,0,0
// the blue one.
Dib TwoByOne() {
  Dib d;
  d.width = 2;
  d.height = 1;
  d.bits = 24;
  d.rows = {{0, 0, 255, 255, 0, 0}};  // red, blue
  return d;
}

// The logical screen matches the image, and the two palette indexes pick R then B, giving the same
// row as TwoByOne.
Gif GifTwoByOne() {
  Gif g;
  g.screenWidth = g.width = 2;
  g.screenHeight = g.height = 1;
  g.globalColors = {R, B};
  g.indexes = {0, 1};
  return g;
}

TEST(PictureKinds, AreToldByContentAndEachReachesItsReader) {
  struct Case {
    std::string name;
    Bytes bytes;
    PictureKind kind;
  };
  const std::vector<Case> cases = {
      {"bmp", BmpFile(TwoByOne()), PictureKind::kBmp},
      {"ico", IcoFile({DibBytes(TwoByOne(), true, {{0}})}), PictureKind::kIco},
      {"gif", GifFile(GifTwoByOne()), PictureKind::kGif},
      {"jpeg", JpegFile(FromRows({{R, B}}), {.quality = 100}), PictureKind::kJpeg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectPictureKind(c.bytes), c.kind);
    const auto picture = ReadExact(ReadPicture, c.bytes);
    ASSERT_TRUE(picture.ok()) << picture.error();
    EXPECT_EQ(picture->Width(), 2);
    EXPECT_EQ(picture->Height(), 1);
    // JPEG is lossy even at quality 100, so only its size is checked for that case.
    if (c.kind != PictureKind::kJpeg) {
      EXPECT_EQ(*picture, FromRows({{R, B}}));
    }
  }
  // Each of these short or partial byte strings must be classed unknown and refused with
  // kNotAPicture and the fixed message, so a leading signature alone is not enough.
  for (const Bytes& other : {Bytes{}, Bytes{'B'}, Bytes{0, 0, 1, 0, 0, 0}, Bytes{0x89, 'P', 'N', 'G'},
                             Bytes{'G', 'I', 'F', '8', '8', 'a'}, Bytes{0xFF, 0xD8}}) {
    EXPECT_EQ(DetectPictureKind(other), PictureKind::kUnknown);
    const auto picture = ReadExact(ReadPicture, other);
    EXPECT_EQ(picture.kind(), PictureErrorKind::kNotAPicture);
    EXPECT_EQ(picture.error(), "the content is not a BMP, ICO, GIF or JPEG picture");
  }
}

TEST(PictureFiles, AreReadWhateverTheirNameSays) {
  base::ScopedTempDir dir;
  const fs::path file = dir.Path() / "logo.jpg";  // a GIF under a JPEG name
  base::WriteFileAtomic(file, std::span<const uint8_t>(GifFile(GifTwoByOne())));
  // ReadPictureFile must choose the reader from the content, so the GIF decodes despite its
  // extension.
  const auto picture = ReadPictureFile(file);
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(*picture, FromRows({{R, B}}));
}

TEST(PictureFiles, ErrorsNameTheFile) {
  base::ScopedTempDir dir;
  const fs::path damaged = dir.Path() / "cut.bmp";
  Bytes cut = BmpFile(TwoByOne());
  // Dropping the last 3 bytes leaves the pixel data short, which must be reported as kMalformed
  // rather than as an I/O error.
  cut.resize(cut.size() - 3);
  base::WriteFileAtomic(damaged, std::span<const uint8_t>(cut));
  const fs::path text = dir.Path() / "notes.bmp";
  base::WriteFileAtomic(text, std::string_view("not a picture"));
  // A sparse file one byte over the limit: its size is refused before reading.
  const fs::path huge = dir.Path() / "huge.bmp";
  {
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate sets the size without writing the data, so the size limit is tested without
    // writing that many bytes.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxPictureFileBytes + 1)), 0);
    ::close(fd);
  }
  struct Case {
    fs::path path;
    PictureErrorKind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {dir.Path() / "missing.bmp", PictureErrorKind::kIo, "The system cannot find the file specified."},
      {dir.Path() / "no" / "such.bmp", PictureErrorKind::kIo, "The system cannot find the path specified."},
      {dir.Path(), PictureErrorKind::kIo, "not a file"},
      {damaged, PictureErrorKind::kMalformed, "BMP: the pixel data is cut short"},
      {text, PictureErrorKind::kNotAPicture, "the content is not a BMP, ICO, GIF or JPEG picture"},
      {huge, PictureErrorKind::kTooLarge, "the file is larger than 268435456 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto picture = ReadPictureFile(c.path);
    ASSERT_FALSE(picture.ok());
    EXPECT_EQ(picture.kind(), c.kind);
    // Every message is the path, a colon and a space, then the cause.
    EXPECT_EQ(picture.error(), c.path.string() + ": " + c.message);
  }
}

TEST(BmpWriter, WritesA24BitBottomUpFileThatReadsBack) {
  Surface picture = FromRows({{R, B, W}, {W, R, Rgb(1, 2, 3)}});
  const auto bytes = EncodeBmp(picture);
  ASSERT_TRUE(bytes.ok());
  // 14 + 40 header bytes, rows of 9 bytes padded to 12.
  ASSERT_EQ(bytes->size(), 54u + 24u);
  const Bytes header(bytes->begin(), bytes->begin() + 30);
  // 78 is the file size asserted above, 54 the offset of the pixel data, and 3 and 2 the width and
  // height; a positive height means the rows are stored bottom-up.
  const Bytes want = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                      3,   0,   0,  0, 2, 0, 0, 0, 1, 0, 24, 0};
  EXPECT_EQ(header, want);
  // The bottom row comes first: white, red, (1, 2, 3) as B, G, R, then padding.
  const Bytes firstRow(bytes->begin() + 54, bytes->begin() + 66);
  EXPECT_EQ(firstRow, (Bytes{255, 255, 255, 0, 0, 255, 3, 2, 1, 0, 0, 0}));
  // Reading the written bytes back must reproduce every pixel, including the one that is not a
  // primary colour.
  const auto back = ReadExact(ReadBmp, *bytes);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, picture);
}

TEST(BmpWriter, FailuresLeaveNoFileAndKeepAnOldOne) {
  base::ScopedTempDir dir;
  const fs::path target = dir.Path() / "pad.bmp";
  base::WriteFileAtomic(target, std::string_view("old"));
  // An empty surface is refused as kUnsupported before the target is touched, so the old content
  // stays.
  const auto empty = WriteBmpFile(target, Surface());
  EXPECT_EQ(empty.kind, PictureErrorKind::kUnsupported);
  EXPECT_EQ(base::ReadWholeText(target), "old");

  const fs::path missing = dir.Path() / "no" / "pad.bmp";
  const auto status = WriteBmpFile(missing, Surface(1, 1));
  EXPECT_EQ(status.kind, PictureErrorKind::kIo);
  EXPECT_EQ(status.error.rfind(missing.string() + ": ", 0), 0u) << status.error;
  // The writer must not create the missing parent folder.
  EXPECT_FALSE(fs::exists(missing.parent_path()));

  ASSERT_TRUE(WriteBmpFile(target, Surface(1, 1, R)).ok());
  const auto back = ReadPictureFile(target);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, Surface(1, 1, R));
  // Exactly one entry remains after the successful write, so no temporary file is left beside the
  // target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace fl::gdi
