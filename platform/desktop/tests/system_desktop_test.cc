// The real desktop across real processes: the test process and copies of
// desktop_test_peer, all in the test's own root. Waits here are real but
// short, and no test asserts a time.
#include "platform/desktop/system_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/root.h"
#include "platform/base/text.h"
#include "platform/desktop/tests/test_root.h"
#include "platform/desktop/wire.h"

// Declared so that posix_spawn can hand each peer the test process's own environment unchanged.
extern char** environ;

namespace fl::desktop {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;

// Sent synchronously to a peer's top window; its first parameter picks what the peer reports, and
// the answer comes back as the result of Send.
constexpr uint32_t kQuery = 0x0400;
// Posted to a peer with a running index as its first parameter, which the order tests count and
// check.
constexpr uint32_t kSequence = 0x0401;
// Compared ignoring case against window texts during discovery; the first test reads back a
// mixed-case form of it from the peer's mailbox.
constexpr const char* kMarker = "tavpellamixaxctrlwnd";

// Filled from a peer's READY line; a key missing from that line leaves its default, so pid -1 or
// kNoWindow means nothing was learned.
struct Peer {
  pid_t pid = -1;
  Hwnd top = kNoWindow;
  Hwnd mailbox = kNoWindow;
  std::vector<Hwnd> marked;
  uint32_t msg = 0;
};

// Each test gets a fresh SystemDesktop; children_ holds every peer started so that TearDown can
// end them even after an assertion stops the test early.
class SystemDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { d_ = std::make_unique<SystemDesktop>(); }

  void TearDown() override {
    // Each child is killed with SIGKILL and then reaped, so no peer outlives its test; the desktop
    // is destroyed only after that.
    for (pid_t p : children_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    d_.reset();
  }

  // Starts a peer program and waits for its READY line.
  Peer Start(std::vector<std::string> args = {}) {
    Peer peer;
    int out[2];
    // With O_CLOEXEC neither end leaks into the child by itself; only the dup2 onto standard
    // output reaches it, because a descriptor made by dup2 does not carry close-on-exec.
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe";
      return peer;
    }
    // FL_BIN_DIR comes from the build, and the peer binary is looked for there.
    const std::string program = std::string(FL_BIN_DIR) + "/desktop_test_peer";
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The argv pointers point into all, so all must stay alive until posix_spawn returns; data()
    // gives the non-const char* that posix_spawn takes.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const int rc = ::posix_spawn(&peer.pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // On a failed spawn the read end is closed as well, and the returned Peer keeps pid -1, which
    // is never added to children_.
    if (rc != 0) {
      ::close(out[0]);
      ADD_FAILURE() << "cannot start " << program;
      return peer;
    }
    // Recorded before the READY line is read, so TearDown still kills a peer that never answers.
    children_.push_back(peer.pid);
    std::string line;
    char c;
    pollfd pfd{out[0], POLLIN, 0};
    // Reads one byte at a time until a newline, end of file, a read error or a 20-second poll
    // timeout, so nothing beyond the first line is taken from the pipe.
    while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, 20000) > 0 && ::read(out[0], &c, 1) == 1)
      line += c;
    ::close(out[0]);
    // For example "READY top=12 mailbox=13 marked=14,15," gives top 12, mailbox 13 and marked {14,
    // 15}; keys the loop does not know are ignored.
    std::istringstream in(line);
    std::string word;
    in >> word;
    EXPECT_EQ(word, "READY") << "peer said: " << line;
    while (in >> word) {
      const std::size_t eq = word.find('=');
      // A word without '=' gives npos, and npos + 1 wraps to 0, so key and value are both the
      // whole word.
      const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
      // std::stoul throws on a value that is not a number, and gtest reports that exception as a
      // failure of the test.
      if (key == "top") peer.top = static_cast<Hwnd>(std::stoul(value));
      if (key == "mailbox") peer.mailbox = static_cast<Hwnd>(std::stoul(value));
      if (key == "msg") peer.msg = static_cast<uint32_t>(std::stoul(value));
      if (key == "marked") {
        std::stringstream list(value);
        std::string h;
        // Empty items from a trailing or doubled comma are skipped.
        while (std::getline(list, h, ','))
          if (!h.empty()) peer.marked.push_back(static_cast<Hwnd>(std::stoul(h)));
      }
    }
    return peer;
  }

  // Waits up to 20 seconds and expects Send to return 1; if the send fails, r keeps -1 and that is
  // what the caller gets.
  int64_t Query(const Peer& p, int64_t what, std::string text = {}) {
    int64_t r = -1;
    EXPECT_EQ(d_->Send(p.top, Message{kQuery, what, 0, std::move(text)}, seconds(20), &r), 1);
    return r;
  }

  // A mailbox of the test process that keeps every non-empty text.
  Hwnd OwnMailbox(std::vector<std::string>& log) {
    // The clearing SetText in onChange can report a change of its own; the early return on empty
    // text makes sure each real message is logged only once.
    WindowShape s;
    s.className = "Edit";
    s.text = "agent mailbox";
    s.textMode = TextMode::kMailbox;
    s.onChange = [this, &log](Hwnd self) {
      const std::string t = d_->GetText(self);
      if (t.empty()) return;
      log.push_back(t);
      d_->SetText(self, "");
    };
    return d_->CreateWindow(s);
  }

  // Every test assumes the desktop keeps its sockets and window tables in run/desktop under the
  // test root.
  fs::path DesktopFolder() const { return root_.Path() / "run" / "desktop"; }

  // The files of the desktop folder that belong to a process id.
  std::vector<std::string> FilesOf(pid_t pid) const {
    std::vector<std::string> out;
    // The dash is part of the prefix, so pid 4321 matches "4321-x" but not "43210-x"; rfind at
    // position 0 works as a starts-with test.
    const std::string prefix = std::to_string(pid) + "-";
    for (const auto& e : fs::directory_iterator(DesktopFolder()))
      if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().filename().string());
    return out;
  }

  testing::TempRoot root_;
  std::unique_ptr<SystemDesktop> d_;
  std::vector<pid_t> children_;
};

