/*
 * Exercises the key tree and its values through the public Key API, against the store the
 * RegistryTest fixture provides. Lookups of keys and values ignore case, but each name keeps the
 * spelling it was created with. Paths are checked the same way by Open and Create. Values of every
 * kind round-trip and stay in the order they were first set. Handles to deleted keys stay stale.
 * The last test covers the parsers and printers for kind and hive names that the flreg tool uses.
 */
#include "platform/registry/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/tests/registry_fixture.h"

namespace fl::registry {
namespace {

using testing::RegistryTest;
using Names = std::vector<std::string>;

// Adds nothing to RegistryTest; it only names the suite.
class KeysTest : public RegistryTest {};

TEST_F(KeysTest, CreateMakesParentsAndOpenIgnoresCase) {
  // Create also makes every missing parent along the path.
  auto k = Key::Create(Hive::kLocalMachine, "SOFTWARE\\Orvane\\Quillet Enterprise\\CurrentVersion");
  ASSERT_TRUE(k.ok()) << k.status().text;
  EXPECT_EQ(k->path(), "SOFTWARE\\Orvane\\Quillet Enterprise\\CurrentVersion");

  auto parent = Key::Open(Hive::kLocalMachine, "software\\ORVANE");
  ASSERT_TRUE(parent.ok()) << parent.status().text;
  // path() returns the spelling stored when the key was created, not the spelling passed to Open:
  // "software\\ORVANE" comes back as "SOFTWARE\\Orvane".
  EXPECT_EQ(parent->path(), "SOFTWARE\\Orvane");

  // A second create under another spelling opens the same key.
  auto again = Key::Create(Hive::kLocalMachine, "Software\\orvane\\QUILLET ENTERPRISE\\CurrentVersion\\");
  ASSERT_TRUE(again.ok());
  // A single trailing backslash is accepted here, while a doubled one is a bad path (see the cases
  // in the next test).
  EXPECT_EQ(again->path(), k->path());
  ASSERT_TRUE(again->SetValue("Keyname", Value::Text("5.0")).ok());
  // The value set through one handle is read back through the other handle, with the value name
  // matched without regard to case.
  EXPECT_EQ(k->QueryText("KEYNAME").value(), "5.0");

  auto sub = parent->OpenSubKey("quillet enterprise");
  ASSERT_TRUE(sub.ok());
  EXPECT_EQ(sub->path(), "SOFTWARE\\Orvane\\Quillet Enterprise");
  auto subs = parent->SubKeyNames();
  ASSERT_TRUE(subs.ok());
  // SubKeyNames lists only direct children, so the deeper CurrentVersion key does not appear.
  EXPECT_EQ(*subs, Names{"Quillet Enterprise"});
}

TEST_F(KeysTest, MissingKeysAndBadPaths) {
  ASSERT_TRUE(Key::Create(Hive::kCurrentUser, "Software\\Palm Computing").ok());
  // Open never creates anything: a missing key reports kFileNotFound, both when its parents are
  // missing and when only the last part is missing.
  EXPECT_EQ(Key::Open(Hive::kCurrentUser, "Software\\U.S. Robotics\\Pilot Desktop").code(), kFileNotFound);
  EXPECT_EQ(Key::Open(Hive::kCurrentUser, "Software\\Palm Computing\\Pilot Desktop").code(), kFileNotFound);
  // The hives are separate trees.
  EXPECT_EQ(Key::Open(Hive::kLocalMachine, "Software\\Palm Computing").code(), kFileNotFound);

  // Each malformed path must fail the same way in Open and in Create. The cases are a leading
  // backslash, a lone backslash, an empty component in the middle and a doubled trailing
  // backslash.
  struct Case {
    const char* path;
    uint32_t code;
  } cases[] = {
      {"\\HotSync Manager", kBadPathname},
      {"\\", kBadPathname},
      {"Software\\\\Palm Computing", kBadPathname},
      {"Software\\Palm Computing\\\\", kBadPathname},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Key::Open(Hive::kCurrentUser, c.path).code(), c.code) << c.path;
    EXPECT_EQ(Key::Create(Hive::kCurrentUser, c.path).code(), c.code) << c.path;
  }
  // The explicit length keeps the embedded NUL in the string. A NUL is reported as
  // kInvalidParameter, not as kBadPathname.
  EXPECT_EQ(Key::Open(Hive::kCurrentUser, std::string("Soft\0ware", 9)).code(), kInvalidParameter);

