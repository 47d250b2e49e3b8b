// The window tables of the real desktop (internal to SystemDesktop): this
// process's own windows, published for the others, and the tables the other
// processes published.
//
// A process publishes "<stem>.win" in the desktop folder, rewritten whole on
// every change that others can see:
//   "FLWT", version 1, pid, window count, then for each window in pre-order
//   its handle, parent, depth, class name length, text length, class name
//   and discoverable text (numbers 32-bit, in the machine's byte order).
// A peer's table is read again only when the file changed, and trusted only
// when all of it is in place (the process id of its name, handles in range
// and unique, each parent the last window one level up); otherwise none of
// its windows is listed. A process that has ended is dropped with its table.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/system_folder.h"
#include "platform/desktop/window_records.h"

namespace fl::desktop {

// The longest class name a window keeps.
inline constexpr std::size_t kMaxClassBytes = 256;

// A window of this process.
using OwnWindow = WindowRecord;

class WindowTables {
 public:
  // `onPeerGone` runs with the stem of each process found to have ended.
  WindowTables(const DesktopFolder& folder, std::function<void(const std::string& stem)> onPeerGone);
  ~WindowTables();
  WindowTables(const WindowTables&) = delete;
  WindowTables& operator=(const WindowTables&) = delete;

  // This process's windows.
  std::shared_ptr<OwnWindow> Own(Hwnd h) const;
  bool IsOwn(Hwnd h) const { return windows_.count(h) > 0; }
  const std::vector<Hwnd>& TopLevel() const { return topLevel_; }
  // Adds a window under a handle taken for it and publishes; false (and the
  // window not added) when the table cannot be published or the parent is
  // not an own window.
  bool Add(Hwnd h, WindowShape windowShape);
  // Removes an own window with its descendants and publishes; false when it
  // is not an own window.
  bool Remove(Hwnd h);
  // Sets a window's text as a set-text message does: the content, the
  // discoverable text of a published-text window, then its change handler.
  void ApplyText(const std::shared_ptr<OwnWindow>& w, std::string_view text);
  bool SetDiscoverable(Hwnd h, std::string_view text);
  // Writes this process's table; false when it could not be written.
  bool Publish();

  // The windows of every process.
  // Brings the view of the other processes' tables up to date.
  void RefreshPeers();
  // A window of another process in the current view, with its process's
  // stem; nullptr when none has that handle.
  const WindowInfo* FindPeerWindow(Hwnd h, std::string* stemOut) const;
  // The stem of the process that owned `h` at the last refresh, or nullptr.
  const std::string* LastOwnerOf(Hwnd h) const;
  // True when the handle names an own window or one of the current view.
  bool InUse(Hwnd h) const { return IsOwn(h) || FindPeerWindow(h, nullptr) != nullptr; }
  // Every window of the current view and the own ones, processes in the
  // order of their ids, each table in pre-order.
  std::vector<WindowInfo> All() const;
  // The window as any process sees it (from the current view for others').
  std::optional<WindowInfo> Info(Hwnd h) const;
  // The other processes with a top-level window: (pid, stem), by pid.
  std::vector<std::pair<int32_t, std::string>> PeersWithTopLevel() const;

 private:
  struct PeerTable {
    int32_t pid = 0;
    int lockFd = -1;
    ino_t ino = 0;
    int64_t mtimeNs = -1;
    off_t size = -1;
    std::vector<WindowInfo> windows;  // pre-order, as published
  };

  void AppendOwn(Hwnd h, uint32_t depth, std::vector<WindowInfo>& out) const;
  std::vector<WindowInfo> OwnWindows() const;
  void DropPeer(const std::string& stem);

  const DesktopFolder& folder_;
  std::function<void(const std::string&)> onPeerGone_;
  std::map<Hwnd, std::shared_ptr<OwnWindow>> windows_;
  std::vector<Hwnd> topLevel_;
  std::map<std::string, PeerTable> peers_;
  std::unordered_map<Hwnd, std::string> ownerCache_;  // handle -> stem, as of the last refresh
};

}  // namespace fl::desktop
