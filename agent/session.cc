/*
 * Writes the tagged debug lines to the debug file, and creates and destroys the agent's hidden
 * form with its mailbox child. Load installs OnMailboxChange as the mailbox's change handler. It
 * has to run before MainLoop, because MainLoop's PRIO texts carry the mailbox handle. The
 * destructor calls Unload.
 */
#include "agent/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "agent/companion.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace fl::agent {

using desktop::Hwnd;

// The file is opened anew for each line and appended to. O_NOFOLLOW refuses a symbolic link at the
// path. A failed open or write drops the line without error.
void WriteDebugLine(const SessionState& state, std::string_view line) {
  if (state.debugFilePath.empty()) return;
  const int fd = ::open(state.debugFilePath.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text(line);
  text += "\r\n";
  const char* p = text.data();
  std::size_t left = text.size();
  // A short write is continued from where it stopped. A write returning zero or less ends the
  // loop, and the rest of the line is lost.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// With tag "Wait Cycle-1-" and an empty record, the result is "Wait Cycle-1- : C:False".
std::string TaggedLine(const SessionState& state, std::string_view tag) {
  std::string line(tag);
  line += state.record.Last();
  line += " : C:";
  line += state.syncCancelled ? "True" : "False";
  return line;
}

Agent::Agent(desktop::Desktop& desk, HandheldOps& ops, SessionState& state, Timings timings)
    : desk_(desk), ops_(ops), state_(state), timings_(timings) {}

Agent::~Agent() { Unload(); }

void Agent::Load() {
  // While a form exists, a second Load does nothing, so handles are not replaced or leaked.
  if (form_ != desktop::kNoWindow) return;
  paramDbName_ = std::string(kDefaultParamDbName);
  desktop::WindowShape form;
  form.className = "ThunderRT6FormDC";
  form.text = "FrmSyncMain";
  form_ = desk_.CreateWindow(std::move(form));
  if (form_ == desktop::kNoWindow) throw desktop::DesktopError("cannot create the agent's form");
  desktop::WindowShape box;
  box.parent = form_;
  box.className = "ThunderRT6TextBox";
  box.textMode = desktop::TextMode::kMailbox;
  box.onChange = [this](Hwnd) { OnMailboxChange(); };
  mailbox_ = desk_.CreateWindow(std::move(box));
  // The form is destroyed again if its mailbox cannot be made. No half-built form stays behind,
  // and a later Load can retry.
  if (mailbox_ == desktop::kNoWindow) {
    desk_.DestroyWindow(form_);
    form_ = desktop::kNoWindow;
    throw desktop::DesktopError("cannot create the agent's mailbox");
  }
}

void Agent::Unload() {
  if (form_ != desktop::kNoWindow) {
    // Failures are swallowed because this runs from the destructor. Only the form is destroyed,
    // and both handles are cleared in every case.
    try {
      desk_.DestroyWindow(form_);
    } catch (...) {
    }
  }
  form_ = desktop::kNoWindow;
  mailbox_ = desktop::kNoWindow;
}

void Agent::Debug(std::string_view tag) {
  if (state_.debugLog) WriteDebugLine(state_, TaggedLine(state_, tag));
}

}  // namespace fl::agent
