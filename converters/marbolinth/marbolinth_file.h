// The Marbolinth database file: a PDB with no app-info block whose every
// record describes itself: a field count, one 8-byte entry per field (a
// 4-character id, a type code and the value's size) and the values back to
// back, each of an even size.
//
// Reading uses nothing of the header but the record count, and of each
// entry only the offset and the deleted bit. It never reads outside the
// file: the record list ends at the end of the file or where the first
// record it names begins, whatever the count says; a record
// extends from its offset to the next higher record offset (or the end of
// the file), and a field entry or a value that would run past that extent
// ends the record there. Counts and sizes are unsigned 16-bit numbers; the
// day count of a date is signed, as it is written.
//
// A file is read through a byte source (converters/common/byte_source.h):
// the reader holds the record list and reads each record when it is asked
// for, so a converter walks a large file with a few of its pieces in memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "converters/common/byte_source.h"
#include "platform/pdb/be_codec.h"
#include "platform/pdb/pdb_layout.h"
#include "platform/base/civil_time.h"

namespace fl::converters::marbolinth {

enum MbType : uint16_t {
  kMbText = 0,
  kMbBoolean = 1,
  kMbDate = 2,      // days since 1904-01-01
  kMbTime = 3,      // minutes since midnight
  kMbLong = 4,
  kMbBinary = 5,
  kMbDateTime = 6,  // a Palm date
};

struct MbField {
  std::string id;    // UTF-8; four code-page characters in the file
  uint32_t key = 0;  // the four bytes of the id, the first one highest
  uint16_t type = 0;
  uint16_t size = 0;
};

// A decoded value: text (type 0), a number (types 1 to 4: the 16-bit value
// of a Boolean, days, minutes, a long), bytes (type 5), a date and time
// (type 6), or nothing (an unknown type).
using MbValue = std::variant<std::monostate, std::string, int32_t, std::vector<uint8_t>, base::CivilTime>;

struct MbRecord {
  bool live = true;
  std::vector<MbField> fields;
  std::vector<MbValue> values;  // one per field
};

// The header and two bytes behind it.
inline constexpr size_t kMbMinFileSize = pdb::PdbRecordDataStart(0);

// A Marbolinth database file open for reading.
class MarbolinthReader {
 public:
  // Reads the record list. Nothing, with `why` set, only for a file shorter
  // than 80 bytes. The source must outlive the reader.
  static std::optional<MarbolinthReader> Open(ByteSource& file, std::string& why);

  size_t RecordCount() const { return records_.size(); }
  bool Live(size_t i) const { return records_[i].live; }
  // Reads record i into `out`: its fields and, with `withValues`, their
  // values (StringLimitMode on for its texts: a text stops after its
  // field's size). A deleted record gives live false and nothing else.
  void Read(size_t i, MbRecord& out, bool withValues);

 private:
  // A record's place in the file (offsets are 32-bit; a record that would
  // run past 4 GiB is read to there).
  struct Extent {
    uint32_t start = 0;
    uint32_t size = 0;
    bool live = true;
  };
  MarbolinthReader() = default;
  // The text of an id: each one is decoded once.
  const std::string& IdText(uint32_t key, std::span<const uint8_t, 4> bytes);
  ByteSource* file_ = nullptr;
  std::vector<Extent> records_;
  std::vector<std::pair<uint32_t, std::string>> ids_;
};

// Reads a whole file image with StringLimitMode on for its texts (a text
// stops after its field's size). Nothing, with `why` set, only for a file
// shorter than 80 bytes.
std::optional<std::vector<MbRecord>> ReadMarbolinthFile(std::span<const uint8_t> file, std::string& why);

// The largest number of value bytes of a record of c fields: 65,531 - 8c.
int32_t MaxValueBytes(size_t fieldCount);

// The four id bytes of a column name: its first four characters in the code
// page, blank-padded.
std::array<uint8_t, 4> IdBytes(std::string_view name);

// Appends one record: the count, the entries and the values (each entry's
// size is the size of its value bytes).
void AppendRecord(std::vector<uint8_t>& out, std::span<const std::array<uint8_t, 4>> ids,
                  std::span<const uint16_t> types, std::span<const uint16_t> sizes, std::span<const uint8_t> values);

}  // namespace fl::converters::marbolinth
