// The whole forms-engine road on the desktop: a table "QLTable" of an
// Access file written as a table PDB by the device-data plug-in's writer,
// then imported by the converter into a new Access file, whose QLTable the
// Access plug-in reads back with every value as it was.
#include <gtest/gtest.h>

#include "converters/qltable/pdb_to_table.h"
#include "converters/qltable/tests/access_plugin_rows.h"
#include "platform/base/testing/temp.h"
#include "plugins/mdb/tabrel_mdb.h"
#include "plugins/palmdb/table_pdb_writer.h"

namespace fl::converters::qltable {
namespace {

TEST(FormsEngineRoad, AnAccessTableThroughTheTablePdbWriterAndBack) {
  base::ScopedRoot root;
  base::ScopedTempDir dir("qltable-writer-road-");
  const std::string source = (dir.Path() / "source.mdb").string();
  {
    // The source holds one field of each kind the road carries, all added before CreateTable makes
    // the table.
    plugins::mdb::CTabrelMDB plugin;
    for (const FieldInfo& f : {FieldInfo("NAME", kFieldText, 30, 0, 0), FieldInfo("QTY", kFieldNumeric, 9, 0, 0),
                               FieldInfo("PRICE", kFieldNumeric, 12, 2, 0), FieldInfo("BIG", kFieldNumeric, 19, 0, 0),
                               FieldInfo("OK", kFieldLogical, 1, 0, 0), FieldInfo("DAY", kFieldDate, 8, 0, 0),
                               FieldInfo("AT", kFieldTime, 8, 0, 0), FieldInfo("STAMP", kFieldTimestamp, 19, 0, 0)}) {
      ASSERT_TRUE(plugin.AddField(f));
    }
    ASSERT_TRUE(plugin.CreateTable(source.c_str(), true));
    auto row = [](std::vector<FieldValue> v) {
      FieldValueList l;
      for (auto& x : v) l.push_back(x);
      return l;
    };
    // 9007199254740993 is 2^53 + 1, which no double holds exactly, so it comes back right only if
    // the 64-bit value is never carried as a double.
    ASSERT_TRUE(plugin.WriteRecord(row({FieldValue::String("Caf\xc3\xa9 \xe2\x82\xac"), FieldValue::Int32(-7),
                                        FieldValue::Double(2.25), FieldValue::Int64(9007199254740993LL),
                                        FieldValue::Bool(true), FieldValue::Date(19040101), FieldValue::Time(70509),
                                        FieldValue::Timestamp(0x0078650304050607ull)})));
    // The limits of the 32- and 64-bit types, and an empty text.
    ASSERT_TRUE(plugin.WriteRecord(row({FieldValue::String(""), FieldValue::Int32(INT32_MAX), FieldValue::Double(-0.5),
                                        FieldValue::Int64(INT64_MAX), FieldValue::Bool(false), FieldValue::Date(20400206),
                                        FieldValue::Time(235959), FieldValue::Timestamp(0x0077C70C1F173B3Bull)})));
    // A row of nulls in every column.
    ASSERT_TRUE(plugin.WriteRecord(row({FieldValue::Null(), FieldValue::Null(), FieldValue::Null(), FieldValue::Null(),
                                        FieldValue::Null(), FieldValue::Null(), FieldValue::Null(), FieldValue::Null()})));
    // The table is closed before ReadAll opens the file again for the reference rows.
    plugin.CloseTable();
  }
  const std::vector<std::string> original = ReadAll(source);
  ASSERT_EQ(original.size(), 3u);

  // A fresh plug-in object serves as the reader that WriteTablePdb uses.
  plugins::mdb::CTabrelMDB reader;
  plugins::palmdb::TablePdbRequest request;
  request.handheldName = "ELBQL0401_SOURCE";
  request.tableFile = source;
  request.pdbPath = (dir.Path() / "ELBQL0401_SOURCE.PDB").string();
  // The number CreatorIdToLong gives for "LBQL"; the import reads it back as the creator text.
  request.creator = 0x4C42514C;
  ASSERT_EQ(plugins::palmdb::WriteTablePdb(reader, request, {}), 1);

  // Both Jet generations named in the failure message: version 0 writes back4.mdb, and version 1
  // writes back3.mdb.
  for (int16_t version : {0, 1}) {
    ConverterContext ctx;
    ctx.settings.mdbVersion = version;
    std::string creator;
    int16_t format = 0;
    const std::string back = (dir.Path() / (version ? "back3.mdb" : "back4.mdb")).string();
    // Zero means done; on failure the report's cause is shown.
    ASSERT_EQ(QuilletPdbToTable(ctx, request.pdbPath, back, 0, 0, 0, creator, format), 0) << ctx.report.cause;
    EXPECT_EQ(creator, "LBQL");
    // 40 is the QLTB generation, as the table PDB parser reports it.
    EXPECT_EQ(format, 40);
    EXPECT_EQ(ctx.report.valuesRefused, 0u);
    EXPECT_EQ(ReadAll(back), original) << "Jet " << (version ? 3 : 4);
  }
}

}  // namespace
}  // namespace fl::converters::qltable
