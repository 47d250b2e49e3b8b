// Jet files (real Jet 3 and Jet 4 pages) read through libmdb: those Access
// wrote, and those this system wrote (jet_writer.h), which access_jet.h
// reads through here. Read-only: every write raises 3027 "Cannot update.
// Database or object is read-only." and the file is never opened for
// writing, so what Access keeps in it (forms, indexes, relations) stays.
// libmdb trusts the bytes it reads, so it runs in a child process that
// hands the tables over whole (jet_snapshot.h): a file that crashes or
// stalls it gives 3343 naming the file, never a crash of ours.
//
// Types: Boolean, Byte, Integer, Long, Currency, Single, Double, Date/Time,
// Text, Memo, Binary and OLE Object as DAO has them (numbers and dates from
// their stored bytes, Memo from its stored text, so nothing is cut); a Replication ID reads
// as Text (its "{...}" form), a Decimal as Double. Dates are read from the
// stored day serial, so years 100..9999 come back whole.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/jet/driver.h"

namespace fl::jet {

// 3343 when libmdb cannot read the file. For a file this system wrote
// (`ours`) every property of a table and its fields is read, as a text,
// with Required and AllowZeroLength as the fields' flags; for an Access
// file only "Description" is, and a write names the file as Access's.
std::unique_ptr<Driver> OpenAccessMdb(const std::filesystem::path& file, int generation, bool ours = false);

}  // namespace fl::jet
