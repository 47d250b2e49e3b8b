// palmdev: sets up and inspects the simulated handheld.
//
//   palmdev [--device NAME | --path FOLDER] COMMAND [ARGS]
//
// A device lives in HandheldFolder()/NAME, or in FOLDER (a NAME holding "/"
// is a FOLDER too). Without either, the default device as hotsync chooses
// it too: "default" when it exists, else the only device, else "default"
// (handheld/device_choice.h). Commands:
//   create [--user NAME] [--user-id N] [--rom-version MAJOR.MINOR]
//          [--storage-kb N]                  make a new, empty device
//   devices                                  list the devices under the root
//   list [--rom | --ram]                     databases with their header fields
//   show NAME                                one database, entry by entry
//   import [--rom] FILE...                   install PDB/PRC files
//   export NAME FILE                         write a database to a PDB/PRC file
//   delete NAME                              delete a RAM database
//   user [--name NAME] [--id N] [--number N] show or set the handheld's user
//   clock [--set "YYYY-MM-DD HH:MM:SS"]      show or set the handheld's clock
//   events                                   what the device recorded
// Exit status: 0 done, 1 failed, 2 bad command line (see --help).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/ansi.h"
#include "platform/base/civil_time.h"
#include "platform/base/cli.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/handheld/device.h"
#include "platform/handheld/device_choice.h"

namespace {

namespace fs = std::filesystem;
namespace hh = fl::handheld;
using fl::base::AnsiCodec;

using fl::base::UsageError;

// The --help text, handed to RunTool in main; its command list follows the dispatch in Tool::Run,
// so a new command belongs in both places.
constexpr std::string_view kHelp =
    "usage: palmdev [--device NAME | --path FOLDER] COMMAND [ARGS]\n"
    "       palmdev --help | --version\n"
    "\n"
    "Sets up and inspects a simulated handheld: the folder NAME under the handheld\n"
    "folder of FERROLINK_ROOT, or FOLDER.\n"
    "\n"
    "commands:\n"
    "  create [--user NAME] [--user-id N] [--rom-version MAJOR.MINOR] [--storage-kb N]\n"
    "                            make a new, empty handheld\n"
    "  devices                   list the handhelds under the root\n"
    "  list [--rom | --ram]      the databases with their header fields, one per line\n"
    "  show NAME                 one database, record by record or resource by resource\n"
    "  import [--rom] FILE...    install PDB/PRC files\n"
    "  export NAME FILE          write a database to a PDB/PRC file\n"
    "  delete NAME               delete a RAM database\n"
    "  user [--name NAME] [--id N] [--number N]\n"
    "                            show or set the handheld's user\n"
    "  clock [--set \"YYYY-MM-DD HH:MM:SS\"]\n"
    "                            show or set the handheld's clock\n"
    "  events                    what the handheld recorded (sounds, launches, alarms)\n"
    "\n"
    "Exit status: 0 done; 1 failed (reported); 2 bad command line.\n";

// Text for the screen: code-page bytes as UTF-8, control bytes as "?".
std::string Printable(std::string_view bytes) {
  std::string s;
  // Control bytes become "?" before the code-page conversion, so a stored name cannot send
  // terminal controls; e.g. the bytes "A\x01B" show as "A?B".
  for (unsigned char c : bytes) s += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  return AnsiCodec::ToUtf8(s);
}

// Type and creator codes go through the same cleanup; e.g. the code written from "DATA" prints as
// DATA.
std::string Code(uint32_t code) { return Printable(hh::CodeToText(code)); }

std::string Date(uint32_t palm) {
  // Zero means the date was never set and prints "-"; any other value goes through FromPalmDate to
  // text such as "2003-04-05 06:07:08".
  return palm == 0 ? "-" : fl::base::ToIsoText(fl::base::FromPalmDate(palm));
}

std::string Hex(uint32_t v, int width) {
  char buf[16];
  // Zero-padded upper-case hex with at least width digits after "0x": Hex(8, 4) gives "0x0008" and
  // Hex(0x101, 6) gives "0x000101".
  std::snprintf(buf, sizeof buf, "0x%0*X", width, v);
  return buf;
}

// Parses an option's value as an unsigned 32-bit number; what names the option in the error
// ParseNumber raises.
uint32_t Number(const std::string& text, const char* what) { return fl::base::ParseNumber<uint32_t>(what, text); }

// A word that is no option of the command: --help, --version or a usage error.
[[noreturn]] void UnknownOption(const char* command, const std::string& word) {
  // CheckInfoOption answers --help and --version, so only other words reach the unknown-option
  // error.
  fl::base::CheckInfoOption(word);
  throw UsageError(std::string(command) + ": " + word + ": unknown option");
}

// A database name from the command line, as the handheld's bytes.
std::string DeviceName(const std::string& utf8) {
  // Reads the UTF-8 text one character at a time and maps each character to a single handheld
  // byte.
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto ch = AnsiCodec::NextUtf8Char(utf8, i);
    const auto b = ch ? AnsiCodec::ByteOf(*ch) : std::nullopt;
    // A character NextUtf8Char cannot read, one with no code-page byte, or one mapping to byte 0
    // rejects the whole name; e.g. "Caf\xC3\xA9" becomes four bytes, the last being the code-page
    // byte for é.
    if (!b || *b == 0) throw std::runtime_error("the name \"" + utf8 + "\" holds a character the handheld cannot store");
    out += static_cast<char>(*b);
  }
  return out;
}

