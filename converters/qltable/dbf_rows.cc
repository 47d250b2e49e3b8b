#include "converters/qltable/dbf_rows.h"

#include <algorithm>
#include <string>

#include "converters/common/dbase_cells.h"
#include "converters/qltable/table_writers.h"

namespace fl::converters::qltable {
namespace {

using K = DecodedValue::Kind;

// A decoded value as the value its cell is written from: 64-bit integers
// as their digits, so a numeric column gets every one of them.
jet::Value CellValue(const DecodedValue& v) {
  switch (v.kind) {
    case K::kText:
    case K::kTime: return jet::Value(v.text);
    case K::kBytes: return jet::Value(jet::Bytes(v.text.begin(), v.text.end()));
    case K::kBool: return jet::Value(v.boolean);
    case K::kLong: return jet::Value(v.long32);
    case K::kDouble: return jet::Value(v.real);
    case K::kInt64: return jet::Value(std::to_string(v.int64));
    case K::kDate: return jet::Value(v.date);
    case K::kEmpty:
    case K::kBadDate: break;
  }
  return jet::Value();
}

}  // namespace

void EncodeDbfRecord(const jet::dbf::Header& header, const std::vector<ImportField>& fields,
                     const std::vector<DecodedValue>& values, std::string_view attribute,
                     jet::dbf::MemoWriter* memo, std::vector<uint8_t>& record, std::vector<Fit>& fits) {
  record.assign(header.recordLength, ' ');
  record[0] = jet::dbf::kLiveFlag;
  fits.assign(fields.size(), Fit::kKept);
  const size_t n = std::min(fields.size(), header.columns.size());
  for (size_t i = 0; i < n; ++i) {
    const jet::dbf::Column& c = header.columns[i];
    if (values[i].kind == K::kBadDate) fits[i] = Fit::kRefused;
    // A Null text is a zero byte and blanks, as the DBF plug-in writes it
    // on an upload, so that plug-in reads it back as Null.
    if (values[i].kind == K::kEmpty && fields[i].typeLetter == 'C' && c.letter == 'C' && c.width > 0) {
      record[c.offset] = 0;
    }
    if (values[i].kind == K::kEmpty || values[i].kind == K::kBadDate || c.width == 0) continue;
    fits[i] = PutDbaseCell(c, CellValue(values[i]), memo, &record[c.offset]);
    if (fits[i] == Fit::kRefused) std::fill_n(&record[c.offset], c.width, ' ');
  }
  if (header.columns.size() > fields.size() && !attribute.empty()) {
    const jet::dbf::Column& c = header.columns.back();
    std::copy(attribute.begin(), attribute.begin() + std::min<size_t>(attribute.size(), c.width),
              &record[c.offset]);
  }
}

}  // namespace fl::converters::qltable
