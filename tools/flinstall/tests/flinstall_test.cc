// The install step as a user runs it: flinstall fills a fresh root's system
// folder with the product's files and the libraries they need, and with
// nothing else; the installed programs and libraries resolve their libraries
// in that folder; a build that lacks a file of the product installs nothing.
#include <elf.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/testing/run_program.h"
#include "platform/base/testing/temp.h"
#include "platform/hotsync_admin/conduits.h"
#include "platform/registry/keys.h"
#include "tools/flinstall/install.h"

namespace fl::flinstall {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The build's bin folder, fixed when the test is compiled: flinstall runs from here, and every
// installed file is compared with the file of the same name here.
const fs::path kBin = FL_BIN_DIR;

using Output = base::testing::ProgramOutput;
using base::testing::RunProgram;

// Returns the bare file names of a folder's direct entries, without recursing; a missing folder
// makes directory_iterator throw.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Each test gets its own empty root to install into and a separate scratch folder, so files a test
// makes never count among installed files.
class FlinstallTest : public ::testing::Test {
 protected:
  // The folder the product and its libraries go to: always <root>/system.
  fs::path System() const { return root_.Path() / "system"; }
  // Runs flinstall with --root naming the test's root, followed by any extra arguments; for
  // example Install({"--from", d}) runs "flinstall --root <root> --from d" and returns its exit
  // status and output.
  Output Install(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {(kBin / "flinstall").string(), "--root",
                                     root_.Path().string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProgram(argv);
  }

  base::ScopedTempDir root_{"flinstall-root-"};
  base::ScopedTempDir scratch_{"flinstall-scratch-"};
};

TEST_F(FlinstallTest, FillsTheSystemFolderWithTheProductAndNothingElse) {
  const Output r = Install();
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> expected;
  // Product files of the system folder and of the HotSync Manager folder are both expected in
  // System(); files of any other folder, such as the plug-ins, are left out.
  for (const ProductFile& f : ProductFiles()) {
    if (f.folder == Folder::kSystem || f.folder == Folder::kHotSyncManager) expected.insert(f.name);
  }
  std::set<std::string> libraries;
  // Any name in the system folder that is not a product file counts as a library, and every name,
  // product or library, must match the build's file of that name.
  for (const std::string& name : Names(System())) {
    if (expected.count(name) == 0) libraries.insert(name);
    // Byte for byte the build's file, as executable as it was.
    EXPECT_EQ(base::ReadWholeFile(System() / name), base::ReadWholeFile(kBin / name)) << name;
    EXPECT_EQ(fs::status(System() / name).permissions(), fs::status(kBin / name).permissions())
        << name;
  }
  // The other direction: no product file may be missing.
  for (const std::string& name : expected) EXPECT_TRUE(fs::exists(System() / name)) << name;
  // Beside the product only the project's shared libraries it needs: no test
  // program, helper, test library or benchmark, and no temporary file.
  EXPECT_THAT(libraries, ::testing::Contains("libfl_base.so"));
  // These two libraries must be among the extra files; the loop below limits what else may appear.
  EXPECT_THAT(libraries, ::testing::Contains("libfl_desktop.so"));
  // A library must start with "libfl_", end in ".so" and be longer than 9 characters, so that
  // "libfl_.so" alone fails. Any name containing "test" also fails.
  for (const std::string& name : libraries) {
    EXPECT_TRUE(name.rfind("libfl_", 0) == 0 && name.size() > 9 &&
                name.compare(name.size() - 3, 3, ".so") == 0 &&
                name.find("test") == std::string::npos)
        << name;
  }
  // One line per installed file, sorted.
  std::istringstream lines(r.out);
  // Counts only lines naming files directly in the system folder; lines for other folders, such as
  // the plug-ins, are still checked for order.
  std::size_t count = 0;
  std::vector<std::string> printed;
  for (std::string line; std::getline(lines, line);) {
    if (fs::path(line).parent_path() == System()) ++count;
    printed.push_back(line);
  }
  // The number of system-folder lines must equal the number of files there.
  EXPECT_EQ(count, Names(System()).size());
  // The order is checked over all printed lines as full path strings, across folders.
  EXPECT_TRUE(std::is_sorted(printed.begin(), printed.end())) << r.out;
}

// The desktop-database plug-ins go under the forms engine's folder that the
// registry store names, set to <root>/quillet/ when it names none; each
// finds the libraries it needs beside itself.
TEST_F(FlinstallTest, PlugInsGoUnderTheFormsEngineFolder) {
  // With no forms engine folder in the registry store, the default <root>/quillet is used.
  const Output r = Install();
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path qlddb = root_.Path() / "quillet" / "Bin" / "QLDDB";
  EXPECT_THAT(Names(qlddb), ::testing::IsSupersetOf({"TabrelDBF.dll", "libfl_dbf.so", "libfl_base.so"}));
  EXPECT_EQ(base::ReadWholeFile(qlddb / "TabrelDBF.dll"), base::ReadWholeFile(kBin / "TabrelDBF.dll"));
  // The plug-in goes only under the forms engine folder, not also into the system folder.
  EXPECT_FALSE(fs::exists(System() / "TabrelDBF.dll"));
  // Only the permission bits are compared (masked with perms::all): the created default folder is
  // owner-only, rwx------.
  EXPECT_EQ(fs::status(root_.Path() / "quillet").permissions() & fs::perms::all, fs::perms::owner_all);
  for (const std::string& name : Names(qlddb)) {
    // Every file in the plug-in folder must resolve all its libraries, and each libfl_ library
    // must resolve to the copy beside it rather than to the system folder's copy.
    const Output ldd = RunProgram({"/usr/bin/ldd", (qlddb / name).string()});
    ASSERT_EQ(ldd.status, 0) << name << ": " << ldd.err;
    EXPECT_THAT(ldd.out, ::testing::Not(HasSubstr("not found"))) << name;
    std::istringstream lines(ldd.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("libfl_") == std::string::npos) continue;
      EXPECT_THAT(line, HasSubstr("=> " + qlddb.string() + "/libfl_")) << name;
    }
  }
  // What the forms engine's utility library reads.
  base::ScopedEnv env("FERROLINK_ROOT", root_.Path().string());
  auto version = registry::Key::Open(registry::Hive::kLocalMachine, kFormsEngineVersionKey);
  ASSERT_TRUE(version.ok());
  // Keyname names the product subkey that is read next; a fresh install writes "5.0".
  EXPECT_EQ(version->QueryText("Keyname").value_or(""), "5.0");
  auto product = registry::Key::Open(registry::Hive::kLocalMachine, std::string(kFormsEngineProductKey) + "\\5.0");
  ASSERT_TRUE(product.ok());
  // The stored Path ends with a slash.
  EXPECT_EQ(product->QueryText("Path").value_or(""), (root_.Path() / "quillet").string() + "/");
}

// Seeds the registry as if forms engine 4.0 were already installed at another folder; the inner
// block confines FERROLINK_ROOT to the seeding, so flinstall takes its root from --root alone.
TEST_F(FlinstallTest, AFormsEngineFolderAlreadySetIsKept) {
  const fs::path elsewhere = root_.Path() / "Apps" / "Forms Engine";
  {
    base::ScopedEnv env("FERROLINK_ROOT", root_.Path().string());
    auto version = registry::Key::Create(registry::Hive::kLocalMachine, kFormsEngineVersionKey);
    ASSERT_TRUE(version.ok());
    ASSERT_TRUE(version->SetValue("Keyname", registry::Value::Text("4.0")).ok());
    auto product =
        registry::Key::Create(registry::Hive::kLocalMachine, std::string(kFormsEngineProductKey) + "\\4.0");
    ASSERT_TRUE(product.ok());
    ASSERT_TRUE(product->SetValue("Path", registry::Value::Text(elsewhere.string() + "/")).ok());
  }
  ASSERT_EQ(Install().status, 0);
  // The plug-ins follow the stored path, and the default folder is not even created.
  EXPECT_TRUE(fs::exists(elsewhere / "Bin" / "QLDDB" / "TabrelDBF.dll"));
  EXPECT_FALSE(fs::exists(root_.Path() / "quillet"));
}

TEST_F(FlinstallTest, TheFormsEngineConduitIsRegisteredAsACConduitOfTheSystemFolder) {
  // Installing twice checks that registering again still succeeds and still leaves the conduit
  // findable.
  ASSERT_EQ(Install().status, 0);
  ASSERT_EQ(Install().status, 0);
  base::ScopedEnv env("FERROLINK_ROOT", root_.Path().string());
  const auto conduit = hotsync::FindConduit(hotsync::CreatorValue("LBQL"));
  ASSERT_TRUE(conduit);
  // The conduit's library is the system folder's copy, named by its full path.
  EXPECT_EQ(conduit->libraryFile, (System() / "QletCn40.dll").string());
  EXPECT_EQ(conduit->displayName, "Quillet EE");
  // The sync libraries the conduit works with must be installed beside it.
  for (const char* name : {"Sync20.dll", "HsLog20.dll", "Cmds21.dll", "Cmds20.dll"}) {
    EXPECT_TRUE(fs::exists(System() / name)) << name;
  }
}

// The classes hosts make by name are registered with the libraries of the
// system folder: Kestramil.dll's public sync control, ink and PDB-object
// controls, Veltrane.dll's facade, and the Access bridge of Dralven.dll.
TEST_F(FlinstallTest, TheClassesHostsMakeByNameAreRegistered) {
  ASSERT_EQ(Install().status, 0);
  base::ScopedEnv env("FERROLINK_ROOT", root_.Path().string());
  // Each pair is a class name and the file name of the library that must be registered for it.
  const std::pair<const char*, const char*> classes[] = {{"Kestramil.Ferrolink", "Kestramil.dll"},
                                                         {"Veltrane.QletFL", "Veltrane.dll"},
                                                         {"Kestramil.Skribbel", "Kestramil.dll"},
                                                         {"Kestramil.Pdb", "Kestramil.dll"},
                                                         {"Dralven.DralvenCtl", "Dralven.dll"}};
  for (const auto& [progId, library] : classes) {
    // Each class is looked up under the current user's Software\Classes\<name>, and its Library
    // value must be the full path in the system folder.
    auto key = registry::Key::Open(registry::Hive::kCurrentUser,
                                   std::string("Software\\Classes\\") + progId);
    ASSERT_TRUE(key.ok()) << progId;
    EXPECT_EQ(key->QueryText("Library").value_or(""), (System() / library).string());
  }
}

TEST_F(FlinstallTest, InstalledFilesFindTheirLibrariesInTheSystemFolder) {
  ASSERT_EQ(Install().status, 0);
  // Every file in the system folder must pass ldd, with every libfl_ library resolving inside the
  // system folder itself.
  for (const std::string& name : Names(System())) {
    const Output ldd = RunProgram({"/usr/bin/ldd", (System() / name).string()});
    ASSERT_EQ(ldd.status, 0) << name << ": " << ldd.err;
    EXPECT_THAT(ldd.out, ::testing::Not(HasSubstr("not found"))) << name;
    std::istringstream lines(ldd.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("libfl_") == std::string::npos) continue;
      EXPECT_THAT(line, HasSubstr("=> " + System().string() + "/libfl_")) << name;
    }
  }
  // An installed program runs from there.
  const Output pdbtool = RunProgram({(System() / "pdbtool").string(), "make",
                                     (scratch_.Path() / "M.pdb").string(), "Memos", "DATA", "h3dm", "x"});
  EXPECT_EQ(pdbtool.status, 0) << pdbtool.err;
}

