/*
 * Tests WriteDesktopRegistration against the registry store inside a ScopedRoot: the current-user
 * Core key gets the program path and the data folder, the Manager key exists, and the machine key
 * gets a version subkey. Snapshot dumps both hives whole, so a repeat run can be checked for any
 * change at all, and a seeded run checks that stale values are overwritten while unrelated values,
 * an installer flag and an older version key stay.
 */
#include "platform/base/testing/temp.h"
// HotSync Manager's registration with Palm Desktop: the keys and values a
// program that looks HotSync up reads, written once and kept.
#include "platform/hotsync_admin/registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base/root.h"
#include "platform/registry/keys.h"

namespace fl::hotsync {
namespace {

namespace fs = std::filesystem;
using fl::registry::Hive;
using fl::registry::Key;
using fl::registry::Value;

constexpr char kCore[] = "Software\\Palm Computing\\Pilot Desktop\\Core";
constexpr char kManager[] = "Software\\Palm Computing\\Pilot Desktop\\HotSync Manager";
constexpr char kMachine[] = "SOFTWARE\\Palm Computing\\Pilot Desktop";

// Returns markers instead of failing, so a missing key or value shows up as text in the mismatch
// message.
std::string TextValue(const char* key, const char* name) {
  auto k = Key::Open(Hive::kCurrentUser, key);
  if (!k) return "<no key>";
  auto v = k->QueryText(name);
  return v ? *v : "<no value>";
}

// Every key, value kind and value below a key, one line each.
void Dump(const Key& key, std::string& out) {
  // Depth first; the comparison of two snapshots relies on the store listing values and subkeys in
  // the same order both times.
  out += "[" + key.path() + "]\n";
  if (auto values = key.Values()) {
    for (const auto& [name, v] : *values)
      out += name + "=" + std::to_string(static_cast<uint32_t>(v.kind())) + ":" + v.text() + ":" +
             std::to_string(v.number()) + "\n";
  }
  if (auto names = key.SubKeyNames()) {
    for (const auto& n : *names)
      if (auto sub = key.OpenSubKey(n)) Dump(*sub, out);
  }
}

std::string Snapshot() {
  std::string out;
  Dump(Key::Root(Hive::kCurrentUser), out);
  Dump(Key::Root(Hive::kLocalMachine), out);
  return out;
}

class RegistrationTest : public ::testing::Test {
 protected:
  fl::base::ScopedRoot root_;
  // Initialized after root_ because members are initialized in declaration order; the path itself
  // is not created.
  const fs::path program_ = root_.Path() / "system" / "hotsync";
};

TEST_F(RegistrationTest, AFreshMachineGetsTheProgramTheDataFolderTheManagerKeyAndTheVersion) {
  WriteDesktopRegistration(program_);
  EXPECT_EQ(TextValue(kCore, "HotSyncPath"), program_.string());
  // The stored path is absolute and normalized without a final slash; when the root ends in one,
  // lexically_normal keeps it, so the expectation drops it, e.g. "/r/data/" is compared as
  // "/r/data".
  const std::string data = fs::absolute(fl::base::HotSyncDataRoot()).lexically_normal().string();
  EXPECT_EQ(TextValue(kCore, "Path"), data.back() == '/' ? data.substr(0, data.size() - 1) : data);
  EXPECT_TRUE(fs::is_directory(TextValue(kCore, "Path")));
  EXPECT_TRUE(Key::Open(Hive::kCurrentUser, kManager).ok());
  auto machine = Key::Open(Hive::kLocalMachine, kMachine);
  ASSERT_TRUE(machine.ok());
  auto versions = machine->SubKeyNames();
  ASSERT_TRUE(versions.ok());
  // A fresh machine gets exactly one version subkey, "4.1".
  EXPECT_EQ(*versions, std::vector<std::string>{"4.1"});
}

TEST_F(RegistrationTest, WithoutAProgramTheRunningProgramIsRegistered) {
  WriteDesktopRegistration();
  // With no argument the program path comes from the running executable's /proc link, so this
  // check needs Linux procfs.
  EXPECT_EQ(TextValue(kCore, "HotSyncPath"), fs::read_symlink("/proc/self/exe").string());
  EXPECT_TRUE(fs::path(TextValue(kCore, "HotSyncPath")).is_absolute());
}

TEST_F(RegistrationTest, ASecondRunChangesNothing) {
  WriteDesktopRegistration(program_);
  const std::string first = Snapshot();
  WriteDesktopRegistration(program_);
  EXPECT_EQ(Snapshot(), first);
}

TEST_F(RegistrationTest, StaleValuesAreCorrectedAndEverythingElseStays) {
  auto core = Key::Create(Hive::kCurrentUser, kCore);
  ASSERT_TRUE(core.ok());
  // Seeded: a wrong program path, Path as a number instead of text, an unrelated value, an
  // installer flag and an older version key.
  ASSERT_TRUE(core->SetValue("HotSyncPath", Value::Text("C:\\Palm\\HotSync.exe")).ok());
  ASSERT_TRUE(core->SetValue("Path", Value::Number(7)).ok());
  ASSERT_TRUE(core->SetValue("Other", Value::Text("kept")).ok());
  auto manager = Key::Create(Hive::kCurrentUser, kManager);
  ASSERT_TRUE(manager.ok());
  ASSERT_TRUE(manager->SetValue("Install3", Value::Number(1)).ok());
  ASSERT_TRUE(Key::Create(Hive::kLocalMachine, std::string(kMachine) + "\\3.0").ok());

  WriteDesktopRegistration(program_);
  EXPECT_EQ(TextValue(kCore, "HotSyncPath"), program_.string());
  EXPECT_TRUE(fs::is_directory(TextValue(kCore, "Path")));
  EXPECT_EQ(TextValue(kCore, "Other"), "kept");
  EXPECT_EQ(manager->QueryNumber("Install3").value_or(0), 1u) << "an installer's flag stays";
  auto versions = Key::Open(Hive::kLocalMachine, kMachine)->SubKeyNames();
  ASSERT_TRUE(versions.ok());
  // The old "3.0" key stays beside the new "4.1", listed in that order.
  EXPECT_EQ(*versions, (std::vector<std::string>{"3.0", "4.1"}));
}

}  // namespace
}  // namespace fl::hotsync
