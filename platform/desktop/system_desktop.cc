#include "platform/desktop/system_desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <unordered_map>

#include "platform/base/root.h"
#include "platform/desktop/text_util.h"
#include "platform/desktop/wire.h"

namespace fl::desktop {

using base::Duration;

namespace {

constexpr uint32_t kTableMagic = 0x54574C46;  // "FLWT"
constexpr uint32_t kTableVersion = 1;
constexpr std::size_t kMaxClassBytes = 256;
constexpr std::size_t kMaxTableBytes = 64u * 1024u * 1024u;
constexpr uint32_t kMaxTableWindows = 1u << 20;
constexpr std::size_t kMaxConnections = 512;
constexpr Hwnd kHandleStart = 4096;

int64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Appends raw little pieces to a byte string.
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

// Reads a whole file of this user (regular, not a link, at most `limit` bytes).
bool ReadPrivateFile(int dirFd, const std::string& name, std::size_t limit, std::string& out,
                     struct stat* stOut = nullptr) {
  int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            static_cast<std::size_t>(st.st_size) <= limit;
  if (ok) {
    out.clear();
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      if (out.size() > limit) {
        ok = false;
        break;
      }
    }
  }
  if (ok && stOut) *stOut = st;
  ::close(fd);
  return ok;
}

// Writes a file whole: a temporary name in the folder, then a rename.
bool WriteFileWhole(int dirFd, const std::string& name, const std::string& bytes) {
  const std::string tmp = name + ".tmp";
  int fd = ::openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::renameat(dirFd, tmp.c_str(), dirFd, name.c_str()) != 0) ok = false;
  if (!ok) ::unlinkat(dirFd, tmp.c_str(), 0);
  return ok;
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct Win {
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

struct PeerTable {
  int32_t pid = 0;
  int lockFd = -1;
  ino_t ino = 0;
  int64_t mtimeNs = -1;
  off_t size = -1;
  std::vector<WindowInfo> windows;  // pre-order, as published
};

struct Conn {
  int fd = -1;
  bool outgoing = false;
  std::string stem;  // the peer, for an outgoing connection
};

struct Pending {
  uint64_t connId = 0;
  bool done = false;
  bool ok = false;
  int64_t result = 0;
};

struct Incoming {
  uint64_t connId = 0;
  uint64_t id = 0;
  bool broadcast = false;
  Hwnd target = kNoWindow;
  Message msg;
  int64_t deadlineNs = 0;
};

using Posted = PostedMessage;
using Timer = TimerState;

struct DepthGuard {
  int32_t& d;
  explicit DepthGuard(int32_t& depth) : d(depth) { ++d; }
  ~DepthGuard() { --d; }
};

}  // namespace

struct SystemDesktop::Impl {
  base::SystemClock clock;
  uid_t trustedUid = 0;
  int32_t pid = 0;
  std::string stem;
  std::string dirPath;
  int dirFd = -1;
  int lockFd = -1;
  int listenFd = -1;

  std::map<Hwnd, std::shared_ptr<Win>> windows;
  std::vector<Hwnd> topLevel;

  std::map<std::string, PeerTable> peers;
  std::unordered_map<Hwnd, std::string> ownerCache;  // handle -> stem, for sends

  std::map<uint64_t, Conn> conns;
  uint64_t nextConnId = 1;
  std::map<std::string, uint64_t> outgoing;  // stem -> conn id
  std::map<uint64_t, Pending> pending;
  uint64_t nextSendId = 1;
  std::deque<Incoming> sentQueue;
  std::deque<Posted> postedQueue;
  std::map<TimerId, Timer> timers;
  TimerId nextTimer = 1;
  int32_t depth = 0;
  std::map<std::string, uint32_t> messageCache;
  static constexpr std::size_t kSlot = wire::kMaxFrameBytes + 1;  // one frame, plus one byte to see oversize
  std::string rx;

  ~Impl() {
    for (auto& [id, c] : conns) CloseFd(c.fd);
    for (auto& [s, p] : peers) CloseFd(p.lockFd);
    if (dirFd >= 0) {
      ::unlinkat(dirFd, (stem + ".win").c_str(), 0);
      ::unlinkat(dirFd, (stem + ".sock").c_str(), 0);
      ::unlinkat(dirFd, (stem + ".lock").c_str(), 0);
    }
    CloseFd(listenFd);
    CloseFd(lockFd);
    CloseFd(dirFd);
  }

  // ---- set-up ---------------------------------------------------------------
  void Open(const Options& options) {
    trustedUid = options.trustedUid >= 0 ? static_cast<uid_t>(options.trustedUid) : ::geteuid();
    pid = static_cast<int32_t>(::getpid());
    rx.resize(8 * kSlot);

    const std::filesystem::path dir = base::RuntimeFolder() / "desktop";
    dirPath = dir.string();
    if (::mkdir(dirPath.c_str(), 0700) != 0 && errno != EEXIST)
      throw DesktopError(ErrnoText("cannot create " + dirPath));
    dirFd = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0) throw DesktopError(ErrnoText("cannot open " + dirPath));
    struct stat st {};
    if (::fstat(dirFd, &st) != 0 || st.st_uid != ::geteuid())
      throw DesktopError("the desktop folder " + dirPath + " belongs to another user");
    if ((st.st_mode & 0777) != 0700 && ::fchmod(dirFd, 0700) != 0)
      throw DesktopError(ErrnoText("cannot make " + dirPath + " private"));

