// The flreg tool, driven as users and scripts drive it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/keys.h"
#include "platform/registry/settings.h"
#include "platform/registry/tests/registry_fixture.h"

namespace fl::registry {
namespace {

using testing::RegistryTest;
using testing::RunProgram;

const std::string kFlreg = std::string(FL_BIN_DIR) + "/flreg";

class FlregTest : public RegistryTest {
 protected:
  testing::ProgramRun Flreg(const std::vector<std::string>& args) { return RunProgram(kFlreg, args); }
};

TEST_F(FlregTest, SettingsCommands) {
  EXPECT_EQ(Flreg({"set", "SCorvalex", "Conduit", "Info1", "Hello 'there'"}).exit_code, 0);
  EXPECT_EQ(Flreg({"set", "SCorvalex", "Conduit", "Info2", "two"}).exit_code, 0);
  EXPECT_EQ(GetSetting("SCorvalex", "Conduit", "Info1"), "Hello 'there'");  // the library sees it

  auto got = Flreg({"get", "scorvalex", "conduit", "info1"});
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.out, "Hello 'there'\n");
  EXPECT_EQ(Flreg({"get", "SCorvalex", "Conduit", "Info9"}).exit_code, 1);
  EXPECT_EQ(Flreg({"get", "SCorvalex", "Conduit", "Info9", "0000"}).out, "0000\n");

  EXPECT_EQ(Flreg({"list", "SCorvalex", "Conduit"}).out, "Info1=Hello 'there'\nInfo2=two\n");
  EXPECT_EQ(Flreg({"list", "SCorvalex"}).out, "Conduit\n");
  EXPECT_EQ(Flreg({"list"}).out, "SCorvalex\n");

  EXPECT_EQ(Flreg({"delete", "SCorvalex", "Conduit", "Info1"}).exit_code, 0);
  EXPECT_EQ(Flreg({"delete", "SCorvalex", "Conduit", "Info1"}).exit_code, 1);
  EXPECT_EQ(Flreg({"list", "SCorvalex", "Conduit"}).out, "Info2=two\n");
  EXPECT_EQ(Flreg({"delete", "SCorvalex", "Conduit"}).exit_code, 0);
  EXPECT_EQ(Flreg({"list", "SCorvalex", "Conduit"}).out, "");
}

TEST_F(FlregTest, KeyCommands) {
  EXPECT_EQ(Flreg({"key", "set", "HKLM\\SOFTWARE\\Orvane\\Quillet Enterprise\\CurrentVersion", "Keyname", "5.0"})
                .exit_code,
            0);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\Software\\Palm Computing\\Pilot Desktop\\HotSync Manager", "Install7", "-t",
                   "REG_DWORD", "1"})
                .exit_code,
            0);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\Software\\T", "Bin", "-t", "binary", "00ff10"}).exit_code, 0);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\Software\\T", "List", "-t", "multi_sz", "a", "b"}).exit_code, 0);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\Software\\T", "", "default"}).exit_code, 0);
  EXPECT_EQ(Flreg({"key", "create", "HKCU\\Software\\T\\Sub"}).exit_code, 0);

  auto k = Key::Open(Hive::kLocalMachine, "software\\orvane\\quillet enterprise\\currentversion");
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(k->QueryText("Keyname").value(), "5.0");
  auto hs = Key::Open(Hive::kCurrentUser, "Software\\Palm Computing\\Pilot Desktop\\HotSync Manager");
  ASSERT_TRUE(hs.ok());
  EXPECT_EQ(hs->QueryNumber("Install7").value(), 1u);

  EXPECT_EQ(Flreg({"key", "get", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Quillet Enterprise\\CurrentVersion",
                   "keyname"})
                .out,
            "5.0\n");
  EXPECT_EQ(Flreg({"key", "get", "HKCU\\Software\\T", "Bin"}).out, "00ff10\n");
  EXPECT_EQ(Flreg({"key", "get", "HKCU\\Software\\T"}).out, "default\n");
  EXPECT_EQ(Flreg({"key", "list", "HKCU\\Software\\T"}).out,
            "Sub\\\nBin\tREG_BINARY\t00ff10\nList\tREG_MULTI_SZ\ta|b\n(default)\tREG_SZ\tdefault\n");
  EXPECT_EQ(Flreg({"key", "get", "HKCU\\Software\\T", "Missing"}).exit_code, 1);
  EXPECT_EQ(Flreg({"key", "list", "HKCU\\Software\\Missing"}).exit_code, 1);

  EXPECT_EQ(Flreg({"key", "delete", "HKCU\\Software\\T", "Bin"}).exit_code, 0);
  EXPECT_EQ(Flreg({"key", "delete", "HKCU\\Software\\T"}).exit_code, 0);
  EXPECT_EQ(Key::Open(Hive::kCurrentUser, "Software\\T").code(), kFileNotFound);
}

TEST_F(FlregTest, BadUsageAndBrokenStore) {
  EXPECT_EQ(Flreg({}).exit_code, 2);
  EXPECT_EQ(Flreg({"set", "only", "three", "args"}).exit_code, 2);
  EXPECT_EQ(Flreg({"key", "get", "HKEY_USERS\\x"}).exit_code, 2);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\x", "n", "-t", "dword", "-1"}).exit_code, 2);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\x", "n", "-t", "dword", "4294967296"}).exit_code, 2);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\x", "n", "-t", "binary", "0g"}).exit_code, 2);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\x", "n", "-t", "REG_LINK", "x"}).exit_code, 2);
  EXPECT_EQ(Flreg({"key", "create", "HKCU\\\\x"}).exit_code, 2);

  for (const char* extra : {"-wal", "-shm"}) std::filesystem::remove(StoreFile().string() + extra);
  std::ofstream(StoreFile(), std::ios::binary) << std::string(5000, 'z');
  EXPECT_EQ(Flreg({"get", "A", "B", "C"}).exit_code, 1);
  EXPECT_EQ(Flreg({"set", "A", "B", "C", "D"}).exit_code, 1);
}

}  // namespace
}  // namespace fl::registry
