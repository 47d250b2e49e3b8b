// A record database (PDB) written to its file as its records are made, laid
// out as SerializePdbImage lays out the same records: the header, the
// record list, the filler and the app-info block where the write options put
// them, then each record. The record count is known before the first
// record: the header and the list are kept for the front of the file
// (written there by Finish), each record goes to its place, a quarter
// mebibyte at a time. A writer so holds the list (8 bytes a record) and one
// buffer of records, whatever the table's size.
// Promises a file byte for byte that of SerializePdbImage for the same
// records, or a cause; it never puts the file in place (the caller commits
// the AtomicFile) and writes no sort-info block and no resource database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_image.h"

namespace fl::pdb {

// A write that fails is kept until Finish: the records may go on, nothing
// more is written (Failed() tells a writer that would rather stop).
class PdbRecordStream {
 public:
  // `count` records, unique ids 1, 2, 3... (`numbered`) or all 0; every
  // record's attributes 0.
  PdbRecordStream(base::AtomicFile& out, uint32_t count, bool numbered, std::span<const uint8_t> appInfo,
                  const PdbWriteOptions& options);
  void Add(std::span<const uint8_t> record) {
    pending_.insert(pending_.end(), record.begin(), record.end());
    EndRecord();
  }
  // The buffer to append a record's bytes to in place; EndRecord() then
  // makes them one record.
  std::vector<uint8_t>& Data() { return pending_; }
  void EndRecord();
  size_t Count() const { return made_; }
  // Whether the file can no longer be whole (a write failed, the image
  // passed 4 GiB, more records than a database holds).
  bool Failed() const { return !cause_.empty(); }
  // Writes the records still held, then the header (`header`'s name,
  // attributes, version, dates, modification number, type, creator and
  // seed; the offsets and the count its own) and the record list at the
  // front. Empty when the file is whole; else the cause (a write that
  // failed, an image past 4 GiB, more or fewer records than counted, a
  // name the code page cannot hold).
  std::string Finish(const PdbHeader& header);

 private:
  void Flush();
  base::AtomicFile& out_;
  uint32_t count_;
  bool numbered_;
  uint8_t nameFill_;
  std::vector<uint8_t> front_;    // the header and the record list
  std::vector<uint8_t> pending_;  // bytes not yet written, from `written_` on
  uint64_t written_ = 0;
  size_t ended_ = 0;              // the end of the last whole record in pending_
  uint32_t appOffset_ = 0;
  size_t made_ = 0;
  std::string cause_;             // the first failure
};

}  // namespace fl::pdb
