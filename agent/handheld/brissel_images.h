// Brissel's quick reads: the file image of a handheld database, written
// flat or raw-deflated into records 1, 2, ... of the open parameter
// database (record 0 keeps the answer).
//
// Image: the 78-byte database header (seed and next-list 0), one entry per
// record (offset, attribute byte as the Data Manager reports it, 3-byte
// unique id) or per resource (type, id, offset), two zero bytes, the
// application- and sort-information blocks (record databases), the data.
//
// Flat: result records of 64000 bytes; a piece (header, entry, gap, block,
// one record's or resource's data) is never split; a block or data piece
// longer than the capacity raises it for the rest of the read.
// Compressed: the pieces are staged in a 64000-byte record at index 1 and
// deflated (raw, window bits -13, memory level 4, level 3) into output
// records that are closed once more than 56000 bytes are used; the staging
// record is removed at the end. A piece longer than the staging record is
// deflated straight from its own chunk. A deleted record that still has
// data counts as empty in the compressed image and is included in the flat
// one (read through its chunk, the database is not changed).
//
// Nothing is ever written past a record; running out of storage ends the
// read with kImageNoStorage (the records written so far stay).
#pragma once

#include <cstdint>

#include "platform/handheld/os.h"

namespace fl::agent::brissel {

enum ImageStatus : uint16_t {
  kImageOk = 0,
  kImageNotFound = 1,
  kImageInfoUnreadable = 2,
  kImageCannotOpen = 3,
  kImageResourceUnreadable = 4,
  kImageAppInfoUnresolvable = 5,
  kImageSortInfoUnresolvable = 6,
  kImageEntryInfoUnreadable = 7,
  kImageDataInfoUnreadable = 8,
  kImageNoStorage = 9,     // a result, staging or output record could not be made
  kImageNoZLib = 10,       // "Z.lib" could be neither found nor loaded
  kImageDeflateFailed = 11,
};

inline constexpr uint32_t kResultRecordSize = 64000;
inline constexpr uint32_t kOutputCloseAbove = 56000;
inline constexpr uint32_t kDeflateChunk = 8000;

// Mode N.
uint16_t PrepareDataBase(handheld::Os& os, const char* name, handheld::DmOpenRef paramDb);
// Mode R; `length` receives the image's length on success.
uint16_t PrepZipDataBase(handheld::Os& os, const char* name, handheld::DmOpenRef paramDb,
                         uint32_t& length);

}  // namespace fl::agent::brissel