    std::random_device rd;
    const uint64_t nonce = (static_cast<uint64_t>(rd()) << 32) ^ rd() ^
                           static_cast<uint64_t>(MonotonicNs());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d-%016llx", pid, static_cast<unsigned long long>(nonce));
    stem = buf;

    // The lock first: taken under a temporary name, then renamed, so that no
    // other process ever sees the lock file unlocked while we live.
    const std::string lockTmp = stem + ".lock.tmp";
    lockFd = ::openat(dirFd, lockTmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) throw DesktopError(ErrnoText("cannot create the desktop lock"));
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0 ||
        ::renameat(dirFd, lockTmp.c_str(), dirFd, (stem + ".lock").c_str()) != 0) {
      ::unlinkat(dirFd, lockTmp.c_str(), 0);
      throw DesktopError(ErrnoText("cannot take the desktop lock"));
    }

    SweepDead();

    listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0) throw DesktopError(ErrnoText("cannot create the desktop socket"));
    sockaddr_un addr{};
    socklen_t len = 0;
    if (!Address(stem + ".sock", addr, len)) throw DesktopError("desktop socket path too long");
    const mode_t old = ::umask(0077);
    const int rc = ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), len);
    ::umask(old);
    if (rc != 0) throw DesktopError(ErrnoText("cannot bind the desktop socket"));
    ::fchmodat(dirFd, (stem + ".sock").c_str(), 0600, 0);
    if (::listen(listenFd, 128) != 0) throw DesktopError(ErrnoText("cannot listen on the desktop socket"));
    if (!Publish()) throw DesktopError(ErrnoText("cannot publish the window table"));
  }

  // The socket address of a file in the desktop folder; a long folder path is
  // reached through this process's descriptor of the folder.
  bool Address(const std::string& name, sockaddr_un& addr, socklen_t& len) const {
    std::string path = dirPath + "/" + name;
    if (path.size() >= sizeof addr.sun_path) path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
    if (path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
  }

  // Removes the files of a process that has ended. The caller holds its lock
  // (or knows the lock file is gone).
  void RemoveStem(const std::string& s) {
    ::unlinkat(dirFd, (s + ".win").c_str(), 0);
    ::unlinkat(dirFd, (s + ".sock").c_str(), 0);
    ::unlinkat(dirFd, (s + ".lock").c_str(), 0);
  }

  // True when the process of `s` lives; an ended one's files are removed.
  bool StemAlive(const std::string& s, int& lockFdInOut) {
    if (lockFdInOut < 0) {
      lockFdInOut = ::openat(dirFd, (s + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (lockFdInOut < 0) {
        if (errno == ENOENT) RemoveStem(s);
        return false;
      }
    }
    if (::flock(lockFdInOut, LOCK_EX | LOCK_NB) == 0) {
      RemoveStem(s);
      CloseFd(lockFdInOut);
      return false;
    }
    return errno == EWOULDBLOCK || errno == EINTR;
  }

  // At start-up: removes what ended processes left behind.
  void SweepDead() {
    int fd = ::dup(dirFd);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    const auto now = std::chrono::system_clock::now();
    for (const std::string& n : names) {
      if (EndsWith(n, ".lock")) {
        const std::string s = n.substr(0, n.size() - 5);
        if (s == stem) continue;
        int lfd = -1;
        StemAlive(s, lfd);
        CloseFd(lfd);
      } else if (EndsWith(n, ".tmp")) {
        // Left-overs of a process that ended while writing; a live writer's
        // temporary file is younger than a minute.
        struct stat st {};
        if (::fstatat(dirFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          const auto mtime = std::chrono::system_clock::time_point(
              std::chrono::seconds(st.st_mtim.tv_sec));
          if (now - mtime > std::chrono::minutes(1)) ::unlinkat(dirFd, n.c_str(), 0);
        }
      } else if (EndsWith(n, ".win") || EndsWith(n, ".sock")) {
        const std::string s = n.substr(0, n.rfind('.'));
        struct stat st {};
        if (::fstatat(dirFd, (s + ".lock").c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
          ::unlinkat(dirFd, n.c_str(), 0);
      }
    }
  }

  // ---- the published tables ---------------------------------------------------
  void AppendOwn(Hwnd h, uint32_t depthNow, std::vector<WindowInfo>& out) const {
    auto it = windows.find(h);
    if (it == windows.end()) return;
    const Win& w = *it->second;
    out.push_back(WindowInfo{w.handle, w.parent, depthNow, w.className, w.discoverable, pid});
    for (Hwnd c : w.children) AppendOwn(c, depthNow + 1, out);
  }

  std::vector<WindowInfo> OwnWindows() const {
    std::vector<WindowInfo> out;
    for (Hwnd t : topLevel) AppendOwn(t, 0, out);
    return out;
  }

  bool Publish() {
    const std::vector<WindowInfo> own = OwnWindows();
    std::string b;
    Put(b, kTableMagic);
    Put(b, kTableVersion);
    Put(b, pid);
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
    return WriteFileWhole(dirFd, stem + ".win", b);
  }

  // Parses a published table; false (and nothing trusted) when anything in it
  // is out of place.
  static bool ParseTable(const std::string& b, int32_t expectPid, std::vector<WindowInfo>& out) {
    Reader r{b};
    uint32_t magic = 0, version = 0, count = 0;
    int32_t filePid = 0;
    if (!r.Get(magic) || !r.Get(version) || !r.Get(filePid) || !r.Get(count)) return false;
    if (magic != kTableMagic || version != kTableVersion || filePid != expectPid) return false;
    if (count > kMaxTableWindows) return false;
    out.clear();
    std::vector<Hwnd> path;  // the ancestors of the current position
    std::set<Hwnd> seen;
    for (uint32_t i = 0; i < count; ++i) {
      WindowInfo w;
      uint32_t classLen = 0, textLen = 0;
      if (!r.Get(w.handle) || !r.Get(w.parent) || !r.Get(w.depth) || !r.Get(classLen) || !r.Get(textLen))
        return false;
      if (classLen > kMaxClassBytes || textLen > kMaxDiscoverableBytes) return false;
      if (!r.Bytes(classLen, w.className) || !r.Bytes(textLen, w.text)) return false;
      if (w.handle < kFirstHandle || w.handle > kMaxHandle || !seen.insert(w.handle).second) return false;
      // Pre-order: a window's parent is the last window one level up.
      if (w.depth > path.size()) return false;
      path.resize(w.depth);
      if (w.depth == 0 ? w.parent != kNoWindow : w.parent != path.back()) return false;
      path.push_back(w.handle);
      w.ownerPid = filePid;
      out.push_back(std::move(w));
    }
    return r.pos == b.size();
  }

  // Brings the view of the other processes' tables up to date; ended
  // processes are dropped (and their files removed).
  void RefreshPeers() {
    int fd = ::dup(dirFd);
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
      if (!EndsWith(n, ".win") || n.front() == '.') continue;
      std::string s(n.substr(0, n.size() - 4));
      if (s == stem) continue;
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
      PeerTable& t = peers[s];
      t.pid = peerPid;
      if (!StemAlive(s, t.lockFd)) {
        DropPeer(s);
        continue;
      }
      seen.insert(s);
      struct stat st {};
      if (::fstatat(dirFd, (s + ".win").c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        t.windows.clear();
        continue;
      }
      const int64_t mt = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      if (st.st_ino == t.ino && mt == t.mtimeNs && st.st_size == t.size) continue;
      std::string bytes;
      struct stat rst {};
      std::vector<WindowInfo> parsed;
      if (ReadPrivateFile(dirFd, s + ".win", kMaxTableBytes, bytes, &rst) && ParseTable(bytes, peerPid, parsed)) {
        t.windows = std::move(parsed);
        t.ino = rst.st_ino;
        t.mtimeNs = static_cast<int64_t>(rst.st_mtim.tv_sec) * 1000000000 + rst.st_mtim.tv_nsec;
        t.size = rst.st_size;
      } else {
        t.windows.clear();  // never trusted
        t.ino = 0;
        t.mtimeNs = -1;
        t.size = -1;
      }
    }
    ::closedir(d);
    std::vector<std::string> gone;
    for (const auto& [s, t] : peers)
      if (!seen.count(s)) gone.push_back(s);
    for (const std::string& s : gone) DropPeer(s);
    ownerCache.clear();
    for (const auto& [s, t] : peers)
      for (const WindowInfo& w : t.windows) ownerCache[w.handle] = s;
  }

  void DropPeer(const std::string& s) {
    auto it = peers.find(s);
    if (it != peers.end()) {
      CloseFd(it->second.lockFd);
      peers.erase(it);
    }
    auto oc = outgoing.find(s);
    if (oc != outgoing.end()) CloseConn(oc->second);
  }

  const WindowInfo* FindPeerWindow(Hwnd h, std::string* stemOut) const {
    for (const auto& [s, t] : peers)
      for (const WindowInfo& w : t.windows)
        if (w.handle == h) {
          if (stemOut) *stemOut = s;
          return &w;
        }
    return nullptr;
  }

  // ---- connections --------------------------------------------------------------
  bool PeerTrusted(int fd) const {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    return cred.uid == trustedUid;
  }

  void CloseConn(uint64_t id) {
    auto it = conns.find(id);
    if (it == conns.end()) return;
    CloseFd(it->second.fd);
    if (it->second.outgoing) {
      auto oc = outgoing.find(it->second.stem);
      if (oc != outgoing.end() && oc->second == id) outgoing.erase(oc);
    }
    conns.erase(it);
    for (auto& [sid, p] : pending)
      if (p.connId == id && !p.done) {
        p.done = true;
        p.ok = false;
      }
  }

  // The connection to a peer process, opened on first use; 0 when the peer
  // cannot be reached or is not of our user.
  uint64_t ConnTo(const std::string& s) {
    if (auto it = outgoing.find(s); it != outgoing.end()) return it->second;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return 0;
    sockaddr_un addr{};
    socklen_t len = 0;
    if (!Address(s + ".sock", addr, len) ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || !PeerTrusted(fd)) {
      ::close(fd);
      return 0;
    }
    const uint64_t id = nextConnId++;
    conns[id] = Conn{fd, true, s};
    outgoing[s] = id;
    return id;
  }

  void AcceptAll() {
    for (;;) {
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (!PeerTrusted(fd) || conns.size() >= kMaxConnections) {
        ::close(fd);  // another user's peer, or too many: refused
        continue;
      }
      conns[nextConnId++] = Conn{fd, false, {}};
    }
  }

  void HandleFrame(uint64_t connId, bool fromOutgoing, const char* data, std::size_t size) {
    std::optional<wire::Frame> f = wire::Decode(data, size);
    if (!f) return;  // malformed: dropped
    switch (f->kind) {
      case wire::FrameKind::kReply: {
        if (!fromOutgoing) return;
        auto it = pending.find(f->id);
        if (it == pending.end() || it->second.connId != connId || it->second.done) return;  // late
        it->second.done = true;
        it->second.ok = f->target == 1;
        it->second.result = f->wparam;
        return;
      }
      case wire::FrameKind::kRequest:
      case wire::FrameKind::kBroadcast:
        if (fromOutgoing) return;
        sentQueue.push_back(Incoming{connId, f->id, f->kind == wire::FrameKind::kBroadcast, f->target,
                                     Message{f->message, f->wparam, f->lparam, std::move(f->text)},
                                     f->deadlineNs});
        return;
      case wire::FrameKind::kPost:
        if (fromOutgoing) return;
        postedQueue.push_back(Posted{f->target, Message{f->message, f->wparam, f->lparam, std::move(f->text)}});
        return;
    }
  }

  // Reads every frame that has arrived on a connection, several per call.
  void ReadConn(uint64_t id) {
    constexpr unsigned kBatch = 8;
    for (;;) {
      auto it = conns.find(id);
      if (it == conns.end()) return;
      iovec iov[kBatch];
      mmsghdr mm[kBatch];
      std::memset(mm, 0, sizeof mm);
      for (unsigned i = 0; i < kBatch; ++i) {
        iov[i] = iovec{rx.data() + i * kSlot, kSlot};
        mm[i].msg_hdr.msg_iov = &iov[i];
        mm[i].msg_hdr.msg_iovlen = 1;
      }
      const int n = ::recvmmsg(it->second.fd, mm, kBatch, MSG_DONTWAIT, nullptr);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) CloseConn(id);
        return;
      }
      if (n == 0) {  // end of the stream
        CloseConn(id);
        return;
      }
      const bool outgoingConn = it->second.outgoing;
      for (int i = 0; i < n; ++i) {
        if (mm[i].msg_len == 0) {  // end of the stream
          CloseConn(id);
          return;
        }
        if (mm[i].msg_hdr.msg_flags & MSG_TRUNC) continue;  // oversized: dropped
        HandleFrame(id, outgoingConn, rx.data() + static_cast<std::size_t>(i) * kSlot, mm[i].msg_len);
      }
      if (n < static_cast<int>(kBatch)) return;
    }
  }

  // Waits at most `timeout` for anything to arrive and takes in all that has
  // arrived. With writeConn, also returns true once that connection can take a
  // frame.
  bool Poll(Duration timeout, uint64_t writeConn = 0) {
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    fds.push_back(pollfd{listenFd, POLLIN, 0});
    ids.push_back(0);
    for (const auto& [id, c] : conns) {
      short ev = POLLIN;
      if (id == writeConn) ev |= POLLOUT;
      fds.push_back(pollfd{c.fd, ev, 0});
      ids.push_back(id);
    }
    const int64_t ns = std::max<int64_t>(0, timeout.count());
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    int rc = ::ppoll(fds.data(), fds.size(), &ts, nullptr);
    if (rc <= 0) return false;
    bool writable = false;
    if (fds[0].revents & POLLIN) AcceptAll();
    for (std::size_t i = 1; i < fds.size(); ++i) {
      const short re = fds[i].revents;
      if (!re) continue;
      if (ids[i] == writeConn && (re & POLLOUT)) writable = true;
      if (re & (POLLIN | POLLHUP | POLLERR)) ReadConn(ids[i]);
      if ((re & (POLLHUP | POLLERR)) && conns.count(ids[i])) {
        // Hung up with nothing more to read.
        ReadConn(ids[i]);
        CloseConn(ids[i]);
      }
    }
    return writable;
  }

  // Writes one frame; while the peer's buffer is full, keeps handling sent
  // messages until the deadline. False when the frame could not be written.
  bool WriteFrame(uint64_t connId, const std::string& bytes, int64_t deadlineNs, bool dispatchWhileWaiting) {
    for (;;) {
      auto it = conns.find(connId);
      if (it == conns.end()) return false;
      ssize_t n = ::send(it->second.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n == static_cast<ssize_t>(bytes.size())) return true;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const int64_t left = deadlineNs - MonotonicNs();
        if (left <= 0) return false;
        if (dispatchWhileWaiting && !sentQueue.empty()) {
          DispatchSent();
          continue;
        }
        Poll(Duration{std::min<int64_t>(left, 50'000'000)}, connId);
        continue;
      }
      CloseConn(connId);
      return false;
    }
  }

  // ---- dispatch -------------------------------------------------------------------
  struct Result {
    bool ok = false;
    int64_t value = 0;
  };

  void ApplyText(const std::shared_ptr<Win>& w, std::string_view text) {
    w->content = std::string(text);
    if (w->mode == TextMode::kPublished) {
      std::string d = CapDiscoverable(text);
      if (d != w->discoverable) {
        w->discoverable = std::move(d);
        Publish();
      }
    }
    if (w->onChange) {
      ChangeHandler h = w->onChange;
      h(w->handle);
    }
  }

  Result DispatchLocal(Hwnd h, const Message& msg) {
    auto it = windows.find(h);
    if (it == windows.end()) return {};
    std::shared_ptr<Win> w = it->second;
    DepthGuard guard(depth);
    if (msg.id == kSetText) {
      ApplyText(w, msg.text);
      return {true, 1};
    }
    if (!w->onMessage) return {true, 0};
    MessageHandler handler = w->onMessage;
    return {true, handler(h, msg)};
  }

  void Reply(uint64_t connId, uint64_t id, Result r, int64_t deadlineNs) {
    wire::Frame f;
    f.kind = wire::FrameKind::kReply;
    f.id = id;
    f.target = r.ok ? 1 : 0;
    f.wparam = r.value;
    // A reply goes out only if the sender's connection can take it before the
    // sender gives up anyway.
    // A reply waits at most a second for room; the sender reads its replies
    // whenever it waits, so a full buffer means it stopped listening.
    const int64_t now = MonotonicNs();
    WriteFrame(connId, wire::Encode(f), std::clamp(deadlineNs, now, now + 1'000'000'000), false);
  }

  // Handles the sent messages and broadcasts that have arrived, oldest first.
  bool DispatchSent() {
    bool handled = false;
    while (!sentQueue.empty()) {
      Incoming in = std::move(sentQueue.front());
      sentQueue.pop_front();
      handled = true;
      if (in.deadlineNs != 0 && MonotonicNs() >= in.deadlineNs) continue;  // too late: never handled
      if (depth >= kMaxNesting) {
        Reply(in.connId, in.id, {}, in.deadlineNs);
        continue;
      }
      Result r;
      try {
        if (in.broadcast) {
          int64_t count = 0;
          for (Hwnd t : std::vector<Hwnd>(topLevel))
            if (DispatchLocal(t, in.msg).ok) ++count;
          r = {true, count};
        } else {
          r = DispatchLocal(in.target, in.msg);
        }
      } catch (...) {
        Reply(in.connId, in.id, {}, in.deadlineNs);
        throw;
      }
      Reply(in.connId, in.id, r, in.deadlineNs);
    }
    return handled;
  }

  bool DispatchPosted() {
    bool handled = false;
    std::size_t n = postedQueue.size();
    while (n-- > 0 && !postedQueue.empty()) {
      Posted p = std::move(postedQueue.front());
      postedQueue.pop_front();
      DispatchLocal(p.target, p.msg);
      handled = true;
    }
    return handled;
  }

  bool FireTimers() {
    bool handled = false;
    std::vector<TimerId> ids;
    for (const auto& [id, t] : timers) ids.push_back(id);
    for (TimerId id : ids) {
      auto it = timers.find(id);
      if (it == timers.end()) continue;
      Timer& t = it->second;
      const Duration now = clock.Monotonic();
      if (!t.enabled || t.running || t.due > now) continue;
      t.running = true;
      t.due = now + t.interval;
      std::shared_ptr<std::function<void()>> fn = t.fn;
      struct Reset {
        Impl& self;
        TimerId id;
        ~Reset() {
          auto it = self.timers.find(id);
          if (it != self.timers.end()) it->second.running = false;
        }
      } reset{*this, id};
      (*fn)();
      handled = true;
    }
    return handled;
  }

  std::optional<Duration> NextTimerDue() const {
    std::optional<Duration> best;
    for (const auto& [id, t] : timers)
      if (t.enabled && !t.running && (!best || t.due < *best)) best = t.due;
    return best;
  }

  // Handles what is pending; `takeIn` first reads what has arrived (a caller
  // that has just polled skips that).
  bool HandlePending(bool takeIn = true) {
    if (takeIn) Poll(Duration{0});
    bool handled = DispatchSent();
    handled = DispatchPosted() || handled;
    handled = FireTimers() || handled;
    return handled;
  }

  // Waits for the reply of send `id`, handling sent messages meanwhile.
  Result AwaitReply(uint64_t id, int64_t deadlineNs) {
    for (;;) {
      auto it = pending.find(id);
      if (it == pending.end()) return {};
      if (it->second.done) {
        Result r{it->second.ok, it->second.result};
        pending.erase(it);
        return r;
      }
      const int64_t left = deadlineNs - MonotonicNs();
      if (left <= 0) {
        pending.erase(it);  // a reply that comes later is dropped
        return {};
      }
      if (!sentQueue.empty()) {
        DispatchSent();
        continue;
      }
      Poll(Duration{left});
    }
  }

  Result SendFrame(const std::string& s, wire::Frame f, int64_t deadlineNs) {
    const uint64_t connId = ConnTo(s);
    if (!connId) return {};
    f.id = nextSendId++;
    f.deadlineNs = deadlineNs;
    pending[f.id] = Pending{connId};
    if (!WriteFrame(connId, wire::Encode(f), deadlineNs, true)) {
      pending.erase(f.id);
      return {};
    }
    return AwaitReply(f.id, deadlineNs);
  }
};

// ---- SystemDesktop ------------------------------------------------------------

SystemDesktop::SystemDesktop() : SystemDesktop(Options{}) {}

SystemDesktop::SystemDesktop(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->Open(options);
}

SystemDesktop::~SystemDesktop() = default;

base::Clock& SystemDesktop::clock() { return impl_->clock; }
int32_t SystemDesktop::ProcessId() const { return impl_->pid; }
std::string SystemDesktop::SocketPath() const { return impl_->dirPath + "/" + impl_->stem + ".sock"; }

namespace {

// The handle allocator: a counter in the file "handles" of the desktop
// folder, read and advanced under an exclusive flock.
class HandleFile {
 public:
  explicit HandleFile(int dirFd) {
    fd_ = ::openat(dirFd, "handles", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) CloseFd(fd_);
  }
  ~HandleFile() { CloseFd(fd_); }
  bool ok() const { return fd_ >= 0; }
  // The counter and whether it has wrapped once.
  void Read(Hwnd& next, bool& wrapped) const {
    uint32_t v[2] = {0, 0};
    next = kHandleStart;
    wrapped = false;
    if (::pread(fd_, v, sizeof v, 0) == static_cast<ssize_t>(sizeof v) && v[0] >= kFirstHandle &&
        v[0] <= kMaxHandle) {
      next = v[0];
      wrapped = v[1] != 0;
    }
  }
  bool Write(Hwnd next, bool wrapped) const {
    const uint32_t v[2] = {next, wrapped ? 1u : 0u};
    return ::pwrite(fd_, v, sizeof v, 0) == static_cast<ssize_t>(sizeof v);
  }

 private:
  int fd_ = -1;
};

}  // namespace

Hwnd SystemDesktop::CreateWindow(WindowSpec windowSpec) {
  Impl& m = *impl_;
  std::shared_ptr<Win> parent;
  if (windowSpec.parent != kNoWindow) {
    auto it = m.windows.find(windowSpec.parent);
    if (it == m.windows.end()) return kNoWindow;
    parent = it->second;
  }
  Hwnd h = kNoWindow;
  {
    HandleFile file(m.dirFd);
    if (!file.ok()) return kNoWindow;
    Hwnd next;
    bool wrapped;
    file.Read(next, wrapped);
    auto taken = [&](Hwnd c) { return m.windows.count(c) > 0 || m.FindPeerWindow(c, nullptr) != nullptr; };
    if (windowSpec.requestedHandle != kNoWindow) {
      if (windowSpec.requestedHandle < kFirstHandle || windowSpec.requestedHandle > kMaxHandle) return kNoWindow;
      m.RefreshPeers();
      if (taken(windowSpec.requestedHandle)) return kNoWindow;
      h = windowSpec.requestedHandle;
      if (h >= next && !wrapped) {
        const bool wraps = h == kMaxHandle;
        if (!file.Write(wraps ? kFirstHandle : h + 1, wraps)) return kNoWindow;
      }
    } else {
      if (wrapped) m.RefreshPeers();
      for (uint32_t tries = 0; tries < 1'000'000 && h == kNoWindow; ++tries) {
        const Hwnd c = next;
        if (next >= kMaxHandle) {
          next = kFirstHandle;
          if (!wrapped) m.RefreshPeers();
          wrapped = true;
        } else {
          ++next;
        }
        if (!wrapped || !taken(c)) h = c;
      }
      // A counter that cannot be advanced would hand the handle out twice.
      if (h == kNoWindow || !file.Write(next, wrapped)) return kNoWindow;
    }
  }
  auto w = std::make_shared<Win>();
  w->handle = h;
  w->parent = windowSpec.parent;
  w->className = windowSpec.className.substr(0, kMaxClassBytes);
  w->discoverable = CapDiscoverable(windowSpec.text);
  w->content = std::move(windowSpec.text);
  w->mode = windowSpec.textMode;
  w->onChange = std::move(windowSpec.onChange);
  w->onMessage = std::move(windowSpec.onMessage);
  m.windows[h] = w;
  if (parent)
    parent->children.push_back(h);
  else
    m.topLevel.push_back(h);
  if (!m.Publish()) {  // a window nobody else could see: not created
    m.windows.erase(h);
    if (parent)
      std::erase(parent->children, h);
    else
      std::erase(m.topLevel, h);
    return kNoWindow;
  }
  return h;
}

bool SystemDesktop::DestroyWindow(Hwnd h) {
  Impl& m = *impl_;
  auto it = m.windows.find(h);
  if (it == m.windows.end()) return false;
  const Hwnd parent = it->second->parent;
  std::function<void(Hwnd)> remove = [&](Hwnd x) {
    auto wi = m.windows.find(x);
    if (wi == m.windows.end()) return;
    std::shared_ptr<Win> w = wi->second;
    for (Hwnd c : std::vector<Hwnd>(w->children)) remove(c);
    m.windows.erase(x);
  };
  remove(h);
  if (parent != kNoWindow) {
    auto pit = m.windows.find(parent);
    if (pit != m.windows.end()) std::erase(pit->second->children, h);
  } else {
    std::erase(m.topLevel, h);
  }
  m.Publish();
  return true;
}

bool SystemDesktop::IsWindow(Hwnd h) {
  Impl& m = *impl_;
  if (m.windows.count(h)) return true;
  if (h < kFirstHandle || h > kMaxHandle) return false;
  m.RefreshPeers();
  return m.FindPeerWindow(h, nullptr) != nullptr;
}

bool SystemDesktop::IsOwnWindow(Hwnd h) { return impl_->windows.count(h) > 0; }

std::vector<WindowInfo> SystemDesktop::EnumWindows() {
  Impl& m = *impl_;
  m.RefreshPeers();
  // Processes in the order of their ids, this one among them.
  std::vector<std::pair<int32_t, const std::vector<WindowInfo>*>> order;
  const std::vector<WindowInfo> own = m.OwnWindows();
  order.emplace_back(m.pid, &own);
  for (const auto& [s, t] : m.peers) order.emplace_back(t.pid, &t.windows);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<WindowInfo> out;
  for (const auto& [pid, list] : order) out.insert(out.end(), list->begin(), list->end());
  return out;
}

std::optional<WindowInfo> SystemDesktop::GetWindowInfo(Hwnd h) {
  Impl& m = *impl_;
  if (auto it = m.windows.find(h); it != m.windows.end()) {
    const Win& w = *it->second;
    uint32_t d = 0;
    for (Hwnd up = w.parent; up != kNoWindow;) {
      ++d;
      auto pit = m.windows.find(up);
      if (pit == m.windows.end()) break;
      up = pit->second->parent;
    }
    return WindowInfo{w.handle, w.parent, d, w.className, w.discoverable, m.pid};
  }
  m.RefreshPeers();
  if (const WindowInfo* w = m.FindPeerWindow(h, nullptr)) return *w;
  return std::nullopt;
}

std::string SystemDesktop::GetText(Hwnd h) {
  Impl& m = *impl_;
  if (auto it = m.windows.find(h); it != m.windows.end()) return it->second->content;
  m.RefreshPeers();
  if (const WindowInfo* w = m.FindPeerWindow(h, nullptr)) return w->text;
  return {};
}

bool SystemDesktop::SetText(Hwnd h, std::string_view text) {
  Impl& m = *impl_;
  auto it = m.windows.find(h);
  if (it == m.windows.end()) return false;
  std::shared_ptr<Win> w = it->second;
  m.ApplyText(w, text);
  return true;
}

bool SystemDesktop::SetDiscoverableText(Hwnd h, std::string_view text) {
  Impl& m = *impl_;
  auto it = m.windows.find(h);
  if (it == m.windows.end()) return false;
  it->second->discoverable = CapDiscoverable(text);
  return m.Publish();
}

int32_t SystemDesktop::Send(Hwnd to, const Message& msg, Duration timeout, int64_t* result) {
  Impl& m = *impl_;
  Message copy;
  const Message* mp = &msg;
  if (msg.id == kSetText && msg.text.find('\0') != std::string::npos) {
    copy = msg;
    copy.text = CutAtNul(msg.text);
    mp = &copy;
  }
  if (mp->text.size() > kMaxTextBytes) return 0;
  if (m.windows.count(to)) {
    if (m.depth >= kMaxNesting) return 0;
    Impl::Result r = m.DispatchLocal(to, *mp);
    if (r.ok && result) *result = r.value;
    return r.ok ? 1 : 0;
  }
  if (to < kFirstHandle || to > kMaxHandle) return 0;
  const int64_t deadlineNs = MonotonicNs() + std::max<int64_t>(0, timeout.count());
  std::string s;
  auto oc = m.ownerCache.find(to);
  if (oc != m.ownerCache.end() && m.outgoing.count(oc->second)) {
    s = oc->second;  // a live connection to its process: the process answers for the window
  } else {
    m.RefreshPeers();
    if (!m.FindPeerWindow(to, &s)) return 0;
  }
  wire::Frame f;
  f.kind = wire::FrameKind::kRequest;
  f.target = to;
  f.message = mp->id;
  f.wparam = mp->wparam;
  f.lparam = mp->lparam;
  f.text = mp->text;
  Impl::Result r = m.SendFrame(s, std::move(f), deadlineNs);
  if (r.ok && result) *result = r.value;
  return r.ok ? 1 : 0;
}

bool SystemDesktop::Post(Hwnd to, const Message& msg) {
  Impl& m = *impl_;
  if (msg.text.size() > kMaxTextBytes) return false;
  if (m.windows.count(to)) {
    m.postedQueue.push_back(Posted{to, msg});
    return true;
  }
  if (to < kFirstHandle || to > kMaxHandle) return false;
  m.RefreshPeers();
  std::string s;
  if (!m.FindPeerWindow(to, &s)) return false;
  const uint64_t connId = m.ConnTo(s);
  if (!connId) return false;
  wire::Frame f;
  f.kind = wire::FrameKind::kPost;
  f.target = to;
  f.message = msg.id;
  f.wparam = msg.wparam;
  f.lparam = msg.lparam;
  f.text = msg.text;
  auto it = m.conns.find(connId);
  const std::string bytes = wire::Encode(f);
  return ::send(it->second.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

int32_t SystemDesktop::Broadcast(const Message& msg, Duration perReceiverTimeout) {
  Impl& m = *impl_;
  if (msg.text.size() > kMaxTextBytes) return 0;
  int32_t count = 0;
  for (Hwnd t : std::vector<Hwnd>(m.topLevel))
    if (m.DispatchLocal(t, msg).ok) ++count;
  m.RefreshPeers();
  std::vector<std::pair<int32_t, std::string>> targets;
  for (const auto& [s, t] : m.peers) {
    const bool hasTop = std::any_of(t.windows.begin(), t.windows.end(),
                                    [](const WindowInfo& w) { return w.depth == 0; });
    if (hasTop) targets.emplace_back(t.pid, s);
  }
  std::sort(targets.begin(), targets.end());
  for (const auto& [pid, s] : targets) {
    wire::Frame f;
    f.kind = wire::FrameKind::kBroadcast;
    f.message = msg.id;
    f.wparam = msg.wparam;
    f.lparam = msg.lparam;
    f.text = msg.text;
    const int64_t deadlineNs = MonotonicNs() + std::max<int64_t>(0, perReceiverTimeout.count());
    Impl::Result r = m.SendFrame(s, std::move(f), deadlineNs);
    if (r.ok) count += static_cast<int32_t>(std::clamp<int64_t>(r.value, 0, INT32_MAX));
  }
  return count;
}

namespace {

// The registered names: lines "<hex number> <name>" in the file "messages",
// read and rewritten whole under the lock of "messages.lock".
std::map<std::string, uint32_t> ParseMessages(const std::string& text) {
  std::map<std::string, uint32_t> out;
  std::set<uint32_t> used;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) break;  // an unfinished line is ignored
    const std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    const std::size_t sp = line.find(' ');
    if (sp != 4) continue;
    uint32_t id = 0;
    bool ok = true;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = line[i];
      const int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (v < 0) ok = false;
      id = id * 16 + static_cast<uint32_t>(v < 0 ? 0 : v);
    }
    const std::string name = line.substr(sp + 1);
    if (!ok || id < kFirstRegisteredMessage || id > kLastRegisteredMessage || !ValidMessageName(name)) continue;
    std::string key = LowerAscii(name);
    if (out.count(key) || used.count(id)) continue;
    out.emplace(std::move(key), id);
    used.insert(id);
  }
  return out;
}

}  // namespace

uint32_t SystemDesktop::RegisterMessage(std::string_view name) {
  Impl& m = *impl_;
  if (!ValidMessageName(name)) return 0;
  const std::string key = LowerAscii(name);
  if (auto it = m.messageCache.find(key); it != m.messageCache.end()) return it->second;
  int lock = ::openat(m.dirFd, "messages.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return 0;
  if (::flock(lock, LOCK_EX) != 0) {
    ::close(lock);
    return 0;
  }
  std::string text;
  if (!ReadPrivateFile(m.dirFd, "messages", 16u * 1024u * 1024u, text)) text.clear();
  std::map<std::string, uint32_t> table = ParseMessages(text);
  uint32_t id = 0;
  if (auto it = table.find(key); it != table.end()) {
    id = it->second;
  } else {
    std::set<uint32_t> used;
    for (const auto& [k, v] : table) used.insert(v);
    for (uint32_t c = kFirstRegisteredMessage; c <= kLastRegisteredMessage; ++c)
      if (!used.count(c)) {
        id = c;
        break;
      }
    if (id != 0) {
      std::string out;
      std::map<uint32_t, std::string> byId;
      // Keep the names as they were first registered (their letter case too).
      std::size_t pos = 0;
      while (pos < text.size()) {
        const std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) break;
        const std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (line.size() > 5) {
          auto t = table.find(LowerAscii(line.substr(5)));
          if (t != table.end() && !byId.count(t->second)) byId[t->second] = line.substr(5);
        }
      }
      byId[id] = std::string(name);
      for (const auto& [v, n] : byId) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", v);
        out += hex;
        out += ' ';
        out += n;
        out += '\n';
      }
      if (!WriteFileWhole(m.dirFd, "messages", out)) id = 0;
    }
  }
  ::close(lock);
  if (id) m.messageCache[key] = id;
  return id;
}

bool SystemDesktop::PumpOnce() { return impl_->HandlePending(); }

bool SystemDesktop::PumpWait(Duration maxWait) {
  Impl& m = *impl_;
  if (m.HandlePending()) return true;
  const Duration deadline = m.clock.Monotonic() + std::max(maxWait, Duration{0});
  for (;;) {
    Duration left = deadline - m.clock.Monotonic();
    if (left.count() <= 0) return false;
    if (auto due = m.NextTimerDue()) left = std::min(left, std::max(Duration{0}, *due - m.clock.Monotonic()));
    m.Poll(left);
    if (m.HandlePending(false)) return true;
  }
}

void SystemDesktop::Sleep(Duration d) { impl_->clock.SleepFor(d); }

TimerId SystemDesktop::SetTimer(Duration interval, std::function<void()> fn) {
  Impl& m = *impl_;
  if (!fn) return 0;
  const TimerId id = m.nextTimer++;
  Timer t;
  t.interval = std::max(interval, kMinTimerInterval);
  t.due = m.clock.Monotonic() + t.interval;
  t.fn = std::make_shared<std::function<void()>>(std::move(fn));
  m.timers.emplace(id, std::move(t));
  return id;
}

bool SystemDesktop::KillTimer(TimerId id) { return impl_->timers.erase(id) > 0; }

bool SystemDesktop::EnableTimer(TimerId id, bool enabled) {
  Impl& m = *impl_;
  auto it = m.timers.find(id);
  if (it == m.timers.end()) return false;
  it->second.enabled = enabled;
  if (enabled) it->second.due = m.clock.Monotonic() + it->second.interval;
  return true;
}

bool SystemDesktop::SetTimerInterval(TimerId id, Duration interval) {
  Impl& m = *impl_;
  auto it = m.timers.find(id);
  if (it == m.timers.end()) return false;
  it->second.interval = std::max(interval, kMinTimerInterval);
  it->second.due = m.clock.Monotonic() + it->second.interval;
  return true;
}

}  // namespace fl::desktop
