/*
 * Edits the header attribute word of a database file in place, reading and rewriting only its two
 * big-endian bytes.
 */
#include "platform/pdb/pdb_layout.h"

#include <fstream>

namespace fl::pdb {

bool ClearPdbFileAttributes(const std::filesystem::path& path, uint16_t bits) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) return false;
  f.seekg(0, std::ios::end);
  // A file shorter than the header has no attribute word to edit, so nothing is written.
  if (f.tellg() < std::streamoff(kPdbHeaderSize)) return false;
  char attr[2] = {};
  f.seekg(kPdbAttributesAt);
  if (!f.read(attr, 2)) return false;
  const uint16_t was = be::Get16(reinterpret_cast<const uint8_t*>(attr));
  be::Put16(reinterpret_cast<uint8_t*>(attr), static_cast<uint16_t>(was & ~bits));
  f.seekp(kPdbAttributesAt);
  return static_cast<bool>(f.write(attr, 2));
}

}  // namespace fl::pdb
