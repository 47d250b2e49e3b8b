// Access files written by Access itself (real Jet 3 and Jet 4 pages), read
// through libmdb. Read-only: every write raises 3027 "Cannot update.
// Database or object is read-only." and the file is never opened for
// writing, so what Access keeps in it (forms, indexes, relations) stays.
//
// Types: Boolean, Byte, Integer, Long, Currency, Single, Double, Date/Time,
// Text, Memo, Binary and OLE Object as DAO has them; a Replication ID reads
// as Text (its "{...}" form), a Decimal as Double. Dates are read from the
// stored day serial, so years 100..9999 come back whole.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/jet/driver.h"

namespace fl::jet {

// 3343 when libmdb cannot read the file.
std::unique_ptr<Driver> OpenAccessMdb(const std::filesystem::path& file, int generation);

}  // namespace fl::jet