// Holds the command line, the chosen device folder and the words after the command; Run fills
// folder_ and rest_ before any command method runs, and each command method parses only rest_.
class Tool {
 public:
  Tool(std::vector<std::string> args) : args_(std::move(args)) {}

  // Reads global options up to the first other word, which is the command; everything after it
  // goes to that command's own parser through rest_.
  int Run() {
    std::optional<std::string> device, path;
    size_t i = 0;
    for (; i < args_.size(); ++i) {
      const std::string& a = args_[i];
      // Runs on each leading word, so --help or --version before the command is answered at once.
      fl::base::CheckInfoOption(a);
      if (a == "--device" || a == "-d") {
        device = Value(i);
      } else if (a == "--path" || a == "-p") {
        path = Value(i);
      } else {
        break;
      }
    }
    // Only options, or no words at all, leave no command: a usage error with exit status 2.
    if (i >= args_.size()) throw UsageError("no command");
    if (device && path) throw UsageError("give --device or --path, not both");
    // Without --device an empty name goes to ChooseDeviceFolder, which picks the default device
    // the way hotsync does; --path is used as given.
    folder_ = path ? fs::path(*path) : hh::ChooseDeviceFolder(device.value_or(""));
    const std::string cmd = args_[i];
    // rest_ starts just past the command; e.g. "-d dev1 show Memo" gives the dev1 folder, command
    // "show" and rest_ {"Memo"}.
    rest_.assign(args_.begin() + static_cast<std::ptrdiff_t>(i) + 1, args_.end());
    if (cmd == "create") return Create();
    if (cmd == "devices") return Devices();
    if (cmd == "list") return List();
    if (cmd == "show") return Show();
    if (cmd == "import") return Import();
    if (cmd == "export") return Export();
    if (cmd == "delete") return Delete();
    if (cmd == "user") return User();
    if (cmd == "clock") return Clock();
    if (cmd == "events") return Events();
    throw fl::base::UnknownCommand(cmd);
  }

 private:
  // Takes the next word as the value of the option at i and moves i past it; a missing value names
  // the option in the error.
  std::string Value(size_t& i) {
    if (i + 1 >= args_.size()) throw UsageError(args_[i] + ": needs a value");
    return args_[++i];
  }
  // Same as Value but over rest_, for the options of a command.
  std::string RestValue(size_t& i) {
    if (i + 1 >= rest_.size()) throw UsageError(rest_[i] + ": needs a value");
    return rest_[++i];
  }

  // Errors name the folder first: "palmdev: FOLDER: not a handheld folder".
  void RequireDevice() const {
    // Checked before Device::Open so a wrong folder gets this message; the tests expect exactly
    // "palmdev: FOLDER: not a handheld folder".
    if (!hh::Device::IsDeviceFolder(folder_)) {
      throw std::runtime_error(folder_.string() + ": not a handheld folder");
    }
  }

  // Files the device could not load are reported on stderr as skipped; the command still runs on
  // what did load.
  std::unique_ptr<hh::Device> OpenDevice() {
    RequireDevice();
    auto dev = hh::Device::Open(folder_);
    for (const auto& p : dev->LoadProblems())
      std::cerr << "palmdev: skipped " << p.file.string() << ": " << p.reason << "\n";
    return dev;
  }

