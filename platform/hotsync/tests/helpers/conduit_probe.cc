/*
 * The test probe shared by the conduit program and the conduit class. It reads its mode from
 * <dir>/<name>.mode and records every session field as key=value lines. In the two cancel modes it
 * then waits for the cancel text; in every other mode it connects the Sync Suite and reports what
 * it sees there. All output is collected in memory and written to <name>.out once, at the end.
 * That file is written even without a session, so "session=0" (ran outside a HotSync) stays
 * distinct from a missing file (never ran).
 */
#include "conduit_probe.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/base/paths.h"
#include "platform/desktop/desktop.h"
#include "platform/handheld/device.h"
#include "platform/hotsync/session.h"
#include "platform/hotsync/suite_link.h"
#include "platform/syncsuite/suite.h"

namespace fl::hotsync::testing {

namespace {

// Polls up to 3000 times with 10 ms pump waits, about 30 s, for a window whose text is
// kCancelText. For the first match it counts the top-level windows carrying that text and looks up
// the parent of the match's parent. 0xFFFFFFFF remains when no window has handle w.parent. When
// nothing appears in time, only "none" is written.
void WaitForCancelText(std::ostream& out) {
  auto& desk = fl::desktop::Current();
  for (int i = 0; i < 3000; ++i) {
    for (const auto& w : desk.EnumWindows()) {
      if (w.text != kCancelText) continue;
      int topLevelWithText = 0;
      uint32_t parentOfParent = 0xFFFFFFFF;
      for (const auto& v : desk.EnumWindows()) {
        if (v.parent == fl::desktop::kNoWindow && v.text == kCancelText) ++topLevelWithText;
        if (v.handle == w.parent) parentOfParent = v.parent;
      }
      out << "cancelWindowParent=" << w.parent << "\n";
      out << "cancelWindowDepth=" << w.depth << "\n";
      out << "cancelParentParent=" << parentOfParent << "\n";
      out << "cancelTopLevelCount=" << topLevelWithText << "\n";
      // The marker is checked after the text has been seen. Hotsync creates the marker before it
      // changes the text, so by this point it reads 1.
      out << "cancelling=" << (IsHotSyncCancelling() ? 1 : 0) << "\n";
      return;
    }
    desk.PumpWait(std::chrono::milliseconds(10));
  }
  out << "cancelWindowParent=none\n";
}

}  // namespace

int RunProbe(const std::string& name) {
  const char* dir = std::getenv("FL_TEST_PROBE_DIR");
  // Exit code 9 with no output file when the probe folder is not named.
  if (dir == nullptr) return 9;
  const std::string base = std::string(dir) + "/" + name;
  std::string mode = "record";
  {
    std::ifstream m(base + ".mode");
    // A missing mode file leaves the default "record".
    if (m) std::getline(m, mode);
  }
  std::ostringstream out;
  auto session = CurrentSession();
  out << "session=" << (session ? 1 : 0) << "\n";
  int code = 0;
  if (session) {
    out << "user=" << session->userName << "\n";
    out << "userId=" << session->userId << "\n";
    out << "userFolder=" << session->userFolder.string() << "\n";
    out << "dataRoot=" << session->dataRoot.string() << "\n";
    out << "deviceFolder=" << session->deviceFolder.string() << "\n";
    out << "installQueue=" << session->installQueue.string() << "\n";
    out << "syncType=" << session->syncType << "\n";
    out << "progressWindow=" << session->progressWindow << "\n";
    out << "hotsyncPid=" << session->hotsyncPid << "\n";
    if (mode == "cancel-self" || mode == "wait-cancel") {
      // cancel-self signals hotsync itself. The .running file is written only after that, so a
      // test waiting on it knows the probe has reached its wait.
      if (mode == "cancel-self") ::kill(session->hotsyncPid, SIGTERM);
      std::ofstream(base + ".running") << "1";
      WaitForCancelText(out);
    } else {
      try {
        // The link lives only inside this try block, so the device is closed before the probe
        // writes its output and returns. Session.h requires this of a conduit.
        auto link = ConnectSyncSuite(*session);
        out << "deviceOpened=1\n";
        auto users = fl::syncsuite::UserObject();
        out << "suiteUserId=" << users.IdByName(session->userName) << "\n";
        out << "suiteSyncUser=" << link->SuiteSession()->Sync().userName << "\n";
        out << "suiteSyncFolder=" << link->SuiteSession()->Sync().userFolder << "\n";
        if (const char* db = std::getenv("FL_TEST_PROBE_DBNAME")) {
          out << "dbOnDevice=" << (link->Device().FindDatabase(db) != 0 ? 1 : 0) << "\n";
        }
        if (mode == "queue") {
          const char* file = std::getenv("FL_TEST_PROBE_QUEUE_FILE");
          fl::syncsuite::InstallObject install;
          // An unset queue variable is passed as an empty path.
          install.Install(session->userId, file != nullptr ? file : "");
          out << "queued=1\n";
        }
      } catch (const std::exception& e) {
        // A device that cannot be opened is recorded as error= and deviceOpened stays absent. The
        // probe itself still exits 0 unless the mode is fail.
        out << "error=" << e.what() << "\n";
      }
      // fail still records everything, then returns 3. The class wrapper turns that into error 77.
      if (mode == "fail") code = 3;
    }
  }
  std::ofstream(base + ".out") << out.str();
  return code;
}

}  // namespace fl::hotsync::testing
