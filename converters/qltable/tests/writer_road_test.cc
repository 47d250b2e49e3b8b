// The whole forms-engine road on the desktop: a table "QLTable" of an
// Access file written as a table PDB by the device-data plug-in's writer,
// then imported by the converter into a new Access file, whose QLTable the
// Access plug-in reads back with every value as it was.
#include <gtest/gtest.h>

#include "converters/common/shared_settings.h"
#include "converters/qltable/pdb_to_table.h"
#include "platform/base/temp.h"
#include "plugins/mdb/tabrel_mdb.h"
#include "plugins/palmdb/table_pdb_writer.h"

namespace fl::converters::qltable {
namespace {

std::string Describe(const FieldValue& v) {
  switch (v.kind) {
    case kValueString: return "S:" + std::string(v.Text());
    case kValueInt32: return "I:" + std::to_string(v.data.i32);
    case kValueInt64: return "L:" + std::to_string(v.data.i64);
    case kValueDouble: return "D:" + std::to_string(v.data.d);
    case kValueBool: return std::string("B:") + (v.data.b ? "T" : "F");
    case kValueDate: return "Date:" + std::to_string(v.data.i32);
    case kValueTime: return "Time:" + std::to_string(v.data.i32);
    case kValueTimestamp: return "TS:" + std::to_string(v.data.raw);
    case kValueNull: return "Null";
    default: return "?";
  }
}

std::vector<std::string> ReadAll(const std::string& mdb) {
  plugins::mdb::CTabrelMDB plugin;
  std::vector<std::string> rows;
  if (!plugin.OpenTable(mdb.c_str(), true)) return rows;
  const int32_t n = plugin.GetRecordCount();
  for (int32_t i = 0; i < n; ++i) {
    (i == 0 ? plugin.MoveFirst() : plugin.MoveNext());
    std::string row;
    for (const FieldValue& v : *plugin.ReadRecord()) row += Describe(v) + " ";
    rows.push_back(row);
  }
  plugin.CloseTable();
  return rows;
}

TEST(FormsEngineRoad, AnAccessTableThroughTheTablePdbWriterAndBack) {
  base::ScopedRoot root;
  base::ScopedTempDir dir("qltable-writer-road-");
  const std::string source = (dir.Path() / "source.mdb").string();
  {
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
    ASSERT_TRUE(plugin.WriteRecord(row({FieldValue::String("Caf\xc3\xa9 \xe2\x82\xac"), FieldValue::Int32(-7),
                                        FieldValue::Double(2.25), FieldValue::Int64(9007199254740993LL),
                                        FieldValue::Bool(true), FieldValue::Date(19040101), FieldValue::Time(70509),
                                        FieldValue::Timestamp(0x0078650304050607ull)})));
    ASSERT_TRUE(plugin.WriteRecord(row({FieldValue::String(""), FieldValue::Int32(INT32_MAX), FieldValue::Double(-0.5),
                                        FieldValue::Int64(INT64_MAX), FieldValue::Bool(false), FieldValue::Date(20400206),
                                        FieldValue::Time(235959), FieldValue::Timestamp(0x0077C70C1F173B3Bull)})));
    ASSERT_TRUE(plugin.WriteRecord(row({FieldValue::Null(), FieldValue::Null(), FieldValue::Null(), FieldValue::Null(),
                                        FieldValue::Null(), FieldValue::Null(), FieldValue::Null(), FieldValue::Null()})));
    plugin.CloseTable();
  }
  const std::vector<std::string> original = ReadAll(source);
  ASSERT_EQ(original.size(), 3u);

  plugins::mdb::CTabrelMDB reader;
  plugins::palmdb::TablePdbRequest request;
  request.handheldName = "ELBQL0401_SOURCE";
  request.tableFile = source;
  request.pdbPath = (dir.Path() / "ELBQL0401_SOURCE.PDB").string();
  request.creator = 0x4C42514C;
  ASSERT_EQ(plugins::palmdb::WriteTablePdb(reader, request, {}), 1);

  for (int16_t version : {0, 1}) {
    ThreadSettings() = SharedSettings{};
    ThreadSettings().mdbVersion = version;
    ConverterContext ctx;
    std::string creator;
    int16_t format = 0;
    const std::string back = (dir.Path() / (version ? "back3.mdb" : "back4.mdb")).string();
    ASSERT_EQ(QuilletPdbToTable(ctx, request.pdbPath, back, 0, 0, 0, creator, format), 0) << ctx.report.cause;
    EXPECT_EQ(creator, "LBQL");
    EXPECT_EQ(format, 40);
    EXPECT_EQ(ctx.report.valuesRefused, 0u);
    EXPECT_EQ(ReadAll(back), original) << "Jet " << (version ? 3 : 4);
  }
}

}  // namespace
}  // namespace fl::converters::qltable
