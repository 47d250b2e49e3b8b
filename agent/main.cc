// FerrolinkExe: the agent as a program, started by HotSync Manager's COM
// conduit host for one HotSync. See --help.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "agent/entry.h"
#include "platform/base/cli.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/win_error.h"
#include "platform/hotsync/session.h"

namespace {

constexpr std::string_view kHelp =
    "usage: FerrolinkExe.exe [-Embedding]\n"
    "       FerrolinkExe.exe --help | --version\n"
    "\n"
    "The Ferrolink sync agent. HotSync Manager (hotsync sync) starts it for one\n"
    "HotSync as the conduit registered for creator TAVZ; it finds every open sync\n"
    "control on the desktop of FERROLINK_ROOT, serves them by priority and runs the\n"
    "handheld commands they queue, then starts the host programs that wait for a\n"
    "HotSync. The HotSync comes from the session file that FERROLINK_HOTSYNC_SESSION\n"
    "names; without that variable the agent serves the controls with no handheld.\n"
    "The switches a COM server is started with (-Embedding, /Embedding, -Automation,\n"
    "/Automation) are accepted and change nothing.\n"
    "\n"
    "Exit status: 0 the session ran; 1 it failed (reported); 2 bad command line.\n";

// Compares case-insensitively against the four COM server switches, so "-EMBEDDING" also matches.
bool IsServerSwitch(std::string_view word) {
  for (const char* s : {"-Embedding", "/Embedding", "-Automation", "/Automation"}) {
    if (fl::base::EqualsIgnoringCase(word, s)) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  return fl::base::RunTool({"FerrolinkExe.exe", kHelp}, argc, argv, [](const std::vector<std::string>& args) {
    // CheckInfoOption sees every argument first. Any argument that is not a server switch is then
    // a usage error.
    for (const std::string& a : args) {
      fl::base::CheckInfoOption(a);
      if (!IsServerSwitch(a)) throw fl::base::UsageError(a + ": unknown argument");
    }
    // An unset or empty variable skips the check. A file that is named but unreadable fails before
    // the session starts, and the error carries errno and the path.
    if (const char* file = std::getenv(fl::hotsync::kSessionEnv); file != nullptr && *file != '\0') {
      if (::access(file, R_OK) != 0) throw fl::base::SystemError(errno, "cannot read the session file", file);
    }
    // The session returns its failure as an exception_ptr. Rethrowing it hands the failure to
    // RunTool's error path instead of returning kExitOk.
    std::exception_ptr failure = fl::agent::RunHotSyncStart(true);
    if (failure) std::rethrow_exception(failure);
    return fl::base::kExitOk;
  });
}
