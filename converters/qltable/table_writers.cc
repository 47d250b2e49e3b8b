/*
 * Builds the empty target tables for an import. BuildDbfTable lays out a dBase header and, when a
 * column needs one, a memo header in memory from the shared column plan. BuildDaoTable maps each
 * field's type letter to a database-engine field definition. Both append the REC__ATT attribute
 * column last when mode is not 0, and neither writes a file: the caller takes the bytes or the
 * definition.
 */
#include "converters/qltable/table_writers.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ansi.h"
#include "platform/base/le_fields.h"
#include "platform/jet/dbf/table_pdb_columns.h"

namespace fl::converters::qltable {

DbfTable BuildDbfTable(const std::vector<ImportField>& fields, const std::string& tableName,
                       int16_t mode, uint8_t codePage) {
  DbfTable out;
  jet::dbf::Header& h = out.header;
  // Names cut to 10 characters and made unique, the attribute column's own
  // name kept for it.
  std::vector<std::string> names;
  // The attribute name goes first into the uniqueness pass while its column is appended last, so
  // nameAt starts at 1 to skip that name.
  if (mode != 0) names.push_back(kAttributeColumn);
  for (const ImportField& f : fields) names.push_back(base::AnsiCodec::FromUtf8(f.name));
  names = jet::dbf::UniqueFieldNames(names);
  size_t nameAt = mode != 0 ? 1 : 0;
  // Starts at 1 for the deletion-flag byte before each dBase record's fields; the column offsets
  // below also start at 1.
  uint32_t recordLength = 1;
  for (const ImportField& f : fields) {
    const jet::dbf::TablePdbColumnPlan plan = jet::dbf::PlanTablePdbColumn(f.typeLetter, f.size, f.decimals);
    // A plan outside a byte's range returns status 468 with tableBytes and memoBytes still empty.
    if (plan.width < 0 || plan.width > 255 || plan.decimals < 0 || plan.decimals > 255) {
      out.status = kStatusTableFailed;
      return out;
    }
    jet::dbf::Column c;
    c.name = std::move(names[nameAt++]);
    c.letter = plan.letter;
    c.width = static_cast<uint8_t>(plan.width);
    c.decimals = static_cast<uint8_t>(plan.decimals);
    c.tag = plan.tag;
    out.needsMemo = out.needsMemo || plan.memo;
    recordLength += c.width;
    h.columns.push_back(std::move(c));
  }
  if (mode != 0) {
    jet::dbf::Column c;
    c.name = kAttributeColumn;
    c.letter = 'C';
    c.width = 1;
    recordLength += 1;
    h.columns.push_back(std::move(c));
  }
  // The 32-byte file header, 32 bytes per descriptor and the terminator byte: ten columns give
  // 32*10 + 33 = 353.
  const uint64_t headerLength = 32ull * h.columns.size() + 33;
  // Checked before any byte is laid out, so too many columns or too long a record also yield no
  // bytes.
  if (h.columns.size() > jet::dbf::kMaxColumnsDbase4 || recordLength > 0xFFFF) {
    out.status = kStatusTableFailed;
    return out;
  }
  h.version = out.needsMemo ? jet::dbf::kVersionDbase4Memo : jet::dbf::kVersionDbase3;
  // A fixed date, written again into bytes 1 to 3 below.
  h.year = 66;
  h.month = 2;
  h.day = 9;
  h.recordCount = 0;
  h.headerLength = static_cast<uint16_t>(headerLength);
  h.recordLength = static_cast<uint16_t>(recordLength);
  h.codePage = codePage;

  // The header-only file, laid out here rather than by the codec so that a
  // zero-width column (which the codec refuses) still gives the bytes.
  std::vector<uint8_t>& t = out.tableBytes;
  // Zero-filled, so the record count at bytes 4 to 7 stays 0 and each name shorter than 10 bytes
  // is followed by zero bytes up to its type byte.
  t.assign(headerLength, 0);
  t[0] = h.version;
  t[1] = 66;
  t[2] = 2;
  t[3] = 9;
  base::le::Put16(t.data() + 8, static_cast<uint16_t>(headerLength));
  base::le::Put16(t.data() + 10, static_cast<uint16_t>(recordLength));
  t[29] = codePage;
  uint32_t offset = 1;
  for (size_t i = 0; i < h.columns.size(); ++i) {
    jet::dbf::Column& c = h.columns[i];
    uint8_t* d = &t[32 + 32 * i];
    // At most 10 bytes are copied, so byte 10 of every descriptor stays 0.
    std::memcpy(d, c.name.data(), std::min<size_t>(c.name.size(), 10));
    d[11] = static_cast<uint8_t>(c.letter);
    std::memcpy(d + 12, c.tag.data(), c.tag.size());
    d[16] = c.width;
    d[17] = c.decimals;
    // Offsets are kept in the header's columns only and are not among the bytes laid out.
    c.offset = offset;
    offset += c.width;
  }
  t[headerLength - 1] = jet::dbf::kHeaderEnd;

  if (out.needsMemo) {
    // 22 bytes: the first four, read little-endian, give 1; bytes 8 to 15 take up to eight bytes
    // of the ANSI table name; bytes 20 and 21, read little-endian, give 0x0200, that is 512.
    out.memoBytes.assign(22, 0);
    out.memoBytes[0] = 1;
    const std::string name = base::AnsiCodec::FromUtf8(tableName).substr(0, 8);
    std::memcpy(&out.memoBytes[8], name.data(), name.size());
    out.memoBytes[20] = 0x00;
    out.memoBytes[21] = 0x02;
  }
  return out;
}

jet::TableDef BuildDaoTable(const std::vector<ImportField>& fields, const std::string& tableName,
                            int16_t mode, bool accessTarget) {
  using T = jet::FieldType;
  jet::TableDef def;
  def.name = tableName;
  for (const ImportField& f : fields) {
    jet::Field c;
    c.name = f.name;
    c.required = false;
    const auto text = [&c](int32_t size) {
      c.type = T::kText;
      c.size = size;
      c.allowZeroLength = true;
    };
    switch (f.typeLetter) {
      case 'G': c.type = T::kLongBinary; break;
      case 'C':
        // A text of no stated size may hold any text: a memo, as in dBase.
        if (f.size >= 1 && f.size < 254) {
          text(f.size);
        } else {
          c.type = T::kMemo;
          c.allowZeroLength = true;
        }
        break;
      case 'L': c.type = T::kBoolean; break;
      case 'N': c.type = T::kLong; break;
      // A 64-bit value as its digits, in a column wide enough for every
      // one; a timestamp as the date it packs where the column is a date.
      case 'Q': text(jet::dbf::kInt64Width); break;
      case 'F': c.type = T::kDouble; break;
      case 'S':
        // Access keeps a timestamp and a time as dates. Other targets get text: a timestamp as
        // wide as a 64-bit number's digits and a time of 8 characters.
        if (accessTarget) c.type = T::kDate; else text(jet::dbf::kInt64Width);
        break;
      case 'D': c.type = T::kDate; break;
      case 'T':
        if (accessTarget) c.type = T::kDate; else text(8);
        break;
      // Any other letter, '0' included, becomes a memo.
      default: c.type = T::kMemo; break;
    }
    // Text keeps the size set above, and every other type takes the engine's fixed size.
    if (c.type != T::kText) c.size = jet::FixedSize(c.type);
    if (accessTarget && !f.description.empty()) {
      c.properties.push_back(jet::Property{"Description", 10, jet::Value(f.description)});
    }
    def.fields.push_back(std::move(c));
  }
  // The attribute column is appended after all fields as a one-character text, without
  // allowZeroLength.
  if (mode != 0) {
    jet::Field c;
    c.name = kAttributeColumn;
    c.type = T::kText;
    c.size = 1;
    def.fields.push_back(std::move(c));
  }
  return def;
}

}  // namespace fl::converters::qltable