  // The empty path opens the hive's root. Its only child is the key created at the start of this
  // test.
  auto root = Key::Open(Hive::kCurrentUser, "");
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(root->path(), "");
  EXPECT_EQ(root->SubKeyNames().value(), Names{"Software"});
}

TEST_F(KeysTest, EveryValueKindRoundTrips) {
  auto k = Key::Create(Hive::kCurrentUser, "Software\\Palm Computing\\Pilot Desktop\\Core");
  ASSERT_TRUE(k.ok());
  // Covers each kind at its edges: the default (empty) value name, an empty binary, the largest
  // 32-bit and 64-bit numbers, a multi-text with an empty element, an empty list, an empty text
  // and a default-constructed Value.
  const std::vector<std::pair<std::string, Value>> values = {
      {"", Value::Text("default value")},
      {"HotSyncPath", Value::Text("D:\\Apps\\Palm\\HotSync.exe")},
      {"Path", Value::ExpandText("%ProgramFiles%\\Palm\\")},
      {"Blob", Value::Binary(std::vector<uint8_t>{0x00, 0xFF, 0x10, 0x00})},
      {"EmptyBlob", Value::Binary({})},
      {"Install7", Value::Number(1)},
      {"Big", Value::Number(0xFFFFFFFFu)},
      {"Huge", Value::Number64(0xFFFFFFFFFFFFFFFFull)},
      {"List", Value::MultiText({"one", "", "three"})},
      {"EmptyList", Value::MultiText({})},
      {"Empty", Value::Text("")},
      {"None", Value()},
  };
  for (const auto& [name, v] : values) ASSERT_TRUE(k->SetValue(name, v).ok()) << name;
  for (const auto& [name, v] : values) {
    auto got = k->QueryValue(name);
    ASSERT_TRUE(got.ok()) << name << ": " << got.status().text;
    EXPECT_EQ(*got, v) << name;
  }
  auto all = k->Values();
  ASSERT_TRUE(all.ok());
  // Values() returns every pair in the order it was set, compared element by element.
  EXPECT_EQ(*all, values);
}

// Setting Install1 again under another spelling changes its kind and data in place. It stays at
// index 0 and keeps the spelling "Install1". Index 2 is past the two values, so it reports
// kNoMoreItems.
TEST_F(KeysTest, ReplacedValueKeepsPlaceAndNameButTakesNewKind) {
  auto k = Key::Create(Hive::kCurrentUser, "Software\\Palm Computing\\Pilot Desktop\\HotSync Manager");
  ASSERT_TRUE(k.ok());
  ASSERT_TRUE(k->SetValue("Install1", Value::Number(0)).ok());
  ASSERT_TRUE(k->SetValue("Install2", Value::Number(0)).ok());
  ASSERT_TRUE(k->SetValue("INSTALL1", Value::Text("1")).ok());
  auto first = k->ValueAt(0);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->first, "Install1");
  EXPECT_EQ(first->second, Value::Text("1"));
  EXPECT_EQ(k->ValueAt(1)->first, "Install2");
  EXPECT_EQ(k->ValueAt(2).code(), kNoMoreItems);
}

// QueryText accepts both text and expand-text values. Asking for the wrong kind reports
// kUnsupportedType, while a missing name reports kFileNotFound.
TEST_F(KeysTest, TypedQueriesCheckTheKind) {
  auto k = Key::Create(Hive::kLocalMachine, "SOFTWARE\\Test");
  ASSERT_TRUE(k.ok());
  ASSERT_TRUE(k->SetValue("Text", Value::Text("t")).ok());
  ASSERT_TRUE(k->SetValue("Expand", Value::ExpandText("e")).ok());
  ASSERT_TRUE(k->SetValue("Number", Value::Number(42)).ok());
  EXPECT_EQ(k->QueryText("text").value(), "t");
  EXPECT_EQ(k->QueryText("expand").value(), "e");
  EXPECT_EQ(k->QueryNumber("number").value(), 42u);
  EXPECT_EQ(k->QueryText("Number").code(), kUnsupportedType);
  EXPECT_EQ(k->QueryNumber("Text").code(), kUnsupportedType);
  EXPECT_EQ(k->QueryText("Missing").code(), kFileNotFound);
  EXPECT_EQ(k->QueryNumber("Missing").code(), kFileNotFound);
  EXPECT_EQ(k->QueryValue("").code(), kFileNotFound);  // no default value set

  ASSERT_TRUE(k->DeleteValue("TEXT").ok());
  EXPECT_EQ(k->QueryValue("Text").code(), kFileNotFound);
  // A second delete of the same value reports kFileNotFound.
  EXPECT_EQ(k->DeleteValue("Text").code, kFileNotFound);
}

