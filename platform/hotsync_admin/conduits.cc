/*
 * Keeps conduit registrations in the current user's registry: one subkey per creator under
 * Software\HotSync\Conduits, named by the creator as eight uppercase hex digits and holding a
 * ten-item multi-text "Registration" value. ReadRecord turns a subkey into a ConduitInfo and drops
 * any malformed record; ListConduits, FindConduit and GetConduitInfo read through it, while
 * RegisterConduit and RemoveConduit write and delete subkeys. Software\HotSync itself holds the
 * backup conduit name and the Applied, Restarts and LastRestartFlags values. Every error is thrown
 * as a ComError from the conduit manager source.
 */
#include "platform/hotsync_admin/conduits.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include "platform/pdb/pdb_header.h"
#include "platform/registry/keys.h"

namespace fl::hotsync {

namespace {

using fl::com::ComError;
using fl::registry::Hive;
using fl::registry::Key;
using fl::registry::Value;

constexpr std::string_view kHotSyncKey = "Software\\HotSync";
constexpr std::string_view kConduitsKey = "Software\\HotSync\\Conduits";
constexpr std::string_view kRecordValue = "Registration";
constexpr size_t kPropertyCount = 10;

[[noreturn]] void Fail(int32_t number, std::string description) {
  throw ComError(number, std::string(kConduitManagerSource), std::move(description));
}

[[noreturn]] void StoreFailed(const fl::registry::Status& s) {
  // Keeps the registry status's low 16 bits in an HRESULT-style code; status code 5 becomes
  // 0x80070005.
  Fail(static_cast<int32_t>(0x80070000u | (s.code & 0xFFFFu)), s.text);
}

// Formats the creator's bits as unsigned hex, so creator -1 gives "FFFFFFFF"; the buffer holds
// eight digits and the NUL.
std::string KeyName(int32_t creator) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<uint32_t>(creator));
  return buf;
}

// The whole text must be a decimal int32: "12x", "" and out-of-range values give nullopt.
std::optional<int32_t> ParseInt32(std::string_view text) {
  int32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<ConduitInfo> ReadRecord(const Key& conduits, const std::string& keyName) {
  auto key = conduits.OpenSubKey(keyName);
  if (!key) return std::nullopt;
  auto value = key->QueryValue(kRecordValue);
  if (!value || value->kind() != fl::registry::ValueKind::kMultiText) return std::nullopt;
  const auto& items = value->items();
  if (items.size() != kPropertyCount) return std::nullopt;
  auto creator = ParseInt32(items[0]);
  auto p5 = ParseInt32(items[4]);
  // The creator stored in the record must format back to the subkey's own name, so a record that
  // sits under another creator's key is ignored.
  if (!creator || !p5 || KeyName(*creator) != keyName) return std::nullopt;
  ConduitInfo info;
  info.creator = *creator;
  info.property2 = items[1];
  info.property3 = items[2];
  info.libraryFile = items[3];
  info.property5 = *p5;
  info.displayName = items[5];
  info.comClient = items[6];
  info.property8 = items[7];
  info.property9 = items[8];
  info.property10 = items[9];
  return info;
}

// A missing Conduits key means no conduits; any other open failure throws.
std::optional<Key> OpenConduits() {
  auto key = Key::Open(Hive::kCurrentUser, kConduitsKey);
  if (!key) {
    if (key.code() == fl::registry::kFileNotFound) return std::nullopt;
    StoreFailed(key.status());
  }
  return *key;
}

// A missing or unreadable number counts as 0, so the first increment stores 1.
uint32_t ReadCount(const Key& key, std::string_view name) {
  auto n = key.QueryNumber(name);
  return n ? *n : 0;
}

}  // namespace

// Property numbers 1 to 10 follow the order of the items in the Registration value.
fl::com::Variant ConduitInfo::GetProperty(int32_t number) const {
  switch (number) {
    case 1: return fl::com::Variant(creator);
    case 2: return fl::com::Variant(property2);
    case 3: return fl::com::Variant(property3);
    case 4: return fl::com::Variant(libraryFile);
    case 5: return fl::com::Variant(property5);
    case 6: return fl::com::Variant(displayName);
    case 7: return fl::com::Variant(comClient);
    case 8: return fl::com::Variant(property8);
    case 9: return fl::com::Variant(property9);
    case 10: return fl::com::Variant(property10);
    // Fail never returns, so no value is needed after the switch.
    default: Fail(kErrBadCreator, "No conduit property " + std::to_string(number));
  }
}

void ConduitInfo::SetProperty(int32_t number, const fl::com::Variant& value) {
  switch (number) {
    case 1: creator = value.ToInt32(); break;
    case 2: property2 = value.ToText(); break;
    case 3: property3 = value.ToText(); break;
    case 4: libraryFile = value.ToText(); break;
    case 5: property5 = value.ToInt32(); break;
    case 6: displayName = value.ToText(); break;
    case 7: comClient = value.ToText(); break;
    case 8: property8 = value.ToText(); break;
    case 9: property9 = value.ToText(); break;
    case 10: property10 = value.ToText(); break;
    default: Fail(kErrBadCreator, "No conduit property " + std::to_string(number));
  }
}

std::string CreatorText(int32_t creator) { return pdb::FourCC::FromValue(static_cast<uint32_t>(creator)).Text(); }

