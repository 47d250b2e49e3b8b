#include "platform/base/text.h"
// HotSync's backup conduit switched off (the dummy backup conduit) and on
// again.
#include "synccontrol/conduit_admin.h"

#include <string>

#include "converters/common/shared_settings.h"
#include "platform/com/com_error.h"
#include "platform/hotsync_admin/conduits.h"
#include "platform/registry/settings.h"
#include "synccontrol/conduit_admin_settings.h"

namespace fl::synccontrol {

using fl::com::ComError;
using namespace conduit_settings;

bool ConduitAdmin::SetBackupConduitState(int16_t mode) {
  std::string current;
  try {
    current = manager_->BackupConduit();
  } catch (const std::exception&) {
    // Nothing is known of the backup conduit: it is left as it is.
    return false;
  }
  const bool dummyInPlace = IsDummyBackup(current);
  if (mode == 0) return dummyInPlace;

  if (mode == 2) {
    if (dummyInPlace) return false;
    // The dummy goes in only once the conduit it replaces is remembered;
    // otherwise a later restore could not bring it back.
    if (fl::base::TrimSpaces(current).empty()) return false;
    if (!fl::registry::SaveSetting(kAppShared, kSectionMains, kKeyBackupConduit, current)) {
      return false;
    }
    try {
      manager_->SetBackupConduit(fl::converters::GetSystemDir() + std::string(kDummyBackup));
    } catch (const std::exception&) {
    }
  } else {
    if (!dummyInPlace) return false;
    std::string saved = fl::registry::GetSetting(kAppShared, kSectionMains, kKeyBackupConduit,
                                                 fl::hotsync::kDefaultBackupConduit);
    if (fl::base::TrimSpaces(saved).empty()) {
      saved = std::string(fl::hotsync::kDefaultBackupConduit);
    }
    try {
      manager_->SetBackupConduit(saved);
    } catch (const std::exception&) {
    }
  }
  try {
    manager_->Restart(0);
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace fl::synccontrol
