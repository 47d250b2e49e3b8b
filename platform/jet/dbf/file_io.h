// The codec's own file access: read-only descriptors and exact positioned
// reads, each failure a DbfError naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace fl::jet::dbf::io {

// Opens for reading; returns the descriptor and sets *size. Throws DbfError.
int OpenForReading(const std::filesystem::path& path, uint64_t* size);
void Close(int fd);
// Reads up to `size` bytes at `offset`; returns how many it read (fewer only
// at the end of the file). Throws DbfError on a read error.
size_t ReadAt(int fd, uint64_t offset, uint8_t* out, size_t size, const std::filesystem::path& path);

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace fl::jet::dbf::io
