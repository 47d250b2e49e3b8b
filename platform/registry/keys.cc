/*
 * Implements registry keys and values on the shared SQL store: a keys table where each row names
 * its parent and its hive, and a reg_values table keyed by key id and value name. Each public
 * operation first checks its handle and names, then does its SQL inside one internal::Run call, as
 * a read or a write as needed, and turns the rows into Key, Value or Status results. A Key handle
 * carries only the hive, the row id and the stored path. RequireKey rechecks that row before each
 * use, and Walk resolves a relative path part by part from a handle's row.
 */
#include "platform/registry/keys.h"

#include <array>

#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/registry/store_internal.h"

namespace fl::registry {

using internal::Connection;
using internal::Failure;
using internal::Mode;
using internal::Run;
using internal::Statement;

namespace {

// Indexed by the Hive number in Key::Root, so kLocalMachine (0) takes id 1 and kCurrentUser (1)
// takes id 2; DeleteTree refuses to delete either id.
constexpr int64_t kRootIds[] = {1, 2};  // the roots of the machine and user hives

bool ValidHive(Hive hive) { return hive == Hive::kLocalMachine || hive == Hive::kCurrentUser; }

// Splits a key path at its "\\". "" has no parts (the key itself); one final
// "\\" is ignored; any other empty part makes the path bad.
Status SplitKeyPath(std::string_view path, std::vector<std::string_view>* parts) {
  // Cleared first so parts from an earlier call never mix in; after a failure it may still hold
  // the parts found before the bad one.
  parts->clear();
  if (!internal::ValidName(path)) return internal::InvalidName("the key path");
  if (path.empty()) return Status::Ok();
  std::string_view rest = path;
  // Only one trailing separator is dropped: "a\\b\\" gives a and b, but a path of just "\\" leaves
  // an empty rest whose single part is empty, so it gets kBadPathname.
  if (rest.back() == '\\') rest.remove_suffix(1);
  while (true) {
    size_t cut = rest.find('\\');
    std::string_view part = rest.substr(0, cut);
    // A leading separator, or two separators in a row, yields an empty part here.
    if (part.empty())
      return Status::Error(kBadPathname, "the key path \"" + std::string(path) + "\" has an empty part");
    parts->push_back(part);
    // npos means the part just taken was the last one; otherwise skip past the separator and go
    // on.
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return Status::Ok();
}

// Under the root, whose path is empty, the child gets no leading separator.
std::string JoinKey(const std::string& parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  return parent + "\\" + std::string(name);
}

// Names a key for messages, e.g. HKEY_CURRENT_USER\\Software, or just the hive name for the root.
std::string KeyLabel(Hive hive, std::string_view path) {
  std::string s(HiveName(hive));
  if (!path.empty()) s.append("\\").append(path);
  return s;
}

// Fails unless the key behind a handle still exists.
void RequireKey(Connection& c, Hive hive, int64_t id, const std::string& path) {
  // Fails when no row has this id or when the row belongs to the other hive. It reports by
  // throwing a Failure rather than returning a Status, and every call site sits inside a lambda
  // given to Run.
  Statement q(c, "SELECT hive FROM keys WHERE id = ?1");
  q.Bind(1, id);
  if (!q.Step() || q.Int(0) != static_cast<int64_t>(hive))
    throw Failure{Status::Error(kKeyDeleted, "the key " + KeyLabel(hive, path) + " has been deleted")};
}

// Where Walk ended: the row id, and a path that uses the stored spelling for parts that existed
// and the caller's spelling for parts it created.
struct Found {
  int64_t id = 0;
  std::string path;
};

// Walks from a key along the parts of path, creating missing keys when asked.
Status Walk(Connection& c, Hive hive, int64_t from, const std::string& from_path,
            std::string_view path, bool create, Found* out) {
  std::vector<std::string_view> parts;
  // The path is split before any SQL, so a bad path fails without looking at the starting key.
  if (Status s = SplitKeyPath(path, &parts); !s.ok()) return s;
  // A starting key deleted since its handle was opened stops the walk here, even when the path is
  // empty.
  RequireKey(c, hive, from, from_path);
  out->id = from;
  out->path = from_path;
  for (std::string_view part : parts) {
    // One lookup per part under the current id; with no parts, out stays at the starting key.
    Statement q(c, "SELECT id, name FROM keys WHERE parent = ?1 AND name = ?2");
    q.Bind(1, out->id).Bind(2, part);
    if (q.Step()) {
      out->id = q.Int(0);
      // Takes the stored name, not the caller's part, so the path keeps the first-written
      // spelling.
      out->path = JoinKey(out->path, q.Text(1));
      continue;
    }
    // The message names the whole requested path below the starting key, not only the first part
    // that is missing.
    if (!create)
      return Status::Error(kFileNotFound,
                           "the key " + KeyLabel(hive, JoinKey(from_path, path)) + " does not exist");
    Statement ins(c, "INSERT INTO keys(parent, hive, name) VALUES(?1, ?2, ?3)");
    ins.Bind(1, out->id).Bind(2, static_cast<int64_t>(hive)).Bind(3, part);
    ins.Run();
    // The new rowid becomes the parent of the next part, so "a\\b\\c" with none of them present
    // inserts three rows, each under the one before.
    out->id = sqlite3_last_insert_rowid(c.db());
    out->path = JoinKey(out->path, part);
  }
  return Status::Ok();
}

// Binds only the data column; SetValue binds the kind itself.
void BindValue(Statement& q, int index, const Value& v) {
  switch (v.kind()) {
    case ValueKind::kText:
    case ValueKind::kExpandText:
      q.Bind(index, v.text());
      break;
    case ValueKind::kNumber:
    case ValueKind::kNumber64:
      // Both number kinds share one signed 64-bit column: a kNumber64 above INT64_MAX is stored as
      // a negative number, and DecodeValue's unsigned cast restores it.
      q.Bind(index, static_cast<int64_t>(v.number()));
      break;
    case ValueKind::kBinary:
      q.BindBlob(index, v.bytes());
      break;
    case ValueKind::kMultiText: {
      // Each item followed by a NUL.
      std::vector<uint8_t> data;
      // Items "a", "" and "b" encode as a, NUL, NUL, b, NUL; an empty item list gives an empty
      // blob.
      for (const std::string& item : v.items()) {
        data.insert(data.end(), item.begin(), item.end());
        data.push_back(0);
      }
      q.BindBlob(index, data);
      break;
    }
    case ValueKind::kNone:
      q.BindNull(index);
      break;
  }
}

Status DecodeValue(const Statement& q, int kind_col, int data_col, Value* out) {
  // The stored kind picks the decoder; its numbers are the ValueKind values that SetValue bound.
  int64_t kind = q.Int(kind_col);
  switch (kind) {
    case static_cast<int64_t>(ValueKind::kText):
      *out = Value::Text(q.Text(data_col));
      return Status::Ok();
    case static_cast<int64_t>(ValueKind::kExpandText):
      *out = Value::ExpandText(q.Text(data_col));
      return Status::Ok();
    case static_cast<int64_t>(ValueKind::kNumber):
      *out = Value::Number(static_cast<uint32_t>(q.Int(data_col)));
      return Status::Ok();
    case static_cast<int64_t>(ValueKind::kNumber64):
      *out = Value::Number64(static_cast<uint64_t>(q.Int(data_col)));
      return Status::Ok();
    case static_cast<int64_t>(ValueKind::kBinary):
      *out = Value::Binary(q.Blob(data_col));
      return Status::Ok();
    case static_cast<int64_t>(ValueKind::kMultiText): {
      std::vector<uint8_t> data = q.Blob(data_col);
      std::vector<std::string> items;
      size_t start = 0;
      // Each NUL ends an item: for a, NUL, NUL, b, NUL the loop yields "a", "" and "b", and start
      // ends equal to the size, so no extra item follows.
      for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] != 0) continue;
        items.emplace_back(reinterpret_cast<const char*>(data.data()) + start, i - start);
        start = i + 1;
      }
      if (start < data.size())  // a last item without its NUL
        items.emplace_back(reinterpret_cast<const char*>(data.data()) + start, data.size() - start);
      *out = Value::MultiText(std::move(items));
      return Status::Ok();
    }
    case static_cast<int64_t>(ValueKind::kNone):
      *out = Value();
      return Status::Ok();
    default:
      // A kind number that matches no ValueKind is reported as kRegistryCorrupt instead of being
      // decoded.
      return Status::Error(kRegistryCorrupt, "a registry value has the unknown kind " + std::to_string(kind));
  }
}

