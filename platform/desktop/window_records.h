// The records of windows, timers and posted messages, and the small rules on
// window texts and message names, shared by the desktop implementations
// (internal).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.h"

namespace fl::desktop {

// A posted message waiting for its window's pump.
struct PostedMessage {
  Hwnd target = kNoWindow;
  Message msg;
};

// A timer of a process: it fires from the pump once it is due, never inside
// its own step (`running`).
struct TimerState {
  base::Duration interval{0};
  base::Duration due{0};
  bool enabled = true;
  bool running = false;
  std::shared_ptr<std::function<void()>> fn;
};

// A window as its own process keeps it: the table entry others read
// (handle, parent, class, discoverable text) and what only the owner holds
// (content, handlers, children in creation order).
struct WindowRecord {
  Hwnd handle = kNoWindow;
  Hwnd parent = kNoWindow;
  std::string className;
  std::string discoverable;
  std::string content;
  TextMode mode = TextMode::kPublished;
  ChangeHandler onChange;
  MessageHandler onMessage;
  std::vector<Hwnd> children;
};

// The text a window publishes: at most kMaxDiscoverableBytes, never ending in
// the middle of a UTF-8 sequence.
inline std::string CapDiscoverable(std::string_view text) {
  if (text.size() <= kMaxDiscoverableBytes) return std::string(text);
  std::size_t n = kMaxDiscoverableBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

// A set-text message's text ends at its first NUL byte, as a C string does.
inline std::string CutAtNul(std::string_view text) {
  const std::size_t nul = text.find('\0');
  return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

// A registered message name: 1 to 255 bytes, no NUL, no line break.
inline bool ValidMessageName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (char c : name)
    if (c == '\0' || c == '\n' || c == '\r') return false;
  return true;
}

// Timers tick at most this often (shorter intervals count as this one).
inline constexpr base::Duration kMinTimerInterval = std::chrono::milliseconds(10);

}  // namespace fl::desktop
