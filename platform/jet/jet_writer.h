// Writes whole Jet 3 (2 KB pages, Windows-1252 text) and Jet 4 (4 KB pages,
// UCS-2 text) files from table definitions and rows, in the form that
// libmdb and the mdbtools programs read back value for value.
//
// What a file holds:
//   page 0     the database definition page: "Standard Jet DB", the
//              generation, the scrambled block (code page 1252, sort order
//              0x409, database key 0 so no page is scrambled, Jet 4: the
//              creation date and the empty-password mask), and this
//              system's mark (kWriterMark at kWriterMarkAt)
//   page 1     an empty data page where Access keeps its global page map
//   page 2     the catalog table MSysObjects (Access's seventeen columns);
//              its rows: the Tables, Databases and Relationships
//              containers, MSysDb, MSysObjects and each user table, whose
//              LvProp holds the table's and its fields' properties
//   then, per table, its definition pages, data pages, long-value pages
//   per Memo/OLE column, and the usage-map rows (type 0 when the pages fit
//   one window, else type 1 through 0x05 bitmap pages).
// No indexes, no security rows, no MSysACEs/MSysQueries/MSysRelationships:
// Access itself has not been tried on these files.
//
// A Memo or OLE value up to 64 bytes is kept in its row; a longer one takes
// one long-value row, or a chain of them when it does not fit one page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/base/civil_time.h"
#include "platform/jet/driver.h"
#include "platform/jet/file_kind.h"
#include "platform/jet/jet_pages.h"

namespace fl::jet {

// The largest Memo or OLE value in bytes (the length field's 30 bits).
inline constexpr size_t kMaxLongValue = 0x3FFFFFFF;

// Throws JetError 3047 "Record is too large." when the row, as stored,
// would not fit one page. `values` are coerced to the fields' types.
void CheckRowFits(int generation, const TableDef& table, const std::vector<Value>& values);

class JetWriter {
 public:
  JetWriter(int generation, base::CivilTime created);
  ~JetWriter();
  JetWriter(const JetWriter&) = delete;
  JetWriter& operator=(const JetWriter&) = delete;

  // Adds a table and its rows (3047 for a row that does not fit a page).
  void AddTable(const TableDef& table, const std::vector<Row>& rows);
  // Writes the file under a temporary name in the target's folder and
  // renames it over `target` (or, with `replace` false, only where no file
  // is: 3204). A failure leaves the old file as it was (3043, 3044, 3051).
  void WriteTo(const std::filesystem::path& target, bool replace);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace fl::jet
