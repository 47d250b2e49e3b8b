// The session a HotSync hands to the conduits it runs.
//
// While `hotsync sync` runs a conduit it keeps a session file
// <root>/hotsync-run/session-<pid>.txt and names it in the environment
// variable FERROLINK_HOTSYNC_SESSION: in the environment of a conduit program
// it starts, and in its own environment while an in-process (ProgID) conduit
// runs. FERROLINK_ROOT names the same root in both. A conduit calls
// CurrentSession() to learn the user, the user's folder, the device and the
// install queue, and IsHotSyncCancelling() to learn whether the user has
// cancelled the HotSync.
//
// The device is free while a conduit runs: hotsync gives up its lock before
// it starts the conduit and takes it again when the conduit has ended, so
// the conduit opens deviceFolder itself (fl::handheld::Device::Open) and
// must close it before it returns or exits.
//
// Cancelling creates the marker file session-<pid>.cancel beside the session
// file and turns the text of the progress window's child into kCancelText.
// The marker appears at once, whatever hotsync's thread is doing (the
// signal handler and the --cancel-after timer make it themselves); the
// window text changes when hotsync's thread next runs: at once while it
// waits for a conduit program, only after the call for an in-process
// conduit. So an in-process conduit asks IsHotSyncCancelling().
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fl::hotsync {

inline constexpr const char* kSessionEnv = "FERROLINK_HOTSYNC_SESSION";
// HotSync Manager's progress text while a HotSync is being cancelled.
inline constexpr std::string_view kCancelText = "Canceling - this may take 1 minute";

struct Session {
  std::string userName;                 // UTF-8
  int32_t userId = 0;
  std::filesystem::path userFolder;     // absolute, inside dataRoot
  std::filesystem::path dataRoot;       // the HotSync data root
  std::filesystem::path deviceFolder;   // the simulated handheld
  std::filesystem::path installQueue;   // the user's install queue folder
  int32_t syncType = 0;                 // 0 neither side, 1 the desktop, 2 the handheld
  int32_t hotsyncPid = 0;               // the process running the HotSync
  uint32_t progressWindow = 0;          // its progress window (a desktop handle)
  std::filesystem::path sessionFile;    // where this session was read from

  bool operator==(const Session&) const = default;
};

// The session handed to this process, or nullopt when the process runs
// outside a HotSync (no FERROLINK_HOTSYNC_SESSION, or a file that is gone or
// unreadable).
std::optional<Session> CurrentSession();
// True once the HotSync of the current session is being cancelled (false
// outside a HotSync).
bool IsHotSyncCancelling();

// ---- for hotsync itself ----
// <root>/hotsync-run, created private to the user.
std::filesystem::path SessionFolder();
// session-<pid>.txt in SessionFolder().
std::filesystem::path SessionFileFor(int32_t pid);
// The cancel marker beside a session file.
std::filesystem::path CancelMarkerFor(const std::filesystem::path& sessionFile);
// Writes a session file whole (temporary name, then rename; not synced to
// disk: it lives only as long as its HotSync).
void WriteSessionFile(const std::filesystem::path& file, const Session& session);
// Reads a session file; nullopt when it is missing, too large or malformed.
std::optional<Session> ReadSessionFile(const std::filesystem::path& file);
// Removes the session files of HotSyncs whose process has gone.
void RemoveStaleSessionFiles();

}  // namespace fl::hotsync
