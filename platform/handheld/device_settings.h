// The settings of a simulated handheld (user, ids, ROM version, card 0,
// clock offset, storage limits, alarms) and their file, "device.txt": text,
// one "key=value" per line after a format line; text values are percent
// escaped, unknown keys are ignored (left for newer versions).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/handheld/palm_types.h"

namespace fl::handheld {

struct VersionPair {
  int16_t first = 0;
  int16_t second = 0;
  bool operator==(const VersionPair&) const = default;
};

// Card 0 as the desktop sees it. The six values are the card's facts the
// Sync Suite reports: A the card number, B the ROM size in KB, C the RAM
// size in KB, the card's name, D the card version, E the creation date of
// the card (Palm seconds).
struct CardInfo {
  int32_t valueA = 0;        // card number
  int32_t valueB = 4096;     // ROM size, KB
  int32_t valueC = 16384;    // RAM size, KB
  std::string text = "PalmCard";
  int32_t valueD = 1;        // card version
  int32_t valueE = 0;        // creation date of the card
  bool operator==(const CardInfo&) const = default;
};

// The user the handheld was last synchronized with.
struct HandheldUser {
  std::string name;     // UTF-8 (the desktop's view)
  uint32_t id = 0;
  uint32_t number = 0;  // the id of the desktop it last synchronized with
  bool operator==(const HandheldUser&) const = default;
};

struct Alarm {
  uint32_t creator = 0;   // application the alarm belongs to
  uint32_t seconds = 0;   // device clock, Palm seconds
  uint32_t ref = 0;       // passed back in the launch
  bool quiet = false;
  bool operator==(const Alarm&) const = default;
};

struct DeviceSettings {
  HandheldUser user;
  uint32_t romVersion = MakeRomVersion(4, 1);
  VersionPair versionPair1{1, 2};  // the Sync Suite's interface version
  VersionPair versionPair2{4, 1};  // the handheld's ROM version, major and minor
  int32_t systemValue = 0;         // the handheld's product id
  std::string systemText;          // the handheld's serial number text (UTF-8)
  CardInfo card;
  // Device clock = the host clock's local time + this many seconds.
  int64_t clockOffset = 0;
  // RAM for chunks of RAM databases and loose chunks, in bytes.
  uint64_t storageLimit = 64ull << 20;
  // Largest chunk (record, resource, block) in bytes.
  uint32_t chunkLimit = 65535;
  std::vector<Alarm> alarms;  // at most one per creator
  bool operator==(const DeviceSettings&) const = default;
};

// The text of the settings file.
std::string FormatSettings(const DeviceSettings& settings);
// Reads that text back; throws DeviceError naming `file` and the line for
// text that is not a settings file.
DeviceSettings ParseSettings(const std::string& text, const std::filesystem::path& file);

}  // namespace fl::handheld
