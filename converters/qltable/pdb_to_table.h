// The forms-engine table import: a table PDB (either generation) into a new
// desktop table, chosen by the last three characters of the target path:
// an Access file ("mdb", Jet 3 or Jet 4 by the context's MdbVersion setting),
// a dBase table ("dbf", written with its memo file by this library), a text
// table ("txt") or an Excel sheet ("xls") through the database engine's
// folder drivers.
//
// What it promises:
// - The PDB is read and checked whole before any output is touched: a bad
//   input gives 465 or 466 and every existing file stays as it was.
// - An Access target is built under a temporary name beside it and renamed
//   over the old file only when complete; dBase files likewise. A text or
//   Excel target replaces only its own table (and its own schema.ini
//   section), never the other tables of the folder.
// - No value from the PDB is ever used as SQL: table and column names reach
//   the engine as names only.
//
// Records are read as bytes and each text value decoded on its own; with
// the single-byte code page the text-mode setting (UniCodeStr) would give
// the same rows, so it changes nothing here.
//
// One conversion runs at a time on a context; the settings (MdbVersion,
// the DBF code page) come from ctx.settings, "today" from the clock.
// ctx.report says what was done; ctx.progress hears of the rows.
#pragma once

#include <cstdint>
#include <string>

#include "converters/common/converter_context.h"

namespace fl::converters::qltable {

// Statuses: 0, 463 (target ending), 464 (target database), 465 (PDB shorter
// than 80 bytes), 466 (bad or missing PDB), 467 (table not created). With
// `mode` 3999 or more the PDB is checked, the two outputs filled, nothing is
// created and the check's status returned.
int16_t QuilletPdbToTable(ConverterContext& ctx, const std::string& pdbPath, const std::string& targetPath,
                          int16_t useFileNameAsTable, int16_t includeDeleted, int16_t mode,
                          std::string& creatorOut, int16_t& formatOut);

}  // namespace fl::converters::qltable
