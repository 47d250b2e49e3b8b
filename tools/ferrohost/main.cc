// ferrohost: a host program that places sync controls and drives a HotSync
// from a script. See --help.
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/base/cli.h"
#include "platform/base/clock.h"
#include "platform/base/json.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/win_error.h"
#include "inkcontrol/ink_objects.h"
#include "platform/com/class_registry.h"
#include "platform/desktop/desktop.h"
#include "synccontrol/control_library.h"
#include "synccontrol/qletfl.h"
#include "tools/ferrohost/host.h"

namespace {

// Only OnSignal sets this, and the loop in Run reads it after each pump, so the controls are
// destroyed on the main path and not inside the handler; sig_atomic_t keeps a write from a handler
// well defined.
volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int) { stopRequested = 1; }

const char* kUsage =
    "usage: ferrohost [--script FILE] [-e LINE]... [--exit-after-end] [--timeout SECONDS]\n"
    "                 [--ready-file PATH] [--output FILE]\n"
    "       ferrohost --help | --version\n"
    "\n"
    "Places one or more sync controls (Ferrolink) on the desktop of FERROLINK_ROOT and\n"
    "answers their events from a script: HSyncStart is accepted or refused, and each\n"
    "HSyncWantsCommand queues the next group of calls. It also places the ink and\n"
    "PDB-object controls by name, and a script drives them. Every event and every\n"
    "call is printed on stdout as one JSON line (UTF-8; a byte of a text that is not\n"
    "UTF-8 reads as U+FFFD); a call's line holds its result, LastError and\n"
    "LastErrorText.\n"
    "\n"
    "The controls are made by the control library Kestramil.dll in the root's system\n"
    "folder, as every host makes them (flinstall puts it there; the forms engine's\n"
    "facade, kind=facade, is made by Veltrane.dll there), and each is loaded\n"
    "from its property bag: an empty one for a new control, or the file that bag=\n"
    "names. A bag file that cannot be read is reported and ferrohost exits with 1.\n"
    "\n"
    "  --script FILE     read script lines from FILE ('-' for stdin)\n"
    "  -e LINE           one more script line (after the file's)\n"
    "  --exit-after-end  exit once every control has ended its session (HSyncEnd),\n"
    "                    refused it, or been destroyed\n"
    "  --timeout SECONDS exit after that long in any case (exit code 4 when\n"
    "                    --exit-after-end was given and the sessions have not ended)\n"
    "  --ready-file PATH write the mailbox handles to PATH once the controls are placed\n"
    "  --output FILE     write the JSON lines to FILE instead of stdout\n"
    "\n"
    "SIGTERM or SIGINT destroys the controls (a control in a session says farewell to\n"
    "the agent) and exits.\n"
    "\n"
    "Exit status: 0 done; 1 failed (reported), or lines of the script never ran\n"
    "(each is named on stderr); 2 bad command line or script; 4 the --timeout came\n"
    "first although --exit-after-end was given.\n"
    "\n";

