/*
 * Tests path-text helpers and file helpers. SplitPath, JoinPath and the extension functions take
 * "/" and "\" alike as separators. The IgnoringCase functions find an existing entry whatever the
 * case of the name asked for. AtomicFile and WriteFileAtomic write a temporary beside the target
 * and replace the target only on commit, keeping a replaced file's mode. File tests run inside a
 * ScopedRoot, where a new file is made private to its owner.
 */
#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/base/root.h"
#include "platform/base/testing/temp.h"
#include "platform/base/win_error.h"

namespace fl::base {
namespace {
namespace fs = std::filesystem;

void Touch(const fs::path& p, const std::string& content = "x") {
  std::ofstream(p, std::ios::binary) << content;
}

// Sorted so comparisons do not depend on listing order.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(folder)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

TEST(SplitPath, Table) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    bool driveRoot;
  };
  // folder is the text before the last separator, with repeated separators dropped, and "/" when
  // that leaves the root. driveRoot holds when folder is "" or "/". "C:" counts as an ordinary
  // folder name.
  const Case cases[] = {
      {"a/b/c.txt", "a/b", "c.txt", false},
      {"/c.txt", "/", "c.txt", true},
      {"c.txt", "", "c.txt", true},
      {"", "", "", true},
      {"/", "/", "", true},
      {"a\\b\\c.pdb", "a\\b", "c.pdb", false},
      {"\\c.pdb", "/", "c.pdb", true},
      {"a/b\\c", "a/b", "c", false},
      {"a/", "a", "", false},
      {"a//b", "a", "b", false},
      {"//b", "/", "b", true},
      {"/home/u/Palm/", "/home/u/Palm", "", false},
      {"/x/y", "/x", "y", false},
      {"C:\\x", "C:", "x", false},
  };
  for (const auto& c : cases) {
    PathParts p = SplitPath(c.path);
    EXPECT_EQ(p.folder, c.folder) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(IsDriveRoot(c.path), c.driveRoot) << c.path;
  }
}

TEST(JoinPath, Table) {
  // An empty folder gives the name alone, and an existing trailing separator of either kind is
  // kept rather than doubled. An empty name leaves a trailing "/".
  EXPECT_EQ(JoinPath("", "x"), "x");
  EXPECT_EQ(JoinPath("a", "x"), "a/x");
  EXPECT_EQ(JoinPath("a/", "x"), "a/x");
  EXPECT_EQ(JoinPath("a\\", "x"), "a\\x");
  EXPECT_EQ(JoinPath("/", "x"), "/x");
  EXPECT_EQ(JoinPath("a", ""), "a/");
  EXPECT_EQ(ToSlashes("a\\b\\c"), "a/b/c");
  // Split then join gives the path back (with "/" as separator).
  for (const char* p : {"a/b/c.txt", "/c.txt", "x/y/z"}) {
    PathParts s = SplitPath(p);
    EXPECT_EQ(JoinPath(s.folder, s.name), p);
  }
}

TEST(Extension, Table) {
  // Only the final name is searched for its last dot, and the case is kept. A leading dot, as in
  // ".profile", belongs to the name.
  EXPECT_EQ(ExtensionOf("a/b.PDB"), ".PDB");
  EXPECT_EQ(ExtensionOf("a.b/c"), "");
  EXPECT_EQ(ExtensionOf(".profile"), "");
  EXPECT_EQ(ExtensionOf("a/.profile"), "");
  EXPECT_EQ(ExtensionOf("x.tar.gz"), ".gz");
  EXPECT_EQ(ExtensionOf("x."), ".");
  // Matching ignores case and the leading dot. "dbf" has no extension at all, so it fails, and ""
  // matches a name without one.
  EXPECT_TRUE(HasExtension("T.Dbf", ".DBF"));
  EXPECT_TRUE(HasExtension("T.Dbf", "dbf"));
  EXPECT_FALSE(HasExtension("T.dbfx", "dbf"));
  EXPECT_FALSE(HasExtension("dbf", "dbf"));
  EXPECT_TRUE(HasExtension("noext", ""));
  EXPECT_EQ(StripExtension("a.b/c.pdb"), "a.b/c");
  EXPECT_EQ(StripExtension("a.b/c"), "a.b/c");
  // ReplaceExtension adds a missing dot, uses the case given, and strips the extension when given
  // "".
  EXPECT_EQ(ReplaceExtension("a/t.dbf", ".dbt"), "a/t.dbt");
  EXPECT_EQ(ReplaceExtension("a/t.dbf", "DBT"), "a/t.DBT");
  EXPECT_EQ(ReplaceExtension("a/t", "pdb"), "a/t.pdb");
  EXPECT_EQ(ReplaceExtension("a/t.pdb", ""), "a/t");
}

