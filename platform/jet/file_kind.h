// What an Access file is, told from its first bytes: an SQLite file in this
// system's layout (with its Jet generation, access_sqlite.h), a file written
// by Access (real Jet 3 or Jet 4 pages), or anything else. Reads only the
// bytes it is given; fewer than a header's worth give kOther.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace fl::jet {

enum class FileKind { kOther, kOurJet3, kOurJet4, kRealJet3, kRealJet4 };

// The SQLite header's application id that marks our Access files: "FJT3"
// and "FJT4" (big-endian at byte 68), with the layout version 1 as the
// header's user version (byte 60).
inline constexpr uint32_t kMarkerJet3 = 0x464A5433;
inline constexpr uint32_t kMarkerJet4 = 0x464A5434;
inline constexpr uint32_t kLayoutVersion = 1;
// Bytes needed to classify a file.
inline constexpr size_t kHeaderBytes = 100;

FileKind ClassifyHeader(std::span<const uint8_t> header);
// Reads the first kHeaderBytes of a file; kOther when it cannot be read.
FileKind ClassifyFile(const std::filesystem::path& file);

}  // namespace fl::jet
