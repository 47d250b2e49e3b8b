// Brissel's unpacking: a transfer database that the agent wrote (type
// "DATY", creator "TAVZ"; version 2 = compressed content; records 0..n-2 the
// content, record n-1 the end marker "OLDU") is joined into a file stream,
// inflated when compressed, and rebuilt into the database it carries.
//
// Streams on card 0:
//   "TmpTavDatCprs"   DATA/TAVZ  joined compressed content
//   "TmpTavDatNormal" DATX/TAVZ  the sequential database image
//   "TavLnkTmpFl"     TEMP/0     inflated content of a left-over stream
// Sequential image: the 78-byte header; the application- and
// sort-information blocks, each behind a 16-bit length; then per entry a
// resource (type, 16-bit id, 16-bit size, data) or a record (attribute byte,
// 3-byte unique id, 16-bit size, data; size 0 makes no record).
//
// Beyond the plain path: a stream that is corrupt or ends early, an image
// that ends early, and running out of storage end with a failure status,
// and the half-built database is deleted again, so a failed rebuild never
// leaves a database that looks whole. The name in an image is read as at
// most 31 bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/handheld/os.h"

namespace fl::agent::brissel {

enum UnpackStatus : uint16_t {
  kUnpackOk = 0,
  kUnpackNotFound = 1,        // no transfer database of that name
  kUnpackUnusable = 2,        // no end marker, too few records, or the stream failed; deleted
  kUnpackInflateNoStart = 12, // inflating could not start (no "Z.lib"); the stream stays
  kUnpackNoDatabase = 13,     // no database could be created
  kUnpackCorruptStream = 14,  // the compressed stream is corrupt, ends early, or storage ran out
  kUnpackCorruptImage = 15,   // the image ends early or storage ran out; nothing is left
  kUnpackCompressed = 3214,   // joined into "TmpTavDatCprs"
  kUnpackFlat = 3244,         // joined into "TmpTavDatNormal"
};

struct StreamName {
  const char* name;
  uint32_t type;
  uint32_t creator;
};
inline constexpr StreamName kCompressedStream{"TmpTavDatCprs", handheld::FourCC("DATA"),
                                              handheld::FourCC("TAVZ")};
inline constexpr StreamName kImageStream{"TmpTavDatNormal", handheld::FourCC("DATX"),
                                         handheld::FourCC("TAVZ")};
inline constexpr StreamName kLeftOverImageStream{"TavLnkTmpFl", handheld::FourCC("TEMP"), 0};

// Screen and outcome of one rebuild, for the install run.
struct RebuildNotes {
  bool inflateStarted = false;
};

// Where an unpack shows its progress below its status line at (50, 0). The
// install run's recovery of a left-over stream shows the same steps in
// places of its own, around its labels.
struct UnpackScreen {
  // The inflating bar: (0, barY), barHeight high.
  int16_t barY = 16;
  int16_t barHeight = 11;
  // A database of the image's name that is replaced: "Delete :" at
  // (deleteX, deleteY), its name at (deleteNameX, deleteY), then the first
  // `unzippingChars` characters of "Unzipping File" and blanks at
  // (deleteX, deleteY).
  int16_t deleteX = 50;
  int16_t deleteY = 0;
  int16_t deleteNameX = 80;
  int unzippingChars = 50;
  // The image's name while its database is built.
  int16_t nameX = 10;
  int16_t nameY = 52;
  // true: the rebuild draws its bar at (0, 16) and clears it and the name
  // line, and every 51st entry's index goes to (120, 0) when the bar wraps.
  // false: no bar; `entriesLabel` at (10, 90) once the database exists, and
  // every 101st entry's index at (124, 90).
  bool entryBar = true;
  std::string_view entriesLabel = {};
};
// The unpack of a transfer database.
inline constexpr UnpackScreen kUnpackScreen{};
// The recovery of a left-over stream by the install run (its entries label
// comes from the logo database).
inline constexpr UnpackScreen kRecoveryScreen{.barY = 51,
                                              .barHeight = 12,
                                              .deleteX = 10,
                                              .deleteY = 90,
                                              .deleteNameX = 40,
                                              .unzippingChars = 40,
                                              .nameX = 10,
                                              .nameY = 75,
                                              .entryBar = false};

uint16_t MakeTmpFile(handheld::Os& os, const char* name);
// Inflates `from` (opened for update) into `to` (opened new). On success
// `from` is deleted.
uint16_t UnzipFile(handheld::Os& os, const StreamName& from = kCompressedStream,
                   const StreamName& to = kImageStream, RebuildNotes* notes = nullptr,
                   const UnpackScreen& screen = kUnpackScreen);
// Rebuilds the database from the sequential image in `from`; deletes the
// stream when the database is whole.
uint16_t AcFile(handheld::Os& os, const StreamName& from = kImageStream, const UnpackScreen& screen = kUnpackScreen);
// MakeTmpFile, then UnzipFile for compressed content, then AcFile.
uint16_t UnpackByName(handheld::Os& os, const char* name);

}  // namespace fl::agent::brissel