  hh::LocalID Find(hh::Device& dev, const std::string& name) {
    // The name is first turned into handheld bytes, so the lookup compares code-page names; an id
    // of zero means no such database.
    const hh::LocalID id = dev.FindDatabase(DeviceName(name));
    if (!id) throw std::runtime_error("no database \"" + name + "\" on the handheld");
    return id;
  }

  // Starts from default DeviceSettings and applies only the options given; the tests expect a
  // second create of the same device to fail with status 1.
  int Create() {
    hh::DeviceSettings s;
    for (size_t i = 0; i < rest_.size(); ++i) {
      const std::string& a = rest_[i];
      if (a == "--user") {
        s.user.name = RestValue(i);
      } else if (a == "--user-id") {
        s.user.id = Number(RestValue(i), "--user-id");
      } else if (a == "--rom-version") {
        const std::string v = RestValue(i);
        const size_t dot = v.find('.');
        if (dot == std::string::npos) throw UsageError("--rom-version: wants MAJOR.MINOR: " + v);
        // Major must lie in 0..255 and minor in 0..15; "3.5" gives major 3 and minor 5, used both
        // by MakeRomVersion and as a pair of 16-bit numbers, while "35", with no dot, is a usage
        // error.
        const auto major = fl::base::ParseNumber<uint32_t>("--rom-version", v.substr(0, dot), 0, 255);
        const auto minor = fl::base::ParseNumber<uint32_t>("--rom-version", v.substr(dot + 1), 0, 15);
        s.romVersion = hh::MakeRomVersion(major, minor);
        s.versionPair2 = {static_cast<int16_t>(major), static_cast<int16_t>(minor)};
      } else if (a == "--storage-kb") {
        // Kilobytes become bytes in 64 bits so the product cannot wrap: 8192 gives 8388608.
        s.storageLimit = uint64_t(Number(RestValue(i), "--storage-kb")) * 1024;
        // The same limit in kilobytes, clamped to INT32_MAX because the parsed value can reach
        // 4294967295.
        s.card.valueC = static_cast<int32_t>(std::min<uint64_t>(s.storageLimit / 1024, INT32_MAX));
      } else {
        UnknownOption("create", a);
      }
    }
    hh::Device::Create(folder_, s);
    std::cout << "created " << folder_.string() << "\n";
    return 0;
  }

  int Devices() {
    if (!rest_.empty()) throw UsageError("devices: takes no arguments");
    std::error_code ec;
    std::vector<std::string> names;
    // Any iterator error, a missing handheld folder included, ends the loop quietly; the command
    // then prints nothing and still exits 0.
    for (fs::directory_iterator it(fl::base::HandheldFolder(), ec), end; !ec && it != end; it.increment(ec))
      if (hh::Device::IsDeviceFolder(it->path())) names.push_back(it->path().filename().string());
    // Only subfolders that are device folders were kept; they print sorted by name.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) std::cout << n << "\n";
    return 0;
  }

  int List() {
    // --rom clears ram and --ram clears rom, so giving both prints only the header line.
    bool rom = true, ram = true;
    for (const auto& a : rest_) {
      if (a == "--rom") ram = false;
      else if (a == "--ram") rom = false;
      else UnknownOption("list", a);
    }
    auto dev = OpenDevice();
    std::cout << "index\tstore\tname\ttype\tcreator\tattributes\tversion\tentries\tcreated\tmodified\t"
                 "backed-up\tmodnum\tseed\tappinfo\tsortinfo\tbytes\n";
    // i counts over all databases, so a filtered listing keeps the indexes of the full one.
    for (uint16_t i = 0; i < dev->NumDatabases(); ++i) {
      const hh::LocalID id = dev->DatabaseAt(i);
      hh::DatabaseInfo info;
      dev->GetDatabaseInfo(id, info);
      if ((info.rom && !rom) || (!info.rom && !ram)) continue;
      uint32_t count = 0, total = 0;
      // count is the number of records or resources and total the byte count in the last column;
      // the last out-parameter is not wanted.
      dev->DatabaseSize(id, &count, &total, nullptr);
      // The appinfo and sortinfo columns are the chunk sizes of those blocks, not their contents.
      std::cout << i << "\t" << (info.rom ? "ROM" : "RAM") << "\t" << Printable(info.name) << "\t"
                << Code(info.type) << "\t" << Code(info.creator) << "\t" << Hex(info.attributes, 4)
                << "\t" << info.version << "\t" << count << "\t" << Date(info.created) << "\t"
                << Date(info.modified) << "\t" << Date(info.backedUp) << "\t" << info.modNum << "\t"
                << info.uniqueIdSeed << "\t" << dev->ChunkSize(info.appInfo) << "\t"
                << dev->ChunkSize(info.sortInfo) << "\t" << total << "\n";
    }
    return 0;
  }

