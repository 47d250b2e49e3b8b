// What an Access file is, told from its first bytes: an SQLite file in this
// system's layout (with its Jet generation, access_sqlite.h), a Jet file
// this system wrote (real Jet 3 or Jet 4 pages with our mark, jet_writer.h),
// a file written by Access (real Jet pages without the mark), or anything
// else. Reads only the bytes it is given; fewer than a header's worth give
// kOther.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace fl::jet {

enum class FileKind { kOther, kOurJet3, kOurJet4, kRealJet3, kRealJet4, kWrittenJet3, kWrittenJet4 };

// The SQLite header's application id that marks our Access files: "FJT3"
// and "FJT4" (big-endian at byte 68), with the layout version 1 as the
// header's user version (byte 60).
inline constexpr uint32_t kMarkerJet3 = 0x464A5433;
inline constexpr uint32_t kMarkerJet4 = 0x464A5434;
inline constexpr uint32_t kLayoutVersion = 1;
// Bytes needed to classify a file.
inline constexpr size_t kHeaderBytes = 100;

// The mark of a Jet file this system wrote: 16 bytes at this offset of
// page 0, a place Access leaves zero in both generations.
inline constexpr size_t kWriterMarkAt = 0x400;
inline constexpr char kWriterMark[17] = "Ferrolink Jet 01";

// kRealJet3/4 for any Jet page 0; the mark needs ClassifyPage.
FileKind ClassifyHeader(std::span<const uint8_t> header);
// Like ClassifyHeader, and a Jet page 0 that holds the mark gives
// kWrittenJet3/4 (fewer than kWriterMarkAt + 16 bytes: no mark).
FileKind ClassifyPage(std::span<const uint8_t> page);
// Reads the first bytes of a file; kOther when it cannot be read.
FileKind ClassifyFile(const std::filesystem::path& file);

}  // namespace fl::jet
