// A database engine column in one line, for the tables benchmarks' table
// definitions: its name, type and size (0: the type's own size).
#pragma once

#include <cstdint>

#include "platform/jet/schema.h"

namespace fl::bench {

inline fl::jet::Field JetField(const char* name, fl::jet::FieldType type, int32_t size = 0) {
  fl::jet::Field f;
  f.name = name;
  f.type = type;
  f.size = size;
  return f;
}

}  // namespace fl::bench
