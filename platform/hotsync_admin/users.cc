/*
 * Keeps HotSync users in the registry store, one subkey per user named by its decimal id and
 * holding Name and Folder text values, plus a folder per user under the data root. Every lookup
 * reads the store again through ListUsers, which skips malformed entries and sorts by id. AddUser
 * validates, picks an id and a free folder name, creates the folder, then writes the key;
 * RemoveUser deletes only the key, so the folder and its files stay.
 */
#include "platform/hotsync_admin/users.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "platform/base/ansi.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/text.h"
#include "platform/registry/keys.h"

namespace fl::hotsync {

namespace {

using fl::registry::Hive;
using fl::registry::Key;
namespace fs = std::filesystem;

constexpr std::string_view kUsersKey = "Software\\HotSync\\Users";
// FolderNameFor's cap, in bytes.
constexpr size_t kMaxFolderBytes = 64;

[[noreturn]] void StoreFailed(std::string_view what, const fl::registry::Status& s) {
  throw HotSyncError(std::string(what) + ": " + s.text);
}

// Only canonical positive decimals are ids: "12" gives 12, while "012", "0" and "-3" give none, so
// a key named that way is ignored.
std::optional<int32_t> ParseId(std::string_view text) {
  int32_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size() || id < 1) return std::nullopt;
  if (std::to_string(id) != text) return std::nullopt;  // no leading zeros or signs
  return id;
}

std::optional<HotSyncUser> ReadUser(const Key& users, const std::string& keyName) {
  auto id = ParseId(keyName);
  if (!id) return std::nullopt;
  auto key = users.OpenSubKey(keyName);
  if (!key) return std::nullopt;
  auto name = key->QueryText("Name");
  auto folder = key->QueryText("Folder");
  // A half-written user (no name yet) or a folder that is not a plain name
  // is not a user.
  if (!name || name->empty() || !folder || !fl::base::IsPlainFileName(*folder)) return std::nullopt;
  return HotSyncUser{*id, *name, *folder};
}

bool ValidName(std::string_view name) {
  // The limit counts bytes, not characters.
  if (name.empty() || name.size() > 255) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    // Refuses C0 controls and DEL; bytes from 0x80 up pass, so UTF-8 names stay whole.
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// True when `entry` can serve as a new user's folder: missing, or a real
// folder (not a symbolic link).
bool UsableFolder(const fs::path& entry) {
  std::error_code ec;
  auto st = fs::symlink_status(entry, ec);
  // An entry whose status cannot be read counts as usable; creating the folder later reports any
  // real trouble.
  if (ec || st.type() == fs::file_type::not_found) return true;
  return st.type() == fs::file_type::directory;
}

}  // namespace

std::string FolderNameFor(std::string_view userName) {
  std::string out;
  size_t i = 0;
  while (i < userName.size()) {
    size_t start = i;
    // Reads one character starting at i and moves i past it; an undecodable sequence becomes one
    // "_".
    auto ch = fl::base::AnsiCodec::NextUtf8Char(userName, i);
    std::string piece;
    if (!ch) {
      piece = "_";
    } else if (*ch < 0x20 || *ch == 0x7F || (*ch >= 0x80 && *ch < 0xA0) ||
               std::string_view("/\\:*?\"<>|").find(static_cast<char>(*ch)) != std::string_view::npos) {
      piece = "_";
    } else {
      piece.assign(userName.substr(start, i - start));
    }
    // Stops at the first piece that would pass 64 bytes, so a two-byte character at offset 63 is
    // dropped, never split.
    if (out.size() + piece.size() > kMaxFolderBytes) break;
    out += piece;
  }
  // Trims after the cut: ".hidden." becomes "hidden", and "  . " becomes empty and then "User".
  auto trimmable = [](char c) { return c == ' ' || c == '.'; };
  while (!out.empty() && trimmable(out.back())) out.pop_back();
  size_t lead = 0;
  while (lead < out.size() && trimmable(out[lead])) ++lead;
  out.erase(0, lead);
  if (out.empty() || out == "." || out == "..") out = "User";
  return out;
}

std::vector<HotSyncUser> ListUsers() {
  std::vector<HotSyncUser> users;
  auto key = Key::Open(Hive::kCurrentUser, kUsersKey);
  if (!key) {
    // A missing users key means no users yet; any other failure throws HotSyncError.
    if (key.code() == fl::registry::kFileNotFound) return users;
    StoreFailed("cannot read the HotSync users", key.status());
  }
  auto names = key->SubKeyNames();
  if (!names) StoreFailed("cannot read the HotSync users", names.status());
  for (const auto& n : *names) {
    if (auto u = ReadUser(*key, n)) users.push_back(std::move(*u));
  }
  // Orders by id whatever order the store lists subkeys in, e.g. 1, 4000, 4001.
  std::sort(users.begin(), users.end(),
            [](const HotSyncUser& a, const HotSyncUser& b) { return a.id < b.id; });
  return users;
}

std::optional<HotSyncUser> FindUserByName(std::string_view name) {
  for (auto& u : ListUsers()) {
    if (fl::base::EqualsIgnoringCase(u.name, name)) return u;
  }
  return std::nullopt;
}

std::optional<HotSyncUser> FindUserById(int32_t id) {
  for (auto& u : ListUsers()) {
    if (u.id == id) return u;
  }
  return std::nullopt;
}

std::optional<HotSyncUser> FindUserByFolder(std::string_view folder) {
  std::string f = fl::base::ToSlashes(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (f.empty()) return std::nullopt;
  std::string name;
  if (f.front() == '/') {
    fs::path p = fs::path(f).lexically_normal();
    fs::path root = fl::base::HotSyncDataRoot().lexically_normal();
    // A root with a final separator has an empty filename even after normalization; its parent is
    // the same folder without it, so the parent comparison below works.
    if (!root.has_filename()) root = root.parent_path();
    // Only an entry directly under the root counts: "<root>/Ann/x" has parent "<root>/Ann" and is
    // refused.
    if (p.parent_path() != root) return std::nullopt;
    name = p.filename().string();
  } else {
    name = f;
  }
  if (!fl::base::IsPlainFileName(name)) return std::nullopt;
  for (auto& u : ListUsers()) {
    if (fl::base::EqualsIgnoringCase(u.folder, name)) return u;
  }
  return std::nullopt;
}

HotSyncUser AddUser(std::string_view name, std::optional<int32_t> id) {
  if (!ValidName(name)) {
    throw HotSyncError("invalid user name \"" + std::string(name) +
                       "\": it must be 1 to 255 bytes without control characters");
  }
  if (id && *id < 1) {
    throw HotSyncError("invalid user id " + std::to_string(*id) + ": ids run from 1 to 2147483647");
  }
  // Read once and used for the name, id and folder checks below.
  const auto users = ListUsers();
  int32_t maxId = 0;
  for (const auto& u : users) {
    if (fl::base::EqualsIgnoringCase(u.name, name)) {
      throw HotSyncError("a HotSync user named \"" + u.name + "\" exists already");
    }
    if (id && u.id == *id) {
      throw HotSyncError("the user id " + std::to_string(*id) + " belongs to \"" + u.name + "\"");
    }
    // The automatic id is one above the highest in use, not the first free gap.
    maxId = std::max(maxId, u.id);
  }
  if (!id) {
    // Refuses instead of overflowing maxId + 1.
    if (maxId == INT32_MAX) throw HotSyncError("no user id is left");
    id = maxId + 1;
  }

  // A folder no other user has, that is a real folder or free.
  const fs::path root = fl::base::HotSyncDataRoot();
  const std::string base = FolderNameFor(name);
  std::string folder;
  // Tries base, base_2, base_3 and so on up to base_9999; a candidate is skipped when another
  // user's folder matches it ignoring case, or when an entry of that name is a file or a symbolic
  // link.
  for (int n = 1; n < 10000 && folder.empty(); ++n) {
    std::string candidate = n == 1 ? base : base + "_" + std::to_string(n);
    bool taken = std::any_of(users.begin(), users.end(), [&](const HotSyncUser& u) {
      return fl::base::EqualsIgnoringCase(u.folder, candidate);
    });
    if (taken) continue;
    // An existing entry of that name in other letter case counts too.
    auto existing = fl::base::FindIgnoringCase(root, candidate);
    fs::path entry = existing ? *existing : root / candidate;
    if (!UsableFolder(entry)) continue;
    // Keeps the existing entry's spelling: a leftover "Fay" folder serves a new user "fay" as
    // "Fay".
    folder = entry.filename().string();
  }
  if (folder.empty()) throw HotSyncError("no folder name is left for \"" + std::string(name) + "\"");

  std::error_code ec;
  // Also succeeds when the folder exists already, as with a reused leftover folder.
  fs::create_directories(root / folder, ec);
  if (ec) {
    throw HotSyncError("cannot create the user folder " + (root / folder).string() + ": " +
                       ec.message());
  }

  const std::string path = std::string(kUsersKey) + "\\" + std::to_string(*id);
  auto key = Key::Create(Hive::kCurrentUser, path);
  if (!key) StoreFailed("cannot add the HotSync user", key.status());
  // The folder first: a reader skips a user without a name.
  auto s = key->SetValue("Folder", fl::registry::Value::Text(folder));
  if (s) s = key->SetValue("Name", fl::registry::Value::Text(name));
  if (!s) {
    // Deletes the half-written key, ignoring that status so the original failure is the one
    // reported.
    Key::Delete(Hive::kCurrentUser, path);
    StoreFailed("cannot add the HotSync user", s);
  }
  return HotSyncUser{*id, std::string(name), folder};
}

bool RemoveUser(std::string_view name) {
  auto user = FindUserByName(name);
  if (!user) return false;
  auto s = Key::Delete(Hive::kCurrentUser, std::string(kUsersKey) + "\\" + std::to_string(user->id));
  // The key vanished between lookup and delete, so nothing was removed here.
  if (s.code == fl::registry::kFileNotFound) return false;
  if (!s) StoreFailed("cannot remove the HotSync user", s);
  return true;
}

fs::path UserFolderPath(const HotSyncUser& user) { return fl::base::HotSyncDataRoot() / user.folder; }

}  // namespace fl::hotsync
