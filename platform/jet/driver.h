// The inside of the engine: one Driver per open database, behind the DAO
// face (dao.h). A driver stores table definitions and rows; the face checks
// names, types and values before a driver sees them, so a driver receives
// only valid names and values already coerced to their field's type.
//
// Rows reach a recordset through a RowCursor (OpenRows), a table's rows in
// order, read as the recordset moves: a driver that streams them lets the
// engine hold only the rows a caller is looking at. A driver that reads a
// table whole implements ReadRows only; the default OpenRows then hands its
// rows over from memory (Resident), and the recordset keeps them all.
//
// A driver that reads a table only in part, or reads what a damaged file
// holds, without failing the read (a dBase table cut short) says so once
// per file and cause through Warn. A driver that writes values into a
// format of one code page (Windows-1252: Jet 3, dBase, Text, Excel) counts
// the values in which a character had no byte there and was written as
// "?", and says so once per file when they reach it (WarnReplaced). The
// database hands those warnings out (Database::Warnings, dao.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ansi.h"
#include "platform/jet/names.h"
#include "platform/jet/schema.h"

namespace fl::jet {

// Something a driver noticed about a table it read or wrote that did not
// stop the read or the write: the file it is about, and the cause in a few
// words.
struct ReadWarning {
  std::string file;
  std::string cause;
  bool operator==(const ReadWarning&) const = default;
};

struct Row {
  int64_t id = 0;  // the driver's handle of the row (SQLite: its rowid)
  std::vector<Value> values;
};

// A table's rows in order, read as the caller goes. A cursor stays usable
// while rows it has passed are changed or deleted; it need not show rows
// added after it was opened. It never refers to its driver once made, so it
// may outlive the driver (it then gives what it has or fails, never worse).
class RowCursor {
 public:
  virtual ~RowCursor() = default;
  // Reads the next row into `row` (its storage reused); false after the
  // last. Raises the driver's error when the rows cannot be read.
  virtual bool Next(Row& row) = 0;
  // The number of rows it gives from its first; -1 when unknown.
  virtual int64_t Count() const { return -1; }
  // True when every row is in memory already (read whole by ReadRows).
  virtual bool Resident() const { return false; }
};

// The cursor over rows read whole: hands each row over (moved, not copied).
class ResidentRows final : public RowCursor {
 public:
  ResidentRows(std::vector<Row> rows, int64_t skip)
      : rows_(std::move(rows)), next_(static_cast<size_t>(std::max<int64_t>(skip, 0))) {}
  bool Next(Row& row) override {
    if (next_ >= rows_.size()) return false;
    row = std::move(rows_[next_++]);
    return true;
  }
  int64_t Count() const override {
    return static_cast<int64_t>(rows_.size() - std::min(rows_.size(), next_));
  }
  bool Resident() const override { return true; }

 private:
  std::vector<Row> rows_;
  size_t next_;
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
  // The table's rows from the `skip`-th on (0: the first), in ReadRows'
  // order. The default reads them whole through ReadRows.
  virtual std::unique_ptr<RowCursor> OpenRows(const TableDef& table, int64_t skip) {
    return std::make_unique<ResidentRows>(ReadRows(table), skip);
  }
  // How many rows the table holds, without reading them: -1 when the
  // driver cannot tell (the cursor's Count then tells). A driver may give
  // a figure its rows then contradict (a damaged file): rows are never
  // dropped for it, the recordset's count follows the rows.
  virtual int64_t CountRows(const TableDef& table) {
    (void)table;
    return -1;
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
  // Forgets every change not yet written out, so that Close writes
  // nothing: the file stays as it was last written, and a database that
  // CreateDatabase made and nothing wrote out leaves no file at all.
  virtual void Discard() {}

  virtual void BeginTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;

  // The warnings of the reads and writes so far, each once, in the order
  // noticed.
  const std::vector<ReadWarning>& Warnings() const { return warnings_; }

  // Whether a text loses a character written in Windows-1252: one the code
  // page cannot hold (or a byte of malformed UTF-8) becomes "?".
  static bool LosesInAnsi(std::string_view text) {
    for (unsigned char c : text) {
      if (c >= 0x80) return base::AnsiCodec::FirstUnmapped(text).has_value();
    }
    return false;
  }

 protected:
  // Notes a warning, unless the same one is noted already (a table read
  // again warns not twice).
  void Warn(ReadWarning warning) {
    if (std::find(warnings_.begin(), warnings_.end(), warning) == warnings_.end()) {
      warnings_.push_back(std::move(warning));
    }
  }
  // Says that `values` more values written to `file` held characters
  // `codePage` cannot hold, each such character written as "?". Called
  // when those values have reached the file (its write committed); the
  // file keeps one warning, its count the total so far:
  // `3 values held characters Windows-1252 cannot hold; each such character
  // was written as "?"`.
  void WarnReplaced(const std::string& file, size_t values, std::string_view codePage = "Windows-1252") {
    if (values == 0) return;
    auto [it, added] = replaced_.try_emplace({file, std::string(codePage)}, warnings_.size(), 0);
    if (added) warnings_.push_back({file, {}});
    it->second.second += values;
    const size_t n = it->second.second;
    warnings_[it->second.first].cause = std::to_string(n) + (n == 1 ? " value" : " values") +
                                        " held characters " + std::string(codePage) +
                                        " cannot hold; each such character was written as \"?\"";
  }

 private:
  std::vector<ReadWarning> warnings_;
  // Per file and code page: its warning's place in warnings_ and the count.
  std::map<std::pair<std::string, std::string>, std::pair<size_t, size_t>> replaced_;
};

}  // namespace fl::jet
