// Rows of a forms-engine table as dBase records: each decoded value put
// into its column's cell (converters/common/dbase_cells.h: texts in the
// code page, numbers with every digit, dates as yyyymmdd, logicals T/F,
// memo and binary values as memo entries; a Null text as a zero byte and
// blanks, as the DBF plug-in writes it). A value the column cannot hold
// (a text longer than the column, a number wider than it, a date outside
// 0001..9999 or one that names no day) leaves the cell blank and is said to
// be refused.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "converters/common/target_values.h"
#include "converters/qltable/record_decoder.h"
#include "platform/jet/dbf/dbf_codec.h"

namespace fl::converters::qltable {

// Fills `record` (header.recordLength bytes) with the live flag and the
// values; `attribute` is the REC__ATT text ("", "D" or "U") when the table
// has that column. Memo values go to `memo` (which may be null when the
// table has no memo column). `fits` gets what became of each field's value.
void EncodeDbfRecord(const jet::dbf::Header& header, const std::vector<ImportField>& fields,
                     const std::vector<DecodedValue>& values, std::string_view attribute,
                     jet::dbf::MemoWriter* memo, std::vector<uint8_t>& record, std::vector<Fit>& fits);

}  // namespace fl::converters::qltable
