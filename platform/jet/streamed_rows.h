// ReadRows for a driver whose rows stream through its own OpenRows (the
// Access drivers): every row its cursor gives, read into memory, so the
// two ways of reading a table can never give different rows.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/jet/driver.h"

namespace fl::jet {

inline std::vector<Row> ReadAllRows(Driver& driver, const TableDef& table) {
  std::vector<Row> rows;
  const std::unique_ptr<RowCursor> cursor = driver.OpenRows(table, 0);
  for (Row r; cursor->Next(r);) rows.push_back(std::move(r));
  return rows;
}

}  // namespace fl::jet
