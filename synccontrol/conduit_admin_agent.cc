#include "platform/base/text.h"
// The agent conduit: the control's agent creator, the agent's and the
// settings program's registrations, and the creator they are recorded under.
#include "synccontrol/conduit_admin.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

#include "converters/common/shared_settings.h"
#include "platform/base/win_error.h"
#include "platform/base/text_width.h"
#include "platform/com/com_error.h"
#include "platform/hotsync_admin/conduits.h"
#include "platform/registry/settings.h"
#include "synccontrol/conduit_admin_settings.h"

namespace fl::synccontrol {

using fl::com::ComError;
using namespace conduit_settings;

void ConduitAdmin::LoadCreator(bool loaded) {
  creatorId_ = RecordedCreator();
  if (fl::base::CharCount(creatorId_) != 4 || (loaded && !IsAgentConduitRegistered(creatorId_))) {
    creatorId_ = ChangeMainCreator("calc", kChangeCreatorGuard, creatorId_);
  }
}

void ConduitAdmin::ChangeCreator(std::string_view newCreator, int32_t guard) {
  creatorId_ = ChangeMainCreator(newCreator, guard, creatorId_);
}

std::string ConduitAdmin::ChangeMainCreator(std::string_view newCreator, int32_t guard,
                                            const std::string& currentCreator) {
  if (fl::base::CharCount(newCreator) != 4) {
    throw ComError(kErrChangeCreator, "Change Creator", "Wrong Creator String");
  }
  if (guard != kChangeCreatorGuard) {
    throw ComError(kErrChangeCreator, "Change Creator", "Wrong Creator String Magic Number");
  }
  // From here on a failed step is passed over and the next one runs.
  const std::string systemDir = fl::converters::GetSystemDir();

  // Every earlier registration of the agent goes, whatever its creator.
  try {
    for (int32_t creator : manager_->Creators()) {
      try {
        const std::string client = manager_->Info(creator).comClient;
        if (fl::base::EqualsIgnoringCase(client, kStaleAgentClass) || NamesAgentProgram(client)) {
          manager_->Remove(creator);
        }
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }

  // The settings conduit, registered anew for the settings program.
  std::optional<int32_t> settingsCreator;
  try {
    settingsCreator = UtilityCreatorValue(kSettingsCreator);
    manager_->Remove(*settingsCreator);
  } catch (const std::exception&) {
  }
  if (!systemDir.empty()) {
    try {
      starter_->Start({systemDir + std::string(kSettingsProgram), "/REGSERVER"});
    } catch (const fl::base::SystemError& e) {
      // A settings program refused by the rule of code is not run; why is
      // told on standard error, as every refused start is, and the steps
      // after it still run.
      if (e.Errno() == EACCES) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, e.what());
    } catch (const std::exception&) {
    }
  }
  if (settingsCreator) {
    try {
      ConduitRecord settings;
      settings.creator = *settingsCreator;
      settings.comClient = std::string(kSettingsClient);
      settings.displayName = std::string(kSettingsDisplayName);
      settings.property5 = kSettingsProperty5;
      settings.libraryFile = std::string(fl::hotsync::kComConduitHost);
      manager_->Register(settings);
    } catch (const std::exception&) {
    }
  }

  // The agent under the new creator, in place of that application's own
  // conduit. Without a creator value or a system folder there is nothing
  // sound to register.
  bool registered = false;
  std::optional<int32_t> agentCreator;
  try {
    agentCreator = UtilityCreatorValue(newCreator);
    manager_->Remove(*agentCreator);
  } catch (const std::exception&) {
  }
  if (agentCreator && !systemDir.empty()) {
    try {
      ConduitRecord agent;
      agent.creator = *agentCreator;
      agent.comClient = systemDir + std::string(kAgentProgram);
      agent.displayName = std::string(kAgentDisplayName);
      agent.property5 = kAgentProperty5;
      agent.libraryFile = std::string(fl::hotsync::kComConduitHost);
      manager_->Register(agent);
      registered = true;
    } catch (const std::exception&) {
    }
  }
  try {
    manager_->Apply();
  } catch (const std::exception&) {
  }

  // Only a registration that exists is recorded: a creator written after a
  // failed registration would name a conduit nobody registered.
  if (!registered) return currentCreator;
  fl::registry::SaveSetting(kAppShared, kSectionMains, kKeyAgentCreator, newCreator);
  return std::string(newCreator);
}

bool ConduitAdmin::IsAgentConduitRegistered(std::string_view creator) {
  int32_t value = 0;
  std::string client;
  try {
    value = UtilityCreatorValue(creator);
    client = manager_->Info(value).comClient;
  } catch (const std::exception&) {
    return false;
  }
  if (fl::base::ContainsIgnoringCase(client, kStaleAgentClass)) {
    try {
      manager_->Remove(value);
    } catch (const std::exception&) {
    }
    return false;
  }
  return NamesAgentProgram(client);
}

std::string ConduitAdmin::RecordedCreator() {
  return fl::registry::GetSetting(kAppShared, kSectionMains, kKeyAgentCreator, "0");
}

}  // namespace fl::synccontrol
