/*
 * Tests the picture file dialog against a temporary folder that SetUp fills for each case. The
 * cases cover the listing of files and subfolders by pattern, open mode returning only a clicked
 * file, save mode's name rules and its overwrite question, and the mapping of drive C to HOME. Run
 * sets up a dialog as a caller does and passes it to a DialogUser callback, which plays the clicks
 * during ShowModal. Each test then reads FileName. Message boxes are cleared first, so checks on
 * shown boxes see only the current case's boxes.
 */
#include "platform/base/testing/temp.h"
#include "synccontrol/file_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/msgbox.h"

namespace fl::synccontrol {
namespace {

namespace fs = std::filesystem;

class FileDialogTest : public ::testing::Test {
 protected:
  // The files mix upper- and lower-case extensions, notes.txt must stay out of the picture
  // listing, and the zero-length empty.bmp lets save mode show that an empty file is replaced
  // without a question.
  void SetUp() override {
    base::ClearShownMessageBoxes();
    Write("b.BMP", "x");
    Write("a.gif", "x");
    Write("notes.txt", "x");
    Write("empty.bmp", "");
    fs::create_directory(dir_.Path() / "sub");
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.Path() / name) << text;
  }
  // The dialog as a caller sets it up, shown to `user`; its FileName.
  std::string Run(bool save, const DialogUser& user, std::string pattern = {}) {
    FileDialog d;
    // Clearing FileName first means a non-empty result can only come from this ShowModal.
    d.FileName.clear();
    // Save mode is reached by unlocking the name box; open mode leaves it locked, so TypeName does
    // nothing there.
    if (save) d.UnlockNameBox();
    if (!pattern.empty()) d.SetPattern(pattern);
    d.SetDrive("/");
    d.SetDirPath(dir_.Path().string());
    d.ShowModal(user);
    return d.FileName;
  }
  base::ScopedTempDir dir_;
};

TEST_F(FileDialogTest, ListsPicturesOfTheFolderAndItsSubFolders) {
  FileDialog d;
  d.SetDirPath(dir_.Path().string());
  // The default pattern matches regardless of case, so b.BMP is listed, while notes.txt matches no
  // part of it.
  EXPECT_EQ(d.Files(), (std::vector<std::string>{"a.gif", "b.BMP", "empty.bmp"}));
  EXPECT_EQ(d.Folders(), std::vector<std::string>{"sub"});
  d.SetPattern("*.bmp");
  EXPECT_EQ(d.Files(), (std::vector<std::string>{"b.BMP", "empty.bmp"}));
  // A folder that is not there is ignored.
  d.SetDirPath((dir_.Path() / "nowhere").string());
  // The missing folder leaves DirPath at the previous folder and the name box empty.
  EXPECT_EQ(d.DirPath(), dir_.Path());
  EXPECT_EQ(d.NameBoxText(), "");
}

TEST_F(FileDialogTest, OpenModeReturnsAPickedFileOnly) {
  EXPECT_EQ(Run(false, [](FileDialog& d) { d.PressOk(); }), "");
  EXPECT_EQ(Run(false,
                [](FileDialog& d) {
                  d.TypeName("typed.bmp");  // locked: typing does nothing
                  d.PressOk();
                }),
            "");
  EXPECT_EQ(Run(false,
                [](FileDialog& d) {
                  d.ClickFile("a.gif");
                  EXPECT_TRUE(d.OkEnabled());
                  d.PressOk();
                  EXPECT_FALSE(d.Visible());
                }),
            (dir_.Path() / "a.gif").string());
  EXPECT_EQ(Run(false,
                [](FileDialog& d) {
                  d.ClickFile("a.gif");
                  d.PressCancel();
                }),
            "");
}

TEST_F(FileDialogTest, SaveModeAppendsBmpExactly) {
  struct Case {
    const char* typed;
    const char* result;
  };
  // Only an exact lower-case ".bmp" ending is kept: "pic.BMP" becomes "pic.BMP.bmp", "pic" becomes
  // "pic.bmp", and "pic.bmp" stays as typed.
  for (const Case& c : {Case{"pic", "pic.bmp"}, Case{"pic.BMP", "pic.BMP.bmp"},
                        Case{"pic.bmp", "pic.bmp"}, Case{"empty.bmp", "empty.bmp"}}) {
    EXPECT_EQ(Run(true,
                  [&](FileDialog& d) {
                    d.TypeName(c.typed);
                    d.PressOk();
                  }),
              (dir_.Path() / c.result).string())
        << c.typed;
  }
  EXPECT_TRUE(base::ShownMessageBoxes().empty());  // an empty file is replaced unasked
}

TEST_F(FileDialogTest, SaveModeAsksBeforeReplacingAFile) {
  Write("full.bmp", "data");
  // The sink answers the overwrite question with Cancel, so the dialog stays visible and FileName
  // stays empty.
  base::ScopedMessageBoxSink sink({base::kIdCancel});
  bool stayedOpen = false;
  EXPECT_EQ(Run(true,
                [&](FileDialog& d) {
                  d.TypeName("full");
                  d.PressOk();
                  stayedOpen = d.Visible() && d.FileName.empty();
                }),
            "");
  EXPECT_TRUE(stayedOpen);
  auto boxes = sink.Shown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "OverWrite full.bmp");
  EXPECT_EQ(boxes[0].style & base::kMbButtonMask, base::kMbOkCancel);
  EXPECT_EQ(Run(true,
                [&](FileDialog& d) {
                  d.TypeName("full.bmp");
                  d.PressOk();
                }),
            (dir_.Path() / "full.bmp").string());
}

TEST_F(FileDialogTest, TypedNamesNeverLeaveTheFolder) {
  // Each name holds a path separator, is a dot entry, or is only spaces, and each one is refused
  // with an empty FileName.
  for (const char* typed : {"../x", "sub/x", "a\\b", "..", ".", "   "}) {
    EXPECT_EQ(Run(true,
                  [&](FileDialog& d) {
                    d.TypeName(typed);
                    d.PressOk();
                  }),
              "")
        << typed;
  }
}

TEST_F(FileDialogTest, DriveCIsTheHomeFolder) {
  // With HOME set to the temp folder, "C:\\" maps to HOME and "C:\\sub" to HOME/sub, while "/" is
  // taken as a plain path.
  base::ScopedEnv home("HOME", dir_.Path().string());
  FileDialog d;
  d.SetDrive("C:\\");
  EXPECT_EQ(d.DirPath(), dir_.Path());
  d.SetDirPath("C:\\sub");
  EXPECT_EQ(d.DirPath(), dir_.Path() / "sub");
  d.SetDirPath("/");
  EXPECT_EQ(d.DirPath(), fs::path("/"));
}

// Matching ignores case ("A.Jpg"), and '?' stands for exactly one character, so "abc" fails "a?"
// while "ab" passes.
TEST(FilePattern, MatchesAnyOfItsParts) {
  EXPECT_TRUE(MatchesPattern("A.Jpg", kDefaultFilePattern));
  EXPECT_TRUE(MatchesPattern("x.ico", kDefaultFilePattern));
  EXPECT_FALSE(MatchesPattern("x.png", kDefaultFilePattern));
  EXPECT_TRUE(MatchesPattern("ab", "a?"));
  EXPECT_FALSE(MatchesPattern("abc", "a?"));
}

}  // namespace
}  // namespace fl::synccontrol
