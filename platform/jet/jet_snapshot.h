// The tables of a database read whole: their definitions and rows, in a
// byte form that crosses a pipe (the libmdb reader runs in a child process,
// access_mdb.h), and a read-only driver over them. Decoding checks every
// length against the bytes it has; malformed bytes give nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/driver.h"

namespace fl::jet {

struct TableSnapshot {
  TableDef def;
  std::vector<Row> rows;
};

struct Snapshot {
  int32_t error = 0;  // a Jet error the reader raised instead (with its text)
  std::string errorText;
  std::vector<TableSnapshot> tables;
};

std::string EncodeSnapshot(const Snapshot& snapshot);
std::optional<Snapshot> DecodeSnapshot(std::string_view bytes);

}  // namespace fl::jet
