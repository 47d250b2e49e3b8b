// hotsync: HotSync Manager of the simulated desktop.
//
//   hotsync sync --user NAME [--device NAME|PATH] [--cancel-after SECONDS]
//                [--sync-type 0|1|2]
//   hotsync users add NAME [--id N] | list | remove NAME
//   hotsync conduits list
//   hotsync conduits register --creator CRID --client PROGID|PATH
//                [--name DISPLAY] [--library FILE] [--property N=VALUE]...
//   hotsync conduits register --creator CRID --library /PATH   (a C conduit)
//   hotsync conduits remove CRID
//   hotsync conduits configure CRID
//   hotsync classes register PROGID LIBRARY [--factory EXPORT] | list | remove PROGID
//
// Every command that changes or runs anything first registers this program
// with Palm Desktop (WriteDesktopRegistration), as an installation would.
//
// Exit codes: 0 done; 1 a step failed or the HotSync could not start
// (reported); 2 bad command line; 3 the HotSync was cancelled.
#include <algorithm>
#include <memory>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/cli.h"
#include "platform/base/loader.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/root.h"
#include "platform/base/win_error.h"
#include "platform/com/client_notify.h"
#include "platform/com/class_registry.h"
#include "platform/hotsync/c_conduit.h"
#include "platform/hotsync/com_conduit_host.h"
#include "platform/hotsync_admin/conduits.h"
#include "platform/hotsync_admin/hotsync_error.h"
#include "platform/hotsync_admin/registration.h"
#include "platform/hotsync/run.h"
#include "platform/hotsync_admin/users.h"

namespace {

using namespace fl::hotsync;
using fl::base::UsageError;

// Only success and failure are named here; a sync's exit status comes from its report.
constexpr int kExitOk = fl::base::kExitOk;
constexpr int kExitFailed = fl::base::kExitFailure;

constexpr std::string_view kHelp =
    "usage:\n"
    "  hotsync sync --user NAME [--device NAME|PATH] [--cancel-after SECONDS] [--sync-type 0|1|2]\n"
    "  hotsync users add NAME [--id N]\n"
    "  hotsync users list\n"
    "  hotsync users remove NAME\n"
    "  hotsync conduits list\n"
    "  hotsync conduits register --creator CRID --client PROGID|PATH [--name DISPLAY]\n"
    "                            [--library FILE] [--property N=VALUE]...\n"
    "  hotsync conduits register --creator CRID --library /PATH [--name DISPLAY]   (a C conduit)\n"
    "  hotsync conduits remove CRID\n"
    "  hotsync conduits configure CRID\n"
    "  hotsync classes register PROGID LIBRARY [--factory EXPORT]\n"
    "  hotsync classes list\n"
    "  hotsync classes remove PROGID\n"
    "  hotsync --help | --version\n"
    "\n"
    "HotSync Manager of the simulated desktop under FERROLINK_ROOT. 'sync' runs one\n"
    "HotSync of the user with a handheld (--device: a name under the root's handheld\n"
    "folder, or a device folder): every registered conduit, then the user's install\n"
    "queue. SIGINT, SIGTERM or --cancel-after cancels it. --sync-type is the first-sync\n"
    "value the conduits get (0 neither side, 1 the desktop, 2 the handheld). The other\n"
    "commands keep the HotSync users, the conduit registrations and the class registry;\n"
    "'conduits list' prints a header line, then one registration a line: creator,\n"
    "library, client, name and property 5, separated by tabs.\n"
    "\n"
    "Exit status: 0 done; 1 a step failed or the HotSync could not start;\n"
    "2 bad command line; 3 the HotSync was cancelled.\n";

// Command-line arguments after the command words: options with a value, and
// positional words.
class Args {
 public:
  // The constructor is not explicit, so the subcommand functions can be called with a plain word
  // vector, as main does for Sync.
  Args(std::vector<std::string> words) : words_(std::move(words)) {}  // NOLINT