  int Show() {
    if (rest_.size() != 1) throw UsageError("show: needs one NAME");
    auto dev = OpenDevice();
    const hh::LocalID id = Find(*dev, rest_[0]);
    hh::DatabaseInfo info;
    dev->GetDatabaseInfo(id, info);
    std::cout << "name\t" << Printable(info.name) << "\n"
              << "store\t" << (info.rom ? "ROM" : "RAM") << "\n"
              << "file\t" << dev->FileOf(id).string() << "\n"
              << "type\t" << Code(info.type) << "\n"
              << "creator\t" << Code(info.creator) << "\n"
              << "attributes\t" << Hex(info.attributes, 4) << "\n"
              << "version\t" << info.version << "\n"
              << "created\t" << Date(info.created) << "\n"
              << "modified\t" << Date(info.modified) << "\n"
              << "backed-up\t" << Date(info.backedUp) << "\n"
              << "modnum\t" << info.modNum << "\n"
              << "seed\t" << info.uniqueIdSeed << "\n"
              << "appinfo\t" << dev->ChunkSize(info.appInfo) << "\n"
              << "sortinfo\t" << dev->ChunkSize(info.sortInfo) << "\n";
    hh::OpenId ref = 0;
    // If the database cannot be opened, the fields above are all that prints and the command still
    // succeeds.
    if (dev->OpenDatabase(id, hh::kModeReadOnly, &ref) != hh::kErrNone) return 0;
    uint16_t n = 0;
    // The resource attribute picks resource rows (index, type, id, size) or record rows (index,
    // attributes, unique id, size).
    if (info.attributes & hh::kDbAttrResource) {
      dev->NumResources(ref, &n);
      for (uint16_t i = 0; i < n; ++i) {
        uint32_t type = 0;
        uint16_t rid = 0;
        hh::LocalID c = 0;
        dev->ResourceInfo(ref, i, &type, &rid, &c);
        std::cout << "resource\t" << i << "\t" << Code(type) << "\t" << rid << "\t" << dev->ChunkSize(c) << "\n";
      }
    } else {
      dev->NumRecords(ref, &n);
      for (uint16_t i = 0; i < n; ++i) {
        uint8_t attr = 0;
        uint32_t uid = 0;
        hh::LocalID c = 0;
        dev->RecordInfo(ref, i, &attr, &uid, &c);
        std::cout << "record\t" << i << "\t" << Hex(attr, 2) << "\t" << Hex(uid, 6) << "\t"
                  << dev->ChunkSize(c) << "\n";
      }
    }
    // Pairs with the OpenDatabase above on the path that printed entries.
    dev->CloseDatabase(ref);
    return 0;
  }

  int Import() {
    bool rom = false;
    std::vector<std::string> files;
    for (const auto& a : rest_) {
      if (a == "--rom") rom = true;
      else if (a.size() > 1 && a[0] == '-') UnknownOption("import", a);
      else files.push_back(a);
    }
    if (files.empty()) throw UsageError("import: needs a FILE");
    auto dev = OpenDevice();
    int status = 0;
    // Each file is imported on its own: a failed one is reported and skipped, the rest still go
    // in, and the status ends as 1 if any failed.
    for (const auto& f : files) {
      hh::LocalID id = 0;
      std::string why;
      std::vector<uint8_t> bytes;
      try {
        bytes = fl::base::ReadWholeFile(f);
      } catch (const std::exception& e) {
        status = fl::base::ReportFailure("palmdev", e);
        continue;
      }
      // why carries ImportImage's reason, printed after the file name.
      if (dev->ImportImage(bytes, rom, &id, &why) != hh::kErrNone) {
        fl::base::PrintError("palmdev", f + ": " + why);
        status = 1;
        continue;
      }
      hh::DatabaseInfo info;
      dev->GetDatabaseInfo(id, info);
      std::cout << "imported " << Printable(info.name) << (rom ? " into ROM" : "") << "\n";
    }
    return status;
  }

