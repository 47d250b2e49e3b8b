// What a HotSync changed on the handheld: a snapshot of every database's
// creator, creation and modification dates and modification number, taken
// before and after, and the creators whose databases differ between the
// two (created, installed, changed or deleted). Those creators' applications
// get launch code 3 after the HotSync. Reads the device only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/handheld/device.h"

namespace fl::hotsync {

struct DbFacts {
  uint32_t creator = 0;
  uint32_t created = 0;
  uint32_t modified = 0;
  uint32_t modNum = 0;
  bool operator==(const DbFacts&) const = default;
};
// Database name -> its facts; a database whose information cannot be read
// is left out.
using HandheldSnapshot = std::map<std::string, DbFacts>;

HandheldSnapshot TakeSnapshot(const handheld::Device& device);
// The creators of databases that appear, disappear or differ.
std::set<uint32_t> TouchedCreators(const HandheldSnapshot& before, const HandheldSnapshot& after);

}  // namespace fl::hotsync
