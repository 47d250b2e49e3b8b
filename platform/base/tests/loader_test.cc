#include "platform/base/atomic_file.h"
#include "platform/base/loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/base/paths.h"
#include "platform/base/testing/code_folders.h"
#include "platform/base/testing/temp.h"

namespace fl::base {
namespace {
namespace fs = std::filesystem;

const char* kLib = FL_BASE_TESTLIB;
const char* kPlantedLib = FL_BASE_PLANTEDLIB;
using testing::kForeignUid;

// Standard error goes nowhere while it lives (the loader tells every
// refusal there).
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(2)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 2);
    ::close(null);
  }
  ~QuietStderr() {
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_;
};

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
  auto give = [](const fs::path& p) { EXPECT_EQ(::lchown(p.c_str(), kForeignUid, kForeignUid), 0) << p; };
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

// Code is refused by its own mode as well as by every folder above it: a
// library that group or others may write, a folder anywhere above that they
// may write or that another user owns. A sticky folder (as /tmp) is crossed
// when the folder under it is this user's (it never holds the code itself:
// the old case of a folder everyone may write, 01777, stays refused).
TEST(Loader, ALibraryOrAnyFolderAboveItThatOthersCanChangeIsRefused) {
  ScopedTempDir dir;
  using Folder = testing::CodeFolder;
  struct Case {
    const char* what;
    std::vector<Folder> folders;
    mode_t fileMode;
    int refused;  // the folder refused (its index), folders.size() for the file, -1 when it loads
    const char* cause;
  };
  const Case cases[] = {
      {"a library others may write", {{"a", 0755}}, 0666, 1, "writable by others"},
      {"a library its group may write", {{"a", 0755}}, 0775, 1, "writable by its group"},
      {"a folder others may write above a trusted one", {{"top", 0777}, {"code", 0755}}, 0755, 0,
       "writable by others"},
      {"a folder its group may write two above", {{"g", 0775}, {"x", 0755}, {"code", 0700}}, 0755, 0,
       "writable by its group"},
      {"a folder of another user above a trusted one", {{"theirs", 0755, true}, {"code", 0755}}, 0755, 0,
       "belongs to another user (uid 4242)"},
      {"another user's folder in a sticky one", {{"sticky", 01777}, {"theirs", 0755, true}}, 0755, 1,
       "belongs to another user (uid 4242)"},
      {"my folder in a sticky one", {{"sticky", 01777}, {"code", 0755}}, 0755, -1, ""},
      {"my own folders", {{"p", 0700}, {"code", 0755}}, 0755, -1, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!testing::CanMake(c.folders)) continue;
    std::vector<fs::path> chain = testing::MakeFolderChain(dir.Path() / std::to_string(++n), c.folders);
    const fs::path library = chain.back() / "Qddi_PalmDB.dll";
    fs::copy_file(kLib, library);
    chain.push_back(library);
    ASSERT_EQ(::chmod(library.c_str(), c.fileMode), 0);
    testing::SealFolderChain(chain, c.folders);
    std::string error;
    QuietStderr quiet;
    const bool loaded = Library::TryOpen(library, &error).IsOpen();
    if (c.refused < 0) {
      EXPECT_TRUE(loaded) << error;
    } else {
      EXPECT_FALSE(loaded);
      EXPECT_NE(error.find(": " + chain[static_cast<size_t>(c.refused)].string() + ": " + c.cause),
                std::string::npos)
          << error;
    }
  }
}

// The library loaded is the very file that was checked: while a thread
// swaps the code folder with a folder others may write that holds a
// planted library, or the library with a planted one others may write, no
// load ever runs the planted code.
TEST(Loader, NoSwapOnTheWayLoadsAPlantedLibrary) {
  ScopedTempDir dir;
  const fs::path mark = dir.Path() / "planted code ran";
  ScopedEnv markEnv("FL_PLANTED_MARK", mark.string());
  const fs::path p = dir.Path() / "p";
  fs::create_directory(p);
  auto folder = [&](const char* name, mode_t mode) {
    const fs::path f = p / name;
    fs::create_directory(f);
    EXPECT_EQ(::chmod(f.c_str(), mode), 0);
    return f;
  };
  auto place = [](const char* from, const fs::path& to, mode_t mode) {
    fs::copy_file(from, to);
    EXPECT_EQ(::chmod(to.c_str(), mode), 0);
  };
  const fs::path code = folder("code", 0755);
  const fs::path evil = folder("evil", 0777);
  place(kLib, code / "a.dll", 0755);
  place(kPlantedLib, evil / "a.dll", 0755);
  place(kPlantedLib, code / "b.dll", 0666);
  struct Swap {
    const char* what;
    fs::path one, other;
  };
  const Swap swaps[] = {{"the code folder", code, evil}, {"the library file", code / "a.dll", code / "b.dll"}};
  QuietStderr quiet;
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.what);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      while (!stop) ::renameat2(AT_FDCWD, swap.one.c_str(), AT_FDCWD, swap.other.c_str(), RENAME_EXCHANGE);
    });
    for (int i = 0; i < 400; ++i) {
      std::string error;
      Library lib = Library::TryOpen(code / "a.dll", &error);
      if (!lib.IsOpen()) continue;  // refused: it saw the planted file or folder
      EXPECT_EQ(lib.Symbol("Planted"), nullptr);
      EXPECT_NE(lib.Symbol("QL_AddCommand"), nullptr);
    }
    stop = true;
    swapper.join();
  }
  EXPECT_FALSE(fs::exists(mark));
}

