// Moving whole databases between the desktop and the handheld: the file
// names of a send, the compressed stream taken out of a packed file, the
// transfer file that HotSync Manager installs and the fetched database file.
//
// Layouts (all numbers big-endian):
//   packed file (BrisselX's Zipit): a database image whose record i is an
//     8-byte prefix and 4096 bytes of a raw deflate stream; the last record
//     runs to the end of the file.
//   transfer database: the stream in records of 64000 bytes, the rest, and
//     the end record "OLDUV", 0; type "DATY", creator "TAVZ", version 2
//     (compressed).
//   transfer file: that database as a file; version 00 02, the three dates
//     = now, entries at 80 + 8n + start with attribute 0 and as unique id
//     the low 24 bits of the record's end, and 00 02 behind the entries.
//   fetched file: name (31 characters and a NUL), attributes and version 0,
//     the database's dates, app-info at 80 + 8n, sort-info behind it, the
//     records behind both; entry attribute = category | flags; 00 00 behind
//     the entries. Offsets are 32-bit, so blocks up to 64 KiB each fit.
//
// Nothing here touches the handheld; the functions that write files write
// them whole or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fl::agent {

inline constexpr size_t kTransferChunk = 64000;
inline constexpr std::string_view kTransferBaseName = "TavlinGenericTmpPdb";
inline constexpr std::string_view kTransferType = "DATY";
inline constexpr std::string_view kTransferCreator = "TAVZ";
inline constexpr int32_t kErrCannotCreatePdb = 899456;
inline constexpr std::string_view kErrCannotCreatePdbText = "Can Not Create Pdb";

// The end record of a transfer database.
std::span<const uint8_t> TransferEndRecord();

struct SendNames {
  std::string packed;  // folder + DATA.P.pdb
  std::string inner;   // DATA.P
  std::string stream;  // packed + ".Tmp"
};
// `folder` ends with "/"; the source's file name follows its last "/" or "\\".
SendNames SendNamesFor(std::string_view source, std::string_view folder);

// The transfer name for the counter value (1 for the first of a process).
std::string TransferName(uint32_t counter);

// The compressed stream of a packed file; nothing when the bytes do not have
// the packed layout (no records, an entry or prefix outside the file,
// offsets that do not rise, a record other than the last whose length is
// not 8 + 4096, an empty stream).
std::optional<std::vector<uint8_t>> StreamFromPacked(std::span<const uint8_t> packed);

// The stream cut into transfer records, the end record last.
std::vector<std::span<const uint8_t>> TransferRecords(std::span<const uint8_t> stream);

// The transfer file image for a non-empty stream.
std::vector<uint8_t> TransferFileImage(std::span<const uint8_t> stream, std::string_view name,
                                       uint32_t palmNow);

struct FetchedRecord {
  uint8_t attributes = 0;   // category | flags
  uint32_t uniqueId = 0;
  std::vector<uint8_t> data;
};
struct FetchedDatabase {
  std::string name;         // UTF-8
  uint32_t type = 0, creator = 0;
  uint32_t created = 0, modified = 0, backedUp = 0;  // Palm dates
  std::vector<uint8_t> appInfo, sortInfo;
  std::vector<FetchedRecord> records;
};
// The fetched file image; nothing when it would not fit the format (more
// than 65,535 records, a block above 65,535 bytes, 4 GiB or more, a name
// the code page cannot hold).
std::optional<std::vector<uint8_t>> FetchedFileImage(const FetchedDatabase& db);

}  // namespace fl::agent
