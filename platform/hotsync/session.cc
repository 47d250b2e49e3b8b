/*
 * Writes, reads and finds the per-HotSync session file that tells conduits about the running
 * HotSync, along with the cancel marker beside it. The file is a header line followed by key=value
 * lines with percent-escaped values, so WriteSessionFile and ReadSessionFile must agree on the
 * keys. A process finds its session through the kSessionEnv environment variable. The marker is
 * the session path with a ".cancel" extension, and its mere existence means the HotSync is
 * cancelling. Files are named by the HotSync's pid, which lets RemoveStaleSessionFiles delete
 * those of processes that have ended.
 */
#include "platform/hotsync/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>

#include "platform/base/atomic_file.h"
#include "platform/base/escape.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/root.h"
#include "platform/hotsync_admin/hotsync_error.h"

namespace fl::hotsync {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "ferrolink-hotsync-session 1";
// ReadSessionFile refuses anything larger than 64 KiB.
constexpr std::uintmax_t kMaxSessionBytes = 64 * 1024;



// The whole text must be a number: "", "12x" or a value out of range for Int all give nullopt.
template <class Int>
std::optional<Int> ParseInt(const std::string& text) {
  Int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

fs::path SessionFolder() {
  return fl::base::PrivateFolder("hotsync-run");
}

fs::path SessionFileFor(int32_t pid) {
  return SessionFolder() / ("session-" + std::to_string(pid) + ".txt");
}

// For example, session-1234.txt becomes session-1234.cancel in the same folder.
fs::path CancelMarkerFor(const fs::path& sessionFile) {
  fs::path marker = sessionFile;
  marker.replace_extension(".cancel");
  return marker;
}

void WriteSessionFile(const fs::path& file, const Session& s) {
  std::string text(kHeader);
  text += '\n';
  auto put = [&](std::string_view key, std::string_view value) {
    text += key;
    text += '=';
    // The reader splits each line at its first '=', then unescapes the value with PercentUnescape.
    text += base::PercentEscape(value);
    text += '\n';
  };
  put("userName", s.userName);
  put("userId", std::to_string(s.userId));
  put("userFolder", s.userFolder.string());
  put("dataRoot", s.dataRoot.string());
  put("deviceFolder", s.deviceFolder.string());
  put("installQueue", s.installQueue.string());
  put("syncType", std::to_string(s.syncType));
  put("hotsyncPid", std::to_string(s.hotsyncPid));
  put("progressWindow", std::to_string(s.progressWindow));
  // Whole at once through a rename, so a conduit never reads half of it. It
  // lives only as long as the HotSync, so it is not forced to disk: that
  // would cost the start of every HotSync two syncs.
  base::AtomicFile out(file);
  out.Write(text);
  out.CommitUnsynced();
}

// A missing, oversized, cut or malformed file gives nullopt rather than an exception.
std::optional<Session> ReadSessionFile(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec || size > kMaxSessionBytes) return std::nullopt;
  std::string text;
  try {
    text = fl::base::ReadWholeText(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::map<std::string, std::string> values;
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    // Every line, the last included, must end in '\n'; the writer always ends it so.
    if (eol == std::string::npos) return std::nullopt;  // a cut file
    std::string_view line(text.data() + pos, eol - pos);
    pos = eol + 1;
    if (first) {
      if (line != kHeader) return std::nullopt;
      first = false;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    auto value = base::PercentUnescape(line.substr(eq + 1));
    if (!value) return std::nullopt;
    // For a repeated key, the later line wins.
    values[std::string(line.substr(0, eq))] = std::move(*value);
  }
  // An empty file has no header and is rejected.
  if (first) return std::nullopt;
  // All nine keys are required; any unknown keys are ignored.
  for (const char* key : {"userName", "userId", "userFolder", "dataRoot", "deviceFolder",
                          "installQueue", "syncType", "hotsyncPid", "progressWindow"}) {
    if (!values.count(key)) return std::nullopt;
  }
  Session s;
  auto id = ParseInt<int32_t>(values["userId"]);
  auto type = ParseInt<int32_t>(values["syncType"]);
  auto pid = ParseInt<int32_t>(values["hotsyncPid"]);
  auto window = ParseInt<uint32_t>(values["progressWindow"]);
  if (!id || !type || !pid || !window) return std::nullopt;
  s.userName = values["userName"];
  s.userId = *id;
  s.userFolder = values["userFolder"];
  s.dataRoot = values["dataRoot"];
  s.deviceFolder = values["deviceFolder"];
  s.installQueue = values["installQueue"];
  s.syncType = *type;
  s.hotsyncPid = *pid;
  s.progressWindow = *window;
  s.sessionFile = file;
  return s;
}

std::optional<Session> CurrentSession() {
  const char* file = std::getenv(kSessionEnv);
  if (file == nullptr || *file == '\0') return std::nullopt;
  return ReadSessionFile(file);
}

// Only the marker is checked; the session file itself is not read.
bool IsHotSyncCancelling() {
  const char* file = std::getenv(kSessionEnv);
  if (file == nullptr || *file == '\0') return false;
  std::error_code ec;
  return fs::exists(CancelMarkerFor(file), ec);
}

// For example, "session-1234.cancel" gives rest "1234.cancel" and pid 1234, so both the session
// file and the marker of a dead pid are removed. A missing folder leaves ec set and the loop
// empty.
void RemoveStaleSessionFiles() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(SessionFolder(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("session-", 0) != 0) continue;
    const std::string rest = name.substr(8);
    const size_t dot = rest.find('.');
    if (dot == std::string::npos) continue;
    int32_t pid = 0;
    try {
      pid = std::stoi(rest.substr(0, dot));
    } catch (const std::exception&) {
      continue;
    }
    // This process's own files and unparsable or non-positive pids are left alone.
    if (pid > 0 && pid != ::getpid() && !fl::base::IsProcessAlive(pid)) fs::remove(entry.path(), ec);
  }
}

}  // namespace fl::hotsync
