// The table PDB reader and the record decoder on outside bytes: every
// record of a file that passes the checks is decoded and turned into the
// values of each kind of column.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "converters/qltable/dbf_rows.h"
#include "converters/qltable/record_decoder.h"
#include "converters/qltable/table_pdb.h"
#include "converters/qltable/table_writers.h"

using namespace fl::converters::qltable;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  const TablePdb pdb = ParseTablePdb(file);
  if (pdb.status != kStatusOk) return 0;
  const DbfTable dbf = BuildDbfTable(pdb.fields, "FUZZ", 1, 3);
  std::vector<DecodedValue> values;
  std::vector<uint8_t> record;
  std::vector<fl::converters::Fit> fits;
  for (const RecordSpan& r : pdb.records) {
    DecodeRecord(file.subspan(r.start, r.length), pdb.fields, values);
    for (size_t k = 0; k < values.size(); ++k) {
      for (auto type : {fl::jet::FieldType::kText, fl::jet::FieldType::kDate, fl::jet::FieldType::kDouble,
                        fl::jet::FieldType::kLongBinary}) {
        (void)ColumnValue(values[k], pdb.fields[k], type);
      }
    }
    bool drawable = dbf.status == kStatusOk;
    for (const auto& c : dbf.header.columns) drawable = drawable && c.width > 0 && c.letter != 'M' && c.letter != 'G';
    if (drawable) EncodeDbfRecord(dbf.header, pdb.fields, values, "U", nullptr, record, fits);
  }
  return 0;
}
