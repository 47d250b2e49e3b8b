// What the libmdb reader (access_mdb.h) sends from its child process
// through a pipe, in the byte form both ends share:
//   the definitions: a Snapshot, one message: an error the reader raised
//     (with its text) or the tables, each with its definition and the row
//     count the file's own definition of the table gives;
//   the rows of one table: frames, each a u32 length and that many bytes
//     holding whole rows (one value per field: a kind byte and its bytes),
//     ended by a frame of length 0 followed by an error number and its text
//     (0 and "" when every row was sent).
// Integers are in the host's order (both ends are one program). Decoding
// checks every length against the bytes it has: malformed bytes give
// nothing, never a read outside them.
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
  int64_t rows = 0;
};

struct Snapshot {
  int32_t error = 0;  // a Jet error the reader raised instead (with its text)
  std::string errorText;
  std::vector<TableSnapshot> tables;
  // The catalog's dates of every object (a file this system wrote only).
  std::vector<ObjectDates> objects;
};

std::string EncodeSnapshot(const Snapshot& snapshot);
std::optional<Snapshot> DecodeSnapshot(std::string_view bytes);

// A frame's rows are built value by value: the Put calls append one value
// each, in field order.
class RowFrame {
 public:
  void PutNull();
  void PutBool(bool v);
  void PutByte(uint8_t v);
  void PutInt16(int16_t v);
  void PutInt32(int32_t v);
  void PutCurrency(int64_t tenThousandths);
  void PutSingle(float v);
  void PutDouble(double v);
  void PutDate(const base::CivilTime& v);
  void PutText(std::string_view utf8);
  void PutBytes(const uint8_t* data, size_t size);
  void Put(const Value& v);

  size_t Size() const { return bytes_.size(); }
  // The frame as sent (its length first); the builder starts again empty.
  std::string_view Seal();
  void Clear();

 private:
  std::string bytes_ = std::string(4, '\0');
};

// The end frame: length 0, the error and its text.
std::string EndFrame(int32_t error, std::string_view text);

// Reads the next row of a frame's bytes (without its length) from `at` into
// `values`, one per field; false when the bytes do not hold one.
bool DecodeRow(std::string_view frame, size_t& at, size_t fields, std::vector<Value>& values);

}  // namespace fl::jet
