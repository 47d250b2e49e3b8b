// Encoding one desktop row as a table PDB record (table_pdb_format.h): one
// entry per column, in column order, built whole in one buffer.
//
// What it promises:
// - A row takes exactly `columns` entries: values past the columns are
//   ignored and missing ones are written as Null (00), so readers never lose
//   their place.
// - No entry's length wraps: a text of more than 65,534 code-page characters
//   is cut (and logged); a Date outside 0..99999999, a negative Time and a
//   value of no known kind are written as 00.
// - A Binary payload ("HSRW" + path: the file's bytes; "HSBM" + path: "Tbmp"
//   and the Palm bitmap family; anything else: the value's own bytes) that
//   would take the row past 64,512 bytes, or cannot be had, becomes the empty
//   entry FF 00 00 and one log line; a finished row still past 64,512 bytes
//   is encoded again with every Binary empty.
// - The paths after "HSRW" and "HSBM" are opened read-only, only as regular
//   files, and a file's size is checked before a byte of it is read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugins/common/fields.h"
#include "plugins/common/value_losses.h"
#include "plugins/palmdb/qddi_messages.h"

namespace fl::plugins::palmdb {

// The Palm bitmap family of a black-and-white bitmap file and its colour
// companions; nothing when none could be built (the builder has said why).
using BitmapFamilyFn = std::function<std::optional<std::vector<uint8_t>>(const std::string& path)>;

class RowEncoder {
 public:
  // `log` (may be null) receives the log lines; `bitmaps` (may be empty)
  // builds "HSBM" payloads, and without it every such value is logged as not
  // converted.
  RowEncoder(QddiLogFn log, BitmapFamilyFn bitmaps) : log_(log), bitmaps_(std::move(bitmaps)) {}

  // Notes in `losses` each text written with a character the code page
  // lacks (as "?") or cut to the longest entry, by its row and the name of
  // its column among `fields`; both live while the encoder does.
  void NoteLossesIn(ValueLosses* losses, const FieldInfoList* fields) {
    losses_ = losses;
    fields_ = fields;
  }

  // Encodes the row of record `index` (0-based; log lines show index + 1)
  // into `out`, replacing what it held.
  void Encode(const FieldValueList& values, size_t columns, int32_t index, std::vector<uint8_t>& out);

 private:
  void EncodeOnce(const FieldValueList& values, size_t columns, int32_t record, bool skipBinary,
                  std::vector<uint8_t>& out);
  void AppendBinary(const FieldValue& v, int32_t record, std::vector<uint8_t>& out);

  void NoteLoss(void (ValueLosses::*note)(uint64_t, std::string_view), int32_t record, size_t column);

  QddiLogFn log_;
  BitmapFamilyFn bitmaps_;
  ValueLosses* losses_ = nullptr;
  const FieldInfoList* fields_ = nullptr;
};

}  // namespace fl::plugins::palmdb