  // The value of an option (the last one given), or nullopt.
  std::optional<std::string> Option(std::string_view name) {
    // Every word is scanned, so a repeated option leaves its last value; e.g. --user a --user b
    // yields "b". Both the option and its value are recorded in used_ so that Positional skips
    // them.
    std::optional<std::string> value;
    for (size_t i = 0; i < words_.size(); ++i) {
      if (words_[i] == name) {
        // An option given as the final word has no value and is a usage error, even when an
        // earlier occurrence had one.
        if (i + 1 >= words_.size()) throw UsageError{std::string(name) + ": needs a value"};
        value = words_[i + 1];
        used_.push_back(i);
        used_.push_back(i + 1);
      }
    }
    return value;
  }
  std::vector<std::string> Options(std::string_view name) {
    std::vector<std::string> values;
    for (size_t i = 0; i < words_.size(); ++i) {
      // Collects every occurrence in order, e.g. --property 5=x --property 6=y gives {"5=x",
      // "6=y"}; ++i steps past the value so it is never itself taken for the option.
      if (words_[i] == name) {
        if (i + 1 >= words_.size()) throw UsageError{std::string(name) + ": needs a value"};
        values.push_back(words_[i + 1]);
        used_.push_back(i);
        used_.push_back(++i);
      }
    }
    return values;
  }
  // The words no option took; an unknown option is a usage error.
  std::vector<std::string> Positional() const {
    // Depends on call order: only options already read through Option or Options are in used_. Any
    // option not read before this call is rejected as unknown.
    std::vector<std::string> out;
    for (size_t i = 0; i < words_.size(); ++i) {
      if (std::find(used_.begin(), used_.end(), i) != used_.end()) continue;
      fl::base::CheckInfoOption(words_[i]);
      // Only words that start with "--" and are longer than two characters count as options; "--"
      // alone and "-x" pass through as positional words.
      if (words_[i].size() > 2 && words_[i].rfind("--", 0) == 0) {
        throw UsageError{words_[i] + ": unknown option"};
      }
      out.push_back(words_[i]);
    }
    return out;
  }

