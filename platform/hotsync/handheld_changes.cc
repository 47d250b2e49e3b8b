/*
 * Compares two snapshots of the handheld's databases, keyed by name, and collects the creators of
 * databases that were added or removed, or whose facts changed. A database whose information
 * cannot be read is skipped when a snapshot is taken.
 */
#include "platform/hotsync/handheld_changes.h"

namespace fl::hotsync {

HandheldSnapshot TakeSnapshot(const handheld::Device& device) {
  HandheldSnapshot snap;
  for (uint16_t i = 0; i < device.NumDatabases(); ++i) {
    handheld::DatabaseInfo info;
    if (device.GetDatabaseInfo(device.DatabaseAt(i), info) != handheld::kErrNone) continue;
    snap[info.name] = DbFacts{info.creator, info.created, info.modified, info.modNum};
  }
  return snap;
}

std::set<uint32_t> TouchedCreators(const HandheldSnapshot& before, const HandheldSnapshot& after) {
  std::set<uint32_t> touched;
  for (const auto& [name, facts] : after) {
    auto it = before.find(name);
    if (it == before.end() || !(it->second == facts)) touched.insert(facts.creator);
  }
  for (const auto& [name, facts] : before) {
    // A deleted database counts under the creator it had before.
    if (!after.count(name)) touched.insert(facts.creator);
  }
  return touched;
}

}  // namespace fl::hotsync
