#include "platform/base/loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/base/paths.h"
#include "platform/base/temp.h"

namespace fl::base {
namespace {
namespace fs = std::filesystem;

const char* kLib = FL_BASE_TESTLIB;

TEST(Loader, RefusesRelativePathsAndBareNames) {
  ScopedTempDir dir;
  fs::path cwd = fs::current_path();
  fs::current_path(FolderOf(kLib));
  std::string name = FileNameOf(kLib);
  for (std::string p : {name, "./" + name, std::string("libc.so.6"), std::string("")}) {
    std::string error;
    Library lib = Library::TryOpen(p, &error);
    EXPECT_FALSE(lib.IsOpen()) << p;
    EXPECT_NE(error.find("absolute"), std::string::npos) << error;
    EXPECT_THROW(Library{fs::path(p)}, LoaderError);
  }
  fs::current_path(cwd);
}

TEST(Loader, MissingOrBadLibraryGivesTheLoaderText) {
  ScopedTempDir dir;
  WriteFileAtomic(dir.Path() / "Broken.dll", "not an ELF file");
  for (fs::path p : {dir.Path() / "Missing.dll", dir.Path() / "Broken.dll"}) {
    try {
      Library lib(p);
      ADD_FAILURE() << p;
    } catch (const LoaderError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(p.string()), std::string::npos) << what;
      EXPECT_GT(what.size(), p.string().size() + 25) << what;  // carries dlerror's reason
    }
  }
}

TEST(Loader, PlainAndDecoratedExports) {
  Library lib{fs::path(kLib)};
  ASSERT_TRUE(lib.IsOpen());
  auto add = lib.RequireFunction<int(int, int)>("QL_AddCommand");
  EXPECT_EQ(add(2, 3), 5);
  // The decorated name finds the plain export.
  EXPECT_EQ(lib.Function<int(int, int)>("_QL_AddCommand@8"), add);
  EXPECT_EQ(lib.Function<int()>("Plain_GetVersion@0")(), 257);
  // The name as given is tried first: "_Under_Own" exists itself.
  EXPECT_EQ(lib.Function<int()>("_Under_Own")(), 4);
  EXPECT_EQ(lib.Function<int()>("_Under_Own@0")(), 5);
  EXPECT_EQ(lib.Function<int()>("Under_Own")(), 5);
  // Hidden and missing names.
  EXPECT_EQ(lib.Symbol("HiddenHelper"), nullptr);
  EXPECT_EQ(lib.Symbol("_Nothing@4"), nullptr);
  EXPECT_EQ(lib.Symbol(""), nullptr);
  EXPECT_THROW(lib.RequireSymbol("_Nothing@4"), LoaderError);

  Library moved = std::move(lib);
  EXPECT_FALSE(lib.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  moved.Close();
  EXPECT_EQ(moved.Symbol("QL_AddCommand"), nullptr);
}

// A library is loaded only from a folder no one else can write: the rule of
// the root, for code.
TEST(Loader, ALibraryThatAnotherUserCouldPlantIsRefusedByItsFolder) {
  constexpr uid_t kOtherUid = 4242;
  ScopedTempDir dir;
  const bool uidZero = ::geteuid() == 0;
  auto folder = [&](const char* name, mode_t mode) {
    const fs::path f = dir.Path() / name;
    fs::create_directory(f);
    EXPECT_EQ(::chmod(f.c_str(), mode), 0);
    return f;
  };
  auto copy = [&](const fs::path& to) {
    fs::copy_file(kLib, to);
    return to;
  };
  auto give = [](const fs::path& p) { EXPECT_EQ(::lchown(p.c_str(), kOtherUid, kOtherUid), 0) << p; };
  struct Case {
    const char* what;
    bool needsUidZero;  // to hand a file to another user
    std::function<fs::path()> plant;  // the library to load
    std::function<fs::path()> refused;  // the file or folder the error names
  };
  fs::path last;
  const Case cases[] = {
      {"a folder the group may write", false, [&] { return last = copy(folder("group", 0770) / "a.dll"); },
       [&] { return last.parent_path(); }},
      {"a folder everyone may write", false, [&] { return last = copy(folder("world", 01777) / "a.dll"); },
       [&] { return last.parent_path(); }},
      {"a folder of another user", true,
       [&] {
         last = copy(folder("other", 0755) / "a.dll");
         give(last.parent_path());
         return last;
       },
       [&] { return last.parent_path(); }},
      {"a library of another user", true,
       [&] {
         last = copy(folder("mine1", 0700) / "a.dll");
         give(last);
         return last;
       },
       [&] { return last; }},
      {"a link of another user", true,
       [&] {
         const fs::path good = copy(folder("mine2", 0700) / "a.dll");
         last = good.parent_path() / "link.dll";
         fs::create_symlink(good, last);
         give(last);
         return last;
       },
       [&] { return last; }},
      {"my link into a folder the group may write", false,
       [&] {
         const fs::path planted = copy(folder("group2", 0775) / "a.dll");
         last = folder("mine3", 0700) / "link.dll";
         fs::create_symlink(planted, last);
         return last;
       },
       [&] { return dir.Path() / "group2"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsUidZero && !uidZero) continue;  // only uid 0 can hand a file to another user
    const fs::path library = c.plant();
    std::string error;
    EXPECT_FALSE(Library::TryOpen(library, &error).IsOpen());
    EXPECT_NE(error.find(": " + c.refused().string() + ": "), std::string::npos) << error;
  }
  // The same library in a folder of this user's that only it may write loads.
  EXPECT_TRUE(Library(copy(folder("good", 0755) / "a.dll")).IsOpen());
}

TEST(Loader, Undecorate) {
  EXPECT_EQ(UndecorateExportName("_QL_AddCommand@8"), "QL_AddCommand");
  EXPECT_EQ(UndecorateExportName("_QL_Init@0"), "QL_Init");
  EXPECT_EQ(UndecorateExportName("_Plain"), "Plain");
  EXPECT_EQ(UndecorateExportName("Plain@12"), "Plain");
  EXPECT_EQ(UndecorateExportName("Plain"), "Plain");
  EXPECT_EQ(UndecorateExportName("a@b"), "a@b");
  EXPECT_EQ(UndecorateExportName("x@"), "x@");
  EXPECT_EQ(UndecorateExportName("_"), "_");
}

}  // namespace
}  // namespace fl::base
