// HotSync conduit administration of the sync control: the agent and
// settings conduits, the start-program entry, the backup-conduit switch and
// the HS_ methods. See conduit_admin.h.
#include "synccontrol/conduit_admin.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "converters/common/shared_settings.h"
#include "platform/base/text_width.h"
#include "platform/base/process.h"
#include "platform/base/text.h"
#include "platform/com/com_error.h"
#include "platform/hotsync/conduits.h"
#include "platform/registry/settings.h"
#include "platform/syncsuite_admin/utility.h"

namespace fl::synccontrol {

namespace {

using fl::com::ComError;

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
bool NamesAgentProgram(std::string_view client) {
  return fl::base::ContainsIgnoringCase(client, "\\" + std::string(kAgentProgram)) ||
         fl::base::ContainsIgnoringCase(client, "/" + std::string(kAgentProgram));
}

bool IsDummyBackup(std::string_view fileName) {
  return fl::base::ContainsIgnoringCase(fileName, kDummyBackup);
}

// The Sync Suite utility object's conversion of a creator text.
int32_t UtilityCreatorValue(std::string_view creator) {
  fl::syncsuite::Utility utility;
  return utility.CreatorValue(creator, kUtilityCreatorFlag);
}

std::string StartProgramKey(const std::string& conduitName, const std::string& parent) {
  return conduitName + parent;
}

// ---- the "Disable" records ----

std::string DisableKey(std::string_view creator, std::string_view suffix) {
  return "A" + std::string(creator) + std::string(suffix);
}

constexpr std::string_view kDisabledMark = "-1";
constexpr std::string_view kEnabledMark = "0";

// The saved value of each digit, as the record keeps a registration.
std::vector<std::pair<char, std::string>> SavedDigits(const ConduitRecord& r) {
  // Digit and property: 0-7, 1-1, 2-2, 3-10, 4-6, 5-4, 6-3, 7-8, 8-9, 9-5.
  return {{'0', r.comClient},   {'1', std::to_string(r.creator)},   {'2', r.property2},
          {'3', r.property10},  {'4', r.displayName},               {'5', r.libraryFile},
          {'6', r.property3},   {'7', r.property8},                 {'8', r.property9},
          {'9', std::to_string(r.property5)}};
}

std::string ReadDigit(std::string_view creator, char digit) {
  return fl::registry::GetSetting(kAppShared, kSectionDisable,
                                  DisableKey(creator, std::string_view(&digit, 1)));
}

// The saved creator of a record, when digit "1" holds a number.
std::optional<int32_t> SavedCreator(std::string_view creator) {
  auto saved = fl::registry::ReadSetting(kAppShared, kSectionDisable, DisableKey(creator, "1"));
  if (!saved || !saved->has_value()) return std::nullopt;
  try {
    return fl::com::Variant(**saved).ToInt32();
  } catch (const ComError&) {
    return std::nullopt;
  }
}

// ---- the defaults ----

ConduitRecord FromHotSync(const fl::hotsync::ConduitInfo& i) {
  return ConduitRecord{i.creator,     i.property2,   i.property3, i.libraryFile, i.property5,
                       i.displayName, i.comClient,   i.property8, i.property9,   i.property10};
}

fl::hotsync::ConduitInfo ToHotSync(const ConduitRecord& r) {
  fl::hotsync::ConduitInfo i;
  i.creator = r.creator;
  i.property2 = r.property2;
  i.property3 = r.property3;
  i.libraryFile = r.libraryFile;
  i.property5 = r.property5;
  i.displayName = r.displayName;
  i.comClient = r.comClient;
  i.property8 = r.property8;
  i.property9 = r.property9;
  i.property10 = r.property10;
  return i;
}

class HotSyncConduitManager final : public ConduitManager {
 public:
  std::string CreatorText(int32_t creator) override { return fl::hotsync::CreatorText(creator); }
  int32_t CreatorValue(std::string_view text) override { return fl::hotsync::CreatorValue(text); }
  std::string BackupConduit() override { return fl::hotsync::GetBackupConduit(); }
  ConduitRecord Info(int32_t creator) override {
    return FromHotSync(fl::hotsync::GetConduitInfo(creator));
  }
  std::vector<int32_t> Creators() override { return fl::hotsync::ListConduitCreators(); }
  void Register(const ConduitRecord& record) override {
    fl::hotsync::RegisterConduit(ToHotSync(record));
  }
  // A creator without a registration is already removed.
  void Remove(int32_t creator) override { fl::hotsync::RemoveConduit(creator); }
  void SetBackupConduit(std::string_view fileName) override {
    fl::hotsync::SetBackupConduit(fileName);
  }
  void Restart(int32_t flags) override { fl::hotsync::RestartHotSyncManager(flags); }
  void Apply() override { fl::hotsync::ApplyConduitChanges(); }
};

class DetachedStarter final : public ProgramStarter {
 public:
  void Start(const std::vector<std::string>& argv) override {
    if (argv.empty() || argv[0].empty() || argv[0].front() != '/') {
      throw std::invalid_argument("a program is started by its absolute path");
    }
    fl::base::StartOptions options;
    options.detached = true;
    fl::base::StartProgram(argv, options);
  }
};

}  // namespace

std::unique_ptr<ConduitManager> MakeHotSyncConduitManager() {
  return std::make_unique<HotSyncConduitManager>();
}

std::unique_ptr<ProgramStarter> MakeDetachedStarter() {
  return std::make_unique<DetachedStarter>();
}

ConduitAdmin::ConduitAdmin(ConduitManager* manager, ProgramStarter* starter)
    : ownedManager_(manager == nullptr ? MakeHotSyncConduitManager() : nullptr),
      ownedStarter_(starter == nullptr ? MakeDetachedStarter() : nullptr),
      manager_(manager != nullptr ? manager : ownedManager_.get()),
      starter_(starter != nullptr ? starter : ownedStarter_.get()) {}

// ---- the control's agent creator ----

void ConduitAdmin::LoadCreator(bool loaded) {
  creatorId_ = RecordedCreator();
  if (fl::base::CharCount(creatorId_) != 4 || (loaded && !IsAgentConduitRegistered(creatorId_))) {
    creatorId_ = ChangeMainCreator("calc", kChangeCreatorGuard, creatorId_);
  }
}

void ConduitAdmin::ChangeCreator(std::string_view newCreator, int32_t guard) {
  creatorId_ = ChangeMainCreator(newCreator, guard, creatorId_);
}

// ---- the agent conduit ----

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

// ---- the backup conduit ----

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

// ---- the start-program entry ----

std::string ConduitAdmin::AutoStartExeName(const std::string& conduitName,
                                           const std::string& parent) {
  if (conduitName.empty()) return {};
  std::string value = fl::registry::GetSetting(kAppFerrolink, kSectionStartPrograms,
                                               StartProgramKey(conduitName, parent), "0");
  return value == "0" ? std::string() : value;
}

void ConduitAdmin::SetAutoStartExeName(const std::string& conduitName, const std::string& parent,
                                       std::string_view path) {
  if (conduitName.empty()) {
    throw ComError(kErrConduitNameFirst, "Ferrolink",
                   "Set The Property 'AutoStartConduitName' First ");
  }
  const std::string value(fl::base::TrimSpaces(path));
  const std::string key = StartProgramKey(conduitName, parent);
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
  for (char& c : name) {
    if (c == '|') c = ' ';
  }
  if (!oldName.empty() && !fl::base::EqualsIgnoringCase(name, oldName)) {
    const std::string oldKey = StartProgramKey(oldName, parent);
    const std::string value =
        fl::registry::GetSetting(kAppFerrolink, kSectionStartPrograms, oldKey, "0");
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

// ---- the HS_ methods ----

int32_t ConduitAdmin::HS_ConduitGetCount() {
  cachedCreators_ = manager_->Creators();
  return static_cast<int32_t>(cachedCreators_->size());
}

int32_t ConduitAdmin::HS_ConduitApply() {
  try {
    manager_->Apply();
  } catch (const std::exception&) {
  }
  return 0;
}

int32_t ConduitAdmin::HS_RestartHotSyncMgr(int32_t flags) {
  try {
    manager_->Restart(flags);
  } catch (const std::exception&) {
  }
  return 0;
}

namespace {

// The listed creator at an index of the cached list; nullopt past its end.
std::optional<int32_t> ListedCreator(const std::vector<int32_t>& list, int32_t index) {
  if (index >= 0 && static_cast<std::size_t>(index) >= list.size()) return std::nullopt;
  if (index < 0) {
    throw ComError(kErrSubscriptOutOfRange, "Ferrolink", "Subscript out of range");
  }
  return list[static_cast<std::size_t>(index)];
}

}  // namespace

std::string ConduitAdmin::HS_ConduitGetCreator(int32_t index) {
  if (!cachedCreators_) HS_ConduitGetCount();
  const auto creator = ListedCreator(*cachedCreators_, index);
  if (!creator) return {};
  return manager_->CreatorText(manager_->Info(*creator).creator);
}

std::string ConduitAdmin::HS_ConduitGetDispLayName(int32_t index) {
  if (!cachedCreators_) HS_ConduitGetCount();
  const auto creator = ListedCreator(*cachedCreators_, index);
  if (!creator) return {};
  return manager_->Info(*creator).displayName;
}

std::string ConduitAdmin::HS_ConduitGetFileName(int32_t index) {
  if (!cachedCreators_) HS_ConduitGetCount();
  const auto creator = ListedCreator(*cachedCreators_, index);
  if (!creator) return {};
  return manager_->Info(*creator).libraryFile;
}

int32_t ConduitAdmin::HS_ConduitDisable(std::string_view creator) {
  const int32_t value = manager_->CreatorValue(creator);
  if (value == fl::hotsync::CreatorValue(kSettingsCreator)) return 0;
  cachedCreators_ = manager_->Creators();
  std::optional<ConduitRecord> match;
  for (int32_t listed : *cachedCreators_) {
    ConduitRecord info = manager_->Info(listed);
    if (info.creator == value) {
      match = std::move(info);
      break;
    }
  }
  if (!match) return 0;

  // The store names keys ignoring case: "abcd" and "ABCD" share one record.
  // A record that still holds another conduit's disabled registration is
  // never written over.
  const std::string markKey = DisableKey(creator, "D");
  auto previousMark = fl::registry::ReadSetting(kAppShared, kSectionDisable, markKey);
  if (!previousMark) return 0;
  if (previousMark->value_or("") == kDisabledMark) {
    const auto saved = SavedCreator(creator);
    if (saved && *saved != value) return 0;
  }

  // The registration is removed only once its record is whole; otherwise
  // the record goes back to what it was and the conduit stays registered.
  auto rollBack = [&] {
    if (previousMark->has_value()) {
      fl::registry::SaveSetting(kAppShared, kSectionDisable, markKey, **previousMark);
    } else {
      fl::registry::DeleteSetting(kAppShared, kSectionDisable, markKey);
    }
  };
  if (!fl::registry::SaveSetting(kAppShared, kSectionDisable, markKey, kDisabledMark)) {
    rollBack();
    return 0;
  }
  for (const auto& [digit, text] : SavedDigits(*match)) {
    if (!fl::registry::SaveSetting(kAppShared, kSectionDisable,
                                   DisableKey(creator, std::string_view(&digit, 1)), text)) {
      rollBack();
      return 0;
    }
  }
  try {
    manager_->Remove(value);
  } catch (const std::exception&) {
    rollBack();
    return 0;
  }
  return 1;
}

int32_t ConduitAdmin::HS_ConduitEnable(std::string_view creator) {
  const std::string mark = fl::registry::GetSetting(kAppShared, kSectionDisable,
                                                    DisableKey(creator, "D"), kEnabledMark);
  if (mark == kEnabledMark) return 0;
  ConduitRecord record;
  record.creator = manager_->CreatorValue(creator);
  // A record saved for a creator that differs only in letter case belongs
  // to that other conduit.
  const auto saved = SavedCreator(creator);
  if (saved && *saved != record.creator) return 0;

  record.comClient = ReadDigit(creator, '0');
  record.property2 = ReadDigit(creator, '2');
  record.property10 = ReadDigit(creator, '3');
  record.displayName = ReadDigit(creator, '4');
  record.libraryFile = ReadDigit(creator, '5');
  record.property3 = ReadDigit(creator, '6');
  record.property8 = ReadDigit(creator, '7');
  record.property9 = ReadDigit(creator, '8');
  try {
    record.property5 = fl::com::Variant(ReadDigit(creator, '9')).ToInt32();
  } catch (const ComError&) {
    // A value that is no 32-bit number leaves the property of a new record.
  }
  try {
    manager_->Register(record);
  } catch (const std::exception&) {
    return 0;
  }
  fl::registry::SaveSetting(kAppShared, kSectionDisable, DisableKey(creator, "D"), kEnabledMark);
  return 1;
}

}  // namespace fl::synccontrol
