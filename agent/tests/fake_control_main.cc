// The fake sync control as a program over the system desktop:
//   fake_control SCRIPT LOG [SECONDS]
// reads the script (FakeControlScript, "key=value" lines), creates its
// windows, serves the agent until the session ended or SECONDS (default 120)
// passed, and writes every text it received to LOG, one per line. Once its
// mailbox exists it writes the mailbox's handle to LOG.ready,
// LOG.connected once an agent connected, and LOG.sent once its first command
// went out.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "agent/tests/fake_control.h"
#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/desktop/desktop.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fake_control SCRIPT LOG [SECONDS]\n");
    return 2;
  }
  try {
    const std::string script = fl::base::ReadWholeText(argv[1]);
    const int seconds = argc > 3 ? std::stoi(argv[3]) : 120;
    auto& desk = fl::desktop::Current();
    fl::agent::testing::FakeControl control(desk, fl::agent::testing::ParseScript(script));
    control.Create();
    fl::base::WriteFileAtomic(std::string(argv[2]) + ".ready", std::to_string(control.Mailbox()));
    // LOG.connected appears once an agent is connected.
    const fl::base::Deadline deadline(desk.clock(), std::chrono::seconds(seconds));
    bool marked = false;
    bool sent = false;
    while (!control.Ended() && !deadline.Expired()) {
      desk.PumpWait(std::min<fl::base::Duration>(deadline.Remaining(), std::chrono::milliseconds(50)));
      if (!marked && control.Connected()) {
        fl::base::WriteFileAtomic(std::string(argv[2]) + ".connected", std::string_view("1"));
        marked = true;
      }
      if (!sent && control.CommandsSent() > 0) {
        fl::base::WriteFileAtomic(std::string(argv[2]) + ".sent", std::string_view("1"));
        sent = true;
      }
    }
    const bool ended = control.Ended();
    std::ostringstream out;
    for (const auto& t : control.Texts()) out << t << "\n";
    fl::base::WriteFileAtomic(argv[2], out.str());
    control.Destroy();
    return ended ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake_control: %s\n", e.what());
    return 2;
  }
}
