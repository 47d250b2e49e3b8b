// Access files stored as real Jet pages, written by this system
// (jet_writer.h). While such a database is open for writing, its tables
// live in a private working copy in the SQLite form (access_sqlite.h) in
// the root's temporary folder; Close writes the whole Jet file under a
// temporary name in the file's folder and renames it over the old one, so
// a failure keeps the old file whole. Nothing reaches the file before
// Close: a process that ends without it leaves the file as last closed.
//
// A row that would not fit one page (about 2 KB in Jet 3, 4 KB in Jet 4) is
// refused when it is added or changed (3047 "Record is too large."), so
// every row the working copy holds can be written. Jet 3 text keeps only
// what Windows-1252 holds (AnsiCodec: "?" for the rest).
//
// Opening reads a file through libmdb (access_mdb.h) into the working copy
// only when it is ours (the mark of jet_writer.h); a read-only open reads it
// in place. A file Access wrote never comes here.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/jet/driver.h"

namespace fl::jet {

// Writes an empty file of generation 3 or 4 (3204 when a file is there)
// and returns it open for writing.
std::unique_ptr<Driver> CreateAccessJet(const std::filesystem::path& file, int generation,
                                        std::string_view locale);
// Opens one of our Jet files (3343 when libmdb cannot read it).
std::unique_ptr<Driver> OpenAccessJet(const std::filesystem::path& file, int generation, bool readOnly);

}  // namespace fl::jet