int32_t CreatorValue(std::string_view text) {
  // Four characters, each one code-page byte.
  const std::optional<pdb::FourCC> code = pdb::FourCC::FromExactText(text);
  if (!code) Fail(kErrBadCreator, "\"" + std::string(text) + "\" is not a creator of four characters");
  return static_cast<int32_t>(code->Value());
}

std::vector<ConduitInfo> ListConduits() {
  std::vector<ConduitInfo> out;
  auto conduits = OpenConduits();
  if (!conduits) return out;
  auto names = conduits->SubKeyNames();
  if (!names) StoreFailed(names.status());
  for (const auto& n : *names) {
    if (auto info = ReadRecord(*conduits, n)) out.push_back(std::move(*info));
  }
  // Sorted as unsigned, so 0x80000000 comes after 0x7FFFFFFF, which matches the order of the hex
  // key names.
  std::sort(out.begin(), out.end(), [](const ConduitInfo& a, const ConduitInfo& b) {
    return static_cast<uint32_t>(a.creator) < static_cast<uint32_t>(b.creator);
  });
  return out;
}

std::vector<int32_t> ListConduitCreators() {
  std::vector<int32_t> out;
  for (const auto& c : ListConduits()) out.push_back(c.creator);
  return out;
}

std::optional<ConduitInfo> FindConduit(int32_t creator) {
  auto conduits = OpenConduits();
  if (!conduits) return std::nullopt;
  return ReadRecord(*conduits, KeyName(creator));
}

ConduitInfo GetConduitInfo(int32_t creator) {
  auto info = FindConduit(creator);
  if (!info) {
    Fail(kErrConduitNotRegistered,
         "No conduit is registered for the creator \"" + CreatorText(creator) + "\"");
  }
  return *info;
}

void RegisterConduit(const ConduitInfo& info) {
  // creator and property5 are stored as signed decimal, which ParseInt32 reads back; creator
  // 0x80000000 is stored as "-2147483648".
  std::vector<std::string> items = {std::to_string(info.creator), info.property2, info.property3,
                                    info.libraryFile, std::to_string(info.property5),
                                    info.displayName, info.comClient, info.property8,
                                    info.property9, info.property10};
  for (const auto& item : items) {
    // Checked before any key is created, so a rejected record leaves the registry unchanged.
    if (item.find('\0') != std::string::npos) {
      Fail(kErrBadCreator, "A conduit property cannot hold a NUL character");
    }
  }
  auto key = Key::Create(Hive::kCurrentUser, std::string(kConduitsKey) + "\\" + KeyName(info.creator));
  if (!key) StoreFailed(key.status());
  if (auto s = key->SetValue(kRecordValue, Value::MultiText(std::move(items))); !s) StoreFailed(s);
}

bool RemoveConduit(int32_t creator) {
  auto s = Key::Delete(Hive::kCurrentUser, std::string(kConduitsKey) + "\\" + KeyName(creator));
  // false means nothing was registered for this creator; any other failure throws.
  if (s.code == fl::registry::kFileNotFound) return false;
  if (!s) StoreFailed(s);
  return true;
}

// The default name is returned when either the HotSync key or the BackupConduit value is missing.
std::string GetBackupConduit() {
  auto key = Key::Open(Hive::kCurrentUser, kHotSyncKey);
  if (!key) {
    if (key.code() == fl::registry::kFileNotFound) return std::string(kDefaultBackupConduit);
    StoreFailed(key.status());
  }
  auto name = key->QueryText("BackupConduit");
  if (!name) {
    if (name.code() == fl::registry::kFileNotFound) return std::string(kDefaultBackupConduit);
    StoreFailed(name.status());
  }
  return *name;
}

void SetBackupConduit(std::string_view fileName) {
  if (fileName.find('\0') != std::string_view::npos) {
    Fail(kErrBadCreator, "A file name cannot hold a NUL character");
  }
  auto key = Key::Create(Hive::kCurrentUser, kHotSyncKey);
  if (!key) StoreFailed(key.status());
  if (auto s = key->SetValue("BackupConduit", Value::Text(fileName)); !s) StoreFailed(s);
}

void ApplyConduitChanges() {
  auto key = Key::Create(Hive::kCurrentUser, kHotSyncKey);
  if (!key) StoreFailed(key.status());
  // Applied counts the calls: the stored count is read and written back one higher.
  if (auto s = key->SetValue("Applied", Value::Number(ReadCount(*key, "Applied") + 1)); !s) {
    StoreFailed(s);
  }
}

void RestartHotSyncManager(int32_t flags) {
  auto key = Key::Create(Hive::kCurrentUser, kHotSyncKey);
  if (!key) StoreFailed(key.status());
  auto s = key->SetValue("Restarts", Value::Number(ReadCount(*key, "Restarts") + 1));
  // The flags are written only if the restart count was stored. They are stored as the int32's bit
  // pattern, so GetControlCounts returns -1 as -1.
  if (s) s = key->SetValue("LastRestartFlags", Value::Number(static_cast<uint32_t>(flags)));
  if (!s) StoreFailed(s);
}

ControlCounts GetControlCounts() {
  ControlCounts counts;
  auto key = Key::Open(Hive::kCurrentUser, kHotSyncKey);
  // Any failure to open the key gives default counts instead of an error.
  if (!key) return counts;
  counts.applied = ReadCount(*key, "Applied");
  counts.restarts = ReadCount(*key, "Restarts");
  counts.lastRestartFlags = static_cast<int32_t>(ReadCount(*key, "LastRestartFlags"));
  return counts;
}

}  // namespace fl::hotsync
