#include "platform/base/loader.h"

#include <gtest/gtest.h>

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