TEST(PlainFileName, Table) {
  // A plain name is one non-empty component: no separator of either kind, no NUL, and neither "."
  // nor "..". Other runs of dots and "|" pass.
  for (const char* ok : {"a.pdb", "Memo DB", "..a", "a..", "...", "x|y"})
    EXPECT_TRUE(IsPlainFileName(ok)) << ok;
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "/", "../x", std::string("a\0b", 3)})
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

class FilesTest : public ::testing::Test {
 protected:
  ScopedRoot root_;
  fs::path Dir() const { return root_.Path(); }
};

TEST_F(FilesTest, FindPrefersExactThenSmallestName) {
  Touch(Dir() / "table.DBT");
  Touch(Dir() / "Table.dbt");
  Touch(Dir() / "TABLE.DBT");
  // Exact name wins.
  EXPECT_EQ(FindIgnoringCase(Dir(), "Table.dbt"), Dir() / "Table.dbt");
  // No exact match: byte-wise smallest of the matches, whatever the order
  // the folder lists them in.
  EXPECT_EQ(FindIgnoringCase(Dir(), "table.dbT"), Dir() / "TABLE.DBT");
  // A missing folder gives nullopt, not an error.
  EXPECT_EQ(FindIgnoringCase(Dir(), "other.dbt"), std::nullopt);
  EXPECT_EQ(FindIgnoringCase(Dir() / "missing", "table.dbt"), std::nullopt);
  // Names that are not plain file names never match.
  EXPECT_EQ(FindIgnoringCase(Dir(), ".."), std::nullopt);
  EXPECT_EQ(FindIgnoringCase(Dir(), "x/../table.dbt"), std::nullopt);
}

TEST_F(FilesTest, ResolveExistsAndDeleteIgnoreCase) {
  fs::create_directories(Dir() / "system");
  Touch(Dir() / "system" / "QletCn40.dll");
  fs::create_directories(Dir() / "system" / "Sub.DIR");
  // The result carries the entry's real name on disk.
  EXPECT_EQ(ResolveIgnoringCase(Dir() / "system" / "QLETCN40.DLL"), Dir() / "system" / "QletCn40.dll");
  // A "\\" in the folder part is a separator too.
  EXPECT_EQ(ResolveIgnoringCase((Dir() / "system").string() + "\\qletcn40.dll"),
            Dir() / "system" / "QletCn40.dll");
  EXPECT_TRUE(FileExistsIgnoringCase(Dir() / "system" / "qletcn40.DLL"));
  EXPECT_FALSE(FileExistsIgnoringCase(Dir() / "system" / "sub.dir"));  // a folder is no file
  EXPECT_FALSE(FileExistsIgnoringCase(Dir() / "system" / "none.dll"));

  // After a delete the name no longer resolves, so a second delete returns false instead of
  // throwing.
  EXPECT_TRUE(DeleteIgnoringCase(Dir() / "system" / "QLETCN40.dll"));
  EXPECT_FALSE(fs::exists(Dir() / "system" / "QletCn40.dll"));
  EXPECT_FALSE(DeleteIgnoringCase(Dir() / "system" / "QLETCN40.dll"));
}

TEST_F(FilesTest, DeleteOfAFolderIsAnError) {
  fs::create_directories(Dir() / "Folder");
  try {
    // A folder matching the name is not skipped: the delete throws SystemError with a nonzero
    // Windows number, and the folder stays.
    DeleteIgnoringCase(Dir() / "folder");
    FAIL() << "no error";
  } catch (const SystemError& e) {
    EXPECT_NE(e.WinNumber(), 0u);
    EXPECT_TRUE(fs::exists(Dir() / "Folder"));
  }
}

