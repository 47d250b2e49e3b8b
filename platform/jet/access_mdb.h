// Jet files (real Jet 3 and Jet 4 pages) read through libmdb: those Access
// wrote, and those this system wrote (jet_writer.h), which access_jet.h
// reads through here. Read-only: every write raises 3027 "Cannot update.
// Database or object is read-only." and the file is never opened for
// writing, so what Access keeps in it (forms, indexes, relations) stays.
//
// libmdb trusts the bytes it reads, so it runs only in child processes
// (reader_child.h, mdb_reader.h): one reads the tables' definitions at open
// and then serves the first cursor's rows; every further cursor gets a
// child of its own. Rows come through a pipe in frames of about 128 KB
// (jet_snapshot.h), read as the recordset moves: neither process holds a
// table. Every child reads the file that was opened, whatever is renamed
// over its path later. A file that crashes or stalls libmdb, or frames that
// do not add up, give 3343 "Unrecognized database format" naming the file
// (at open, or at the move that meets the damage), never a crash of ours.
// A table of our file whose rows end before the count its definition
// gives is such a damaged file, never a shorter table; for an Access file
// the count is the file's figure and the rows decide.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/jet/driver.h"

namespace fl::jet {

// 3343 when libmdb cannot read the file. For a file this system wrote
// (`ours`) every property of a table and its fields is read (mdb_reader.h);
// for an Access file only "Description" is, and a write names the file as
// Access's.
// `dates`, when given, gets the catalog's dates of every object of our file.
std::unique_ptr<Driver> OpenAccessMdb(const std::filesystem::path& file, int generation, bool ours = false,
                                      std::vector<ObjectDates>* dates = nullptr);

}  // namespace fl::jet
