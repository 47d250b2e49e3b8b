// Forms-engine table PDB files for the tests, byte by byte: the header, the
// record list, a "QLTB" or "QLTD" description and rows in the row encoding.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pdb/be_codec.h"

namespace fl::converters::qltable::fixture {

using Bytes = std::vector<uint8_t>;

// One column descriptor as MakeTablePdb lays it out; letter, size and decimals go in unchecked, so
// tests can store values the parser has to correct, and the name is cut to 32 bytes.
struct Column {
  std::string name;  // code-page bytes
  char letter = 'C';
  uint16_t size = 10;
  uint8_t decimals = 0;
};

// One record's bytes, appended after the description, and its attribute byte, stored four bytes
// into its record-list entry; the tests read 0x80 as deleted and 0x40 as dirty.
struct Record {
  Bytes data;
  uint8_t attributes = 0;
};

// Neither helper grows b, so `at` plus the width must already lie inside it.
inline void Put16(Bytes& b, size_t at, uint16_t v) { pdb::be::Put16(b.data() + at, v); }
inline void Put32(Bytes& b, size_t at, uint32_t v) { pdb::be::Put32(b.data() + at, v); }

// One value of a row.
inline Bytes Text(const std::string& bytes) {
  Bytes out;
  // The length counts the terminating zero, so "abc" gives 4, 'a', 'b', 'c', 0; a text of 254
  // bytes or more switches to 255 followed by a 16-bit length.
  const size_t l = bytes.size() + 1;
  if (l <= 254) {
    out.push_back(static_cast<uint8_t>(l));
  } else {
    out = {255};
    pdb::be::Append16(out, static_cast<uint16_t>(l));
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.push_back(0);
  return out;
}
inline Bytes Raw(const std::string& bytes) {
  Bytes out{static_cast<uint8_t>(bytes.size())};
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}
inline Bytes Long(int32_t v) {
  Bytes out{4, 0, 0, 0, 0};
  Put32(out, 1, static_cast<uint32_t>(v));
  return out;
}
inline Bytes Int64(int64_t v) {
  Bytes out{8};
  pdb::be::Append64(out, static_cast<uint64_t>(v));
  return out;
}
inline Bytes Double(double d) {
  int64_t bits;
  std::memcpy(&bits, &d, 8);
  return Int64(bits);
}
// One byte per part, highest first: century plus 100, year in century plus 100, month, day, hour,
// minute, second; 2024-03-05 06:07:08 gives 0, 120, 124, 3, 5, 6, 7, 8.
inline Bytes Packed(int year, int month, int day, int h, int m, int s) {
  const int64_t v = ((((((int64_t{year / 100 + 100} * 256 + (year % 100 + 100)) * 256 + month) * 256 + day) * 256 + h) *
                        256 + m) * 256) + s;
  return Int64(v);
}
// Always the long form, and the length counts a zero byte ahead of the payload: three payload
// bytes give 255, the length 4, 0, then the payload.
inline Bytes Binary(const Bytes& payload) {
  const size_t l = payload.size() + 1;
  Bytes out{255};
  pdb::be::Append16(out, static_cast<uint16_t>(l));
  out.push_back(0);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}
inline Bytes Null() { return Bytes{0}; }

inline Bytes Row(std::initializer_list<Bytes> values) {
  Bytes out;
  for (const Bytes& v : values) out.insert(out.end(), v.begin(), v.end());
  return out;
}

// A whole file: header, record list, 2 zero bytes, description, records.
inline Bytes MakeTablePdb(const std::vector<Column>& columns, const std::vector<Record>& records,
                      const std::string& tag = "QLTB", const std::string& creator = "LBQL") {
  // The layout is chosen from the upper-cased tag, but the tag is stored as given, so the parser's
  // case handling gets exercised.
  std::string upper = tag;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool qltd = upper == "QLTD";
  const size_t n = records.size();
  // 78 header bytes, 8 per record-list entry and 2 zero bytes; with one record this is 88, where
  // the description starts.
  const size_t head = 80 + 8 * n;
  // QLTD descriptors start one byte later, at 35, so the block gets one extra byte, which is
  // popped again once filled.
  Bytes info(34 + 44 * columns.size() + (qltd ? 1 : 0), 0);
  std::memcpy(info.data(), tag.data(), 4);
  if (!qltd) {
    Put16(info, 4, 0x0210);
    Put16(info, 12, static_cast<uint16_t>(columns.size()));
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    size_t d = (qltd ? 35 : 34) + 44 * i;
    if (qltd) {
      info[d] = static_cast<uint8_t>(c.letter);
      std::memcpy(&info[d + 1], c.name.data(), std::min<size_t>(c.name.size(), 32));
      Put16(info, d + 33, c.size);
    } else {
      std::memcpy(&info[d], c.name.data(), std::min<size_t>(c.name.size(), 32));
      Put16(info, d + 32, c.size);
      info[d + 34] = static_cast<uint8_t>(c.letter);
    }
    info[d + 35] = c.decimals;
  }
  if (qltd) info.pop_back();  // the last descriptor's byte 43 lies past the block
  Bytes file(head, 0);
  std::memcpy(file.data(), "TABLE", 5);
  std::memcpy(&file[60], "TABL", 4);
  std::memcpy(&file[64], creator.data(), std::min<size_t>(creator.size(), 4));
  Put32(file, 52, static_cast<uint32_t>(head));
  Put16(file, 76, static_cast<uint16_t>(n));
  file.insert(file.end(), info.begin(), info.end());
  for (size_t i = 0; i < n; ++i) {
    // Each entry takes the file's size before its record is appended, so records lie back to back
    // after the description.
    Put32(file, 78 + 8 * i, static_cast<uint32_t>(file.size()));
    file[78 + 8 * i + 4] = records[i].attributes;
    file.insert(file.end(), records[i].data.begin(), records[i].data.end());
  }
  return file;
}

}  // namespace fl::converters::qltable::fixture
