/*
 * Keeps the program HotSync starts for a conduit as a Ferrolink StrtPrc setting, keyed by the
 * conduit name followed by the parent suffix. Reading treats a missing entry and a stored "0"
 * alike as no program. Setting needs a conduit name, and an empty path removes the entry. Renaming
 * moves an existing entry to the new name's key.
 */
#include "platform/base/text.h"
// The host's start-program entry: the program HotSync starts for a conduit.
#include "synccontrol/conduit_admin.h"

#include <string>

#include "platform/com/com_error.h"
#include "platform/registry/settings.h"
#include "synccontrol/conduit_admin_settings.h"

namespace fl::synccontrol {

using fl::com::ComError;
using namespace conduit_settings;

std::string ConduitAdmin::AutoStartExeName(const std::string& conduitName,
                                           const std::string& parent) {
  if (conduitName.empty()) return {};
  std::string value = fl::registry::GetSetting(kAppFerrolink, kSectionStartPrograms,
                                               StartProgramKey(conduitName, parent), "0");
  // "0" is also the default for a missing key, so both cases give an empty name.
  return value == "0" ? std::string() : value;
}

void ConduitAdmin::SetAutoStartExeName(const std::string& conduitName, const std::string& parent,
                                       std::string_view path) {
  // Without a name the key would be the parent suffix alone, so the call raises
  // kErrConduitNameFirst and writes nothing.
  if (conduitName.empty()) {
    throw ComError(kErrConduitNameFirst, "Ferrolink",
                   "Set The Property 'AutoStartConduitName' First ");
  }
  const std::string value(fl::base::TrimSpaces(path));
  const std::string key = StartProgramKey(conduitName, parent);
  // An empty or all-space path deletes the entry instead of storing an empty program.
  if (value.empty()) {
    fl::registry::DeleteSetting(kAppFerrolink, kSectionStartPrograms, key);
  } else {
    fl::registry::SaveSetting(kAppFerrolink, kSectionStartPrograms, key, value);
  }
}

std::string ConduitAdmin::RenameAutoStartConduit(const std::string& oldName,
                                                 const std::string& parent,
                                                 std::string_view newName) {
  std::string name(fl::base::TrimSpaces(newName));
  // For example, " Sync|A " becomes "Sync A", and that name is returned whether or not an entry
  // moved.
  for (char& c : name) {
    if (c == '|') c = ' ';
  }
  // A rename that changes only letter case leaves the entry under its old key.
  if (!oldName.empty() && !fl::base::EqualsIgnoringCase(name, oldName)) {
    const std::string oldKey = StartProgramKey(oldName, parent);
    const std::string value =
        fl::registry::GetSetting(kAppFerrolink, kSectionStartPrograms, oldKey, "0");
    // Only a stored program moves; "0" means there is none.
    if (value != "0") {
      fl::registry::DeleteSetting(kAppFerrolink, kSectionStartPrograms, oldKey);
      // Without a name the entry could never be read or removed again, yet
      // the agent would go on starting its program: it goes with the name.
      if (!name.empty()) {
        fl::registry::SaveSetting(kAppFerrolink, kSectionStartPrograms,
                                  StartProgramKey(name, parent), value);
      }
    }
  }
  return name;
}

}  // namespace fl::synccontrol
