// The windows of the desktop as values: handles, the shape a window is
// created with, what any process sees of a window, what a window does with
// its text, the handlers a window runs, and the descendants in a list of
// windows. Promises plain values every desktop (system or simulated) reads
// alike; it creates, finds and changes no window (the Desktop does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/message.h"

namespace fl::desktop {

// A window handle: 32-bit, never 0 (no window) or 1 (kept free: the sync
// control uses 1 as its "debug session" marker). Handles stay at or below
// kMaxHandle, so their signed and unsigned decimal texts are the same.
// Handles are unique among the live windows of every process of one root.
using Hwnd = uint32_t;
inline constexpr Hwnd kNoWindow = 0;
inline constexpr Hwnd kFirstHandle = 2;
inline constexpr Hwnd kMaxHandle = 0x7FFFFFFF;

// The longest discoverable text a window publishes; a longer one is cut.
inline constexpr std::size_t kMaxDiscoverableBytes = 4096;

// What a window does with a kSetText message or with SetText:
enum class TextMode : uint8_t {
  // Frames, labels, progress texts: the text is the discoverable text, and
  // every change shows in the published table at once.
  kPublished,
  // Mailboxes (single-line edit boxes): the discoverable text stays the text
  // the window was created with (or the last SetDiscoverableText) for its
  // whole life; delivered texts and SetText change only the content, which
  // only the owning process reads. A mailbox marker thus stays discoverable
  // while messages deliver their own content.
  kMailbox,
};

// Runs for every message but kSetText; its result goes back to the sender.
using MessageHandler = std::function<int64_t(Hwnd self, const Message& msg)>;
// Runs after the window's text changed, whether a kSetText message or the
// owner's own SetText changed it (also when it was emptied).
using ChangeHandler = std::function<void(Hwnd self)>;

struct WindowShape {
  Hwnd parent = kNoWindow;      // an own window, or kNoWindow for a top-level window
  std::string className;        // "Edit", "Static", "ThunderForm"... as the caller likes
  std::string text;             // the creation text
  TextMode textMode = TextMode::kPublished;
  ChangeHandler onChange;       // may be empty
  MessageHandler onMessage;     // may be empty (then every message answers 0)
  // Tests only: ask for this handle. CreateWindow fails (returns kNoWindow)
  // when it is out of range or names a live window.
  Hwnd requestedHandle = kNoWindow;
};

// A window as any process sees it.
struct WindowInfo {
  Hwnd handle = kNoWindow;
  Hwnd parent = kNoWindow;  // kNoWindow for a top-level window
  uint32_t depth = 0;       // 0 top-level, 1 its children, 2 grandchildren...
  std::string className;
  std::string text;         // the discoverable text
  int32_t ownerPid = 0;     // the owning process (a simulated id in SimWorld)
};

// Descendants of `top` in an EnumWindows list (all levels, not `top` itself).
std::vector<WindowInfo> DescendantsOf(const std::vector<WindowInfo>& all, Hwnd top);

}  // namespace fl::desktop
