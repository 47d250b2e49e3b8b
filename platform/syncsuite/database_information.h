// One database's information as the Sync Suite reports it: a snapshot
// taken by DbQuery::Information (query.h). Promises values as they stood
// when the snapshot was taken; it never reaches the handheld again and is
// never updated by later writes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/civil_time.h"

namespace fl::syncsuite {

// A snapshot of one database's information, taken by DbQuery::Information.
class DatabaseInformation {
 public:
  std::string Name() const;          // UTF-8
  uint32_t Creator() const;          // 32-bit code
  uint32_t Type() const;
  int32_t Version() const;
  int32_t Attributes() const;        // 1 resource, 0x200 launchable data, ...
  int32_t InfoValue1() const;        // the modification number
  base::CivilTime Created() const;
  base::CivilTime Modified() const;
  base::CivilTime BackedUp() const;
  int32_t InfoValue2() const;        // the unique-id seed
  int32_t AppInfoSize() const;
  int32_t SortInfoSize() const;
  bool IsRom() const { return rom_; }

 private:
  friend class DbQuery;
  std::string name_;
  uint32_t creator_ = 0, type_ = 0;
  int32_t version_ = 0, attributes_ = 0, modificationNumber_ = 0, uniqueIdSeed_ = 0;
  uint32_t created_ = 0, modified_ = 0, backedUp_ = 0;
  int32_t appInfoSize_ = 0, sortInfoSize_ = 0;
  bool rom_ = false;
};

}  // namespace fl::syncsuite
