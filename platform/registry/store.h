// The one SQLite store that holds the settings (settings.h) and the registry
// keys (keys.h). It is opened lazily, once per process, at
// fl::base::RegistryStorePath() (a changed FERROLINK_ROOT opens the new
// store); a forked child never reuses its parent's connection but opens its
// own. The store runs in WAL mode; every change is one BEGIN IMMEDIATE
// transaction; a process that finds the store locked waits up to
// kBusyTimeout on the default clock (fl::base::DefaultClock()) and then
// reports kTimeout.
#pragma once

#include <filesystem>

#include "platform/base/clock.h"
#include "platform/registry/status.h"

namespace fl::registry {

inline constexpr fl::base::Duration kBusyTimeout = std::chrono::seconds(10);

// The path of the store this process uses now.
std::filesystem::path StorePath();

// Opens (creating when missing) the store now, so that a program can report
// an unusable store at start-up. Every other operation opens it on demand.
Status CheckStore();

// Closes this process's connection; the next operation opens it again.
void CloseStore();

}  // namespace fl::registry
