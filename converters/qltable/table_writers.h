// The empty desktop tables a forms-engine table is imported into: the dBase
// table file and its memo file, byte for byte, and the table definition
// handed to the database engine for Access, text and Excel targets. The
// dBase columns are the one plan of every dBase writer that starts from a
// table PDB (platform/jet/dbf/table_pdb_columns.h), their descriptors with
// its tag, so the table is the one the DBF plug-in writes on an upload.
//
// What it promises: a column set the target cannot hold (a dBase width or
// decimals outside 0..255, a header or record length past 16 bits) gives
// 468 and no bytes at all; nothing here touches a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converters/qltable/table_pdb.h"
#include "platform/jet/dbf/dbf_codec.h"
#include "platform/jet/schema.h"

namespace fl::converters::qltable {

// The name and width of the attribute column added when the mode is not 0.
inline constexpr const char* kAttributeColumn = "REC__ATT";

struct DbfTable {
  int16_t status = kStatusOk;       // 0 or 468
  jet::dbf::Header header;          // version, date 66-02-09, code page, columns
  bool needsMemo = false;
  std::vector<uint8_t> tableBytes;  // the header-only table: descriptors, 0x0D
  std::vector<uint8_t> memoBytes;   // the 22-byte memo header when needsMemo
};

// The dBase table of the field table (with REC__ATT when mode is not 0).
DbfTable BuildDbfTable(const std::vector<ImportField>& fields, const std::string& tableName,
                       int16_t mode, uint8_t codePage);

// The table definition for Access (accessTarget) or a text or Excel target,
// with the "Description" property on each column that has one (Access only).
jet::TableDef BuildDaoTable(const std::vector<ImportField>& fields, const std::string& tableName,
                            int16_t mode, bool accessTarget);

}  // namespace fl::converters::qltable
