// A small program the cross-process desktop tests start: it opens the real
// desktop of the root named by FERROLINK_ROOT, creates its windows, prints one
// line "READY key=value..." on standard output and serves messages until it
// is told to quit, its parent goes away, or a minute passes.
//
//   desktop_test_peer [--marked] [--windows N] [--listen NAME] [--hold-ms N]
//
// Windows: a top-level frame "Peer" (class "PeerFrame") with a child mailbox
// (class "Edit", mailbox mode, text "TavPellamixAxCtrlWnd"). Texts written into
// the mailbox:
//   "PING|<hwnd>|<n>|"  answers "PONG|<n>|" to <hwnd> from inside the handler
//   "SLOW|<ms>|"        keeps the handler busy for <ms> milliseconds
//   "DIE|"              the process kills itself inside the handler
//   "QUIT|"             ends the program after the handler
// Every non-empty text counts as handled; the mailbox is emptied afterwards.
// Messages to the frame (kQuery = 0x0400, wparam selects):
//   1 the number of texts handled, 2 the last broadcast's first parameter,
//   3 the registered number of the name in the text, 4 1 when the posted
//   sequence numbers so far came in order, 5 the number of posted messages.
// --marked adds a tree of windows whose texts hold the mailbox marker in
// several letter cases (and some that do not); --windows N adds N plain child
// windows; --listen NAME registers NAME and counts the broadcasts of it;
// --hold-ms N waits N ms after READY before it pumps at all.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/system_desktop.h"

using namespace fl::desktop;

namespace {
constexpr uint32_t kQuery = 0x0400;
constexpr uint32_t kSequence = 0x0401;

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t bar = s.find('|', pos);
    out.push_back(s.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
    if (bar == std::string::npos) break;
    pos = bar + 1;
  }
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  bool marked = false;
  int extra = 0;
  std::string listen;
  int holdMs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--marked") marked = true;
    else if (a == "--windows" && i + 1 < argc) extra = std::atoi(argv[++i]);
    else if (a == "--listen" && i + 1 < argc) listen = argv[++i];
    else if (a == "--hold-ms" && i + 1 < argc) holdMs = std::atoi(argv[++i]);
  }
  const pid_t parent = ::getppid();
  SystemDesktop d;

  int64_t handled = 0, lastBroadcast = 0, broadcasts = 0, posted = 0;
  bool inOrder = true, quit = false;
  const uint32_t listenId = listen.empty() ? 0 : d.RegisterMessage(listen);

  WindowShape frame;
  frame.className = "PeerFrame";
  frame.text = "Peer";
  frame.onMessage = [&](Hwnd, const Message& m) -> int64_t {
    if (listenId != 0 && m.id == listenId) {
      lastBroadcast = m.wparam;
      ++broadcasts;
      return 7;
    }
    if (m.id == kSequence) {
      if (m.wparam != posted) inOrder = false;
      ++posted;
      return 0;
    }
    if (m.id != kQuery) return 0;
    switch (m.wparam) {
      case 1: return handled;
      case 2: return lastBroadcast;
      case 3: return d.RegisterMessage(m.text);
      case 4: return inOrder ? 1 : 0;
      case 5: return posted;
      case 6: return broadcasts;
      default: return -1;
    }
  };
  const Hwnd top = d.CreateWindow(frame);

  Hwnd mailbox = kNoWindow;
  WindowShape box;
  box.parent = top;
  box.className = "Edit";
  box.text = "TavPellamixAxCtrlWnd";
  box.textMode = TextMode::kMailbox;
  box.onChange = [&](Hwnd self) {
    const std::string text = d.GetText(self);
    if (text.empty()) return;
    ++handled;
    const std::vector<std::string> f = Split(text);
    d.SetText(self, "");
    if (f[0] == "PING" && f.size() >= 3) {
      const Hwnd back = static_cast<Hwnd>(std::strtoul(f[1].c_str(), nullptr, 10));
      d.SendSetText(back, "PONG|" + f[2] + "|", std::chrono::seconds(10));
    } else if (f[0] == "SLOW" && f.size() >= 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(f[1].c_str())));
    } else if (f[0] == "DIE") {
      ::raise(SIGKILL);
    } else if (f[0] == "QUIT") {
      quit = true;
    }
  };
  mailbox = d.CreateWindow(box);

  std::string markedList;
  if (marked) {
    // Texts with the marker below the top level, and some without.
    WindowShape s;
    s.parent = top;
    s.className = "Static";
    s.text = "no marker here";
    const Hwnd plain = d.CreateWindow(s);
    s.parent = plain;
    s.text = "x tavpellamixaxctrlwnd y";
    const Hwnd deep = d.CreateWindow(s);
    s.parent = deep;
    s.text = "TAVPELLAMIXAXCTRLWND";
    const Hwnd deeper = d.CreateWindow(s);
    s.parent = deeper;
    s.text = "TavPellamix";  // not the whole marker
    d.CreateWindow(s);
    markedList = std::to_string(deep) + "," + std::to_string(deeper);
    // A second top-level window whose own text carries the marker: top-level
    // texts do not count.
    WindowShape t;
    t.className = "PeerFrame";
    t.text = "TavPellamixAxCtrlWnd at the top";
    d.CreateWindow(t);
  }
  for (int i = 0; i < extra; ++i) {
    WindowShape s;
    s.parent = top;
    s.className = "Static";
    s.text = "item " + std::to_string(i);
    d.CreateWindow(s);
  }

  std::printf("READY top=%u mailbox=%u marked=%s msg=%u\n", top, mailbox, markedList.c_str(), listenId);
  std::fflush(stdout);
  if (holdMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));

  const auto start = std::chrono::steady_clock::now();
  while (!quit && ::getppid() == parent && std::chrono::steady_clock::now() - start < std::chrono::minutes(1))
    d.PumpWait(std::chrono::milliseconds(100));
  return 0;
}
