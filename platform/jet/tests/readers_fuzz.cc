// Feeds outside bytes to the readers of the database engine: the file-kind
// check, the delimited-text reader (comma and tab) and the schema.ini reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/jet/csv.h"
#include "platform/jet/file_kind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)fl::jet::ClassifyHeader(std::span<const uint8_t>(data, size));
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)fl::jet::ParseDelimited(text, ',');
  (void)fl::jet::ParseDelimited(text, '\t');
  (void)fl::jet::ParseSchemaIni(text);
  return 0;
}
