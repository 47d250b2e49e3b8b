// The settings and names the sync control's conduit administration shares
// with the agent and HotSync Manager: the settings' names, the two
// registrations the control makes, and the tests for the agent program and
// the dummy backup conduit. Private to the conduit administration
// (conduit_admin*.cc).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/text.h"
#include "platform/hotsync_admin/utility.h"

namespace fl::synccontrol::conduit_settings {

// The settings the control shares with the agent.
constexpr std::string_view kAppFerrolink = "Ferrolink";
constexpr std::string_view kSectionStartPrograms = "StrtPrc";
constexpr std::string_view kAppShared = "SCorvalex";
constexpr std::string_view kSectionMains = "Mains";
constexpr std::string_view kKeyAgentCreator = "CRIDV9Exe";
constexpr std::string_view kKeyBackupConduit = "BackCnduit";
constexpr std::string_view kSectionDisable = "Disable";

// The two registrations this control makes.
constexpr std::string_view kSettingsCreator = "P0BA";
constexpr std::string_view kSettingsClient = "FerrolinkPrefs.CNotify";
constexpr std::string_view kSettingsDisplayName = "Ferrolink Settings";
constexpr int32_t kSettingsProperty5 = 3;
constexpr std::string_view kAgentProgram = "FerrolinkExe.exe";
constexpr std::string_view kAgentDisplayName = "Ferrolink Activex";
constexpr int32_t kAgentProperty5 = 0;
// The agent's older in-process class: a conduit naming it is a stale
// registration of the agent.
constexpr std::string_view kStaleAgentClass = "Corvalex.CNotify";

constexpr std::string_view kSettingsProgram = "Brannoc.exe";
constexpr std::string_view kDummyBackup = "DummyBackup.exe";

// The platform's number of the creator conversion of the Sync Suite's
// utility object.
constexpr int32_t kUtilityCreatorFlag = -1;

// The agent program in a COM client, whichever separator the path uses.
inline bool NamesAgentProgram(std::string_view client) {
  return fl::base::ContainsIgnoringCase(client, "\\" + std::string(kAgentProgram)) ||
         fl::base::ContainsIgnoringCase(client, "/" + std::string(kAgentProgram));
}

inline bool IsDummyBackup(std::string_view fileName) {
  return fl::base::ContainsIgnoringCase(fileName, kDummyBackup);
}

// The Sync Suite utility object's conversion of a creator text.
inline int32_t UtilityCreatorValue(std::string_view creator) {
  fl::syncsuite::Utility utility;
  return utility.CreatorValue(creator, kUtilityCreatorFlag);
}

inline std::string StartProgramKey(const std::string& conduitName, const std::string& parent) {
  return conduitName + parent;
}

}  // namespace fl::synccontrol::conduit_settings
