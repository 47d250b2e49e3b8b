// The table PDB reader: a forms-engine table PDB (table_pdb_format.h) turned
// back into a desktop table through a desktop-database plug-in object:
// AddField per column, CreateTable, WriteRecord per live record, CloseTable.
//
// What it promises:
// - It never reads outside the file's bytes. A file whose header, record
//   list or TABLE_INFO does not lie in the file is refused before the table
//   is created. Inside a record, an entry that runs past the record gives
//   Null for its column and every later one; a number, time or timestamp
//   entry too short for its value gives Null.
// - A value of a column of unknown letter is Null (never an unset value that
//   a plug-in would misread), after the "Unknown field type" box.
// - A logical of no value is Null, and "T" in either case anywhere in the
//   value makes it true, as the table converters read a logical.
// - Each column's `extra` holds the descriptor's flag bit and the handheld's
//   type letter (plugins/common/fields.h), so a dBase plug-in plans the
//   column as the table converters do.
// - Deleted records are skipped; a row that the plug-in refuses, or writes
//   without some value as it was, is counted and the import goes on to the
//   end with result 0 (the plug-in shows its own box): a table that lost
//   anything is never reported as a success.
// - What it does not check: the type "TABL", the creator, the tag "QLTB", the
//   version and options of TABLE_INFO, attributes other than "deleted".
#pragma once

#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "plugins/common/desktop_database.h"

namespace fl::plugins::palmdb {

// The file's bytes into a table. Boxes name `pdbPath`.
uint8_t ReadTablePdbBytes(std::span<const uint8_t> bytes, CDesktopDatabase& db, const std::string& tableFile,
                          const std::string& pdbPath);

// The whole file at pdbPath (one read), or the box of its failure and
// nothing: "Unable to open PDB file", "PDB file is empty", "No memory to read
// in the PDB file", "Unable to read all of PDB file".
std::optional<std::vector<uint8_t>> ReadPdbForTable(const std::string& pdbPath);

}  // namespace fl::plugins::palmdb