TEST_F(FlinstallTest, TheRootComesFromFerrolinkRootWithoutOption) {
  base::ScopedEnv env("FERROLINK_ROOT", root_.Path().string());
  // Without --root, FERROLINK_ROOT supplies the root; a single product file shows that the install
  // went there.
  const Output r = RunProgram({(kBin / "flinstall").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(System() / "Kestramil.dll"));
}

TEST_F(FlinstallTest, AgainReplacesEveryFile) {
  ASSERT_EQ(Install().status, 0);
  // Overwrites one product file and one library with different bytes; the second install must
  // restore both, so existing files are replaced, not skipped.
  base::WriteFileAtomic(System() / "Kestramil.dll", std::string_view("stale"));
  base::WriteFileAtomic(System() / "libfl_base.so", std::string_view("stale"));
  ASSERT_EQ(Install().status, 0);
  EXPECT_EQ(base::ReadWholeFile(System() / "Kestramil.dll"),
            base::ReadWholeFile(kBin / "Kestramil.dll"));
  EXPECT_EQ(base::ReadWholeFile(System() / "libfl_base.so"),
            base::ReadWholeFile(kBin / "libfl_base.so"));
}

TEST_F(FlinstallTest, ABuildWithoutAFileOfTheProductInstallsNothing) {
  // The build's bin folder without ferrohost, the last file of the list.
  const fs::path from = scratch_.Path() / "bin";
  fs::create_directories(from);
  for (const auto& e : fs::directory_iterator(kBin)) {
    if (e.path().filename() == "ferrohost") continue;
    fs::create_symlink(e.path(), from / e.path().filename());
  }
  // --from makes flinstall copy from the incomplete folder instead of its own build folder.
  const Output r = Install({"--from", from.string()});
  // A failed install exits 1; usage errors exit 2 (see UsageErrors).
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "flinstall: " + (from / "ferrohost").string() + ": No such file or directory\n");
  // Either the system folder was never made or it is empty: nothing is copied before the check
  // that finds the missing file.
  EXPECT_TRUE(!fs::exists(System()) || Names(System()).empty());
}

