// Taking a forms-engine table record apart: the field scan over the row
// encoding (a length byte, 255 announcing a 16-bit big-endian length, then
// the value; a binary value starts with one reserved byte unless "INK"
// stands within its first five bytes) and the conversion of each value by
// its column's type letter.
//
// Values are decoded exactly: "Q" and "S" values stay 64-bit integers until
// the column they go to is known, so a text or dBase numeric column gets
// every digit and a timestamp reaches a date column as the date it packs.
// A value whose length is not its type's width (4 for "N", 8 for "F", "Q",
// "S") leaves its column empty. Nothing is read outside the record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "converters/qltable/table_pdb.h"
#include "platform/base/civil_time.h"
#include "platform/jet/value.h"

namespace fl::converters::qltable {

struct DecodedValue {
  // kBadDate: a "D" value that names no date (a part that is no number, a
  // year outside 1..9999): its column stays empty and the value is refused.
  enum class Kind { kEmpty, kText, kBytes, kBool, kLong, kDouble, kInt64, kDate, kTime, kBadDate };
  Kind kind = Kind::kEmpty;
  std::string text;  // kText and kTime: UTF-8; kBytes: the raw value bytes
  bool boolean = false;
  int32_t long32 = 0;
  double real = 0;
  int64_t int64 = 0;
  base::CivilTime date;
};

// Decodes one record into out[0..fields.size()), every column starting
// empty.
void DecodeRecord(std::span<const uint8_t> record, const std::vector<ImportField>& fields,
                  std::vector<DecodedValue>& out);

// The date of "yyyymmdd" digits; nothing when a part is not a number, a
// month or day is past its range ("20260230") or the year falls outside
// 1..9999 (a target that holds fewer years refuses the date on its way in:
// target_values.h).
std::optional<base::CivilTime> DateFromDigits(std::string_view digits);
// "hh:mm:ss" as a time of day (on the desktop's day 0, 1899-12-30).
std::optional<base::CivilTime> TimeOfDay(std::string_view text);

// The value a column of `type` is given for a decoded value of the field,
// or nothing when the column is to stay empty (a kBadDate the caller
// counts as refused).
std::optional<jet::Value> ColumnValue(const DecodedValue& value, const ImportField& field,
                                      jet::FieldType type);

}  // namespace fl::converters::qltable
