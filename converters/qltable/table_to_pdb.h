// The forms-engine table export: a desktop table (Access ".mdb" or dBase
// ".dbf") into a forms-engine table PDB beside it, written by the export
// PdbFileWriteTable of a versioned conduit library from the system folder,
// then looked for under the conduit's desktop name (platform/pdb/db_names.h).
// The result is the PDB's path or a text beginning "ERROR-". Versions 40
// and 50 choose their conduit library by the presence flags in ctx.settings
// (qletcn40Present, qletcnxxPresent).
//
// What it promises:
// - The table's path reaches the conduit as it is, never converted.
// - A table whose handheld name the code page cannot hold is refused before
//   the conduit is called ("ERROR-CONVERT TO PDB FAILED", the cause says
//   which character).
// - Libraries are opened by absolute path from the system folder, found
//   ignoring case; a library or export that cannot be bound is a failed
//   call ("ERROR-CONVERT TO PDB FAILED").
// - An older PDB under the output name stays under its name while the
//   conduit runs (the conduit puts its file in place in one rename): a new
//   output is told by its identity, and a call that leaves no new file of
//   82 bytes or more leaves the old one as it was.
//
// Also here: the creator code as a number and the debugging aid of the
// converter module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "converters/common/converter_context.h"

namespace fl::converters::qltable {

// The four characters of a creator code as a big-endian number: the text
// trimmed, exactly four characters, the first of code 31 or more, read as a
// signed 32-bit number that counts only when its size is at least 2^24
// (else 0). "LBQL" -> 0x4C42514C. A character outside the code page gives 0.
int32_t CreatorIdToLong(std::string_view creator);

// ctx.report.cause says why a call failed.
std::string QuilletTableToPdb(ConverterContext& ctx, const std::string& inputPath, const std::string& creator, int16_t versionCode,
                              int32_t major, int32_t minor);

// Writes the fields of a command text ("|" between them) to the debug log;
// nothing else.
void DebugStop(std::string_view text);

}  // namespace fl::converters::qltable