// What the class of a ProgID makes, asked of the object the class registry
// makes for it: the sync control's or the facade's class object, the ink or
// the PDB-object control, or any other object; nullopt when none can be made.
std::optional<fl::ferrohost::ObjectClass> ClassOf(std::string_view progId) {
  using fl::ferrohost::ControlKind;
  // Any failure to make the object, such as an unregistered ProgID, is caught and becomes nullopt;
  // the object is made only to ask which interfaces it answers.
  try {
    const fl::com::ComPtr<fl::com::Unknown> made = fl::com::CreateInstance(progId);
    fl::ferrohost::ObjectClass c;
    // The interfaces are tried in this order and the first that answers decides; a sync control
    // reports its own build, while a facade always gets the facade's fixed build.
    if (auto* control = fl::com::QueryAs<fl::synccontrol::IControlClass>(made.get())) {
      c.kind = ControlKind::kSync;
      c.build = control->ControlBuild();
    } else if (fl::com::QueryAs<fl::synccontrol::IFacadeClass>(made.get()) != nullptr) {
      c.kind = ControlKind::kFacade;
      c.build = fl::synccontrol::Build::kVeltrane;
    } else if (fl::com::QueryAs<fl::ink::ISkribbel>(made.get()) != nullptr) {
      c.kind = ControlKind::kInk;
    } else if (fl::com::QueryAs<fl::ink::IPdb>(made.get()) != nullptr) {
      c.kind = ControlKind::kPdb;
    }
    // An object that answers none of the four interfaces comes back with kind left at
    // ObjectClass's default.
    return c;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The longest --timeout: about 31 years.
constexpr double kMaxTimeoutSeconds = 1e9;

// Parses the arguments, builds the script and places the controls, then pumps the desktop until a
// signal, the end of every session (with --exit-after-end) or the deadline; returns the exit
// status that the usage text lists.
int Run(const std::vector<std::string>& args) {
  std::string scriptText;
  bool exitAfterEnd = false;
  double timeoutSeconds = -1;
  std::string readyFile;
  std::string outputFile;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves i past it, so a value is never read
    // as an option; a missing value is a usage error.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw fl::base::UsageError(a + ": needs a value");
      return args[++i];
    };
    fl::base::CheckInfoOption(a);
    if (a == "--script") {
      const std::string& file = value();
      // Script sources are appended in argument order, each ended with a newline so a file without
      // a final newline does not run into the next -e line; '-' reads all of stdin at once.
      if (file == "-") {
        std::stringstream s;
        s << std::cin.rdbuf();
        scriptText += s.str() + "\n";
      } else {
        scriptText += fl::base::ReadWholeText(file) + "\n";
      }
    } else if (a == "-e") {
      scriptText += value() + "\n";
    } else if (a == "--exit-after-end") {
      exitAfterEnd = true;
    } else if (a == "--timeout") {
      // ParseSeconds caps the value at kMaxTimeoutSeconds; timeoutSeconds stays -1 when the option
      // is absent, and the deadline below reads that as no timeout.
      timeoutSeconds = fl::base::ParseSeconds(a, value(), kMaxTimeoutSeconds);
    } else if (a == "--output") {
      outputFile = value();
    } else if (a == "--ready-file") {
      readyFile = value();
    } else {
      throw fl::base::UsageError(a + ": unknown option");
    }
  }

  fl::ferrohost::Script script;
  try {
    script = fl::ferrohost::ParseScript(scriptText, ClassOf);
  } catch (const fl::ferrohost::ScriptError& e) {
    // A script error becomes a usage error so that it gets the bad-script exit status 2.
    throw fl::base::UsageError(std::string("script ") + e.what());
  }

  // Both signals only raise stopRequested; the loop below then destroys the controls and writes
  // the exit line.
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  // Ignoring SIGPIPE makes a write to a closed output pipe fail instead of ending the process, so
  // the controls still get destroyed.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    FILE* sink = stdout;
    if (!outputFile.empty()) {
      // A new file in the root is the user's alone.
      const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                            fl::base::IsInsideRoot(outputFile) ? 0600 : 0666);
      // A failed open leaves fd negative and sink null, so a failed open and a failed fdopen both
      // report through the same SystemError with errno.
      sink = fd < 0 ? nullptr : ::fdopen(fd, "w");
      if (sink == nullptr) throw fl::base::SystemError(errno, "cannot write", outputFile);
    }
    fl::desktop::Desktop& desktop = fl::desktop::Current();
    // Each line gets its newline and is flushed at once, so a reader of stdout or of the file sees
    // every event as it happens.
    auto out = [sink](const std::string& line) {
      std::fwrite(line.data(), 1, line.size(), sink);
      std::fputc('\n', sink);
      std::fflush(sink);
    };
    // Whatever the Host constructor throws (a library that cannot load, a class not registered, a
    // bag that cannot be read) goes to the catch below before the loop starts.
    fl::ferrohost::Host host(desktop, std::move(script), out, fl::base::SystemFolder());
    // The ready file is written only after the constructor has placed every control, one mailbox
    // handle per line, through an atomic write so a reader never sees it half written.
    if (!readyFile.empty()) {
      std::string handles;
      for (auto h : host.Mailboxes()) handles += std::to_string(h) + "\n";
      fl::base::WriteFileAtomic(readyFile, std::string_view(handles));
    }
    // Without --timeout the deadline is set a year out, so the loop ends by a signal, or by the
    // sessions ending when --exit-after-end is given.
    const fl::base::Deadline deadline(
        desktop.clock(), timeoutSeconds < 0 ? std::chrono::hours(24 * 365)
                                            : std::chrono::duration_cast<fl::base::Duration>(
                                                  std::chrono::duration<double>(timeoutSeconds)));
    int code = 0;
    std::string reason = "end";
    while (true) {
      // Pumps events for up to 50 ms, then Poll runs what had to wait until no event was running.
      desktop.PumpWait(std::chrono::milliseconds(50));
      host.Poll();
      // Checked before Finished and the deadline, so the signal reason wins when several hold at
      // once.
      if (stopRequested) {
        reason = "signal";
        break;
      }
      if (exitAfterEnd && host.Finished()) break;
      // Example: --timeout 5 with --exit-after-end and a session still open gives reason timeout
      // and code 4; without --exit-after-end a timeout is the normal end, with code 0.
      if (deadline.Expired()) {
        reason = "timeout";
        code = exitAfterEnd ? 4 : 0;
        break;
      }
    }
    // The controls are destroyed before the exit line, so any lines they write while being
    // destroyed come ahead of it.
    host.DestroyAll();
    out(fl::base::JsonObject().Text("event", "exit").Text("reason", reason).Close());
    // Lines that never ran are reported on stderr only, after the exit line, and turn a 0 status
    // into 1; a timeout's 4 stays.
    const std::vector<std::string> notRun = host.LinesNotRun();
    for (const std::string& line : notRun) std::cerr << "ferrohost: " << line << ": never ran\n";
    if (!notRun.empty()) {
      std::cerr << "ferrohost: a sync control runs its lines in a HotSync, when it asks for commands"
                   " (HSyncWantsCommand); 'at-start LINE' runs a line once the control is placed\n";
      if (code == 0) code = 1;
    }
    return code;
  } catch (const std::exception& e) {
    // Failures after parsing, including those of the Host constructor, go to ReportFailure, whose
    // result becomes the exit status.
    return fl::base::ReportFailure("ferrohost", e);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The help text is the usage followed by ScriptHelp's description of the script lines.
  static const std::string help = std::string(kUsage) + fl::ferrohost::ScriptHelp();
  return fl::base::RunTool({"ferrohost", help}, argc, argv, Run);
}