TEST_F(KeysTest, SubKeysEnumerateByNameIgnoringCase) {
  // The HotSync version scan walks sub-keys by index until the enumeration fails.
  auto k = Key::Create(Hive::kLocalMachine, "SOFTWARE\\Palm Computing\\Pilot Desktop");
  ASSERT_TRUE(k.ok());
  // The names are created in no particular order, to show that enumeration sorts them.
  for (const char* name : {"6.1", "beta", "4.0", "Alpha", "10.2"}) ASSERT_TRUE(k->CreateSubKey(name).ok());
  ASSERT_TRUE(k->SetValue("NotAKey", Value::Number(3)).ok());

  Names walked;
  // The walk stops at the first failure, and that failure must be kNoMoreItems, not some other
  // error.
  for (uint32_t i = 0;; ++i) {
    auto name = k->SubKeyName(i);
    if (!name.ok()) {
      EXPECT_EQ(name.code(), kNoMoreItems);
      break;
    }
    walked.push_back(*name);
  }
  // The order is by text, not by number: "10.2" comes before "4.0". The value NotAKey does not
  // appear among the sub-keys.
  const Names expected{"10.2", "4.0", "6.1", "Alpha", "beta"};
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(k->SubKeyNames().value(), expected);
}

// Deleting a key removes all its sub-keys and values at every depth and leaves sibling keys
// untouched. The path in the delete call is matched without regard to case.
TEST_F(KeysTest, DeleteRemovesTheWholeTree) {
  auto top = Key::Create(Hive::kCurrentUser, "Software\\Ferrolink");
  ASSERT_TRUE(top.ok());
  auto deep = top->CreateSubKey("A\\B\\C");
  ASSERT_TRUE(deep.ok());
  ASSERT_TRUE(deep->SetValue("v", Value::Number(1)).ok());
  ASSERT_TRUE(top->SetValue("w", Value::Text("x")).ok());
  auto sibling = Key::Create(Hive::kCurrentUser, "Software\\Other");
  ASSERT_TRUE(sibling.ok());
  ASSERT_TRUE(sibling->SetValue("keep", Value::Number(7)).ok());

  ASSERT_TRUE(Key::Delete(Hive::kCurrentUser, "SOFTWARE\\FERROLINK").ok());
  EXPECT_EQ(Key::Open(Hive::kCurrentUser, "Software\\Ferrolink").code(), kFileNotFound);
  EXPECT_EQ(Key::Delete(Hive::kCurrentUser, "Software\\Ferrolink").code, kFileNotFound);
  // Handles on deleted keys say so, and stay stale after a key of that name returns.
  EXPECT_EQ(deep->QueryValue("v").code(), kKeyDeleted);
  EXPECT_EQ(top->SetValue("w", Value::Text("y")).code, kKeyDeleted);
  // A new key at the deleted path does not bring the old handles back: they still report
  // kKeyDeleted, and the new key starts with no sub-keys and no values.
  auto reborn = Key::Create(Hive::kCurrentUser, "Software\\Ferrolink");
  ASSERT_TRUE(reborn.ok());
  EXPECT_EQ(top->SubKeyNames().code(), kKeyDeleted);
  EXPECT_TRUE(reborn->SubKeyNames()->empty());
  EXPECT_EQ(reborn->QueryValue("w").code(), kFileNotFound);

  EXPECT_EQ(sibling->QueryNumber("keep").value(), 7u);
  // A hive's root key, given by the empty path, cannot be deleted: this reports kAccessDenied.
  EXPECT_EQ(Key::Delete(Hive::kCurrentUser, "").code, kAccessDenied);
  EXPECT_TRUE(Key::Open(Hive::kCurrentUser, "Software\\Other").ok());

  ASSERT_TRUE(reborn->CreateSubKey("X").ok());
  ASSERT_TRUE(reborn->DeleteSubKey("x").ok());
  EXPECT_TRUE(reborn->SubKeyNames()->empty());
}

