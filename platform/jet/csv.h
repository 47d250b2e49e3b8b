// The readers of the Text driver's two kinds of file: delimited text (one
// record per line; a field in double quotes may hold the delimiter, line
// breaks and doubled quotes) and schema.ini (sections named by file, keys
// ColNameHeader, Format, CharacterSet and Col1..ColN). Both read any bytes
// without failing: a quote that never closes ends at the end of the text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/schema.h"

namespace fl::jet {

std::vector<std::vector<std::string>> ParseDelimited(std::string_view text, char delimiter);

struct TextTableSpec {
  bool header = true;
  char delimiter = ',';
  bool ansi = true;                 // Windows-1252 bytes (else UTF-8)
  std::vector<Field> columns;       // Col1..ColN in order; empty = from the header, all Text
};

// The sections of a schema.ini by file name (keys compared as names).
std::map<std::string, TextTableSpec> ParseSchemaIni(std::string_view text);

}  // namespace fl::jet
