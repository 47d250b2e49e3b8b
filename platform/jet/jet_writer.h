// Writes Jet 3 (2 KB pages, Windows-1252 text) and Jet 4 (4 KB pages,
// UCS-2 text) files table by table, row by row, in the form that libmdb and
// the mdbtools programs read back value for value.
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
// Access itself has not been tried on these files. A table holds at most
// 255 columns (3190 "Too many fields defined.").
//
// A Memo or OLE value up to 64 bytes is kept in its row; a longer one takes
// one long-value row, or a chain of them when it does not fit one page.
//
// Streaming: pages leave memory as they fill, so a writer holds a few pages
// whatever the number of rows. The new file has no name until Commit: it is
// made unnamed in the target's folder (O_TMPFILE), or, where the file system
// cannot, under a hidden temporary name (base/file_commit.h), so a writer
// that is killed leaves nothing a listing shows; the next program that
// works in the folder removes such a name once its writer has gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "platform/base/civil_time.h"
#include "platform/jet/driver.h"
#include "platform/jet/file_kind.h"
#include "platform/jet/jet_rows.h"

namespace fl::jet {

class JetWriter {
 public:
  // Starts the file that Commit makes `target`: 3044 when the folder does
  // not exist, 3051 when it may not be written, 3043 for other failures.
  JetWriter(int generation, base::CivilTime created, const std::filesystem::path& target);
  // Without Commit, nothing of the new file remains.
  ~JetWriter();
  JetWriter(const JetWriter&) = delete;
  JetWriter& operator=(const JetWriter&) = delete;

  // A table is BeginTable, its rows, EndTable; one table at a time. 3190
  // for more than 255 fields.
  void BeginTable(const TableDef& table);
  // 3047 for a row that does not fit a page (nothing of it is written).
  void AddRow(std::span<const Value> values);
  // A row in its stored form (jet_rows.h) whose long values kept outside it
  // `source` gives; they go into this file's long-value pages.
  void AddStoredRow(std::span<uint8_t> row, LongValueSource& source);
  void EndTable();

  // The dates the catalog keeps for the objects named here (by name and
  // type; the database's own, MSysDb, also dates the file's first page);
  // every other object gets the writer's `created` time.
  void KeepDates(std::vector<ObjectDates> dates);

  // Writes the catalog and the database page, flushes the file to disk and
  // names it `target`: over the file there when `replace`, else only where
  // no file is (3204). A failure leaves the target as it was (3043).
  void Commit(bool replace);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace fl::jet
