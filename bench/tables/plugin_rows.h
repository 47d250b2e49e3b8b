// The rows the tables benchmarks write through a desktop-database plug-in
// (TabrelDBF, TabrelMDB) and read back: ten mixed columns, the same ones the
// anchors write. The dBase case keeps N4 as wide as its python3-dbf anchor
// (15 digits, a 64-bit value); the Access case keeps it at 9 digits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/common/desktop_database.h"

namespace fl::bench {

inline std::vector<FieldInfo> PluginColumns(uint16_t n4Width) {
  return {{"C1", kFieldText, 20, 0, 0},      {"N1", kFieldNumeric, 9, 0, 0},     {"N2", kFieldNumeric, 12, 2, 0},
          {"L1", kFieldLogical, 1, 0, 0},    {"D1", kFieldDate, 8, 0, 0},        {"T1", kFieldTime, 8, 0, 0},
          {"S1", kFieldTimestamp, 17, 0, 0}, {"C3", kFieldText, 40, 0, 0},       {"N4", kFieldNumeric, n4Width, 0, 0},
          {"C4", kFieldText, 10, 0, 0}};
}

// Writes `rows` rows into `table`, created with its columns; N4 goes in as
// a 64-bit value when `wideN4`.
template <typename Table>
void WritePluginRows(Table& table, int rows, bool wideN4) {
  FieldValueList row(10);
  for (int i = 0; i < rows; ++i) {
    row[0] = FieldValue::String("name " + std::to_string(i));
    row[1] = FieldValue::Int32(i);
    row[2] = FieldValue::Double(i / 4.0);
    row[3] = FieldValue::Bool(i % 2 == 0);
    row[4] = FieldValue::Date(20011231);
    row[5] = FieldValue::Time(93015);
    row[6] = FieldValue::Timestamp(33888060832024071ull + static_cast<uint64_t>(i));
    row[7] = FieldValue::String("some longer text in a column");
    row[8] = wideN4 ? FieldValue::Int64(int64_t{i} * 1000) : FieldValue::Int32(i * 1000);
    row[9] = FieldValue::String("end");
    table.WriteRecord(row);
  }
}

// Opens the table at `path` through `reader`, reads every record and closes
// it; the sum of column N1.
template <typename Table>
int64_t ReadPluginRows(Table& reader, const char* path) {
  reader.OpenTable(path, true);
  const int32_t n = reader.GetRecordCount();
  int64_t total = 0;
  for (int32_t i = 0; i < n; ++i) {
    (i == 0 ? reader.MoveFirst() : reader.MoveNext());
    total += reader.ReadRecord()->at(1).data.i32;
  }
  reader.CloseTable();
  return total;
}

}  // namespace fl::bench
