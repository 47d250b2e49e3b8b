// The flreg tool, driven as users and scripts drive it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/base/testing/run_program.h"
#include "platform/registry/keys.h"
#include "platform/registry/settings.h"
#include "platform/registry/tests/registry_fixture.h"

namespace fl::registry {
namespace {

using testing::RegistryTest;
using fl::base::testing::RunProgram;

// The tool runs as its own process for each call, so it opens the store on its own connection
// rather than sharing this test process's connection; only the store file links what it writes to
// what the library reads.
const std::string kFlreg = std::string(FL_BIN_DIR) + "/flreg";

class FlregTest : public RegistryTest {
 protected:
  // Puts the tool path in front as argv[0], so callers pass only the tool's arguments.
  // RunProgram's result carries the exit status and the captured standard output that the tests
  // compare.
  base::testing::ProgramOutput Flreg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kFlreg};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
  }
};

TEST_F(FlregTest, SettingsCommands) {
  // The tests below rely on these exit statuses: 0 on success, 1 when the thing asked for is
  // missing or the store is unusable, and 2 for bad usage.
  EXPECT_EQ(Flreg({"set", "SCorvalex", "Conduit", "Info1", "Hello 'there'"}).status, 0);
  EXPECT_EQ(Flreg({"set", "SCorvalex", "Conduit", "Info2", "two"}).status, 0);
  // Reading through the library right after the tool has exited shows that both use the same
  // store.
  EXPECT_EQ(GetSetting("SCorvalex", "Conduit", "Info1"), "Hello 'there'");  // the library sees it

  // Lower-case names still find the setting, because the app, section and name columns compare
  // without regard to case.
  auto got = Flreg({"get", "scorvalex", "conduit", "info1"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "Hello 'there'\n");
  EXPECT_EQ(Flreg({"get", "SCorvalex", "Conduit", "Info9"}).status, 1);
  // A fifth argument is the default: the tool prints it when the setting is missing.
  EXPECT_EQ(Flreg({"get", "SCorvalex", "Conduit", "Info9", "0000"}).out, "0000\n");

  // With an app and a section, list prints name=value lines; with only an app, it prints section
  // names; with no arguments, it prints app names.
  EXPECT_EQ(Flreg({"list", "SCorvalex", "Conduit"}).out, "Info1=Hello 'there'\nInfo2=two\n");
  EXPECT_EQ(Flreg({"list", "SCorvalex"}).out, "Conduit\n");
  EXPECT_EQ(Flreg({"list"}).out, "SCorvalex\n");

  EXPECT_EQ(Flreg({"delete", "SCorvalex", "Conduit", "Info1"}).status, 0);
  // A second delete of the same name exits 1 because nothing is left to remove.
  EXPECT_EQ(Flreg({"delete", "SCorvalex", "Conduit", "Info1"}).status, 1);
  EXPECT_EQ(Flreg({"list", "SCorvalex", "Conduit"}).out, "Info2=two\n");
  // Given no setting name, delete removes the whole section.
  EXPECT_EQ(Flreg({"delete", "SCorvalex", "Conduit"}).status, 0);
  EXPECT_EQ(Flreg({"list", "SCorvalex", "Conduit"}).out, "");
}

TEST_F(FlregTest, KeyCommands) {
  // Key paths begin with a hive name in short form (HKLM, HKCU) or long form. The -t option picks
  // the kind, by its REG_ name or a short lower-case one; binary data is given as hex; multi_sz
  // takes one argument per element; an empty value name sets the default value.
  EXPECT_EQ(Flreg({"key", "set", "HKLM\\SOFTWARE\\Orvane\\Quillet Enterprise\\CurrentVersion", "Keyname", "5.0"})
                .status,
            0);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\Software\\Palm Computing\\Pilot Desktop\\HotSync Manager", "Install7", "-t",
                   "REG_DWORD", "1"})
                .status,
            0);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\Software\\T", "Bin", "-t", "binary", "00ff10"}).status, 0);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\Software\\T", "List", "-t", "multi_sz", "a", "b"}).status, 0);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\Software\\T", "", "default"}).status, 0);
  EXPECT_EQ(Flreg({"key", "create", "HKCU\\Software\\T\\Sub"}).status, 0);

  auto k = Key::Open(Hive::kLocalMachine, "software\\orvane\\quillet enterprise\\currentversion");
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(k->QueryText("Keyname").value(), "5.0");
  auto hs = Key::Open(Hive::kCurrentUser, "Software\\Palm Computing\\Pilot Desktop\\HotSync Manager");
  ASSERT_TRUE(hs.ok());
  EXPECT_EQ(hs->QueryNumber("Install7").value(), 1u);

  // The long hive name is accepted, and the value name matches without regard to case.
  EXPECT_EQ(Flreg({"key", "get", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Quillet Enterprise\\CurrentVersion",
                   "keyname"})
                .out,
            "5.0\n");
  EXPECT_EQ(Flreg({"key", "get", "HKCU\\Software\\T", "Bin"}).out, "00ff10\n");
  // If no value name is given, get reads the key's default value.
  EXPECT_EQ(Flreg({"key", "get", "HKCU\\Software\\T"}).out, "default\n");
  // List prints sub-keys first, each with a trailing backslash. Values follow in the order they
  // were set, as name, kind and data separated by tabs. Multi-text elements are joined by '|', and
  // the default value shows as (default).
  EXPECT_EQ(Flreg({"key", "list", "HKCU\\Software\\T"}).out,
            "Sub\\\nBin\tREG_BINARY\t00ff10\nList\tREG_MULTI_SZ\ta|b\n(default)\tREG_SZ\tdefault\n");
  EXPECT_EQ(Flreg({"key", "get", "HKCU\\Software\\T", "Missing"}).status, 1);
  EXPECT_EQ(Flreg({"key", "list", "HKCU\\Software\\Missing"}).status, 1);

  EXPECT_EQ(Flreg({"key", "delete", "HKCU\\Software\\T", "Bin"}).status, 0);
  EXPECT_EQ(Flreg({"key", "delete", "HKCU\\Software\\T"}).status, 0);
  EXPECT_EQ(Key::Open(Hive::kCurrentUser, "Software\\T").code(), kFileNotFound);
}

