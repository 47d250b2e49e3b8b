// The rows the Access benchmarks write: ten mixed columns (texts, integers,
// a decimal, a Boolean, dates, Currency), row i made from i alone, so the
// engine's write and the CSV its anchor imports hold the same values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/tables/jet_field.h"
#include "platform/jet/dao.h"

namespace fl::bench {

inline fl::jet::TableDef AccessTable() {
  using T = fl::jet::FieldType;
  fl::jet::TableDef def;
  def.name = "QLTable";
  def.fields = {JetField("C1", T::kText, 20), JetField("N1", T::kLong),     JetField("N2", T::kDouble),
                JetField("L1", T::kBoolean),  JetField("D1", T::kDate),     JetField("T1", T::kDate),
                JetField("S1", T::kCurrency), JetField("C3", T::kText, 40), JetField("N4", T::kLong),
                JetField("C4", T::kText, 10)};
  return def;
}

// Sets the fields of row `i` into a recordset in AddNew.
inline void SetAccessRow(fl::jet::Recordset& rs, int i) {
  rs.Set(0, "name " + std::to_string(i));
  rs.Set(1, i);
  rs.Set(2, i / 4.0);
  rs.Set(3, i % 2 == 0);
  rs.Set(4, fl::base::CivilTime{2001, 12, 31});
  rs.Set(5, fl::base::CivilTime{2001, 12, 31, 9, 30, 15});
  rs.Set(6, fl::jet::Currency{int64_t{i} * 10000 + 2500});
  rs.Set(7, "some longer text in a column");
  rs.Set(8, i * 1000);
  rs.Set(9, "end");
}

// Row `i` as a CSV line (the header line for i < 0).
inline std::string AccessCsvLine(int i) {
  if (i < 0) return "c1,n1,n2,l1,d1,t1,s1,c3,n4,c4\n";
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "name %d,%d,%.2f,%d,2001-12-31,2001-12-31 09:30:15,%d.25,some longer text in a column,%d,end\n", i,
                i, i / 4.0, i % 2 == 0 ? -1 : 0, i, i * 1000);
  return buf;
}

}  // namespace fl::bench
