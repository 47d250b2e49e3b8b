// The installed plug-in: flinstall puts TabrelDBF.dll under the forms
// engine's Bin/QLDDB/, where it loads in a process that has none of the
// project's libraries yet, and through the loader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/testing/temp.h"
#include "plugins/common/loader.h"
#include "plugins/dbf/tests/test_support.h"

namespace fl::plugins::dbf {
namespace {

TEST(InstalledPlugin, LoadsFromTheFormsEngineFolder) {
  base::ScopedTempDir root("tabrel-install-root-");
  base::ScopedTempDir scratch("tabrel-install-scratch-");
  const auto install = testing::Run({std::string(FL_BIN_DIR) + "/flinstall", "--root", root.Path().string()},
                                    scratch.Path());
  ASSERT_EQ(install.code, 0) << install.err;
  const fs::path plugin = root.Path() / "quillet" / "Bin" / "QLDDB" / "TabrelDBF.dll";
  ASSERT_TRUE(fs::exists(plugin));

  // A fresh process with none of the project's libraries loaded.
  const auto fresh = testing::Run({std::string(FL_BIN_DIR) + "/tabrel_dbf_probe", plugin.string()}, scratch.Path());
  EXPECT_EQ(fresh.code, 0) << fresh.err;
  EXPECT_EQ(fresh.out, "257\n");

  // The conduit's composed name: the extension in upper case.
  CDesktopDatabaseLoader db((root.Path() / "quillet" / "Bin" / "QLDDB" / "TabrelDBF.dll").c_str());
  FieldValueList row;
  row.push_back(FieldValue::String("installed"));
  ASSERT_TRUE(testing::WriteTable(db, scratch.Path() / "t.dbf", {{"A", kFieldText, 12, 0, 0}}, {row}));
  CDesktopDatabaseLoader reader(plugin.c_str());
  const auto rows = testing::ReadAll(reader, scratch.Path() / "t.dbf");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].Text(), "installed");
}

}  // namespace
}  // namespace fl::plugins::dbf