TEST_F(FlregTest, BadUsageAndBrokenStore) {
  // Each of these exits 2. They cover missing arguments, a wrong argument count, an unknown hive,
  // a dword below 0 or above 4294967295, a non-hex digit in binary data, an unsupported kind and
  // an empty path component.
  EXPECT_EQ(Flreg({}).status, 2);
  EXPECT_EQ(Flreg({"set", "only", "three", "args"}).status, 2);
  EXPECT_EQ(Flreg({"key", "get", "HKEY_USERS\\x"}).status, 2);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\x", "n", "-t", "dword", "-1"}).status, 2);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\x", "n", "-t", "dword", "4294967296"}).status, 2);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\x", "n", "-t", "binary", "0g"}).status, 2);
  EXPECT_EQ(Flreg({"key", "set", "HKCU\\x", "n", "-t", "REG_LINK", "x"}).status, 2);
  EXPECT_EQ(Flreg({"key", "create", "HKCU\\\\x"}).status, 2);

  // The side files are removed first, so the only thing left is the store file itself. Overwriting
  // it with 5000 'z' bytes makes it no database at all, and both a read and a write then exit 1.
  for (const char* extra : {"-wal", "-shm"}) std::filesystem::remove(StoreFile().string() + extra);
  std::ofstream(StoreFile(), std::ios::binary) << std::string(5000, 'z');
  EXPECT_EQ(Flreg({"get", "A", "B", "C"}).status, 1);
  EXPECT_EQ(Flreg({"set", "A", "B", "C", "D"}).status, 1);
}

}  // namespace
}  // namespace fl::registry