TEST_F(FilesTest, AtomicWriteReplacesWhole) {
  // Both commit forms must leave the new bytes, the old 0640 mode and no temporary beside the
  // target.
  for (const bool synced : {true, false}) {
    SCOPED_TRACE(synced ? "Commit" : "CommitUnsynced");
    fs::path target = Dir() / "out.pdb";
    Touch(target, "old");
    ::chmod(target.c_str(), 0640);
    {
      AtomicFile f(target);
      f.Write("new ");
      f.Write(std::string_view("content"));
      EXPECT_EQ(ReadWholeText(target), "old");  // untouched until Commit
      if (synced) {
        f.Commit();
      } else {
        f.CommitUnsynced();
      }
      EXPECT_TRUE(f.Committed());
    }
    EXPECT_EQ(ReadWholeText(target), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // a replaced file keeps its mode
    EXPECT_EQ(Names(Dir()), std::vector<std::string>({"out.pdb"}));
  }
}

TEST_F(FilesTest, AtomicWriteWithoutCommitLeavesOldFileAndNoTemporary) {
  fs::path target = Dir() / "out.pdb";
  Touch(target, "old");
  {
    AtomicFile f(target);
    // The temporary exists once written to. Dropping an uncommitted AtomicFile removes it and
    // leaves the target as it was.
    f.Write("half a fi");
    EXPECT_TRUE(fs::exists(f.TempPath()));
    EXPECT_EQ(f.TempPath().parent_path(), Dir());  // same folder as the target
  }  // dropped as if the writer failed half way
  EXPECT_EQ(ReadWholeText(target), "old");
  EXPECT_EQ(Names(Dir()), std::vector<std::string>({"out.pdb"}));

  // A new target that never got committed does not appear at all.
  { AtomicFile f(Dir() / "new.pdb"); f.Write("x"); }
  EXPECT_EQ(Names(Dir()), std::vector<std::string>({"out.pdb"}));
}

// A new file in the root is the user's alone whatever the umask and the
// root's mode; outside the root the umask holds; a replaced file keeps its
// mode.
TEST_F(FilesTest, ANewFileInTheRootIsPrivateWhateverTheUmask) {
  // The root is opened to 0755 and the umask runs through 0, 002 and 022. Files inside the root,
  // at any depth, still come out 0600. Outside it the umask applies, e.g. 0666 & ~022 = 0644.
  ASSERT_EQ(::chmod(Dir().c_str(), 0755), 0);
  const ScopedTempDir outside;
  const mode_t old = ::umask(0);
  for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{022}}) {
    ::umask(mask);
    const std::string n = std::to_string(mask);
    fs::create_directories(Dir() / "made");
    for (const fs::path& inside : {Dir() / ("r" + n), Dir() / "made" / ("r" + n)}) {
      WriteFileAtomic(inside, std::string_view("x"));
      struct stat st {};
      ASSERT_EQ(::stat(inside.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << inside;
    }
    WriteFileAtomic(outside.Path() / ("o" + n), std::string_view("x"));
    struct stat st {};
    ASSERT_EQ(::stat((outside.Path() / ("o" + n)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << mask;
  }
  ::umask(old);
  // Rewriting an existing file keeps its 0640 rather than resetting to 0600.
  const fs::path kept = Dir() / "kept";
  WriteFileAtomic(kept, std::string_view("1"));
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  WriteFileAtomic(kept, std::string_view("2"));
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The root itself is not inside. ".." steps are resolved first, and a sibling whose name only
  // starts with the root's name is not inside.
  EXPECT_FALSE(IsInsideRoot(Dir()));
  EXPECT_TRUE(IsInsideRoot(Dir() / "a" / ".." / "b"));
  EXPECT_FALSE(IsInsideRoot(Dir() / ".." / (Dir().filename().string() + "x")));
}

TEST_F(FilesTest, WriteFileAtomicAndReadBackBytes) {
  std::vector<uint8_t> bytes = {0, 1, 2, 0xFF, 0, 'A'};
  // NUL and 0xFF bytes read back unchanged, and an empty write still leaves an empty file.
  WriteFileAtomic(Dir() / "b.bin", bytes);
  EXPECT_EQ(ReadWholeFile(Dir() / "b.bin"), bytes);
  WriteFileAtomic(Dir() / "e.bin", std::string_view());
  EXPECT_TRUE(ReadWholeFile(Dir() / "e.bin").empty());
}

TEST_F(FilesTest, ErrorsNameTheFileAndTheReason) {
  struct Case {
    fs::path path;
    uint32_t win;
  };
  Touch(Dir() / "file");
  // A missing file, a missing folder and a folder read as a file give three distinct Windows
  // numbers, each message naming the path.
  const Case cases[] = {
      {Dir() / "missing.pdb", kWinFileNotFound},
      {Dir() / "nofolder" / "x.pdb", kWinPathNotFound},
      {Dir(), kWinAccessDenied},  // a folder
  };
  for (const auto& c : cases) {
    try {
      ReadWholeFile(c.path);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const SystemError& e) {
      EXPECT_EQ(e.WinNumber(), c.win) << c.path;
      EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos) << e.what();
    }
  }
  // Writing throws when the parent is missing, when the parent is a file, and when the target ends
  // in a separator.
  EXPECT_THROW(WriteFileAtomic(Dir() / "nofolder" / "x.pdb", "x"), SystemError);
  EXPECT_THROW(WriteFileAtomic(Dir() / "file" / "x.pdb", "x"), SystemError);
  EXPECT_THROW(AtomicFile(Dir().string() + "/"), SystemError);
}

}  // namespace
}  // namespace fl::base
