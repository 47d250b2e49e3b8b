/*
 * Reads the registry locations the library needs into one ProcessPaths value, with helpers that
 * parse version key names and join file and key paths. ReadProcessPaths runs in four steps: the
 * forms-engine folder, the Palm Desktop key pair, the HotSync values below that user key, then the
 * highest version sub-key below the paired machine key. Steps 3 and 4 depend on step 2; when no
 * Palm user key opens, the HotSync values and version stay empty.
 */
#include "qlutil/paths.h"

#include <cctype>
#include <cstdlib>

#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/registry/keys.h"

namespace fl::qlutil {
namespace {

using registry::Hive;
using registry::Key;

// A text value as a 260-byte buffer receives it: nothing when it is missing,
// of another kind, or too long for the buffer.
std::string ReadText(const Key& key, std::string_view name) {
  auto v = key.QueryText(name);
  // A text of 260 bytes or more is refused, so at most 259 characters plus the terminator remain.
  // An embedded NUL then cuts it short: "C:\\Q", NUL, "x" becomes "C:\\Q".
  if (!v.ok() || v->size() >= kPathCapacity) return {};
  std::string text = *v;
  text.resize(std::char_traits<char>::length(text.c_str()));  // up to a NUL, as a C text
  return text;
}

bool IsSep(char c) { return c == '/' || c == '\\'; }

// strtol's reading of "%d": blanks, a sign, digits; nothing when no digit.
bool ReadInt(std::string_view s, size_t* pos, int32_t* out) {
  size_t i = *pos;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  size_t digits = i;
  int64_t v = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    // Digits past 2^40 are consumed but no longer added, which keeps v within int64. The final
    // cast keeps the low 32 bits.
    if (v < (int64_t{1} << 40)) v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (i == digits) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(negative ? -v : v));
  *pos = i;
  return true;
}

void ShowNotInstalled() {
  std::string text =
      "Quillet is not installed properly. Please repair this installation or run the original Quillet installer. "
      "HKEY_LOCAL_MACHINE\\";
  text += kQuilletVersionKey;
  text += " is missing.";
  base::ShowMessageBox("Quillet", text, base::kMbOk);
}

}  // namespace

std::string ProgramFolder(std::string_view programPath) {
  // Every trailing separator is stripped, however many there are.
  std::string folder = base::SplitPath(programPath).folder;
  while (!folder.empty() && IsSep(folder.back())) folder.pop_back();
  return folder;
}

bool ParseVersionKey(std::string_view name, uint32_t* version) {
  size_t pos = 0;
  int32_t major = 0, minor = 0;
  if (!ReadInt(name, &pos, &major)) return false;
  // The point must follow the major digits directly, but ReadInt skips blanks after it. Text after
  // the minor part is not checked, so "4.1b" reads as 4 << 16 | 1 = 0x00040001.
  if (pos >= name.size() || name[pos] != '.') return false;
  ++pos;
  if (!ReadInt(name, &pos, &minor)) return false;
  *version = ((static_cast<uint32_t>(major) & 0xFFFF) << 16) | (static_cast<uint32_t>(minor) & 0xFFFF);
  return true;
}

std::string JoinFilePath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // An empty folder still gets the separator: ("", "a.prc") gives "/a.prc". Only one leading
  // separator is dropped from the name, so ("d", "//a") gives "d//a".
  if (out.empty() || !IsSep(out.back())) out += '/';
  if (!name.empty() && IsSep(name.front())) name.remove_prefix(1);
  out += name;
  return out;
}

std::string JoinKeyPath(std::string_view key, std::string_view name) {
  std::string out(key);
  if (out.empty() || out.back() != '\\') out += '\\';
  if (!name.empty() && name.front() == '\\') name.remove_prefix(1);
  out += name;
  return out;
}

ProcessPaths ReadProcessPaths() {
  ProcessPaths p;

  // 1. The forms engine's folder, through the version key's "Keyname".
  if (auto current = Key::Open(Hive::kLocalMachine, kQuilletVersionKey); current.ok()) {
    auto keyName = current->QueryText("Keyname");
    if (keyName.ok() && keyName->size() < kPathCapacity) {
      std::string built = std::string("SOFTWARE\\") + kQuilletProductKey + "\\" + *keyName;
      if (auto product = Key::Open(Hive::kLocalMachine, built); product.ok())
        p.quilletDir = ReadText(*product, "Path");
    }
  } else {
    // The box appears only when the version key itself cannot be opened. A missing "Keyname" or
    // product key leaves quilletDir empty without a message.
    ShowNotInstalled();
  }

  // 2. Palm Desktop's keys.
  auto user = Key::Open(Hive::kCurrentUser, kPalmUserKeyUsr);
  if (user.ok()) {
    p.palmUserKey = kPalmUserKeyUsr;
    p.palmMachineKey = kPalmMachineKeyUsr;
  } else {
    // The U.S. Robotics key is tried first. The machine key is taken as the partner of whichever
    // user key opened, without checking here that it exists.
    user = Key::Open(Hive::kCurrentUser, kPalmUserKeyPalm);
    if (user.ok()) {
      p.palmUserKey = kPalmUserKeyPalm;
      p.palmMachineKey = kPalmMachineKeyPalm;
    }
  }

  // 3. HotSync's program, folder and data folder.
  if (user.ok()) {
    if (auto core = user->OpenSubKey("Core"); core.ok()) {
      p.hotSyncPath = ReadText(*core, "HotSyncPath");
      p.hotSyncDir = ProgramFolder(p.hotSyncPath);
      p.hotSyncDataDir = ReadText(*core, "Path");
    }
  }

  // 4. The highest version among the machine key's sub-keys.
  if (!p.palmMachineKey.empty()) {
    if (auto machine = Key::Open(Hive::kLocalMachine, p.palmMachineKey); machine.ok()) {
      // Sub-keys are enumerated by index until a lookup fails. Names that do not parse as versions
      // are skipped, so "3.1", "Tools" and "4.0" give 0x00040000.
      for (uint32_t i = 0;; ++i) {
        auto name = machine->SubKeyName(i);
        if (!name.ok()) break;
        uint32_t v = 0;
        if (ParseVersionKey(*name, &v) && v > p.hotSyncVersion) p.hotSyncVersion = v;
      }
    }
  }
  return p;
}

}  // namespace fl::qlutil