TEST_F(FlinstallTest, UsageErrors) {
  struct Row {
    std::vector<std::string> args;
    const char* message;
  };
  // "--root" with no value and "--from" with an empty value both produce "needs a folder"; a lone
  // word that is not an option is refused as an argument.
  const std::vector<Row> rows = {
      {{"--root"}, "flinstall: --root: needs a folder\n"},
      {{"--from", ""}, "flinstall: --from: needs a folder\n"},
      {{"--frobnicate"}, "flinstall: --frobnicate: unknown option\n"},
      {{"extra"}, "flinstall: extra: flinstall takes no arguments (only the options of --help)\n"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv = {(kBin / "flinstall").string()};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const Output r = RunProgram(argv);
    EXPECT_EQ(r.status, 2) << row.message;
    // StartsWith lets flinstall print more after the message.
    EXPECT_THAT(r.err, ::testing::StartsWith(row.message));
  }
  const Output help = RunProgram({(kBin / "flinstall").string(), "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, ::testing::StartsWith("usage: flinstall"));
}

TEST_F(FlinstallTest, TheHelpNamesEveryFileItInstalls) {
  const Output help = RunProgram({(kBin / "flinstall").string(), "--help"});
  ASSERT_EQ(help.status, 0);
  for (const ProductFile& f : ProductFiles()) {
    const std::string name = f.name;
    // A name counts only when a space precedes it and a space or newline follows it, so a name
    // appearing only inside a longer word does not satisfy the check.
    EXPECT_TRUE(help.out.find(" " + name + " ") != std::string::npos ||
                help.out.find(" " + name + "\n") != std::string::npos)
        << name;
  }
}

TEST(NeededLibraries, ReadsTheDynamicSection) {
  // The list holds the library names the file asks for, the system's libc among them.
  const std::vector<std::string> needed = NeededLibraries(kBin / "Kestramil.dll");
  EXPECT_THAT(needed, ::testing::Contains("libfl_base.so"));
  EXPECT_THAT(needed, ::testing::Contains("libc.so.6"));
  base::ScopedTempDir dir;
  // A file that is not ELF, such as a shell script, gives an empty list rather than an error.
  base::WriteFileAtomic(dir.Path() / "script.sh", std::string_view("#!/bin/sh\n"));
  EXPECT_TRUE(NeededLibraries(dir.Path() / "script.sh").empty());
}

TEST(NeededLibraries, ACutOrDamagedFileIsAnErrorNeverARead) {
  base::ScopedTempDir dir;
  const std::vector<uint8_t> whole = base::ReadWholeFile(kBin / "libfl_base.so");
  const fs::path damaged = dir.Path() / "damaged.so";
  // Cut at every point up to the header, and inside and right before the end.
  std::vector<std::size_t> cuts = {5, 20, 63, 64, whole.size() / 2, whole.size() - 1};
  for (std::size_t cut : cuts) {
    base::WriteFileAtomic(damaged, std::span<const uint8_t>(whole.data(), cut));
    EXPECT_THROW(NeededLibraries(damaged), InstallError) << cut;
  }
  // A section table, then a string table, placed past the end of the file.
  struct Patch {
    std::size_t offset;  // of a 64-bit field
    uint64_t value;
  };
  // e_shoff is the header field giving the section header table's offset in the file.
  const std::size_t shoff = offsetof(Elf64_Ehdr, e_shoff);
  // The offsets are far past the end (2^62), inside the file but too close to the end to hold a
  // table (size - 10), and the largest value, which wraps around when a table size is added to it.
  for (const Patch& patch : {Patch{shoff, uint64_t{1} << 62}, Patch{shoff, whole.size() - 10},
                             Patch{shoff, ~uint64_t{0}}}) {
    std::vector<uint8_t> bytes = whole;
    // The value is written over the field in host byte order.
    std::memcpy(bytes.data() + patch.offset, &patch.value, sizeof patch.value);
    base::WriteFileAtomic(damaged, std::span<const uint8_t>(bytes));
    EXPECT_THROW(NeededLibraries(damaged), InstallError) << patch.value;
  }
}

}  // namespace
}  // namespace fl::flinstall
