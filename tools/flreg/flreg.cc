// flreg: reads and writes the settings and registry keys of the simulated
// machine (the store under FERROLINK_ROOT), for users and scripts.
//
//   flreg get APP SECTION KEY [DEFAULT]
//   flreg set APP SECTION KEY VALUE
//   flreg list [APP [SECTION]]
//   flreg delete APP [SECTION [KEY]]
//   flreg key list KEYPATH
//   flreg key get KEYPATH [NAME]
//   flreg key set KEYPATH NAME [-t KIND] DATA...
//   flreg key create KEYPATH
//   flreg key delete KEYPATH [NAME]
//
// KEYPATH is a hive (HKLM, HKCU, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER)
// optionally followed by "\\" and a key path. NAME "" is the default value.
// Exit status: 0 done, 1 failed (a setting, key or value that does not exist,
// or the store), 2 bad usage (or a bad key path or name).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/cli.h"
#include "platform/base/text.h"
#include "platform/registry/keys.h"
#include "platform/registry/settings.h"

namespace {

using fl::registry::Hive;
using fl::registry::Key;
using fl::registry::Status;
using fl::registry::Value;
using fl::registry::ValueKind;
using fl::base::UsageError;

// Each handler returns one of these three statuses, and Report maps store results onto them.
constexpr int kDone = fl::base::kExitOk;
constexpr int kFailed = fl::base::kExitFailure;
constexpr int kUsage = fl::base::kExitUsage;

// Passed to RunTool with the tool name; its command lines match the synopses in Synopsis below.
constexpr std::string_view kHelp =
    "usage:\n"
    "  flreg get APP SECTION KEY [DEFAULT]\n"
    "  flreg set APP SECTION KEY VALUE\n"
    "  flreg list [APP [SECTION]]\n"
    "  flreg delete APP [SECTION [KEY]]\n"
    "  flreg key list KEYPATH\n"
    "  flreg key get KEYPATH [NAME]\n"
    "  flreg key set KEYPATH NAME [-t SZ|EXPAND_SZ|BINARY|DWORD|QWORD|MULTI_SZ] DATA...\n"
    "  flreg key create KEYPATH\n"
    "  flreg key delete KEYPATH [NAME]\n"
    "  flreg --help | --version\n"
    "\n"
    "Reads and writes the per-user settings (APP / SECTION / KEY) and the registry keys\n"
    "of the store under FERROLINK_ROOT. KEYPATH: HKLM or HKCU, optionally followed by \\\n"
    "and a key path; NAME \"\" is the key's default value. 'get' prints DEFAULT when the\n"
    "setting does not exist. DWORD and QWORD data are whole numbers (decimal, or\n"
    "hexadecimal after 0x); BINARY data is hexadecimal digits.\n"
    "\n"
    "Exit status: 0 done; 1 failed (a setting, key or value that does not exist, or the\n"
    "store failed); 2 bad command line, key path or name.\n";

// The arguments each command wants, for its usage error.
const char* Synopsis(std::string_view command) {
  // Keyed by the command as WrongArguments receives it, so the key subcommands appear as two
  // words, e.g. "key set".
  static const struct {
    const char* command;
    const char* arguments;
  } kSynopses[] = {
      {"get", "APP SECTION KEY [DEFAULT]"}, {"set", "APP SECTION KEY VALUE"},
      {"list", "[APP [SECTION]]"},          {"delete", "APP [SECTION [KEY]]"},
      {"key list", "KEYPATH"},              {"key get", "KEYPATH [NAME]"},
      {"key set", "KEYPATH NAME [-t KIND] DATA..."},
      {"key create", "KEYPATH"},            {"key delete", "KEYPATH [NAME]"},
  };
  for (const auto& s : kSynopses)
    if (command == s.command) return s.arguments;
  // nullptr marks a command not in the table, e.g. "key frob" or "foo".
  return nullptr;
}

[[noreturn]] void WrongArguments(const std::string& command) {
  // A known command with the wrong number of words gets its synopsis, e.g. "set: wants APP SECTION
  // KEY VALUE"; any other command is reported as unknown.
  if (const char* arguments = Synopsis(command)) throw UsageError(command + ": wants " + arguments);
  throw fl::base::UnknownCommand(command);
}

// An ok status returns 0 and prints nothing. Otherwise the status text goes to stderr, and the
// exit code is 2 for a bad path name or parameter and 1 for any other code, so a missing key gives
// 1 but a malformed one gives 2.
int Report(const Status& s) {
  if (s.ok()) return kDone;
  std::fprintf(stderr, "flreg: %s\n", s.text.c_str());
  if (s.code == fl::registry::kBadPathname || s.code == fl::registry::kInvalidParameter) return kUsage;
  return kFailed;
}

// Written by size rather than as a C string, so text holding a NUL byte is printed whole.
void PrintLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// Lower-case digits with no prefix or separators, a form ParseHex reads back.
std::string Hex(const std::vector<uint8_t>& bytes) { return fl::base::HexText(bytes, fl::base::HexCase::kLower); }

// Appends to *out without clearing it; on false, the bytes of pairs already parsed stay appended.
bool ParseHex(std::string_view text, std::vector<uint8_t>* out) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Spaces and commas are dropped first, so "de ad" and "de,ad" both read as "dead".
  std::string clean;
  for (char c : text)
    if (c != ' ' && c != ',') clean.push_back(c);
  // An odd digit count such as "abc" fails; empty text succeeds with no bytes.
  if (clean.size() % 2 != 0) return false;
  for (size_t i = 0; i < clean.size(); i += 2) {
    int hi = digit(clean[i]), lo = digit(clean[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // E.g. "1F": 1 * 16 + 15 = 31.
    out->push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

// Data of a value as one line (multi-text: one line per item).
void PrintData(const Value& v) {
  // Used by 'key get': the data alone, with multi-text spread over lines and kNone printing
  // nothing.
  switch (v.kind()) {
    case ValueKind::kText:
    case ValueKind::kExpandText:
      PrintLine(v.text());
      break;
    case ValueKind::kNumber:
    case ValueKind::kNumber64:
      // DWORD and QWORD both print in decimal through number().
      PrintLine(std::to_string(v.number()));
      break;
    case ValueKind::kBinary:
      PrintLine(Hex(v.bytes()));
      break;
    case ValueKind::kMultiText:
      for (const std::string& item : v.items()) PrintLine(item);
      break;
    case ValueKind::kNone:
      break;
  }
}

// Used by 'key list', where each value must fit on one line: multi-text items are joined with '|',
// e.g. {"a", "b"} gives "a|b", and kNone gives an empty string.
std::string OneLine(const Value& v) {
  switch (v.kind()) {
    case ValueKind::kText:
    case ValueKind::kExpandText:
      return v.text();
    case ValueKind::kNumber:
    case ValueKind::kNumber64:
      return std::to_string(v.number());
    case ValueKind::kBinary:
      return Hex(v.bytes());
    case ValueKind::kMultiText: {
      std::string s;
      for (size_t i = 0; i < v.items().size(); ++i) s += (i ? "|" : "") + v.items()[i];
      return s;
    }
    case ValueKind::kNone:
      break;
  }
  return {};
}

// "HKLM\\Software\\X" -> hive and "Software\\X".
void SplitKeyPath(std::string_view text, Hive* hive, std::string* path) {
  // With no backslash, cut is npos and the whole text is the hive name, leaving *path empty, e.g.
  // "HKCU" gives HKCU and "".
  size_t cut = text.find('\\');
  if (!fl::registry::ParseHiveName(text.substr(0, cut), hive)) {
    throw UsageError(std::string(text) + ": does not start with HKLM or HKCU");
  }
  *path = cut == std::string_view::npos ? std::string() : std::string(text.substr(cut + 1));
}

// Handles 'key ...': the verb and the word count together pick the action, and any combination not
// matched falls through to WrongArguments.
int KeyCommand(const std::vector<std::string>& a) {
  // a[0] = "key", a[1] = verb, a[2] = KEYPATH, ...
  if (a.size() < 2) throw UsageError("key: needs a subcommand");
  fl::base::CheckInfoOption(a[1]);
  const std::string& verb = a[1];
  // Fewer than three words means no KEYPATH, which is reported with the verb's synopsis.
  if (a.size() < 3) WrongArguments("key " + verb);
  Hive hive;
  std::string path;
  // The key path is checked before the verb and the count, so "key frob XYZ" fails on the hive
  // name rather than as an unknown command.
  SplitKeyPath(a[2], &hive, &path);

  if (verb == "create" && a.size() == 3) return Report(Key::Create(hive, path).status());
  if (verb == "delete" && a.size() == 3) return Report(Key::Delete(hive, path));
  // With a NAME, only that value is removed, and the key must open first.
  if (verb == "delete" && a.size() == 4) {
    auto key = Key::Open(hive, path);
    if (!key) return Report(key.status());
    return Report(key->DeleteValue(a[3]));
  }
  if (verb == "list" && a.size() == 3) {
    auto key = Key::Open(hive, path);
    if (!key) return Report(key.status());
    auto subs = key->SubKeyNames();
    if (!subs) return Report(subs.status());
    auto values = key->Values();
    if (!values) return Report(values.status());
    // Subkeys come first, marked by a trailing backslash. Then each value gets one tab-separated
    // line: its name ("(default)" for the empty name), its kind name and its data.
    for (const std::string& s : *subs) PrintLine(s + "\\");
    for (const auto& [name, v] : *values)
      PrintLine((name.empty() ? std::string("(default)") : name) + "\t" + std::string(ValueKindName(v.kind())) +
                "\t" + OneLine(v));
    return kDone;
  }
  if (verb == "get" && (a.size() == 3 || a.size() == 4)) {
    auto key = Key::Open(hive, path);
    if (!key) return Report(key.status());
    // Without NAME, the empty name, which is the key's default value, is read.
    auto v = key->QueryValue(a.size() == 4 ? a[3] : std::string());
    if (!v) return Report(v.status());
    PrintData(*v);
    return kDone;
  }
  // a[3] is NAME, and a "-t KIND" pair is looked for only right after it.
  if (verb == "set" && a.size() >= 4) {
    ValueKind kind = ValueKind::kText;
    size_t i = 4;
    // "-t" counts as the option only when a word follows it; as the last word it is taken as data.
    if (i + 1 < a.size() && a[i] == "-t") {
      if (!fl::registry::ParseValueKindName(a[i + 1], &kind)) {
        throw UsageError("-t: unknown value kind: " + a[i + 1]);
      }
      i += 2;
    }
    // Every word from index i on is data; each kind checks it before the store is touched, so a
    // usage error leaves the store as it was.
    std::vector<std::string> data(a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
    Value value;
    uint64_t n = 0;
    std::vector<uint8_t> bytes;
    switch (kind) {
      case ValueKind::kText:
      case ValueKind::kExpandText:
        if (data.size() != 1) throw UsageError("key set: text data is one word");
        value = kind == ValueKind::kText ? Value::Text(data[0]) : Value::ExpandText(data[0]);
        break;
      case ValueKind::kNumber:
      case ValueKind::kNumber64: {
        const char* what = kind == ValueKind::kNumber ? "DWORD data" : "QWORD data";
        if (data.size() != 1) throw UsageError(std::string(what) + ": wants one number");
        // The upper bound follows the kind, so a DWORD over UINT32_MAX is refused here and the
        // cast below loses nothing.
        n = fl::base::ParseNumber<uint64_t>(what, data[0], 0, kind == ValueKind::kNumber ? UINT32_MAX : UINT64_MAX);
        value = kind == ValueKind::kNumber ? Value::Number(static_cast<uint32_t>(n)) : Value::Number64(n);
        break;
      }
      case ValueKind::kBinary:
        // Takes zero or one word; with none, an empty binary value is stored.
        if (data.size() > 1) throw UsageError("BINARY data: wants one word of hexadecimal digits");
        if (data.size() == 1 && !ParseHex(data[0], &bytes)) {
          throw UsageError("BINARY data: not hexadecimal digits: " + data[0]);
        }
        value = Value::Binary(bytes);
        break;
      case ValueKind::kMultiText:
        value = Value::MultiText(data);
        break;
      // value stays default-constructed.
      case ValueKind::kNone:
        if (!data.empty()) throw UsageError("key set: a value of kind NONE takes no data");
        break;
    }
    // Reached through Key::Create, the call 'key create' uses, and not through Key::Open as get,
    // list and delete are.
    auto key = Key::Create(hive, path);
    if (!key) return Report(key.status());
    return Report(key->SetValue(a[3], value));
  }
  // Reached for an unknown verb, or for a known one with the wrong word count.
  WrongArguments("key " + verb);
}

// Dispatches on the first word and the word count, and 'key' goes whole to KeyCommand.
int Main(const std::vector<std::string>& a) {
  if (a.empty()) throw UsageError("no command");
  const std::string& verb = a[0];
  if (verb == "key") return KeyCommand(a);
  if (verb == "get" && (a.size() == 4 || a.size() == 5)) {
    auto r = fl::registry::ReadSetting(a[1], a[2], a[3]);
    if (!r) return Report(r.status());
    // r holds an optional. A failed r is a store error. An empty optional is a missing setting,
    // which prints DEFAULT when one is given and otherwise fails with status 1.
    if (r->has_value()) {
      PrintLine(**r);
      return kDone;
    }
    if (a.size() == 5) {
      PrintLine(a[4]);
      return kDone;
    }
    std::fprintf(stderr, "flreg: the setting \"%s\" / \"%s\" / \"%s\" does not exist\n", a[1].c_str(),
                 a[2].c_str(), a[3].c_str());
    return kFailed;
  }
  // VALUE is one word, and the store's status decides the exit code.
  if (verb == "set" && a.size() == 5) return Report(fl::registry::SaveSetting(a[1], a[2], a[3], a[4]));
  if (verb == "list" && a.size() == 1) {
    auto r = fl::registry::ListSettingApplications();
    if (!r) return Report(r.status());
    for (const std::string& s : *r) PrintLine(s);
    return kDone;
  }
  if (verb == "list" && a.size() == 2) {
    auto r = fl::registry::ListSettingSections(a[1]);
    if (!r) return Report(r.status());
    for (const std::string& s : *r) PrintLine(s);
    return kDone;
  }
  if (verb == "list" && a.size() == 3) {
    auto r = fl::registry::GetAllSettings(a[1], a[2]);
    if (!r) return Report(r.status());
    for (const auto& [k, v] : *r) PrintLine(k + "=" + v);
    return kDone;
  }
  if (verb == "delete" && a.size() == 2) return Report(fl::registry::DeleteSettingApplication(a[1]));
  if (verb == "delete" && a.size() == 3) return Report(fl::registry::DeleteSettingSection(a[1], a[2]));
  if (verb == "delete" && a.size() == 4) return Report(fl::registry::DeleteSetting(a[1], a[2], a[3]));
  // Reached for an unknown command, or for a known one with the wrong word count.
  WrongArguments(verb);
}

}  // namespace

// RunTool gets the tool name, the help text, and Main to run on the arguments as strings.
int main(int argc, char** argv) { return fl::base::RunTool({"flreg", kHelp}, argc, argv, Main); }
