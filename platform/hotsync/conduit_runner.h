// How a HotSync hands a conduit to the code that runs it. The run owns the
// HotSync (the session, the desktop, the clock, the cancel, the log) and
// lends it to a ConduitRunner through a ConduitContext for one conduit at a
// time; the handheld is free while a runner runs. HotSync has a runner for
// COM conduits (com_conduit_host.h); the hotsync program adds the one for C
// conduits (c_conduit.h).
#pragma once

#include <string>

#include "platform/base/clock.h"
#include "platform/desktop/desktop.h"
#include "platform/hotsync_admin/conduits.h"
#include "platform/hotsync/session.h"
#include "platform/hotsync/sync_report.h"

namespace fl::hotsync {

// What a conduit runner gets while it runs one conduit.
class ConduitContext {
 public:
  virtual ~ConduitContext() = default;
  virtual const Session& RunningSession() const = 0;
  virtual desktop::Desktop& Desktop() = 0;
  virtual base::Clock& Clock() = 0;
  // Handles the desktop's pending messages (waiting at most maxWait) and
  // notices a cancel.
  virtual void Pump(base::Duration maxWait) = 0;
  virtual bool Cancelled() = 0;
  // One line of the HotSync log (SyncOptions::log).
  virtual void LogLine(const std::string& line) { (void)line; }
};

// Runs the conduits of some kind.
class ConduitRunner {
 public:
  virtual ~ConduitRunner() = default;
  virtual bool Handles(const ConduitInfo& conduit) const = 0;
  // Runs the conduit to its end (the handheld is free meanwhile).
  virtual ConduitOutcome Run(const ConduitInfo& conduit, ConduitContext& context) = 0;
};

}  // namespace fl::hotsync