TEST_F(KeysTest, RefusesWhatCannotBeStored) {
  auto k = Key::Create(Hive::kCurrentUser, "Software\\Test");
  ASSERT_TRUE(k.ok());
  // A multi-text element holding a NUL is refused with kInvalidParameter, and nothing is stored,
  // as the following query shows.
  EXPECT_EQ(k->SetValue("List", Value::MultiText({std::string("a\0b", 3)})).code, kInvalidParameter);
  EXPECT_EQ(k->QueryValue("List").code(), kFileNotFound);
  EXPECT_EQ(k->SetValue(std::string("n\0", 2), Value::Number(1)).code, kInvalidParameter);

  // A default-constructed Key is not valid, and each call on it reports kInvalidHandle. A hive
  // number outside the enum reports kInvalidParameter.
  Key none;
  EXPECT_FALSE(none.valid());
  EXPECT_EQ(none.SetValue("x", Value::Number(1)).code, kInvalidHandle);
  EXPECT_EQ(none.QueryValue("x").code(), kInvalidHandle);
  EXPECT_EQ(none.OpenSubKey("x").code(), kInvalidHandle);
  EXPECT_EQ(Key::Open(static_cast<Hive>(7), "x").code(), kInvalidParameter);
}

TEST_F(KeysTest, NamesWithQuotesAreStoredLiterally) {
  // Quotes and SQL text in names are stored and matched as plain text. The keys table stays
  // intact, which the later Open and SubKeyNames calls show.
  const std::string evil = "x'); DROP TABLE keys; --";
  auto k = Key::Create(Hive::kCurrentUser, "Software\\" + evil);
  ASSERT_TRUE(k.ok());
  ASSERT_TRUE(k->SetValue(evil, Value::Text(evil)).ok());
  ASSERT_TRUE(k->SetValue("O'Brien \"quoted\"", Value::Number(1)).ok());
  auto again = Key::Open(Hive::kCurrentUser, "SOFTWARE\\" + evil);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->QueryText(evil).value(), evil);
  EXPECT_EQ(again->QueryNumber("o'brien \"QUOTED\"").value(), 1u);
  EXPECT_EQ(Key::Open(Hive::kCurrentUser, "Software")->SubKeyNames().value(), Names{evil});
}

// The parser accepts REG_ names and short forms in any case and rejects REG_LINK. The printer
// gives the REG_ form. Hive names parse in short or long form, HKEY_USERS is rejected, and
// HiveName gives the long form.
TEST(ValueKindNames, ParseAndPrint) {
  struct Case {
    const char* text;
    ValueKind kind;
  } cases[] = {{"REG_SZ", ValueKind::kText},          {"sz", ValueKind::kText},
               {"expand_sz", ValueKind::kExpandText}, {"REG_BINARY", ValueKind::kBinary},
               {"dword", ValueKind::kNumber},         {"REG_MULTI_SZ", ValueKind::kMultiText},
               {"qword", ValueKind::kNumber64},       {"reg_none", ValueKind::kNone}};
  for (const Case& c : cases) {
    ValueKind k{};
    ASSERT_TRUE(ParseValueKindName(c.text, &k)) << c.text;
    EXPECT_EQ(k, c.kind) << c.text;
  }
  ValueKind k{};
  EXPECT_FALSE(ParseValueKindName("REG_LINK", &k));
  EXPECT_EQ(ValueKindName(ValueKind::kNumber), "REG_DWORD");

  Hive h{};
  ASSERT_TRUE(ParseHiveName("hklm", &h));
  EXPECT_EQ(h, Hive::kLocalMachine);
  ASSERT_TRUE(ParseHiveName("HKEY_CURRENT_USER", &h));
  EXPECT_EQ(h, Hive::kCurrentUser);
  EXPECT_FALSE(ParseHiveName("HKEY_USERS", &h));
  EXPECT_EQ(HiveName(Hive::kCurrentUser), "HKEY_CURRENT_USER");
}

}  // namespace
}  // namespace fl::registry
