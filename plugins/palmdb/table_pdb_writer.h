// The table PDB writer: a desktop table, read through a desktop-database
// plug-in object, written as a forms-engine table PDB (table_pdb_format.h).
//
// What it promises:
// - The PDB appears whole or not at all: it is written under a temporary name
//   in its folder and renamed over the target only after its header is in;
//   on any failure an existing file of that name is left as it was.
// - A table of more than 65,535 rows is refused (a handheld database holds no
//   more); the record count never wraps.
// - A database or column name with a character the code page cannot hold is
//   refused before anything is written: the handheld finds both by name.
// - Each desktop row is read exactly once; a move that fails before the last
//   row ends the conversion (a short table never passes as a whole one).
// - Every failure shows the plug-in's error box with the table path and
//   gives 0; problems with one binary value only empty that value.
// - A text written with a character the code page lacks (as "?") or cut to
//   the longest entry is counted, and the count with the first row and
//   column is shown in the value-loss box (plugins/common/value_losses.h)
//   once the PDB is written.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/common/desktop_database.h"
#include "plugins/palmdb/row_encoder.h"

namespace fl::plugins::palmdb {

struct TablePdbRequest {
  std::string handheldName;  // UTF-8; at most 31 characters are written
  std::string tableFile;
  std::string pdbPath;
  uint32_t creator = 0;      // first character in the most significant byte
  uint32_t options = 0;      // bit 0: backup attribute; stored whole in TABLE_INFO
  QddiLogFn log = nullptr;
};

// Reads the table through `db` (OpenTable for reading, then every row in
// order; CloseTable) and writes the PDB. 1 on success, 0 on failure.
uint8_t WriteTablePdb(CDesktopDatabase& db, const TablePdbRequest& request, const BitmapFamilyFn& bitmaps);

}  // namespace fl::plugins::palmdb
