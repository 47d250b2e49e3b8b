// The deliverable itself: QletUt40.dll loaded by absolute path exports
// exactly the library's functions under their plain names, and the loader
// finds the decorated names through them.
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/loader.h"
#include "qlutil/qletut40.h"
#include "qlutil/runtime.h"
#include "qlutil/tests/test_support.h"

namespace fl::qlutil {
namespace {

// Checks the shared library built into the binary folder, loaded from its absolute path. The first
// test resolves every name two ways: the decorated form and the form the loader's undecoration
// gives must reach the same address. The second test lists the library's defined dynamic symbols
// and requires exactly the plain names and nothing else. The last test queues a command in this
// process, takes it back through the loaded copy, and then does the reverse, so both copies must
// use one shared command block.
const std::string kDll = std::string(FL_BIN_DIR) + "/QletUt40.dll";

// Decorated as callers bind them: four bytes per argument.
const std::vector<std::string> kDecorated = {
    "_QL_AddToCommandQueueEx@28", "_QL_AddToCommandQueue@8", "_QL_GetNextCommandEx@32", "_QL_GetNextCommand@12",
    "_QL_GetUserName@8",          "_QL_SetUserName@4",       "_QL_GetCmdType@0",        "_QL_SetCmdType@4",
    "_QL_GetCmdFilename@8",       "_QL_SetCmdFilename@4",    "_QL_GetUserID@0",         "_QL_SetUserID@4",
    "_QL_GetCreatorId@0",         "_QL_SetCreatorId@4",      "_QL_SetHotSyncUserId@4",  "_QL_GetWaitFlag@0",
    "_QL_SetWaitFlag@4",          "_QL_IncWaitFlag@0",       "_QL_DecWaitFlag@0",       "_QL_GetRegisteredMsg@0",
    "_QL_CreateMsgTarget@4",      "_QL_DeleteMsgTarget@4",   "_QL_FlushCommandQueueEx@8", "_QL_FlushCommandQueue@4",
    "_QL_GetPalmKey@8",           "_QL_GetQuilletDir@8",     "_QL_GetHotSyncDir@8",     "_QL_GetHotSyncDataDir@8",
    "_QL_GetHotSyncPath@8",       "_QL_GetHotSyncVersion@0",
};
const std::vector<std::string> kPlain = {
    "QL_GetLumbrixDir", "QL_FindFirstUser",     "QL_FindNextUser",        "QL_FindUserByID",
    "QL_AddUser",       "QL_DeleteUser",        "QL_RenameUser",          "QL_CommitUserChanges",
    "QL_AbandonUserChanges", "QL_InstallPRC",   "QL_CheckInstallPending", "QL_UserMaintenance",
    "QL_GenerateRandom", "QL_SeedRandom",       "QL_CopyRandomXOR",
};

class ExportsTest : public testing::QlutilTest {};

TEST_F(ExportsTest, EveryExportIsFoundUnderItsPlainAndDecoratedName) {
  base::Library lib(kDll);
  for (const std::string& name : kDecorated) {
    EXPECT_NE(lib.Symbol(name), nullptr) << name;
    // The library exports only plain names, so a decorated lookup must reach the same address as
    // its undecorated form.
    EXPECT_EQ(lib.Symbol(name), lib.Symbol(base::UndecorateExportName(name))) << name;
  }
  for (const std::string& name : kPlain) EXPECT_NE(lib.Symbol(name), nullptr) << name;
}

TEST_F(ExportsTest, NothingButTheExportsIsVisible) {
  // With POSIX output, nm prints each symbol as its name, then a one-letter kind, then further
  // fields, all separated by spaces.
  testing::Child nm({"/usr/bin/nm", "-D", "--defined-only", "--format=posix", kDll});
  std::set<std::string> functions;
  // Reading stops at the first empty line.
  for (std::string line = nm.ReadLine(); !line.empty(); line = nm.ReadLine()) {
    std::string name = line.substr(0, line.find(' '));
    // A line with no field after the name gets '?', which is then not counted.
    char kind = line.size() > name.size() + 1 ? line[name.size() + 1] : '?';
    // Only code, weak, data, bss and weak-object kinds count as visible exports; any other kind
    // letter is ignored.
    if (kind == 'T' || kind == 'W' || kind == 'D' || kind == 'B' || kind == 'V') functions.insert(name);
  }
  EXPECT_EQ(nm.Wait(), 0);
  std::set<std::string> expected(kPlain.begin(), kPlain.end());
  // Decorated names are expected in their undecorated form, since only plain names may appear in
  // the table.
  for (const std::string& d : kDecorated) expected.insert(base::UndecorateExportName(d));
  EXPECT_EQ(functions, expected);
}

TEST_F(ExportsTest, LoadedLibraryJoinsTheSameSharedBlock) {
  // The command is queued through this process's own copy before the library is loaded, so it can
  // only come back out of the loaded copy through the shared block.
  ASSERT_EQ(QL_AddToCommandQueue(3, "/a/cust.mdb"), 1);
  base::Library lib(kDll);
  auto take = lib.RequireFunction<decltype(QL_GetNextCommandEx)>("_QL_GetNextCommandEx@32");
  auto add = lib.RequireFunction<decltype(QL_AddToCommandQueueEx)>("_QL_AddToCommandQueueEx@28");
  auto version = lib.RequireFunction<decltype(QL_GetHotSyncVersion)>("_QL_GetHotSyncVersion@0");
  auto msg = lib.RequireFunction<decltype(QL_GetRegisteredMsg)>("_QL_GetRegisteredMsg@0");

  int32_t type = 0;
  char file[1040];
  const char* plugin = nullptr;
  // Null output pointers skip the outputs this test does not check; only the type, the file and
  // the plugin are read.
  ASSERT_EQ(take(&type, file, sizeof file, nullptr, &plugin, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(type, 3);
  EXPECT_STREQ(file, "/a/cust.mdb");
  // A type-3 command comes back with this plugin name even though none was queued with it.
  EXPECT_STREQ(plugin, "Qddi_PalmDB.dll");
  // The reverse direction: a creator queued through the loaded copy must reach this process's
  // copy.
  ASSERT_EQ(add(7, "/a/app.dud", 0x41424344, nullptr, 1, 2, 3), 1);
  uint32_t creator = 0;
  ASSERT_EQ(QL_GetNextCommandEx(&type, file, sizeof file, &creator, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(creator, 0x41424344u);
  EXPECT_EQ(version(), 0x00040001u) << "the library read the registry when it was loaded";
  EXPECT_EQ(msg(), QL_GetRegisteredMsg());
}

}  // namespace
}  // namespace fl::qlutil