// A library loaded through its checked descriptor still knows itself by the
// path it was asked for, and loading it again by another path of the same
// file gives the same library.
TEST(Loader, ALibraryKnowsItsOwnPath) {
  ScopedTempDir dir;
  const fs::path file = dir.Path() / "Own.dll";
  fs::copy_file(kLib, file);
  Library lib(file);
  Dl_info info{};
  ASSERT_NE(::dladdr(lib.Symbol("QL_AddCommand"), &info), 0);
  EXPECT_STREQ(info.dli_fname, file.c_str());
  fs::create_symlink(file, dir.Path() / "Link.dll");
  Library again(dir.Path() / "Link.dll");
  EXPECT_EQ(again.Symbol("QL_AddCommand"), lib.Symbol("QL_AddCommand"));
}

// A library finds the libraries it needs beside itself ("$ORIGIN"), in the
// folder it was checked in, and each knows its own file there; a neighbour
// that others may write is not loaded, and nor is the library that needs it.
TEST(Loader, ALibraryFindsItsNeighboursInItsOwnFolder) {
  ScopedTempDir dir;
  const fs::path lib = dir.Path() / FileNameOf(FL_BASE_NEIGHBOURLIB);
  const fs::path dep = dir.Path() / FileNameOf(FL_BASE_NEIGHBOURDEP);
  fs::copy_file(FL_BASE_NEIGHBOURLIB, lib);
  fs::copy_file(FL_BASE_NEIGHBOURDEP, dep);
  ASSERT_EQ(::chmod(dep.c_str(), 0666), 0);
  {
    std::string error;
    QuietStderr quiet;
    EXPECT_FALSE(Library::TryOpen(lib, &error).IsOpen());
    EXPECT_NE(error.find(FileNameOf(FL_BASE_NEIGHBOURDEP)), std::string::npos) << error;
  }
  ASSERT_EQ(::chmod(dep.c_str(), 0755), 0);
  Library loaded(lib);
  EXPECT_EQ(loaded.Function<int()>("ValueFromNeighbour")(), 42);
  Dl_info info{};
  ASSERT_NE(::dladdr(loaded.Symbol("ValueFromNeighbour"), &info), 0);
  EXPECT_EQ(fs::path(info.dli_fname), lib);
  Library neighbour(dep);  // the same library, already loaded
  ASSERT_NE(::dladdr(neighbour.Symbol("NeighbourValue"), &info), 0);
  EXPECT_EQ(fs::path(info.dli_fname), dep);
}

// Runs `work` in a child process with TMPDIR set to `tmp`: its exit status,
// or 128 + the signal that ended it.
template <class F>
int InChildWithTmp(const fs::path& tmp, F&& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TMPDIR", tmp.c_str(), 1);
    try {
      work();
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// The names in `folder` that hold "ferrolink-load".
std::vector<std::string> LoadFolders(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find("ferrolink-load") != std::string::npos) names.push_back(name);
  }
  return names;
}

TEST(Loader, AProgramKilledWhileLoadingLeavesNoLoadFolderPastTheNextLoad) {
  ScopedTempDir dir;
  const fs::path tmp = dir.Path() / "tmp";
  fs::create_directory(tmp);
  fs::permissions(tmp, fs::perms::owner_all, fs::perm_options::replace);
  // Killed inside dlopen: its private folder stays behind.
  ASSERT_EQ(InChildWithTmp(tmp, [] { Library dying(FL_BASE_DYINGLIB); }), 128 + SIGKILL);
  ASSERT_EQ(LoadFolders(tmp).size(), 1u);
  // The next program that loads a library removes it, and its own.
  ASSERT_EQ(InChildWithTmp(tmp, [] { Library lib(kLib); }), 0);
  EXPECT_EQ(LoadFolders(tmp), std::vector<std::string>{});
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