Status CheckValue(const Value& v) {
  // Only multi-text needs this check: its items are stored NUL-separated, so an embedded NUL would
  // split one item into two when decoded.
  if (v.kind() == ValueKind::kMultiText) {
    for (const std::string& item : v.items())
      if (item.find('\0') != std::string::npos)
        return Status::Error(kInvalidParameter, "an item of a multi-text value holds a NUL character");
  }
  return Status::Ok();
}

Status NoHandle() { return Status::Error(kInvalidHandle, "the registry key handle is not open"); }

}  // namespace

// Reaches the private parts of Key for the functions of this file.
class KeyAccess {
 public:
  // Builds a handle from a row id through Key's private constructor.
  static Key Make(Hive hive, int64_t id, std::string path) { return Key(hive, id, std::move(path)); }
  static int64_t Id(const Key& k) { return k.id_; }
};

namespace {

Result<Key> SubKey(const Key& from, std::string_view path, bool create) {
  // A default Key has id 0 and fails here with kInvalidHandle before the store is opened.
  if (!from.valid()) return NoHandle();
  Found found;
  // Only creation needs a write transaction; a plain open runs as a read.
  Status s = Run(create ? Mode::kWrite : Mode::kRead, [&](Connection& c) {
    return Walk(c, from.hive(), KeyAccess::Id(from), from.path(), path, create, &found);
  });
  if (!s.ok()) return s;
  return KeyAccess::Make(from.hive(), found.id, std::move(found.path));
}

Status DeleteTree(const Key& from, std::string_view path) {
  if (!from.valid()) return NoHandle();
  return Run(Mode::kWrite, [&](Connection& c) {
    Found found;
    if (Status s = Walk(c, from.hive(), KeyAccess::Id(from), from.path(), path, false, &found); !s.ok())
      return s;
    // The reached id is checked against both roots, so an empty path from a root handle gets
    // kAccessDenied.
    if (found.id == kRootIds[0] || found.id == kRootIds[1])
      return Status::Error(kAccessDenied, "the root key " + KeyLabel(from.hive(), "") + " cannot be deleted");
    // The recursive set holds the reached key and every key below it. Values are deleted first:
    // once the second statement removes the subtree's keys, this set can no longer be built and
    // their values would stay behind.
    Statement values(c,
                     "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
                     " SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id)"
                     " DELETE FROM reg_values WHERE key_id IN sub");
    values.Bind(1, found.id).Run();
    Statement keys(c,
                   "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
                   " SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id)"
                   " DELETE FROM keys WHERE id IN sub");
    keys.Bind(1, found.id).Run();
    return Status::Ok();
  });
}

std::string ValueLabel(const Key& k, std::string_view name) {
  return "the value \"" + std::string(name) + "\" of " + KeyLabel(k.hive(), k.path());
}

}  // namespace

