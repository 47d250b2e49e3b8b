// What runs in a reading child process of access_mdb.h, and only there: a
// Jet file opened through libmdb (Debian's mdbtools), which trusts every
// byte it reads, its tables described and their rows put into frames
// (jet_snapshot.h). Never used in a process whose crash would cost anything.
//
// Types: Boolean, Byte, Integer, Long, Currency, Single, Double, Date/Time,
// Text, Memo, Binary and OLE Object as DAO has them (numbers and dates from
// their stored bytes, Memo from its stored text, so nothing is cut); a
// Replication ID reads as Text (its "{...}" form), a Decimal as Double.
// Dates are read from the stored day serial, so years 100..9999 come back
// whole. For a file this system wrote (`ours`) every property of a table
// and its fields is read, as a text, with Required and AllowZeroLength as
// the fields' flags, and an empty Text, Memo or Binary value is told from a
// Null by the row's null mask; for an Access file only "Description" is
// read, and an empty value reads as Null.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/schema.h"

namespace fl::jet {

class MdbReader {
 public:
  virtual ~MdbReader() = default;
  // The user tables, in the catalog's order.
  virtual std::vector<std::string> TableNames() = 0;
  // A table's definition and the row count its definition gives; 3265 when
  // there is no such table, 3343 when it cannot be read.
  virtual TableDef Describe(std::string_view table, int64_t* rows) = 0;
  // Puts the table's rows from the `skip`-th on into frames and hands each
  // to `send` when it holds about 128 KB. 3343 for rows of our file that
  // end before its count (a damaged file, never a shorter table).
  virtual void Stream(const TableDef& def, int64_t skip, const std::function<void(std::string_view)>& send) = 0;
  // The catalog's dates of every object whose row holds both; none when the
  // catalog cannot be read so.
  virtual std::vector<ObjectDates> CatalogDates() = 0;
};

// Opens `path` (the file `file`, which errors name); 3343 when libmdb
// cannot read it.
std::unique_ptr<MdbReader> OpenMdbReader(const std::string& path, const std::filesystem::path& file, int generation,
                                         bool ours);

}  // namespace fl::jet