 private:
  std::vector<std::string> words_;
  std::vector<size_t> used_;
};

int Sync(Args args) {
  SyncOptions options;
  // All options are read before Positional is called below, as Args requires.
  auto user = args.Option("--user");
  options.device = args.Option("--device").value_or("");
  if (auto c = args.Option("--cancel-after")) {
    // Fractional seconds are accepted; the double is converted to the clock's Duration, so 2.5
    // becomes two and a half seconds.
    const double seconds = fl::base::ParseSeconds("--cancel-after", *c, 1e9);
    options.cancelAfter = std::chrono::duration_cast<fl::base::Duration>(
        std::chrono::duration<double>(seconds));
  }
  if (auto t = args.Option("--sync-type")) {
    options.syncType = fl::base::ParseNumber<int32_t>("--sync-type", *t, 0, 2);
  }
  // The second Positional call, for the message, returns the same words, because used_ does not
  // change between the calls.
  if (!args.Positional().empty()) throw UsageError{args.Positional().front() + ": unexpected word"};
  if (!user) throw UsageError{"sync: needs --user NAME"};
  options.userName = *user;
  // Lets the run install its signal handling, so SIGINT and SIGTERM cancel, and sends the HotSync
  // log to standard output.
  options.handleSignals = true;
  options.log = &std::cout;

  SyncReport report;
  try {
    // The registration is written before the run is built, so its HotSyncError is reported like a
    // failure to start.
    WriteDesktopRegistration();
    HotSync hotsync(options);
    // The C conduit runner is added here; the COM runner belongs to the HotSync itself.
    hotsync.AddRunner(std::make_unique<CConduitRunner>());
    report = hotsync.Run();
  } catch (const HotSyncError& e) {
    std::cerr << "hotsync: " << e.what() << "\n";
    return kExitFailed;
  }
  // A finished run's status, including a cancel or a failed step, comes from the report.
  return report.ExitCode();
}

int Users(const std::string& verb, Args args) {
  if (verb == "list") {
    // Listing only reads, so no desktop registration is written.
    if (!args.Positional().empty()) throw UsageError{"users list: takes no arguments"};
    for (const auto& u : ListUsers()) {
      std::cout << u.id << "\t" << u.name << "\t" << UserFolderPath(u).string() << "\n";
    }
    return kExitOk;
  }
  if (verb == "add") {
    auto idText = args.Option("--id");
    auto words = args.Positional();
    if (words.size() != 1) throw UsageError{"users add: needs one NAME"};
    std::optional<int32_t> id;
    // Without --id, AddUser is called with an empty optional.
    if (idText) id = fl::base::ParseNumber<int32_t>("--id", *idText);
    // Arguments are checked before the registration is written, so a usage error writes nothing.
    WriteDesktopRegistration();
    auto u = AddUser(words[0], id);
    std::cout << "added " << u.id << "\t" << u.name << "\t" << UserFolderPath(u).string() << "\n";
    return kExitOk;
  }
  if (verb == "remove") {
    auto words = args.Positional();
    if (words.size() != 1) throw UsageError{"users remove: needs one NAME"};
    WriteDesktopRegistration();
    // A name that is not registered fails with exit status 1.
    if (!RemoveUser(words[0])) {
      std::cerr << "hotsync: there is no HotSync user named \"" << words[0] << "\"\n";
      return kExitFailed;
    }
    std::cout << "removed \"" << words[0] << "\" (the user's folder stays)\n";
    return kExitOk;
  }
  throw UsageError{"users " + verb + ": unknown command"};
}

// The conduit's configuration operation. A conduit whose COM client is a
// program is configured through the class "Corvalex.CNotify" of
// FerrolinkCom.dll in the system folder, as the program's own settings
// dialog; a ProgID through its own class.
int ConfigureConduit(const ConduitInfo& conduit) {
  // Any std::exception from loading, creating or calling is reported with the conduit's creator
  // and exit status 1.
  try {
    fl::base::Library library;
    fl::com::ComPtr<fl::com::IPDClientNotify> notify;
    // A program client has no class of its own, so a fixed class from FerrolinkCom.dll in the
    // system folder configures it; a ProgID is created through the class registry.
    if (IsProgramClient(conduit.comClient)) {
      const auto file = fl::base::FindIgnoringCase(fl::base::SystemFolder(), "FerrolinkCom.dll");
      if (!file) {
        std::cerr << "hotsync: FerrolinkCom.dll is not in the system folder\n";
        return kExitFailed;
      }
      library = fl::base::Library(*file);
      auto* create = library.RequireFunction<fl::com::CreateObjectFn>(fl::com::kDefaultFactoryExport);
      fl::com::Unknown* object = create("Corvalex.CNotify");
      // The factory may return null or an object without IPDClientNotify; a null typed pointer
      // covers both cases.
      auto* typed = object ? fl::com::QueryAs<fl::com::IPDClientNotify>(object) : nullptr;
      if (typed == nullptr) {
        // The untyped object is released here because no ComPtr will own it.
        if (object) object->Release();
        std::cerr << "hotsync: FerrolinkCom.dll makes no \"Corvalex.CNotify\"\n";
        return kExitFailed;
      }
      notify = fl::com::ComPtr<fl::com::IPDClientNotify>(typed);
    } else {
      notify = fl::com::CreateInstanceAs<fl::com::IPDClientNotify>(conduit.comClient);
    }
    int32_t pref = 0, type = 0;
    // The client string is passed as it is, with an empty second argument; pref and type start at
    // zero, and their values afterwards are not used.
    notify->IPDClientNotify_ConfigureConduit(conduit.comClient, "", pref, type);
    // Releases the object inside the try and before the Library declared above it, which is
    // destroyed last at the end of the block.
    notify = {};
  } catch (const std::exception& e) {
    std::cerr << "hotsync: " << CreatorText(conduit.creator) << ": " << e.what() << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

// A conduit program is held to the rule of code when it is registered, as
// the HotSync will hold it: one that would be refused there is refused here,
// with the reason, and nothing is registered. One that is not there yet is
// registered (the HotSync reports it missing).
void CheckConduitProgram(const std::string& client) {
  // The same rule as the COM runner's start: a program client must be an absolute path after slash
  // conversion.
  const std::string path = fl::base::ToSlashes(client);
  if (path.empty() || path.front() != '/') {
    throw std::runtime_error("conduits register: the conduit program must be given by its full path: \"" +
                             client + "\"");
  }
  const std::optional<std::filesystem::path> resolved = fl::base::ResolveIgnoringCase(path);
  std::error_code ec;
  // A path that does not resolve, or whose existence cannot be checked, lets registration go on.
  if (!resolved || !std::filesystem::exists(*resolved, ec)) return;
  try {
    // A SystemError from the check becomes a message, and registration stops before anything is
    // written.
    fl::base::CheckProgramToStart(resolved->string());
  } catch (const fl::base::SystemError& e) {
    throw std::runtime_error(std::string("conduits register: ") + e.what() +
                             "; the HotSync would not start it, so it is not registered");
  }
}

int Conduits(const std::string& verb, Args args) {
  if (verb == "list") {
    if (!args.Positional().empty()) throw UsageError{"conduits list: takes no arguments"};
    // Output is tab-separated with a header line first, in the column order that the help text
    // gives.
    std::cout << "creator\tlibrary\tclient\tname\tproperty5\n";
    for (const auto& c : ListConduits()) {
      std::cout << CreatorText(c.creator) << "\t" << c.libraryFile << "\t" << c.comClient << "\t"
                << c.displayName << "\t" << c.property5 << "\n";
    }
    return kExitOk;
  }
  if (verb == "register") {
    auto creator = args.Option("--creator");
    auto client = args.Option("--client");
    ConduitInfo info;
    info.displayName = args.Option("--name").value_or("");
    // Without --library the registration names the COM conduit host, so IsCConduit is false for
    // it.
    info.libraryFile = args.Option("--library").value_or(std::string(kComConduitHost));
    for (const auto& p : args.Options("--property")) {
      auto eq = p.find('=');
      if (eq == std::string::npos) throw UsageError{"--property: needs N=VALUE: " + p};
      // The number is the text before the first '=' and the value is everything after it, e.g.
      // 5=a=b sets property 5 to "a=b".
      int32_t n = fl::base::ParseNumber<int32_t>("--property", p.substr(0, eq));
      info.SetProperty(n, fl::com::Variant(p.substr(eq + 1)));
    }
    if (!args.Positional().empty()) throw UsageError{args.Positional().front() + ": unexpected word"};
    // A C conduit (its library by absolute path) has no COM client.
    if (!creator || (!client && !IsCConduit(info))) {
      throw UsageError{"conduits register: needs --creator and --client (or --library /PATH of a C conduit)"};
    }
    info.creator = CreatorValue(*creator);
    info.comClient = client.value_or("");
    // Only program clients are checked; ProgIDs and an empty client are registered without a
    // check.
    if (IsProgramClient(info.comClient)) CheckConduitProgram(info.comClient);
    // Every check comes before this write, so a rejected command leaves nothing written.
    WriteDesktopRegistration();
    RegisterConduit(info);
    std::cout << "registered " << CreatorText(info.creator) << "\n";
    return kExitOk;
  }
  if (verb == "remove") {
    auto words = args.Positional();
    if (words.size() != 1) throw UsageError{"conduits remove: needs one CRID"};
    WriteDesktopRegistration();
    // A creator with no registration fails with exit status 1.
    if (!RemoveConduit(CreatorValue(words[0]))) {
      std::cerr << "hotsync: no conduit is registered for \"" << words[0] << "\"\n";
      return kExitFailed;
    }
    std::cout << "removed " << words[0] << "\n";
    return kExitOk;
  }
  if (verb == "configure") {
    auto words = args.Positional();
    if (words.size() != 1) throw UsageError{"conduits configure: needs one CRID"};
    const auto conduit = FindConduit(CreatorValue(words[0]));
    if (!conduit) {
      std::cerr << "hotsync: no conduit is registered for \"" << words[0] << "\"\n";
      return kExitFailed;
    }
    // C conduits are configured through their own ConfigureConduit export; every other
    // registration goes through IPDClientNotify.
    if (IsCConduit(*conduit)) {
      try {
        const ConfigureResult r = ConfigureCConduit(*conduit);
        std::cout << "ConfigureConduit returned " << r.result << "; preferences " << r.first << " "
                  << r.second << "\n";
        // A non-zero return from the conduit makes the command fail.
        return r.result == 0 ? kExitOk : kExitFailed;
      } catch (const HotSyncError& e) {
        std::cerr << "hotsync: " << words[0] << ": " << e.what() << "\n";
        return kExitFailed;
      }
    }
    return ConfigureConduit(*conduit);
  }
  throw UsageError{"conduits " + verb + ": unknown command"};
}

int Classes(const std::string& verb, Args args) {
  if (verb == "list") {
    for (const auto& c : fl::com::ListClasses()) {
      std::cout << c.progId << "\t" << c.library.string() << "\t" << c.factory << "\n";
    }
    return kExitOk;
  }
  if (verb == "register") {
    auto factory = args.Option("--factory");
    auto words = args.Positional();
    if (words.size() != 2) throw UsageError{"classes register: needs PROGID and LIBRARY"};
    WriteDesktopRegistration();
    // Without --factory, the default factory export name is registered.
    fl::com::RegisterClass(words[0], words[1], factory.value_or(fl::com::kDefaultFactoryExport));
    std::cout << "registered " << words[0] << "\n";
    return kExitOk;
  }
  if (verb == "remove") {
    auto words = args.Positional();
    if (words.size() != 1) throw UsageError{"classes remove: needs one PROGID"};
    WriteDesktopRegistration();
    // Removing a ProgID that is not registered fails with exit status 1.
    if (!fl::com::UnregisterClass(words[0])) {
      std::cerr << "hotsync: the class \"" << words[0] << "\" is not registered\n";
      return kExitFailed;
    }
    std::cout << "removed " << words[0] << "\n";
    return kExitOk;
  }
  throw UsageError{"classes " + verb + ": unknown command"};
}

}  // namespace

int main(int argc, char** argv) {
  return fl::base::RunTool({"hotsync", kHelp}, argc, argv, [](const std::vector<std::string>& words) {
    if (words.empty()) throw UsageError{"no command"};
    try {
      const std::string command = words[0];
      // sync takes no verb: all its remaining words become its Args.
      if (command == "sync") return Sync(std::vector<std::string>(words.begin() + 1, words.end()));
      if (command != "users" && command != "conduits" && command != "classes") {
        throw fl::base::UnknownCommand(command);
      }
      // The three registry commands need a verb as their second word.
      if (words.size() < 2) throw UsageError{command + ": needs a subcommand"};
      fl::base::CheckInfoOption(words[1]);
      const std::string verb = words[1];
      // The words after the command and the verb become the subcommand's Args.
      Args rest(std::vector<std::string>(words.begin() + 2, words.end()));
      if (command == "users") return Users(verb, std::move(rest));
      if (command == "conduits") return Conduits(verb, std::move(rest));
      return Classes(verb, std::move(rest));
    } catch (const fl::com::ComError& e) {
      std::cerr << "hotsync: " << e.Description() << "\n";
      return kExitFailed;
    }
  });
}