// A raw client socket connected to a desktop socket; -1 on failure.
int RawConnect(const std::string& path) {
  // SOCK_SEQPACKET keeps message boundaries, so each send below is one frame and each recv reads
  // at most one.
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // A path that would not fit together with its terminating NUL is refused.
  if (path.size() >= sizeof a.sun_path) return -1;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Deadlines in frames are built on this clock; adding 20'000'000'000 puts a deadline 20 seconds
// ahead.
int64_t MonotonicNowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---- Synchronous sends ----------------------------------------------------------

TEST_F(SystemDesktopTest, ReentrantChainAcrossTwoProcessesKeepsOrder) {
  std::vector<std::string> log;
  // Each PING carries our mailbox handle and the round n; the PONG the peer sends back must land
  // in our mailbox while our own send is still waiting.
  const Hwnd mine = OwnMailbox(log);
  const Peer peer = Start();
  for (int n = 1; n <= 3; ++n) {
    const size_t before = log.size();
    EXPECT_EQ(d_->SendSetText(peer.mailbox, "PING|" + std::to_string(mine) + "|" + std::to_string(n) + "|", seconds(20)), 1);
    // The answer was handled nested, before our send returned.
    EXPECT_EQ(log.size(), before + 1);
  }
  EXPECT_THAT(log, ElementsAre("PONG|1|", "PONG|2|", "PONG|3|"));
  EXPECT_EQ(Query(peer, 1), 3);
  // The peer emptied its mailbox; we still read its marker.
  EXPECT_EQ(d_->GetText(peer.mailbox), "TavPellamixAxCtrlWnd");
}

TEST_F(SystemDesktopTest, ReceiverThatNeverPumpsInTimeNeverHandlesTheSend) {
  std::vector<std::string> log;
  const Hwnd mine = OwnMailbox(log);
  // The peer does not pump for 1500 ms, so the 200 ms send expires first; Query's own 20-second
  // wait covers the rest of the hold.
  const Peer peer = Start({"--hold-ms", "1500"});
  EXPECT_EQ(d_->SendSetText(peer.mailbox, "PING|" + std::to_string(mine) + "|1|", milliseconds(200)), 0);
  // Once the peer pumps, the expired message is dropped unhandled.
  EXPECT_EQ(Query(peer, 1), 0);
  // Pumping gives a late PONG every chance to arrive, and the log must still stay empty.
  d_->PumpFor(milliseconds(100));
  EXPECT_TRUE(log.empty());
}

TEST_F(SystemDesktopTest, LateReplyIsDropped) {
  // The SLOW handler waits 1500 ms, three times the sender's 500 ms limit.
  const Peer peer = Start();
  // The handler runs longer than the sender waits: 0, although it completes.
  EXPECT_EQ(d_->SendSetText(peer.mailbox, "SLOW|1500|", milliseconds(500)), 0);
  // The next send gets its own answer, not the late one (which would be 1).
  EXPECT_EQ(Query(peer, 2), 0);
  EXPECT_EQ(Query(peer, 1), 1);
}

TEST_F(SystemDesktopTest, ReceiverKilledInItsHandlerFailsTheSendAndItsWindowsVanish) {
  const Peer peer = Start();
  // A second peer shows that only the windows of the killed process disappear.
  const Peer other = Start();
  ASSERT_TRUE(d_->IsWindow(peer.mailbox));
  EXPECT_EQ(d_->SendSetText(peer.mailbox, "DIE|", seconds(60)), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(peer.pid, &status, 0), peer.pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(d_->IsWindow(peer.mailbox));
  EXPECT_FALSE(d_->IsWindow(peer.top));
  for (const WindowInfo& w : d_->EnumWindows()) EXPECT_NE(w.ownerPid, peer.pid);
  // Its files in the desktop folder are gone as well, not only its windows.
  EXPECT_TRUE(FilesOf(peer.pid).empty());
  EXPECT_EQ(d_->SendSetText(peer.mailbox, "x", seconds(1)), 0);
  EXPECT_TRUE(d_->IsWindow(other.mailbox));  // the others live on
}

TEST_F(SystemDesktopTest, TimerDoesNotFireDuringASend) {
  const Peer peer = Start();
  int ticks = 0;
  // With a 10 ms timer and a send that lasts about 300 ms, ticks would already be positive if
  // timers fired while SendSetText waits.
  d_->SetTimer(milliseconds(10), [&] { ++ticks; });
  EXPECT_EQ(d_->SendSetText(peer.mailbox, "SLOW|300|", seconds(20)), 1);
  EXPECT_EQ(ticks, 0);
  EXPECT_TRUE(d_->PumpUntil([&] { return ticks > 0; }, seconds(20)));
}

TEST_F(SystemDesktopTest, MessagesOfOneSenderArriveInOrder) {
  const Peer peer = Start();
  // 300 posts with indexes 0 to 299; the loop asks up to 200 times and pumps 10 ms between asks
  // until the peer reports all of them.
  constexpr int64_t kCount = 300;
  for (int64_t i = 0; i < kCount; ++i) ASSERT_TRUE(d_->Post(peer.top, Message{kSequence, i, 0, {}}));
  int64_t got = 0;
  for (int i = 0; i < 200 && got < kCount; ++i) {
    got = Query(peer, 5);
    if (got < kCount) d_->PumpFor(milliseconds(10));
  }
  EXPECT_EQ(got, kCount);
  EXPECT_EQ(Query(peer, 4), 1);
}

// Posts that outrun a receiver that does not pump yet wait for room and
// still arrive whole and in order; only past a generous bound does a post
// to a receiver that never reads fail.
TEST_F(SystemDesktopTest, PostsThatOutrunTheReceiverWaitAndArriveInOrder) {
  // The peer does not pump for its first second, so 3000 posts of 512 bytes, about 1.5 MB, have to
  // wait for room instead of failing.
  const Peer slow = Start({"--hold-ms", "1000"});
  constexpr int64_t kCount = 3000;
  const std::string payload(512, 'p');
  for (int64_t i = 0; i < kCount; ++i) ASSERT_TRUE(d_->Post(slow.top, Message{kSequence, i, 0, payload})) << i;
  int64_t got = 0;
  for (int i = 0; i < 500 && got < kCount; ++i) {
    got = Query(slow, 5);
    if (got < kCount) d_->PumpFor(milliseconds(10));
  }
  EXPECT_EQ(got, kCount);
  EXPECT_EQ(Query(slow, 4), 1);

  // A hold of 600000 ms means this peer never reads during the test.
  const Peer deaf = Start({"--hold-ms", "600000"});
  const std::string big(60 * 1024, 'b');
  int64_t accepted = 0;
  while (accepted < 1000 && d_->Post(deaf.top, Message{kSequence, accepted, 0, big})) ++accepted;
  EXPECT_LT(accepted, 1000);
  // 8 << 20 is 8,388,608 bytes; with 61,440-byte posts this needs at least 137 accepted, because
  // 136 posts make only 8,355,840.
  EXPECT_GE(accepted * static_cast<int64_t>(big.size()), 8 << 20);
}

// ---- Enumeration and handles ------------------------------------------------------

TEST_F(SystemDesktopTest, EnumerationAcrossThreeProcessesFindsEveryMarkedChild) {
  std::vector<Peer> peers;
  for (int i = 0; i < 3; ++i) peers.push_back(Start({"--marked"}));
  std::set<Hwnd> expected;
  for (const Peer& p : peers) {
    expected.insert(p.mailbox);
    expected.insert(p.marked.begin(), p.marked.end());
  }
  // Nine distinct handles across the three peers, their mailboxes included.
  ASSERT_EQ(expected.size(), 9u);

  // The agent's discovery: every descendant of every top-level window whose
  // text holds the marker, ignoring case; top-level texts are not looked at.
  const std::vector<WindowInfo> all = d_->EnumWindows();
  std::set<Hwnd> found;
  for (const WindowInfo& top : all) {
    if (top.depth != 0) continue;
    // Only the first 254 characters of each text are searched; a shorter text is compared whole.
    for (const WindowInfo& w : DescendantsOf(all, top.handle))
      if (base::ContainsIgnoringCase(w.text.substr(0, 254), kMarker)) found.insert(w.handle);
  }
  EXPECT_EQ(found, expected);
  // Each peer's top-level window carries the marker too, one per peer, although discovery never
  // matches on it.
  size_t markedTops = 0;
  for (const WindowInfo& w : all)
    if (w.depth == 0 && base::ContainsIgnoringCase(w.text, kMarker)) ++markedTops;
  EXPECT_EQ(markedTops, 3u);
}

TEST_F(SystemDesktopTest, HandlesAreUniqueAcrossProcesses) {
  std::vector<Peer> peers;
  // Each peer is asked for 40 windows, and the test process adds 40 of its own.
  for (int i = 0; i < 3; ++i) peers.push_back(Start({"--windows", "40"}));
  for (int i = 0; i < 40; ++i) ASSERT_NE(d_->CreateWindow(WindowShape{}), kNoWindow);
  std::set<Hwnd> handles;
  const std::vector<WindowInfo> all = d_->EnumWindows();
  for (const WindowInfo& w : all) {
    EXPECT_GE(w.handle, kFirstHandle);
    EXPECT_LE(w.handle, kMaxHandle);
    handles.insert(w.handle);
  }
  // 3 × 42 + 40 = 166, so each peer holds two windows beyond the 40 it was asked for, and no other
  // windows are on the desktop.
  EXPECT_EQ(all.size(), 3u * 42u + 40u);
  EXPECT_EQ(handles.size(), all.size());
  // A handle asked for is refused when another process holds it.
  WindowShape s;
  s.requestedHandle = peers[0].top;
  EXPECT_EQ(d_->CreateWindow(s), kNoWindow);
}

// ---- Registered messages and broadcast ------------------------------------------

TEST_F(SystemDesktopTest, BroadcastReachesAWindowInAnotherProcess) {
  const Peer peer = Start({"--listen", "Quillet 3.0 IPC Message"});
  // Three spellings that differ only in case have to map to the same message id in both processes.
  const uint32_t ipc = d_->RegisterMessage("QUILLET 3.0 ipc message");
  EXPECT_EQ(ipc, peer.msg);
  EXPECT_EQ(Query(peer, 3, "quillet 3.0 IPC MESSAGE"), ipc);
  EXPECT_NE(d_->RegisterMessage("Some other message"), ipc);

  int ownHits = 0;
  WindowShape s;
  s.text = "designer";
  s.onMessage = [&](Hwnd, const Message& m) -> int64_t {
    if (m.id == ipc) ++ownHits;
    return 0;
  };
  d_->CreateWindow(s);
  // The result of 2 counts our designer window and the peer's listener; our own window is handled
  // inside the Broadcast call.
  EXPECT_EQ(d_->Broadcast(Message{ipc, 3, 1, {}}, seconds(20)), 2);
  EXPECT_EQ(ownHits, 1);
  EXPECT_EQ(Query(peer, 2), 3);
  EXPECT_EQ(Query(peer, 6), 1);
}

TEST_F(SystemDesktopTest, BroadcastGivesEachReceiverItsOwnTimeout) {
  // The deaf peer does not pump for 3 s, three times the 1 s broadcast limit, while the live one
  // answers at once.
  const Peer deaf = Start({"--listen", "Quillet 3.0 IPC Message", "--hold-ms", "3000"});
  const Peer live = Start({"--listen", "Quillet 3.0 IPC Message"});
  const uint32_t ipc = d_->RegisterMessage("Quillet 3.0 IPC Message");
  // Only the live peer is counted; waiting on the deaf peer must not use up the time the live peer
  // gets.
  EXPECT_EQ(d_->Broadcast(Message{ipc, 1, 0, {}}, milliseconds(1000)), 1);
  EXPECT_EQ(Query(live, 6), 1);
  EXPECT_EQ(Query(deaf, 6), 0);
}

// ---- Transport safety ------------------------------------------------------------

TEST_F(SystemDesktopTest, MalformedAndOversizedFramesAreDropped) {
  const Peer peer = Start();
  const std::vector<std::string> socks = FilesOf(peer.pid);
  std::string sock;
  // If the peer owns more than one .sock file, the last one listed is used.
  for (const std::string& f : socks)
    if (f.size() > 5 && f.substr(f.size() - 5) == ".sock") sock = (DesktopFolder() / f).string();
  ASSERT_FALSE(sock.empty());
  const int fd = RawConnect(sock);
  ASSERT_GE(fd, 0);

  wire::Frame good;
  good.kind = wire::FrameKind::kRequest;
  good.id = 77;
  good.target = peer.mailbox;
  good.message = kSetText;
  good.text = "SLOW|1|";
  // The deadline is 20 seconds ahead.
  good.deadlineNs = MonotonicNowNs() + 20'000'000'000;

  std::vector<std::string> bad;
  bad.push_back("hello");
  std::string badMagic = wire::Encode(good);
  badMagic[0] = 'X';
  bad.push_back(badMagic);
  std::string shortText = wire::Encode(good);
  shortText.pop_back();  // the length field no longer matches
  bad.push_back(shortText);
  std::string badKind = wire::Encode(good);
  // Overwrites byte 4, which this test treats as the frame kind, with 9.
  badKind[4] = 9;
  bad.push_back(badKind);
  wire::Frame huge = good;
  huge.text.assign(kMaxTextBytes + 1000, 'x');
  bad.push_back(wire::Encode(huge));  // oversized
  // A reply frame that answers no request.
  wire::Frame forgedReply;
  forgedReply.kind = wire::FrameKind::kReply;
  forgedReply.id = 1;
  forgedReply.target = 1;
  bad.push_back(wire::Encode(forgedReply));
  wire::Frame expired = good;
  expired.deadlineNs = MonotonicNowNs() - 1;
  bad.push_back(wire::Encode(expired));
  wire::Frame noWindow = good;
  noWindow.target = 1;
  bad.push_back(wire::Encode(noWindow));
  // Each bad frame goes out as its own packet; none of them may close the connection, because the
  // good frame sent next on the same socket must still get its reply.
  for (const std::string& b : bad) ASSERT_EQ(::send(fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));

  const std::string g = wire::Encode(good);
  ASSERT_EQ(::send(fd, g.data(), g.size(), MSG_NOSIGNAL), static_cast<ssize_t>(g.size()));
  // A buffer of kMaxFrameBytes takes any reply whole; a seqpacket recv into a smaller buffer would
  // drop the rest of the frame.
  std::string reply(wire::kMaxFrameBytes, '\0');
  pollfd pfd{fd, POLLIN, 0};
  ASSERT_GT(::poll(&pfd, 1, 20000), 0);
  const ssize_t n = ::recv(fd, reply.data(), reply.size(), 0);
  ASSERT_GT(n, 0);
  const std::optional<wire::Frame> r = wire::Decode(reply.data(), static_cast<std::size_t>(n));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->kind, wire::FrameKind::kReply);
  EXPECT_EQ(r->id, 77u);
  EXPECT_EQ(r->target, 1u);  // handled
  ::close(fd);

  EXPECT_EQ(Query(peer, 1), 1);  // only the good frame was handled
  EXPECT_TRUE(d_->IsWindow(peer.mailbox));
}

TEST_F(SystemDesktopTest, DesktopThatTrustsAnotherUserRefusesOurPeers) {
  const Peer peer = Start();
  SystemDesktop::Options o;
  // A uid other than our effective uid, so both of this desktop's own sends and the connections it
  // receives come from a user it does not accept.
  o.trustedUid = static_cast<int64_t>(::geteuid()) + 4242;
  SystemDesktop strict(o);
  // Its own sends: the peer's socket belongs to a user it does not trust.
  EXPECT_EQ(strict.SendSetText(peer.mailbox, "SLOW|1|", seconds(2)), 0);
  // Incoming: a connection from our user is closed unheard.
  bool handled = false;
  WindowShape s;
  s.onMessage = [&](Hwnd, const Message&) -> int64_t {
    handled = true;
    return 1;
  };
  const Hwnd w = strict.CreateWindow(s);
  // Connects from our own process, and so with our user's credentials.
  const int fd = RawConnect(strict.SocketPath());
  ASSERT_GE(fd, 0);
  wire::Frame f;
  f.id = 5;
  f.target = w;
  f.message = kQuery;
  f.deadlineNs = MonotonicNowNs() + 10'000'000'000;
  const std::string b = wire::Encode(f);
  ::send(fd, b.data(), b.size(), MSG_NOSIGNAL);
  // The strict desktop only accepts and checks the connection while it pumps.
  strict.PumpFor(milliseconds(100));
  char c;
  pollfd pfd{fd, POLLIN, 0};
  ASSERT_GT(::poll(&pfd, 1, 5000), 0);
  const ssize_t got = ::recv(fd, &c, 1, 0);
  EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << got;  // closed unheard
  EXPECT_FALSE(handled);
  ::close(fd);
  EXPECT_EQ(Query(peer, 1), 0);  // the refused send never reached the peer either
}

TEST_F(SystemDesktopTest, PeerOfAnotherUserIsRefused) {
  // Changing to another user needs root, so without it the test is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  bool handled = false;
  WindowShape s;
  s.onMessage = [&](Hwnd, const Message&) -> int64_t {
    handled = true;
    return 1;
  };
  const Hwnd w = d_->CreateWindow(s);
  // Open the folders so that the other user can reach the socket at all: the
  // credential check is the defence under test.
  const fs::path sock = d_->SocketPath();
  // Walks from the socket's folder up to and including the test root, giving others search rights
  // only.
  for (fs::path p = sock.parent_path(); p != root_.Path().parent_path(); p = p.parent_path())
    ::chmod(p.c_str(), 0711);
  ::chmod(sock.c_str(), 0666);

  const pid_t child = ::fork();
  if (child == 0) {
    // The group is dropped before the user, because after setresuid leaves root, setresgid would
    // be refused; exit codes 3 to 6 tell which step failed.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    const int fd = RawConnect(sock.string());
    if (fd < 0) ::_exit(4);
    wire::Frame f;
    f.id = 9;
    f.target = w;
    f.message = kQuery;
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The same monotonic clock that MonotonicNowNs reads, with the deadline 10 seconds ahead.
    f.deadlineNs = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec + 10'000'000'000;
    const std::string b = wire::Encode(f);
    ::send(fd, b.data(), b.size(), MSG_NOSIGNAL);
    pollfd pfd{fd, POLLIN, 0};
    char buf[128];
    if (::poll(&pfd, 1, 10000) <= 0) ::_exit(5);
    const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    ::_exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 6);  // 0: closed unheard
  }
  ASSERT_GT(child, 0);
  int status = 0;
  // Pumps 25 ms at a time for up to 400 rounds, about 10 seconds, so the desktop can accept and
  // refuse the child's connection while the test waits for the child.
  for (int i = 0; i < 400 && ::waitpid(child, &status, WNOHANG) == 0; ++i) d_->PumpWait(milliseconds(25));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(handled);
}

