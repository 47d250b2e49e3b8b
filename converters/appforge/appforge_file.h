// An AppForge database file taken apart and put together, without any
// desktop database: the header, the record list, the application-info block
// and the records of packed column values.
//
// Reading accepts what the AppForge reader of the converters accepts, which
// the strict whole-file parser of platform/pdb refuses: the app-info block
// is sized from the sort-info offset, the first record or the end of the
// file; a record runs to the next entry's offset or the end of the file. It
// never reads outside the file: a record that would reach past the end is
// cut at the end, a record of no size (falling offsets, an offset past the
// end) gives a row with every column empty, and an app-info block that runs
// past the end reads as zeros there. A record list that runs past the end of
// the file (a count that lies) is refused.
//
// A file is read through a byte source (converters/common/byte_source.h):
// the reader holds the app-info block and the record list, and reads each
// record when it is asked for, so a converter walks a large file with a few
// of its pieces in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "converters/appforge/appforge_appinfo.h"
#include "converters/common/byte_source.h"
#include "platform/pdb/be_codec.h"
#include "platform/base/civil_time.h"

namespace fl::converters::appforge {

// One decoded value: nothing (no value), or the value of the column's type.
using AfValue = std::variant<std::monostate, uint8_t, int16_t, int32_t, float, std::string, bool,
                             base::CivilTime, double, pdb::Currency>;

struct AfRecord {
  bool deleted = false;
  std::vector<AfValue> values;  // one per field; empty when the record had no bytes
};

struct AfFile {
  AppForgeDbInfo info;  // the String fields' maxLen hold the widest text + 1
  std::vector<AfRecord> records;
};

// An AppForge database file open for reading.
class AppForgeReader {
 public:
  // Reads the header, the record list and the app-info block. Nothing, with
  // `why` set, when the file is one the AppForge reader refuses (status 1):
  // shorter than 80 bytes, a record list past the end, no app-info block,
  // an app-info block shorter than 200 or longer than 64,000 bytes, no
  // signature "APPFORG2", no field. The source must outlive the reader.
  static std::optional<AppForgeReader> Open(ByteSource& file, std::string& why);

  // The String fields' maxLen hold the widest text + 1 of the records
  // measured or decoded so far (1 before any).
  const AppForgeDbInfo& Info() const { return info_; }
  size_t RecordCount() const { return spans_.size(); }
  bool Deleted(size_t i) const { return spans_[i].deleted; }
  // Decodes record i: one value per field, or no values when the record
  // holds no bytes. StringLimitMode is off while texts are read.
  void Decode(size_t i, std::vector<AfValue>& values);
  // Raises the String fields' maxLen over record i as Decode would, without
  // making its values.
  void Measure(size_t i);

 private:
  // A record's place in the file (offsets are 32-bit; a record that would
  // run past 4 GiB is read to there).
  struct Span {
    uint32_t start = 0;
    uint32_t size = 0;  // 0: the record holds no bytes
    bool deleted = false;
  };
  AppForgeReader() = default;
  ByteSource* file_ = nullptr;
  AppForgeDbInfo info_;
  std::vector<Span> spans_;
};

// Reads a whole file image. Nothing, with `why` set, when the file is one
// the AppForge reader refuses (status 1): shorter than 80 bytes, a record
// list past the end, no app-info block, an app-info block shorter than 200
// or longer than 64,000 bytes, no signature "APPFORG2", no field.
// StringLimitMode is off while texts are read.
std::optional<AfFile> ReadAppForgeFile(std::span<const uint8_t> file, std::string& why);

// Packs one value of a column of `type` at pos (the record buffer holds at
// most 65,535 bytes; the caller clips the position). A nothing value is
// zeros of the type's width, or an empty text.
void WriteAfValue(pdb::MutableByteSpan buf, int32_t& pos, int32_t type, const AfValue& value);

}  // namespace fl::converters::appforge
