// The forms-engine road back to the desktop: a table PDB imported into an
// Access file lands in the table "QLTable" with the column descriptions the
// Access plug-in reads, so the plug-in (which the conduit uses to send the
// table to the handheld again) gets every value back with the kind it had
// in the PDB: 64-bit integers exact, dates, times and timestamps as such.
#include <gtest/gtest.h>

#include "converters/qltable/pdb_to_table.h"
#include "converters/qltable/tests/access_plugin_rows.h"
#include "converters/qltable/tests/table_pdb_builder.h"
#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"
#include "plugins/mdb/tabrel_mdb.h"

namespace fl::converters::qltable {
namespace {

using namespace fixture;

TEST(FormsEngineRoad, TheAccessPluginReadsTheImportedTableAsItWasOnTheHandheld) {
  base::ScopedRoot root;
  base::ScopedTempDir dir("qltable-road-");
  for (int16_t version : {0, 1}) {
    const std::vector<Column> columns = {{"NAME", 'C', 20}, {"QTY", 'N', 9},  {"PRICE", 'F', 10, 2},
                                         {"OK", 'L', 1},    {"DAY", 'D', 8},  {"AT", 'T', 8},
                                         {"STAMP", 'S', 8}, {"BIG", 'Q', 19}};
    const Bytes pdb = MakeTablePdb(
        columns, {{Row({Text("M\xFCller"), Long(-7), Double(2.25), Raw("T"), Raw("20400206"), Raw("07:05:09"),
                        Packed(2001, 3, 4, 5, 6, 7), Int64(9007199254740993LL)})},
                  {Row({Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null()})}});
    base::WriteFileAtomic(dir.Path() / "t.pdb", pdb);
    const std::string mdb = (dir.Path() / (version ? "road3.mdb" : "road4.mdb")).string();
    ConverterContext ctx;
    ctx.settings.mdbVersion = version;
    std::string creator;
    int16_t format = 0;
    ASSERT_EQ(QuilletPdbToTable(ctx, (dir.Path() / "t.pdb").string(), mdb, 0, 0, 0, creator, format), 0);

    plugins::mdb::CTabrelMDB plugin;
    ASSERT_TRUE(plugin.OpenTable(mdb.c_str(), true));
    ASSERT_EQ(plugin.GetRecordCount(), 2);
    std::vector<std::string> got;
    for (int i = 0; i < 2; ++i) {
      (i == 0 ? plugin.MoveFirst() : plugin.MoveNext());
      std::string row;
      for (const FieldValue& v : *plugin.ReadRecord()) row += Describe(v) + " ";
      got.push_back(row);
    }
    plugin.CloseTable();
    EXPECT_EQ(got[0], "S:Müller I:-7 D:2.250000 B:T Date:20400206 Time:70509 TS:" +
                          std::to_string(0x0078650304050607LL) + " L:9007199254740993 ")
        << version;
    EXPECT_EQ(got[1], "Null Null Null B:F Null Null Null Null ") << version;
  }
}

}  // namespace
}  // namespace fl::converters::qltable
