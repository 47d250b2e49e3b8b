// The HS_ methods over HotSync Manager's conduit registrations, and the
// "Disable" records that keep a disabled conduit's registration.
#include "synccontrol/conduit_admin.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/hotsync_admin/conduits.h"
#include "platform/registry/settings.h"
#include "synccontrol/conduit_admin_settings.h"

namespace fl::synccontrol {

using fl::com::ComError;
using namespace conduit_settings;

namespace {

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

}  // namespace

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
