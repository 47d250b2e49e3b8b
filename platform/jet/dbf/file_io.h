// The codec's own file access: read-only descriptors and exact positioned
// reads, each failure a DbfError naming the file. (Its little-endian fields
// are platform/base/le_fields.h.)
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

}  // namespace fl::jet::dbf::io
