// The COM conduit host "ComConduit.dll": runs a registration whose COM
// client is either a program path or a ProgID.
//
// A program (the client holds "/" or "\\") must be given by its full path;
// it is started by that path (argument vector, no shell, in a process group
// of its own, so that the terminal's Ctrl-C reaches hotsync alone and
// becomes a cancel) with FERROLINK_ROOT and the session file in its
// environment, and waited for while the desktop's messages are pumped; a
// non-zero exit or a signal fails the conduit. A ProgID is created
// in-process through the class registry and its
// IPDClientNotify_BeginProcess called on this thread, with the session file
// in this process's environment meanwhile; an error it raises fails the
// conduit. A failure is reported in the outcome.
#pragma once

#include <string_view>

#include "platform/hotsync/conduit_runner.h"

namespace fl::hotsync {

class ComConduitRunner final : public ConduitRunner {
 public:
  bool Handles(const ConduitInfo& conduit) const override;
  ConduitOutcome Run(const ConduitInfo& conduit, ConduitContext& context) override;
};

// True when a COM client names a program (holds "/" or "\\") rather than a
// ProgID.
bool IsProgramClient(std::string_view comClient);

}  // namespace fl::hotsync