TEST_F(SystemDesktopTest, StaleEntriesAreCleanedAndNeverTrusted) {
  const Peer peer = Start();
  ::kill(peer.pid, SIGKILL);
  ::waitpid(peer.pid, nullptr, 0);
  // SIGKILL gives the peer no chance to remove its own files.
  EXPECT_FALSE(FilesOf(peer.pid).empty());  // left behind by the killed process

  // A table without a living owner: well-formed, but never trusted.
  auto forge = [&](const std::string& stem, bool withLock) {
    std::string b;
    auto put = [&b](auto v) { b.append(reinterpret_cast<const char*>(&v), sizeof v); };
    // The pid is the part of the stem before the dash, so "999991-00000000000000aa" gives 999991.
    const int32_t pid = std::stoi(stem.substr(0, stem.find('-')));
    put(uint32_t{0x54574C46});
    put(uint32_t{1});
    put(pid);
    put(uint32_t{1});
    // 777 is the value the checks below must never find as a window handle.
    put(uint32_t{777});
    put(uint32_t{0});
    put(uint32_t{0});
    put(uint32_t{0});
    put(uint32_t{4});
    b += "Fake";
    std::ofstream(DesktopFolder() / (stem + ".win"), std::ios::binary) << b;
    if (withLock) std::ofstream(DesktopFolder() / (stem + ".lock")) << "";
  };
  // One forged table without a .lock file and one with it; both have to be ignored and removed.
  forge("999991-00000000000000aa", false);
  forge("999992-00000000000000bb", true);

  const std::vector<WindowInfo> all = d_->EnumWindows();
  for (const WindowInfo& w : all) {
    EXPECT_NE(w.ownerPid, peer.pid);
    EXPECT_NE(w.handle, 777u);
  }
  EXPECT_FALSE(d_->IsWindow(peer.top));
  EXPECT_FALSE(d_->IsWindow(777));
  EXPECT_EQ(d_->SendSetText(777, "x", seconds(1)), 0);
  // Once the desktop has been enumerated and queried, the dead peer's files and both forged tables
  // must be gone.
  EXPECT_TRUE(FilesOf(peer.pid).empty());
  EXPECT_TRUE(FilesOf(999991).empty());
  EXPECT_TRUE(FilesOf(999992).empty());
}

TEST_F(SystemDesktopTest, DesktopFolderIsPrivate) {
  struct stat st {};
  for (const fs::path& p : {root_.Path() / "run", DesktopFolder()}) {
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Both folders must have mode exactly 0700, with no group or other bits and no missing owner
    // bits.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  ASSERT_EQ(::stat(d_->SocketPath().c_str(), &st), 0);
  // Only group and other bits are checked on the socket; the owner's bits may be anything.
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

}  // namespace
}  // namespace fl::desktop
