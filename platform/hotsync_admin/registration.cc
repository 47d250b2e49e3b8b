/*
 * Writes Palm Desktop's registry entries for HotSync. The program and data-folder paths are made
 * absolute by Absolute and written through SetText, and the two remaining keys are only created.
 * Any store failure goes through Failed as one HotSyncError.
 */
#include "platform/hotsync_admin/registration.h"

#include <string>
#include <string_view>
#include <system_error>

#include "platform/base/root.h"
#include "platform/hotsync_admin/hotsync_error.h"
#include "platform/registry/keys.h"

namespace fl::hotsync {
namespace {

namespace fs = std::filesystem;
using fl::registry::Hive;
using fl::registry::Key;
using fl::registry::Value;

[[noreturn]] void Failed(const fl::registry::Status& s) {
  throw HotSyncError("cannot register HotSync Manager with Palm Desktop: " + s.text);
}

Key CreateKey(Hive hive, const std::string& path) {
  auto key = Key::Create(hive, path);
  if (!key) Failed(key.status());
  return *key;
}

void SetText(const Key& key, std::string_view name, const std::string& text) {
  auto old = key.QueryValue(name);
  // An equal text value is left untouched, so a repeated registration writes nothing; a value of
  // another kind is overwritten.
  if (old && old->kind() == fl::registry::ValueKind::kText && old->text() == text) return;
  auto s = key.SetValue(name, Value::Text(text));
  if (!s) Failed(s);
}

// An absolute path with "/" between its parts and no final separator.
std::string Absolute(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  // If absolute() fails, the given path is used as it is. Example: "/data/hotsync/" normalizes and
  // trims to "/data/hotsync", while "/" stays "/".
  std::string text = (ec ? p : abs).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

fs::path RunningProgramPath() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw HotSyncError("cannot tell where the hotsync program is: " + ec.message());
  return self;
}

void WriteDesktopRegistration(const fs::path& program) {
  const std::string programPath = Absolute(program.empty() ? RunningProgramPath() : program);
  const std::string dataFolder = Absolute(fl::base::HotSyncDataRoot());
  const std::string userKey = kPalmDesktopUserKey;

  const Key core = CreateKey(Hive::kCurrentUser, userKey + "\\Core");
  SetText(core, "HotSyncPath", programPath);
  SetText(core, "Path", dataFolder);
  // These keys get no values here, and values others put beneath them stay.
  CreateKey(Hive::kCurrentUser, userKey + "\\" + kHotSyncManagerSubKey);
  CreateKey(Hive::kLocalMachine, std::string(kPalmDesktopMachineKey) + "\\" + kHotSyncVersionKey);
}

}  // namespace fl::hotsync
