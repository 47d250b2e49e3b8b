// A whole Palm database file in memory: a record database (PDB) or a
// resource database (PRC), parsed from and serialized to its file image.
//
// Layout written: the 78-byte header, the entry list (8 bytes per record or
// 10 per resource), the app-info block (if any), the sort-info block (if
// any), then the data of each record or resource in list order. Two filler
// bytes (zero) stand, by default, right behind the entry list.
//
// Sizes are not stored in the file: a block or a record runs to whatever the
// file holds next (the last one to the end of the file). ParsePdbImage
// checks every offset before it reads and reports a malformed image as an
// error; it never reads outside the bytes it is given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "platform/pdb/pdb_header.h"
#include "platform/pdb/pdb_result.h"

namespace fl::pdb {

struct PdbRecord {
  uint8_t attributes = 0;  // kRecAttr* bits and the category
  uint32_t uniqueId = 0;   // 24 bits
  std::vector<uint8_t> data;
  bool operator==(const PdbRecord&) const = default;
};

struct PrcResource {
  FourCC type;
  uint16_t id = 0;
  std::vector<uint8_t> data;
  bool operator==(const PrcResource&) const = default;
};

struct PdbImage {
  // Name, attributes, version, dates, modification number, type, creator,
  // seed. appInfoOffset, sortInfoOffset and recordCount are what the file
  // held after a parse; SerializePdbImage computes its own.
  PdbHeader header;
  // A resource database (PRC). ParsePdbImage sets it from the header's
  // kDbAttrResource bit; SerializePdbImage sets or clears that bit from it.
  bool isResource = false;
  std::vector<uint8_t> appInfo;   // empty = no app-info block
  std::vector<uint8_t> sortInfo;  // empty = no sort-info block
  std::vector<PdbRecord> records;      // record databases
  std::vector<PrcResource> resources;  // resource databases
};

// The same database as views into a file image that the caller keeps alive:
// parsing makes no copy of any block or record, and serializing reads the
// data straight from the spans. For large files and for callers that only
// pass records through.
struct PdbRecordView {
  uint8_t attributes = 0;
  uint32_t uniqueId = 0;
  std::span<const uint8_t> data;
};

struct PrcResourceView {
  FourCC type;
  uint16_t id = 0;
  std::span<const uint8_t> data;
};

struct PdbView {
  PdbHeader header;
  bool isResource = false;
  std::span<const uint8_t> appInfo;
  std::span<const uint8_t> sortInfo;
  std::vector<PdbRecordView> records;
  std::vector<PrcResourceView> resources;
};

// Where SerializePdbImage puts the two filler bytes.
enum class FillerPlacement {
  kAfterList,      // right behind the entry list (the usual placement)
  kBeforeData,     // behind the app-info and sort-info blocks
  kNone,           // no filler bytes
};

struct PdbWriteOptions {
  // Byte that fills the name field behind its NUL (the converters use 0x20).
  uint8_t nameFill = 0;
  FillerPlacement filler = FillerPlacement::kAfterList;
};

// Parses a file image. Errors (kFormat): shorter than the header, an entry
// list that runs past the end or overlaps the blocks, a chained list, a
// record or block offset inside the header or list or past the end, offsets
// that fall, an app-info or sort-info block that does not come before the
// first record.
PdbResult<PdbImage> ParsePdbImage(std::span<const uint8_t> bytes);

// As ParsePdbImage, with every block and record a view into `bytes`.
PdbResult<PdbView> ParsePdbView(std::span<const uint8_t> bytes);

// Lays out the file image. Errors (kTooLarge): more than 65,535 records or
// resources, a unique ID above 24 bits, an image of 4 GiB or more; (kName)
// a database name the code page cannot hold (EncodePdbName).
PdbResult<std::vector<uint8_t>> SerializePdbImage(const PdbImage& image,
                                                  const PdbWriteOptions& options = {});
PdbResult<std::vector<uint8_t>> SerializePdbView(const PdbView& view, const PdbWriteOptions& options = {});

// Lays out the same image without holding it: hands `sink` the bytes front
// to back, a piece at a time (the header, the entry list a few hundred
// entries at a time, each block, the data of each record or resource, or of
// records that lie back to back in memory at once), so a large database can
// go straight from where its records live to a file.
// The errors of SerializePdbView come before the first piece; on success,
// the size of the whole image.
PdbResult<uint64_t> StreamPdbView(const PdbView& view, const PdbWriteOptions& options,
                                  const std::function<void(std::span<const uint8_t>)>& sink);

// Reads and parses a whole file (kIo when it cannot be read).
PdbResult<PdbImage> ReadPdbFile(const std::filesystem::path& path);

// Serializes and writes the image to a temporary file in the target's folder
// and renames it over `path` only when it is whole; on any failure the old
// file (if any) is left as it was and no temporary file remains.
PdbStatus WritePdbFile(const std::filesystem::path& path, const PdbImage& image,
                       const PdbWriteOptions& options = {});
// The same for bytes already laid out.
PdbStatus WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace fl::pdb
