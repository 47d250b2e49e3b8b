// The loader binds a plug-in by path and forwards every operation to the
// slot of the same name; each binding failure gives its code, and nothing it
// acquired is left behind.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/loader.h"
#include "plugins/common/loader.h"

namespace {

namespace fs = std::filesystem;

// Full path of a fake plug-in library in FL_FAKE_PLUGIN_DIR; Fake("ok") ends in
// libfl_fake_plugin_ok.so.
std::string Fake(const char* kind) {
  return (fs::path(FL_FAKE_PLUGIN_DIR) / (std::string("libfl_fake_plugin_") + kind + ".so")).string();
}

// Returns the code of the exception thrown by the loader's constructor, or -1 when binding
// succeeds; the loader is destroyed at once, so a successful bind is released too.
int BindCode(const std::string& path) {
  try {
    CDesktopDatabaseLoader loader(path.c_str());
    return -1;
  } catch (const CQlddb_Exception& e) {
    return e.code;
  }
}

TEST(LoaderTest, EachBindingFailureHasItsCode) {
  struct Case {
    std::string path;
    int code;
  };
  // The codes follow the texts checked in ErrorTexts: 1 no entry point, 2 cannot load, 3 cannot
  // create the object, 4 version not supported, which here covers both 256 and 258.
  const std::vector<Case> cases = {
      {Fake("missing"), 2},
      {"libfl_fake_plugin_ok.so", 2},  // a bare name is never searched for
      {Fake("no_version"), 1},
      {Fake("null_object"), 3},
      {Fake("version_256"), 4},
      {Fake("version_258"), 4},
      {Fake("ok"), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(BindCode(c.path), c.code) << c.path;
}

TEST(LoaderTest, AVersionRefusalDeletesTheObject) {
  fl::base::Library probe(Fake("version_258"));  // keeps the library's state alive
  auto* live = probe.Function<int()>("FakePluginLive");
  ASSERT_NE(live, nullptr);
  // Code 4 comes after the object was created; live() back at 0 shows the loader deleted it before
  // throwing.
  EXPECT_EQ(BindCode(Fake("version_258")), 4);
  EXPECT_EQ(live(), 0);
}

TEST(LoaderTest, ForwardsEveryOperationToItsOwnSlot) {
  fl::base::Library probe(Fake("ok"));
  auto* log = probe.Function<const char*()>("FakePluginLog");
  auto* clear = probe.Function<void()>("FakePluginClearLog");
  auto* live = probe.Function<int()>("FakePluginLive");
  // Empties the fake's call log so that only the calls of the block below are compared.
  clear();
  {
    CDesktopDatabaseLoader db(Fake("ok").c_str());
    EXPECT_TRUE(db.CreateTable("c", true));
    EXPECT_TRUE(db.OpenTable("o", false));
    db.CloseTable();
    db.ResetFields();
    EXPECT_TRUE(db.IsValidTableName("n", "X", false));
    EXPECT_EQ(db.MakeTableFileName("m", "FAK"), "m.FAK");
    EXPECT_TRUE(db.AddField(FieldInfo("F", kFieldText, 5, 0, 0)));
    // The fake's slots give distinct results (8, 11, 13 to 16), so a call forwarded to a
    // neighbouring slot fails one of these checks.
    EXPECT_EQ(db.GetFieldCount(), 8);
    EXPECT_NE(db.GetFields(), nullptr);
    FieldValueList row(2);
    EXPECT_TRUE(db.WriteRecord(row));
    EXPECT_EQ(db.GetRecordCount(), 11);
    EXPECT_NE(db.ReadRecord(), nullptr);
    EXPECT_EQ(db.MoveFirst(), 13);
    EXPECT_EQ(db.MoveLast(), 14);
    EXPECT_EQ(db.MoveNext(), 15);
    EXPECT_EQ(db.MovePrevious(), 16);
    EXPECT_TRUE(db.OpenForSchema("s"));
    EXPECT_STREQ(db.GetFileFilter(), "Fake (*.fak)");
    EXPECT_STREQ(db.GetExtension(), "FAK");
    EXPECT_TRUE(db.GetFormatFlag());
    EXPECT_EQ(live(), 1);
  }
  // The trailing delete shows that the loader's destructor handed the object back to the plug-in,
  // and live() returning to 0 confirms it is gone.
  EXPECT_EQ(std::string(log()),
            "CreateTable(c);OpenTable(o);CloseTable;ResetFields;IsValidTableName(n);MakeTableFileName;"
            "AddField(F);GetFieldCount;GetFields;WriteRecord;GetRecordCount;ReadRecord;MoveFirst;MoveLast;"
            "MoveNext;MovePrevious;OpenForSchema(s);GetFileFilter;GetExtension;GetFormatFlag;delete;");
  EXPECT_EQ(live(), 0);
}

TEST(LoaderTest, ErrorTexts) {
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "generic error"}, {1, "plugin has no entry point"}, {2, "unable to load plugin"},
      {3, "unable to create plugin object"}, {4, "plugin version is not supported"}, {7, "unknown error"}};
  // Code 7, outside the codes listed above, gets the unknown-error text.
  for (auto [code, text] : cases) EXPECT_STREQ(CQlddb_Exception(code).GetErrorText(), text);
}

}  // namespace
