#include "platform/hotsync/com_conduit_host.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/root.h"
#include "platform/base/scoped_env.h"
#include "platform/base/text.h"
#include "platform/com/class_registry.h"

namespace fl::hotsync {

bool IsProgramClient(std::string_view comClient) {
  return comClient.find('/') != std::string_view::npos || comClient.find('\\') != std::string_view::npos;
}

bool ComConduitRunner::Handles(const ConduitInfo& conduit) const {
  return fl::base::EqualsIgnoringCase(conduit.libraryFile, kComConduitHost);
}

ConduitOutcome ComConduitRunner::Run(const ConduitInfo& conduit, ConduitContext& context) {
  ConduitOutcome out;
  out.conduit = conduit;
  const Session& session = context.RunningSession();
  if (conduit.comClient.empty()) {
    out.status = StepStatus::kFailed;
    out.detail = "the conduit names no COM client";
    return out;
  }

  if (!IsProgramClient(conduit.comClient)) {
    // In-process: the class's object runs the session inside BeginProcess,
    // on this thread; it finds the session through the environment.
    fl::base::ScopedEnv env(kSessionEnv, session.sessionFile.string());
    try {
      auto notify = fl::com::CreateInstanceAs<fl::com::IPDClientNotify>(conduit.comClient);
      const bool result = notify->IPDClientNotify_BeginProcess();
      out.detail = std::string("BeginProcess returned ") + (result ? "True" : "False");
    } catch (const fl::com::ComError& e) {
      out.status = StepStatus::kFailed;
      out.detail = "error " + std::to_string(e.Number()) +
                   (e.Source().empty() ? "" : " (" + e.Source() + ")") + ": " + e.Description();
    } catch (const std::exception& e) {
      out.status = StepStatus::kFailed;
      out.detail = std::string("the conduit failed: ") + e.what();
    } catch (...) {
      out.status = StepStatus::kFailed;
      out.detail = "the conduit failed with an unknown exception";
    }
    return out;
  }

  // A program: started by its full path, with the session in its
  // environment, and waited for while the desktop stays live.
  const std::string path = fl::base::ToSlashes(conduit.comClient);
  if (path.empty() || path.front() != '/') {
    out.status = StepStatus::kFailed;
    out.detail = "the COM client program must be given by its full path: \"" + conduit.comClient + "\"";
    return out;
  }
  auto resolved = fl::base::ResolveIgnoringCase(path);
  std::error_code ec;
  if (!resolved || !std::filesystem::is_regular_file(*resolved, ec)) {
    out.status = StepStatus::kFailed;
    out.detail = "the program " + path + " is missing";
    return out;
  }
  std::error_code ec2;
  fl::base::StartOptions start;
  start.extraEnv = {
      {"FERROLINK_ROOT", std::filesystem::absolute(fl::base::RootFolder(), ec2).string()},
      {kSessionEnv, session.sessionFile.string()},
  };
  // Out of the terminal's reach: Ctrl-C goes to hotsync, which cancels the
  // HotSync, and the conduit learns of the cancel as from any other.
  start.ownProcessGroup = true;
  // The program is code named by the conduit registry: it runs only when no
  // one but this user or the system can have written or swapped it.
  start.checkedCode = true;
  int32_t pid = 0;
  try {
    pid = fl::base::StartProgram({resolved->string()}, start);
  } catch (const std::exception& e) {
    out.status = StepStatus::kFailed;
    out.detail = std::string("the program could not be started: ") + e.what();
    return out;
  }
  std::optional<int32_t> code;
  for (;;) {
    code = fl::base::WaitForExit(pid, context.Clock(), base::Duration{0});
    if (code) break;
    context.Pump(std::chrono::milliseconds(20));
  }
  if (*code != 0) {
    out.status = StepStatus::kFailed;
    out.detail = *code > 128 ? "the program ended by signal " + std::to_string(*code - 128)
                             : "the program exited with code " + std::to_string(*code);
  } else {
    out.detail = "the program exited with code 0";
  }
  return out;
}

}  // namespace fl::hotsync
