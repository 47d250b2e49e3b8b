/*
 * Keeps this process's windows as a tree of shared records and writes that tree, flattened in
 * pre-order, into one table file that is rewritten whole after each change others can see. Add,
 * Remove, ApplyText and SetDiscoverable change the tree and then call Publish, which rebuilds the
 * bytes from OwnWindows; Add takes its window back out when publishing fails. RefreshPeers scans
 * the folder, drops processes no longer alive, parses again only tables whose inode, mtime or size
 * changed, and rebuilds the handle-to-stem cache. FindPeerWindow, All, Info and PeersWithTopLevel
 * read only the view left by the last RefreshPeers.
 */
#include "platform/desktop/system_windows.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

#include "platform/desktop/system_posix.h"
#include "platform/desktop/window_records.h"

namespace fl::desktop {
namespace {

constexpr uint32_t kTableMagic = 0x54574C46;  // "FLWT"
constexpr uint32_t kTableVersion = 1;
// The limit handed to ReadFile when a peer's table is read (64 MiB).
constexpr std::size_t kMaxTableBytes = 64u * 1024u * 1024u;
// A larger declared count is refused before any window is parsed.
constexpr uint32_t kMaxTableWindows = 1u << 20;

// Appends the raw bytes of v in the machine's byte order, the layout Reader::Get reads back.
template <typename T>
void Put(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A bounds-checked reader over a byte buffer.
struct Reader {
  const std::string& b;
  std::size_t pos = 0;
  template <typename T>
  bool Get(T& v) {
    // Subtracting from the size instead of adding to pos keeps the check from overflowing; pos
    // only advances after a check passes, so it never exceeds b.size().
    if (b.size() - pos < sizeof v) return false;
    std::memcpy(&v, b.data() + pos, sizeof v);
    pos += sizeof v;
    return true;
  }
  bool Bytes(std::size_t n, std::string& out) {
    if (b.size() - pos < n) return false;
    out.assign(b.data() + pos, n);
    pos += n;
    return true;
  }
};

// Parses a published table; false (and nothing trusted) when anything in it
// is out of place.
bool ParseTable(const std::string& b, int32_t expectPid, std::vector<WindowInfo>& out) {
  Reader r{b};
  uint32_t magic = 0, version = 0, count = 0;
  int32_t filePid = 0;
  if (!r.Get(magic) || !r.Get(version) || !r.Get(filePid) || !r.Get(count)) return false;
  // The pid inside the file must equal the pid taken from the file's name.
  if (magic != kTableMagic || version != kTableVersion || filePid != expectPid) return false;
  if (count > kMaxTableWindows) return false;
  // out is cleared only after the header checks; a later failure leaves it partly filled, so the
  // caller parses into a separate vector and keeps it only on success.
  out.clear();
  std::vector<Hwnd> path;  // the ancestors of the current position
  std::set<Hwnd> seen;
  for (uint32_t i = 0; i < count; ++i) {
    WindowInfo w;
    uint32_t classLen = 0, textLen = 0;
    if (!r.Get(w.handle) || !r.Get(w.parent) || !r.Get(w.depth) || !r.Get(classLen) || !r.Get(textLen))
      return false;
    // Both lengths are checked against their caps before any bytes are read.
    if (classLen > kMaxClassBytes || textLen > kMaxDiscoverableBytes) return false;
    if (!r.Bytes(classLen, w.className) || !r.Bytes(textLen, w.text)) return false;
    // Handles must lie in [kFirstHandle, kMaxHandle] and appear once; seen.insert reports a
    // duplicate as false.
    if (w.handle < kFirstHandle || w.handle > kMaxHandle || !seen.insert(w.handle).second) return false;
    // Pre-order: a window's parent is the last window one level up.
    if (w.depth > path.size()) return false;
    // Example: handles 10, 11, 12, 13 at depths 0, 1, 2, 1. At 13, path is [10, 11, 12]; resize(1)
    // leaves [10], so 13's parent must be 10.
    path.resize(w.depth);
    if (w.depth == 0 ? w.parent != kNoWindow : w.parent != path.back()) return false;
    path.push_back(w.handle);
    w.ownerPid = filePid;
    out.push_back(std::move(w));
  }
  // Bytes left over after the last window make the whole table invalid.
  return r.pos == b.size();
}

int64_t MtimeNs(const struct stat& st) {
  // Seconds and nanoseconds of the modification time in one number, for the change check in
  // RefreshPeers.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

WindowTables::WindowTables(const DesktopFolder& folder, std::function<void(const std::string&)> onPeerGone)
    : folder_(folder), onPeerGone_(std::move(onPeerGone)) {}

WindowTables::~WindowTables() {
  for (auto& [s, p] : peers_) CloseFd(p.lockFd);
}

std::shared_ptr<OwnWindow> WindowTables::Own(Hwnd h) const {
  auto it = windows_.find(h);
  return it == windows_.end() ? nullptr : it->second;
}

bool WindowTables::Add(Hwnd h, WindowShape windowShape) {
  std::shared_ptr<OwnWindow> parent;
  if (windowShape.parent != kNoWindow) {
    parent = Own(windowShape.parent);
    if (!parent) return false;
  }
  auto w = std::make_shared<OwnWindow>();
  w->handle = h;
  w->parent = windowShape.parent;
  w->className = windowShape.className.substr(0, kMaxClassBytes);
  // The capped copy is taken before the text is moved into content; others see the copy, the owner
  // keeps the full text.
  w->discoverable = CapDiscoverable(windowShape.text);
  w->content = std::move(windowShape.text);
  w->mode = windowShape.textMode;
  w->onChange = std::move(windowShape.onChange);
  w->onMessage = std::move(windowShape.onMessage);
  windows_[h] = w;
  if (parent)
    parent->children.push_back(h);
  else
    topLevel_.push_back(h);
  if (!Publish()) {  // a window nobody else could see: not created
    // Undoes the map entry and the link from the parent or top level, leaving the tree as it was.
    windows_.erase(h);
    if (parent)
      std::erase(parent->children, h);
    else
      std::erase(topLevel_, h);
    return false;
  }
  return true;
}

bool WindowTables::Remove(Hwnd h) {
  auto it = windows_.find(h);
  if (it == windows_.end()) return false;
  const Hwnd parent = it->second->parent;
  std::function<void(Hwnd)> remove = [&](Hwnd x) {
    auto wi = windows_.find(x);
    if (wi == windows_.end()) return;
    std::shared_ptr<OwnWindow> w = wi->second;
    // Walks a copy of the children list, depth first, so every descendant is erased before its
    // parent.
    for (Hwnd c : std::vector<Hwnd>(w->children)) remove(c);
    windows_.erase(x);
  };
  remove(h);
  // Only the removed root is unlinked from its parent or topLevel_; its descendants left with
  // their records.
  if (parent != kNoWindow) {
    auto pit = windows_.find(parent);
    if (pit != windows_.end()) std::erase(pit->second->children, h);
  } else {
    std::erase(topLevel_, h);
  }
  Publish();
  return true;
}

void WindowTables::ApplyText(const std::shared_ptr<OwnWindow>& w, std::string_view text) {
  w->content = std::string(text);
  // Only a published-text window copies its content into the discoverable text; Publish runs only
  // when the capped text actually differs.
  if (w->mode == TextMode::kPublished) {
    std::string d = CapDiscoverable(text);
    if (d != w->discoverable) {
      w->discoverable = std::move(d);
      Publish();
    }
  }
  if (w->onChange) {
    // The handler is copied first, so it stays alive even if the call reassigns w->onChange.
    ChangeHandler h = w->onChange;
    h(w->handle);
  }
}

bool WindowTables::SetDiscoverable(Hwnd h, std::string_view text) {
  auto it = windows_.find(h);
  if (it == windows_.end()) return false;
  it->second->discoverable = CapDiscoverable(text);
  return Publish();
}

void WindowTables::AppendOwn(Hwnd h, uint32_t depth, std::vector<WindowInfo>& out) const {
  auto it = windows_.find(h);
  if (it == windows_.end()) return;
  const OwnWindow& w = *it->second;
  out.push_back(WindowInfo{w.handle, w.parent, depth, w.className, w.discoverable, folder_.pid()});
  for (Hwnd c : w.children) AppendOwn(c, depth + 1, out);
}

std::vector<WindowInfo> WindowTables::OwnWindows() const {
  std::vector<WindowInfo> out;
  // Each top-level window followed by its subtree, in creation order: the pre-order ParseTable
  // demands.
  for (Hwnd t : topLevel_) AppendOwn(t, 0, out);
  return out;
}

bool WindowTables::Publish() {
  const std::vector<WindowInfo> own = OwnWindows();
  std::string b;
  Put(b, kTableMagic);
  Put(b, kTableVersion);
  Put(b, folder_.pid());
  Put(b, static_cast<uint32_t>(own.size()));
  for (const WindowInfo& w : own) {
    Put(b, w.handle);
    Put(b, w.parent);
    Put(b, w.depth);
    Put(b, static_cast<uint32_t>(w.className.size()));
    Put(b, static_cast<uint32_t>(w.text.size()));
    b += w.className;
    b += w.text;
  }
  return folder_.WriteWhole(folder_.stem() + ".win", b);
}

void WindowTables::RefreshPeers() {
  // fdopendir takes over the fd it gets and closedir closes it, so a duplicate is used; the
  // duplicate shares the folder fd's offset, hence the rewinddir.
  int fd = ::dup(folder_.fd());
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  ::rewinddir(d);
  std::set<std::string> seen;
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (!n.ends_with(".win") || n.front() == '.') continue;
    std::string s(n.substr(0, n.size() - 4));
    if (s == folder_.stem()) continue;
    // The stem must begin with a positive pid followed by a dash; other names are skipped.
    const std::size_t dash = s.find('-');
    if (dash == std::string::npos || dash == 0) continue;
    int32_t peerPid = 0;
    try {
      const long long v = std::stoll(s.substr(0, dash));
      if (v <= 0 || v > INT32_MAX) continue;
      peerPid = static_cast<int32_t>(v);
    } catch (...) {
      continue;
    }
    PeerTable& t = peers_[s];
    t.pid = peerPid;
    // A process that has ended is dropped here, which also runs onPeerGone.
    if (!folder_.Alive(s, t.lockFd)) {
      DropPeer(s);
      continue;
    }
    seen.insert(s);
    struct stat st {};
    // A peer whose table file is gone stays in seen, listed with no windows.
    if (::fstatat(folder_.fd(), (s + ".win").c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      t.windows.clear();
      continue;
    }
    // Inode, mtime and size unchanged: the cached windows stay and the file is not read.
    if (st.st_ino == t.ino && MtimeNs(st) == t.mtimeNs && st.st_size == t.size) continue;
    std::string bytes;
    struct stat rst {};
    std::vector<WindowInfo> parsed;
    // The stored identity comes from the stat ReadFile returns, so it belongs to the bytes that
    // were parsed.
    if (folder_.ReadFile(s + ".win", kMaxTableBytes, bytes, &rst) && ParseTable(bytes, peerPid, parsed)) {
      t.windows = std::move(parsed);
      t.ino = rst.st_ino;
      t.mtimeNs = MtimeNs(rst);
      t.size = rst.st_size;
    } else {
      t.windows.clear();  // never trusted
      // With the identity reset, the next refresh reads the file again even if it has not changed.
      t.ino = 0;
      t.mtimeNs = -1;
      t.size = -1;
    }
  }
  ::closedir(d);
  std::vector<std::string> gone;
  for (const auto& [s, t] : peers_)
    if (!seen.count(s)) gone.push_back(s);
  for (const std::string& s : gone) DropPeer(s);
  // Rebuilt from scratch each time; a handle in two tables keeps the stem that comes later in map
  // order.
  ownerCache_.clear();
  for (const auto& [s, t] : peers_)
    for (const WindowInfo& w : t.windows) ownerCache_[w.handle] = s;
}

void WindowTables::DropPeer(const std::string& s) {
  auto it = peers_.find(s);
  if (it != peers_.end()) {
    CloseFd(it->second.lockFd);
    peers_.erase(it);
  }
  if (onPeerGone_) onPeerGone_(s);
}

const WindowInfo* WindowTables::FindPeerWindow(Hwnd h, std::string* stemOut) const {
  for (const auto& [s, t] : peers_)
    for (const WindowInfo& w : t.windows)
      if (w.handle == h) {
        if (stemOut) *stemOut = s;
        return &w;
      }
  return nullptr;
}

const std::string* WindowTables::LastOwnerOf(Hwnd h) const {
  auto it = ownerCache_.find(h);
  return it == ownerCache_.end() ? nullptr : &it->second;
}

std::vector<WindowInfo> WindowTables::All() const {
  std::vector<std::pair<int32_t, const std::vector<WindowInfo>*>> order;
  const std::vector<WindowInfo> own = OwnWindows();
  order.emplace_back(folder_.pid(), &own);
  for (const auto& [s, t] : peers_) order.emplace_back(t.pid, &t.windows);
  // Sorts by pid only; stable_sort keeps own windows ahead of a peer with an equal pid.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<WindowInfo> out;
  for (const auto& [pid, list] : order) out.insert(out.end(), list->begin(), list->end());
  return out;
}

std::optional<WindowInfo> WindowTables::Info(Hwnd h) const {
  if (auto it = windows_.find(h); it != windows_.end()) {
    const OwnWindow& w = *it->second;
    uint32_t d = 0;
    // Counts parent links upward, stopping if a link leaves windows_.
    for (Hwnd up = w.parent; up != kNoWindow;) {
      ++d;
      auto pit = windows_.find(up);
      if (pit == windows_.end()) break;
      up = pit->second->parent;
    }
    return WindowInfo{w.handle, w.parent, d, w.className, w.discoverable, folder_.pid()};
  }
  if (const WindowInfo* w = FindPeerWindow(h, nullptr)) return *w;
  return std::nullopt;
}

std::vector<std::pair<int32_t, std::string>> WindowTables::PeersWithTopLevel() const {
  std::vector<std::pair<int32_t, std::string>> out;
  for (const auto& [s, t] : peers_) {
    const bool hasTop = std::any_of(t.windows.begin(), t.windows.end(),
                                    [](const WindowInfo& w) { return w.depth == 0; });
    if (hasTop) out.emplace_back(t.pid, s);
  }
  // Pairs sort by pid, then by stem.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace fl::desktop
