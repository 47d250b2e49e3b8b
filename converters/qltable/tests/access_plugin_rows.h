// The rows of an Access file's table "QLTable" as the Access plug-in reads
// them, for the tests of the forms-engine road: each value written with its
// kind ("S:text", "I:-7", "Date:20400206", "Null"), so that a value that
// comes back with another kind shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/mdb/tabrel_mdb.h"

namespace fl::converters::qltable {

inline std::string Describe(const FieldValue& v) {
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

// Every row of the table, each value described and followed by a blank;
// nothing when the plug-in cannot open the table.
inline std::vector<std::string> ReadAll(const std::string& mdb) {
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

}  // namespace fl::converters::qltable