  int Export() {
    if (rest_.size() != 2) throw UsageError("export: needs NAME and FILE");
    auto dev = OpenDevice();
    std::vector<uint8_t> bytes;
    // Find throws before anything is written, so a missing database leaves no output file, as the
    // tests check.
    if (dev->ExportImage(Find(*dev, rest_[0]), bytes) != hh::kErrNone)
      throw std::runtime_error("cannot lay out the database");
    // Called only once the whole image is laid out in memory.
    fl::base::WriteFileAtomic(rest_[1], bytes);
    std::cout << "exported " << rest_[0] << " to " << rest_[1] << "\n";
    return 0;
  }

  int Delete() {
    if (rest_.size() != 1) throw UsageError("delete: needs one NAME");
    auto dev = OpenDevice();
    // A nonzero Err is a failure and is reported with its text.
    if (const hh::Err e = dev->DeleteDatabase(Find(*dev, rest_[0])))
      throw std::runtime_error("cannot delete " + rest_[0] + ": " + hh::ErrText(e));
    // Flush follows the change, as in Clock after setting the time.
    dev->Flush();
    std::cout << "deleted " << rest_[0] << "\n";
    return 0;
  }

  int User() {
    auto dev = OpenDevice();
    // Edits a copy of the current settings, so fields not named keep their values.
    hh::DeviceSettings s = dev->Settings();
    bool changed = false;
    for (size_t i = 0; i < rest_.size(); ++i) {
      const std::string& a = rest_[i];
      if (a == "--name") s.user.name = RestValue(i);
      else if (a == "--id") s.user.id = Number(RestValue(i), "--id");
      else if (a == "--number") s.user.number = Number(RestValue(i), "--number");
      else UnknownOption("user", a);
      // Each accepted option marks a change; a repeated option keeps its last value.
      changed = true;
    }
    // With no options nothing is written and the current user is only printed.
    if (changed) dev->SetSettings(s);
    std::cout << "name\t" << s.user.name << "\nid\t" << s.user.id << "\nnumber\t" << s.user.number << "\n";
    return 0;
  }

  int Clock() {
    auto dev = OpenDevice();
    // Each --set is applied and flushed in turn, so the last one wins; with no arguments the clock
    // is only shown.
    for (size_t i = 0; i < rest_.size(); ++i) {
      if (rest_[i] != "--set") UnknownOption("clock", rest_[i]);
      const std::string text = RestValue(i);
      const auto t = fl::base::ParseIsoText(text);
      // The time must parse and lie between 0 and kPalmDateMax seconds since 1904; anything else
      // is a usage error with status 2, not a failure.
      if (!t || fl::base::SecondsSince1904(*t) < 0 || fl::base::SecondsSince1904(*t) > fl::base::kPalmDateMax)
        throw UsageError("--set: not a handheld time: " + text);
      dev->SetClockSeconds(static_cast<uint32_t>(fl::base::SecondsSince1904(*t)));
      dev->Flush();
    }
    // The clock is read back from the device after any change.
    std::cout << fl::base::ToIsoText(fl::base::FromPalmDate(dev->ClockSeconds())) << "\n";
    return 0;
  }

  int Events() {
    if (!rest_.empty()) throw UsageError("events: takes no arguments");
    std::error_code ec;
    // Only checks the folder and reads the log file directly; the device is never opened here.
    RequireDevice();
    const fs::path log = folder_ / "events.log";
    // A missing log prints nothing; an error from exists counts as missing.
    if (fs::exists(log, ec)) std::cout << fl::base::ReadWholeText(log);
    return 0;
  }

  // Every word of the command line, global options included.
  std::vector<std::string> args_;
  // The words after the command, filled by Run.
  std::vector<std::string> rest_;
  // The device folder Run chose from --path, --device or the default choice.
  fs::path folder_;
};

}  // namespace

// RunTool handles --help and --version with kHelp and turns thrown errors into messages and an
// exit status; the tests see 2 for command-line errors and 1 for other failures.
int main(int argc, char** argv) {
  return fl::base::RunTool({"palmdev", kHelp}, argc, argv,
                           [](const std::vector<std::string>& args) { return Tool(args).Run(); });
}
