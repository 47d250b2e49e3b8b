// The forms-engine table formats of flconvert (ql30 to ql50): a table PDB
// into a desktop table through the import of converters/qltable, and a
// desktop table into a table PDB through the conduit of the engine version.
//
// The conduit writes its PDB beside the table it reads, under a name of its
// own, and reads an Access file's table only when it is named "QLTable".
// So the tool gives it a copy: the table (renamed "QLTable" in a new Access
// file, or the dBase file with its memo file) in a private folder beside
// OUTPUT; the PDB the conduit writes there is renamed over OUTPUT when it is
// there, and the folder removed. The input is never written.
#pragma once

#include <cstdint>
#include <span>

#include "tools/flconvert/formats.h"

namespace fl::tools::flconvert {

// A table PDB of the "QLTB" description (4.x and 5.x) or the "QLTD" (3.x).
bool IsQltbTable(std::span<const uint8_t> file);
bool IsQltdTable(std::span<const uint8_t> file);

int16_t Ql30ToPdb(converters::ConverterContext& ctx, const Request& r);
int16_t Ql31ToPdb(converters::ConverterContext& ctx, const Request& r);
int16_t Ql34ToPdb(converters::ConverterContext& ctx, const Request& r);
int16_t Ql35ToPdb(converters::ConverterContext& ctx, const Request& r);
int16_t Ql40ToPdb(converters::ConverterContext& ctx, const Request& r);
int16_t Ql50ToPdb(converters::ConverterContext& ctx, const Request& r);
int16_t QlToTable(converters::ConverterContext& ctx, const Request& r);

}  // namespace fl::tools::flconvert