std::string_view HiveName(Hive hive) {
  // Every hive other than kCurrentUser, including an out-of-range number, is named
  // HKEY_LOCAL_MACHINE.
  return hive == Hive::kCurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

bool ParseHiveName(std::string_view text, Hive* hive) {
  using fl::base::EqualsIgnoringCase;
  // On no match *hive is left untouched.
  if (EqualsIgnoringCase(text, "HKEY_LOCAL_MACHINE") || EqualsIgnoringCase(text, "HKLM")) {
    *hive = Hive::kLocalMachine;
    return true;
  }
  if (EqualsIgnoringCase(text, "HKEY_CURRENT_USER") || EqualsIgnoringCase(text, "HKCU")) {
    *hive = Hive::kCurrentUser;
    return true;
  }
  return false;
}

namespace {
// The one table behind both ValueKindName and ParseValueKindName.
constexpr std::array<std::pair<ValueKind, std::string_view>, 7> kKindNames{{
    {ValueKind::kNone, "REG_NONE"},
    {ValueKind::kText, "REG_SZ"},
    {ValueKind::kExpandText, "REG_EXPAND_SZ"},
    {ValueKind::kBinary, "REG_BINARY"},
    {ValueKind::kNumber, "REG_DWORD"},
    {ValueKind::kMultiText, "REG_MULTI_SZ"},
    {ValueKind::kNumber64, "REG_QWORD"},
}};
}  // namespace

std::string_view ValueKindName(ValueKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  // Reached only for a ValueKind number that is not in the table.
  return "REG_NONE";
}

bool ParseValueKindName(std::string_view text, ValueKind* kind) {
  for (const auto& [k, name] : kKindNames) {
    // substr(4) drops "REG_", so "dword" and "REG_DWORD" both give kNumber.
    if (fl::base::EqualsIgnoringCase(text, name) || fl::base::EqualsIgnoringCase(text, name.substr(4))) {
      *kind = k;
      return true;
    }
  }
  return false;
}

// Each factory sets the kind and only its own data field; the other fields keep their defaults, so
// their accessors return "", 0 or empty.
Value Value::Text(std::string_view text) {
  Value v;
  v.kind_ = ValueKind::kText;
  v.text_ = text;
  return v;
}

Value Value::ExpandText(std::string_view text) {
  Value v;
  v.kind_ = ValueKind::kExpandText;
  v.text_ = text;
  return v;
}

Value Value::Binary(std::span<const uint8_t> bytes) {
  Value v;
  v.kind_ = ValueKind::kBinary;
  v.bytes_.assign(bytes.begin(), bytes.end());
  return v;
}

Value Value::Number(uint32_t number) {
  Value v;
  v.kind_ = ValueKind::kNumber;
  v.number_ = number;
  return v;
}

Value Value::Number64(uint64_t number) {
  Value v;
  v.kind_ = ValueKind::kNumber64;
  v.number_ = number;
  return v;
}

Value Value::MultiText(std::vector<std::string> items) {
  Value v;
  v.kind_ = ValueKind::kMultiText;
  v.items_ = std::move(items);
  return v;
}

Key Key::Root(Hive hive) {
  if (!ValidHive(hive)) return Key();
  // The root row is not read here, so the handle is made without checking that the row exists.
  return Key(hive, kRootIds[static_cast<int>(hive)], std::string());
}

Result<Key> Key::Open(Hive hive, std::string_view path) {
  // The hive is checked first because Root would give an invalid Key, which SubKey would report as
  // kInvalidHandle instead of kInvalidParameter.
  if (!ValidHive(hive)) return Status::Error(kInvalidParameter, "no such registry hive");
  return SubKey(Root(hive), path, false);
}

Result<Key> Key::Create(Hive hive, std::string_view path) {
  if (!ValidHive(hive)) return Status::Error(kInvalidParameter, "no such registry hive");
  return SubKey(Root(hive), path, true);
}

Status Key::Delete(Hive hive, std::string_view path) {
  if (!ValidHive(hive)) return Status::Error(kInvalidParameter, "no such registry hive");
  return DeleteTree(Root(hive), path);
}

// The same walks as Open, Create and Delete, but they start from this handle's row and path.
Result<Key> Key::OpenSubKey(std::string_view path) const { return SubKey(*this, path, false); }
Result<Key> Key::CreateSubKey(std::string_view path) const { return SubKey(*this, path, true); }
Status Key::DeleteSubKey(std::string_view path) const { return DeleteTree(*this, path); }

Status Key::SetValue(std::string_view name, const Value& value) const {
  if (!valid()) return NoHandle();
  if (!internal::ValidName(name)) return internal::InvalidName("the value name");
  // A value that cannot be stored is refused before any write transaction starts.
  if (Status s = CheckValue(value); !s.ok()) return s;
  return Run(Mode::kWrite, [&](Connection& c) {
    RequireKey(c, hive_, id_, path_);
    // An existing value of this name is updated in place and keeps its row id and stored name, so
    // Values and ValueAt keep its place in the order.
    Statement q(c,
                "INSERT INTO reg_values(key_id, name, kind, data) VALUES(?1, ?2, ?3, ?4)"
                " ON CONFLICT(key_id, name) DO UPDATE SET kind = excluded.kind, data = excluded.data");
    q.Bind(1, id_).Bind(2, name).Bind(3, static_cast<int64_t>(value.kind()));
    BindValue(q, 4, value);
    q.Run();
    return Status::Ok();
  });
}

Result<Value> Key::QueryValue(std::string_view name) const {
  if (!valid()) return NoHandle();
  if (!internal::ValidName(name)) return internal::InvalidName("the value name");
  Value value;
  Status s = Run(Mode::kRead, [&](Connection& c) {
    RequireKey(c, hive_, id_, path_);
    Statement q(c, "SELECT kind, data FROM reg_values WHERE key_id = ?1 AND name = ?2");
    q.Bind(1, id_).Bind(2, name);
    if (!q.Step()) return Status::Error(kFileNotFound, ValueLabel(*this, name) + " does not exist");
    return DecodeValue(q, 0, 1, &value);
  });
  if (!s.ok()) return s;
  return value;
}

Result<std::string> Key::QueryText(std::string_view name) const {
  Result<Value> v = QueryValue(name);
  if (!v.ok()) return v.status();
  // Both text kinds are accepted; kExpandText comes back unexpanded.
  if (v->kind() != ValueKind::kText && v->kind() != ValueKind::kExpandText)
    return Status::Error(kUnsupportedType, ValueLabel(*this, name) + " is not text but " +
                                               std::string(ValueKindName(v->kind())));
  return v->text();
}

Result<uint32_t> Key::QueryNumber(std::string_view name) const {
  Result<Value> v = QueryValue(name);
  if (!v.ok()) return v.status();
  // A kNumber64 value is refused even when it would fit in 32 bits.
  if (v->kind() != ValueKind::kNumber)
    return Status::Error(kUnsupportedType, ValueLabel(*this, name) + " is not a 32-bit number but " +
                                               std::string(ValueKindName(v->kind())));
  return static_cast<uint32_t>(v->number());
}

Status Key::DeleteValue(std::string_view name) const {
  if (!valid()) return NoHandle();
  if (!internal::ValidName(name)) return internal::InvalidName("the value name");
  return Run(Mode::kWrite, [&](Connection& c) {
    RequireKey(c, hive_, id_, path_);
    Statement q(c, "DELETE FROM reg_values WHERE key_id = ?1 AND name = ?2");
    q.Bind(1, id_).Bind(2, name).Run();
    // sqlite3_changes counts the rows this DELETE removed, so zero means no such value existed.
    return sqlite3_changes(c.db()) > 0 ? Status::Ok()
                                       : Status::Error(kFileNotFound, ValueLabel(*this, name) + " does not exist");
  });
}

Result<std::vector<std::string>> Key::SubKeyNames() const {
  if (!valid()) return NoHandle();
  std::vector<std::string> names;
  Status s = Run(Mode::kRead, [&](Connection& c) {
    RequireKey(c, hive_, id_, path_);
    // id breaks ties between names the ordering treats as equal, so the indexes of SubKeyName
    // match this list.
    Statement q(c, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name, id");
    q.Bind(1, id_);
    while (q.Step()) names.push_back(q.Text(0));
    return Status::Ok();
  });
  if (!s.ok()) return s;
  return names;
}

Result<std::string> Key::SubKeyName(uint32_t index) const {
  if (!valid()) return NoHandle();
  std::string name;
  Status s = Run(Mode::kRead, [&](Connection& c) {
    RequireKey(c, hive_, id_, path_);
    // Each call is its own read, so walking the indexes over several calls can skip or repeat
    // names if keys change in between.
    Statement q(c, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name, id LIMIT 1 OFFSET ?2");
    q.Bind(1, id_).Bind(2, static_cast<int64_t>(index));
    if (!q.Step()) return Status::Error(kNoMoreItems, "no more sub-keys");
    name = q.Text(0);
    return Status::Ok();
  });
  if (!s.ok()) return s;
  return name;
}

Result<std::vector<std::pair<std::string, Value>>> Key::Values() const {
  if (!valid()) return NoHandle();
  std::vector<std::pair<std::string, Value>> values;
  Status s = Run(Mode::kRead, [&](Connection& c) {
    RequireKey(c, hive_, id_, path_);
    // Row id order is first-written order, because an overwrite keeps the row.
    Statement q(c, "SELECT name, kind, data FROM reg_values WHERE key_id = ?1 ORDER BY id");
    q.Bind(1, id_);
    while (q.Step()) {
      Value v;
      // One row that cannot be decoded fails the whole listing.
      if (Status d = DecodeValue(q, 1, 2, &v); !d.ok()) return d;
      values.emplace_back(q.Text(0), std::move(v));
    }
    return Status::Ok();
  });
  if (!s.ok()) return s;
  return values;
}

Result<std::pair<std::string, Value>> Key::ValueAt(uint32_t index) const {
  if (!valid()) return NoHandle();
  std::pair<std::string, Value> entry;
  Status s = Run(Mode::kRead, [&](Connection& c) {
    RequireKey(c, hive_, id_, path_);
    Statement q(c, "SELECT name, kind, data FROM reg_values WHERE key_id = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
    q.Bind(1, id_).Bind(2, static_cast<int64_t>(index));
    if (!q.Step()) return Status::Error(kNoMoreItems, "no more values");
    entry.first = q.Text(0);
    return DecodeValue(q, 1, 2, &entry.second);
  });
  if (!s.ok()) return s;
  return entry;
}

}  // namespace fl::registry
