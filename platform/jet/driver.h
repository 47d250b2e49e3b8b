// The inside of the engine: one Driver per open database, behind the DAO
// face (dao.h). A driver stores table definitions and rows; the face checks
// names, types and values before a driver sees them, so a driver receives
// only valid names and values already coerced to their field's type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/names.h"
#include "platform/jet/schema.h"

namespace fl::jet {

struct Row {
  int64_t id = 0;  // the driver's handle of the row (SQLite: its rowid)
  std::vector<Value> values;
};

// The rows of one table handed out one at a time, in the order ReadRows
// gives them; it holds no more of the table than the row it hands out when
// its driver reads files as the rows are asked for.
class RowReader {
 public:
  virtual ~RowReader() = default;
  // Puts the next row into `row` (its values replaced, its storage reused);
  // false after the last row. Raises the driver's error when the table
  // cannot be read on.
  virtual bool Next(Row& row) = 0;
};

// A RowReader over rows already read.
class ReadRowsReader final : public RowReader {
 public:
  explicit ReadRowsReader(std::vector<Row> rows) : rows_(std::move(rows)) {}
  bool Next(Row& row) override {
    if (next_ >= rows_.size()) return false;
    row = std::move(rows_[next_++]);
    return true;
  }

 private:
  std::vector<Row> rows_;
  size_t next_ = 0;
};

class Driver {
 public:
  virtual ~Driver() = default;

  // True when nothing may be written (a real Jet file, a read-only open).
  virtual bool ReadOnly() const = 0;
  // The Jet generation of an Access file (3 or 4); 0 for the other drivers.
  virtual int Generation() const { return 0; }

  // Whether a new table may take this name (the file drivers name tables
  // after files: "orders.txt").
  virtual bool IsValidTableName(std::string_view name) const { return IsValidName(name); }

  virtual std::vector<std::string> TableNames() = 0;
  // JetError 3265 when there is no such table.
  virtual TableDef Describe(std::string_view table) = 0;
  virtual std::vector<Row> ReadRows(const TableDef& table) = 0;
  // The rows of a table one at a time. The file drivers (dBase, Text,
  // Excel) read as the rows are asked for; the default reads them all
  // through ReadRows. Rows added after it was opened may or may not show.
  virtual std::unique_ptr<RowReader> OpenRows(const TableDef& table) {
    return std::make_unique<ReadRowsReader>(ReadRows(table));
  }

  // Writers; the read-only drivers raise 3027.
  virtual void CreateTable(const TableDef& table) = 0;
  virtual void DropTable(const TableDef& table) = 0;
  // Sets (adds or replaces) a property of a table (`field` < 0) or a field.
  virtual void SetProperty(const TableDef& table, int field, const Property& property) = 0;
  virtual int64_t Insert(const TableDef& table, const std::vector<Value>& values) = 0;
  virtual void Update(const TableDef& table, int64_t id, const std::vector<Value>& values) = 0;
  virtual void Delete(const TableDef& table, int64_t id) = 0;

  // Writes out what the driver still holds (a driver that keeps its file
  // elsewhere while open writes it here); called when the database is
  // closed. Raises Jet's error when that fails: the database then stays
  // open and the old file as it was, so a later Close can try again.
  virtual void Close() {}

  virtual void BeginTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
};

}  // namespace fl::jet
