// Reading a forms-engine table PDB as the table converter takes it: the
// header fields it uses, the record spans, and the column descriptions of
// either generation of the table description ("QLTB", reported as format 40,
// and the older "QLTD", format 30).
//
// What it promises:
// - The whole file is checked before anything else happens, so a caller can
//   leave an existing output untouched when the input is bad: a file shorter
//   than 80 bytes gives 465; a missing file, no app info, an unknown tag, an
//   offset of 2^31 or more, a negative or oversized app-info length, fewer
//   than one or more than 32767 descriptors give 466.
// - Every read is bounded by the file. Descriptors that reach past the app
//   info are read from the file at their offsets, bytes past its end as 0.
//   A record span is clamped to the file; a span that does not rise or lies
//   outside the file is an empty record (a row of empty columns), never a
//   repeat of the record before it.
// - The field count stored inside the app info is not read: the number of
//   descriptors follows from the app info's length.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "converters/common/byte_source.h"

namespace fl::converters::qltable {

// Statuses of the forms-engine table import.
inline constexpr int16_t kStatusOk = 0;
inline constexpr int16_t kStatusBadTarget = 463;
inline constexpr int16_t kStatusNoDatabase = 464;
inline constexpr int16_t kStatusTooShort = 465;
inline constexpr int16_t kStatusBadPdb = 466;
inline constexpr int16_t kStatusWriterFailed = 467;
inline constexpr int16_t kStatusTableFailed = 468;

inline constexpr int16_t kFormatQltb = 40;
inline constexpr int16_t kFormatQltd = 30;

// One column of the table being imported.
struct ImportField {
  std::string name;       // UTF-8
  char typeLetter = 'C';  // upper case: C G L N F D T S Q, or '0' for any other
  int16_t size = 0;
  int16_t decimals = 0;
  std::string description;  // "Date", "Time", "TimeStamp", "Int64" or ""
};

// One record of the PDB, already clamped to the file.
struct RecordSpan {
  uint32_t start = 0;
  uint32_t length = 0;  // 0 for a record that does not rise or lies outside the file
  bool deleted = false;
  bool dirty = false;
  uint8_t attributes = 0;
};

struct TablePdb {
  int16_t status = kStatusOk;
  std::string creator;  // the header's four creator characters
  int16_t format = 0;   // 40 or 30
  std::vector<ImportField> fields;
  std::vector<RecordSpan> records;
};

// Reads the table description and the record list of a file; the records
// themselves stay in the file until they are read.
TablePdb ParseTablePdb(ByteSource& file);
TablePdb ParseTablePdb(std::span<const uint8_t> file);
// As ParseTablePdb for a file on disk, opened into `file` for reading the
// records; a missing or unreadable file is 466.
TablePdb ReadTablePdbFile(const std::string& path, std::unique_ptr<ByteSource>& file);

}  // namespace fl::converters::qltable
