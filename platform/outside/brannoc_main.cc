// Brannoc.exe: the settings program of the sync product. The sync control
// only ever starts it as "Brannoc.exe /REGSERVER", which registers the class
// "FerrolinkPrefs.CNotify" (library FerrolinkPrefs.dll beside the program)
// that the settings conduit names. "/UNREGSERVER" removes the registration.
//
// Exit codes: 0 done, 1 the registration failed, 2 usage.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/cli.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"

namespace {

constexpr const char* kProgId = "FerrolinkPrefs.CNotify";
constexpr const char* kLibrary = "FerrolinkPrefs.dll";

constexpr std::string_view kHelp =
    "usage: Brannoc.exe /REGSERVER | /UNREGSERVER\n"
    "  /REGSERVER    registers the class \"FerrolinkPrefs.CNotify\" of the\n"
    "                settings conduit (library FerrolinkPrefs.dll beside\n"
    "                this program)\n"
    "  /UNREGSERVER  removes that registration\n"
    "Exit status: 0 done, 1 failure, 2 bad command line.\n";

// "/NAME" or "-NAME", ignoring case.
bool IsSwitch(std::string_view arg, std::string_view name) {
  return arg.size() == name.size() + 1 && (arg[0] == '/' || arg[0] == '-') &&
         fl::base::EqualsIgnoringCase(arg.substr(1), name);
}

int Work(const std::vector<std::string>& args) {
  if (args.size() != 1) throw fl::base::UsageError("expects one switch, /REGSERVER or /UNREGSERVER");
  if (IsSwitch(args[0], "REGSERVER")) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    fl::com::RegisterClass(kProgId, self.parent_path() / kLibrary);
    return fl::base::kExitOk;
  }
  if (IsSwitch(args[0], "UNREGSERVER")) {
    fl::com::UnregisterClass(kProgId);
    return fl::base::kExitOk;
  }
  throw fl::base::UsageError(args[0] + ": unknown switch");
}

}  // namespace

int main(int argc, char** argv) {
  return fl::base::RunTool({"Brannoc.exe", kHelp}, argc, argv, Work);
}
