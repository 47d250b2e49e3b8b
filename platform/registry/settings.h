// Per-user settings addressed by application, section and key, shared by the
// agent, the sync control and every other program of the user ("SCorvalex" /
// "Conduit" / "Info1", "Ferrolink" / "StrtPrc" / ..., "Ferrolink" / "Debug" /
// "Value"). Values are text.
//
// The settings live in the one registry store under the root
// (fl::base::RegistryStorePath()); every process of the user sees every
// change at once, and each change is one transaction, so programs writing at
// the same time lose nothing. Application, section and key names compare
// ignoring ASCII case and keep the case they were first written in. Any text
// is a valid name or value (quotes, "\\", "|", newlines...): it is stored
// literally.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/status.h"

namespace fl::registry {

// Key/value pairs of one section, in the order the keys were first written.
using SettingPairs = std::vector<std::pair<std::string, std::string>>;

// The value of a setting, or default_value when the setting does not exist
// or the store cannot be read (a failed read never stops the caller).
std::string GetSetting(std::string_view app, std::string_view section, std::string_view key,
                       std::string_view default_value = {});

// As GetSetting, but tells "missing" (an empty optional) from a store that
// cannot be read (a failed status).
Result<std::optional<std::string>> ReadSetting(std::string_view app, std::string_view section,
                                               std::string_view key);

// Creates or replaces a setting. A replaced setting keeps its place in the
// section's order and the case of its first-written names.
Status SaveSetting(std::string_view app, std::string_view section, std::string_view key,
                   std::string_view value);

// Deletes one setting; kFileNotFound when it does not exist.
Status DeleteSetting(std::string_view app, std::string_view section, std::string_view key);
// Deletes every setting of a section; kFileNotFound when it holds none.
Status DeleteSettingSection(std::string_view app, std::string_view section);
// Deletes every setting of an application; kFileNotFound when it has none.
Status DeleteSettingApplication(std::string_view app);

// All key/value pairs of a section, in the order the keys were first written
// (a re-save keeps the place; a key deleted and saved again goes last). A
// section that does not exist gives an empty list.
Result<SettingPairs> GetAllSettings(std::string_view app, std::string_view section);

// The names of the applications that hold settings, and the sections of an
// application, each as first written, in the order first written.
Result<std::vector<std::string>> ListSettingApplications();
Result<std::vector<std::string>> ListSettingSections(std::string_view app);

}  // namespace fl::registry
