/*
 * Supports the tests with child processes and a per-test library environment. Spawn starts a
 * program with pipes on its standard output and, if asked, its standard input. Peer writes command
 * lines to that input and reads the answers through ReadLineFrom, while Child only reads. Peer
 * ends its process by closing the input and waiting before it kills, while Child kills at once.
 * QlutilTest writes the registry keys of an installed machine, installs a desktop and a
 * message-box sink, and shuts the runtime down before each test, after each test and on Restart.
 */
#include "qlutil/tests/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/base/root.h"
#include "platform/registry/keys.h"
#include "qlutil/runtime.h"

// environ is passed to posix_spawn, so each child inherits this process's environment.
extern char** environ;

namespace fl::qlutil::testing {
namespace {

// Safety limit for a peer's answer; never reached by a passing test.
constexpr int kAnswerLimitMs = 60000;

// childIn may be null, as it is for Child. The child then keeps this process's standard input.
pid_t Spawn(const std::vector<std::string>& argv, int* childIn, int* childOut) {
  int inPipe[2] = {-1, -1}, outPipe[2];
  // O_CLOEXEC keeps every pipe end out of the child except the two that dup2 installs as its
  // descriptors 0 and 1. A stray copy of a write end would stop the reader from ever seeing end of
  // input.
  if (childIn && ::pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (childIn) posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // args[0] is used as a path as given; posix_spawn does not search PATH.
  int r = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The child's ends are closed in the parent right after spawning. Otherwise the parent's own
  // copy of the output write end would keep ReadLineFrom from seeing end of file when the child
  // exits.
  if (childIn) ::close(inPipe[0]);
  ::close(outPipe[1]);
  if (r != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(r));
  if (childIn) *childIn = inPipe[1];
  *childOut = outPipe[0];
  return pid;
}

// Lines that arrive together stay in buffered for the next call, and the returned line loses its
// newline. Each poll waits at most kAnswerLimitMs. A timeout, an error or end of file returns an
// empty string, so a peer that has died or hung answers "".
std::string ReadLineFrom(int fd, std::string& buffered) {
  for (;;) {
    size_t nl = buffered.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered.substr(0, nl);
      buffered.erase(0, nl + 1);
      return line;
    }
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, kAnswerLimitMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return "";
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    buffered.append(buf, static_cast<size_t>(n));
  }
}

int Reap(pid_t pid) {
  int status = 0;
  // waitpid is retried only when a signal interrupts it; any other failure returns a status of 0.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

Peer::Peer(const std::string& mode) {
  pid_ = Spawn({std::string(FL_BIN_DIR) + "/qlutil_peer", mode}, &in_, &out_);
}

Peer::~Peer() {
  if (in_ >= 0) ::close(in_);  // a peer ends (and detaches) when its input ends
  if (pid_ > 0) {
    // The loop polls with WNOHANG every 1 ms for up to 10000 rounds, about 10 seconds. A reaped
    // child, or a waitpid error other than EINTR, ends the wait.
    for (int i = 0; i < 10000; ++i) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno != EINTR)) {
        pid_ = -1;
        break;
      }
      struct timespec ms {0, 1000000};
      ::nanosleep(&ms, nullptr);
    }
    // A peer still running after that is killed and reaped, so no zombie is left behind.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Reap(pid_);
    }
  }
  if (out_ >= 0) ::close(out_);
}

void Peer::Send(const std::string& line) {
  std::string l = line + "\n";
  const char* p = l.data();
  size_t left = l.size();
  // A write that returns 0, or an error other than EINTR, ends the send and leaves the rest of the
  // line unsent.
  while (left > 0) {
    ssize_t n = ::write(in_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string Peer::ReadLine() { return ReadLineFrom(out_, buffered_); }

// Closing the input ends the peer's read loop, so the blocking Reap below returns. With in_ and
// pid_ both set to -1, the destructor is left only to close out_.
int Peer::Finish() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  int status = Reap(pid_);
  pid_ = -1;
  return status;
}

// Kill waits for the process after signalling it, so the caller can rely on it being gone when
// Kill returns.
void Peer::Kill(int sig) {
  ::kill(pid_, sig);
  Reap(pid_);
  pid_ = -1;
}

// Child gets no input pipe, so the program reads this process's standard input.
Child::Child(std::vector<std::string> argv) { pid_ = Spawn(argv, nullptr, &out_); }

// A Child that was never waited for is killed at once rather than given time to finish.
Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Reap(pid_);
  }
  if (out_ >= 0) ::close(out_);
}

std::string Child::ReadLine() { return ReadLineFrom(out_, buffered_); }

int Child::Wait() {
  int status = Reap(pid_);
  pid_ = -1;
  return status;
}

// Writes the keys that the library reads at start-up. The product path points under the root
// folder, with a trailing slash, and the program and data paths point at this machine's folders,
// so every test starts from the same installed layout.
void QlutilTest::WriteInstalledMachine() {
  using fl::registry::Hive;
  using fl::registry::Key;
  using fl::registry::Value;
  auto version = Key::Create(Hive::kLocalMachine, "SOFTWARE\\Orvane\\Quillet Enterprise\\CurrentVersion");
  ASSERT_TRUE(version.ok());
  ASSERT_TRUE(version->SetValue("Keyname", Value::Text("5.0")).ok());
  auto product = Key::Create(Hive::kLocalMachine, "SOFTWARE\\Orvane\\Quillet Enterprise\\5.0");
  ASSERT_TRUE(product.ok());
  ASSERT_TRUE(product->SetValue("Path", Value::Text((root_.Path() / "quillet").string() + "/")).ok());
  auto core = Key::Create(Hive::kCurrentUser, "Software\\Palm Computing\\Pilot Desktop\\Core");
  ASSERT_TRUE(core.ok());
  ASSERT_TRUE(core->SetValue("HotSyncPath", Value::Text((fl::base::SystemFolder() / "hotsync").string())).ok());
  ASSERT_TRUE(core->SetValue("Path", Value::Text(fl::base::HotSyncDataRoot().string())).ok());
  ASSERT_TRUE(Key::Create(Hive::kCurrentUser, "Software\\Palm Computing\\Pilot Desktop\\HotSync Manager").ok());
  ASSERT_TRUE(Key::Create(Hive::kLocalMachine, "SOFTWARE\\Palm Computing\\Pilot Desktop\\4.1").ok());
}

// Shutdown runs first, so a runtime left over from an earlier test does not carry into this one.
// The desktop is made current before the sink exists, and TearDown undoes the two in reverse
// order.
void QlutilTest::SetUp() {
  Runtime::Shutdown();
  WriteInstalledMachine();
  desktop_ = std::make_unique<fl::desktop::SystemDesktop>();
  fl::desktop::SetCurrent(desktop_.get());
  sink_ = std::make_unique<fl::base::ScopedMessageBoxSink>();
}

void QlutilTest::Restart() {
  Runtime::Shutdown();
  // The old sink is destroyed before its replacement is made, so only one exists at a time and
  // BoxTexts sees only the boxes shown after Restart.
  sink_.reset();
  sink_ = std::make_unique<fl::base::ScopedMessageBoxSink>();
}

void QlutilTest::TearDown() {
  Runtime::Shutdown();
  sink_.reset();
  fl::desktop::SetCurrent(nullptr);
  desktop_.reset();
}

// Only each box's text is kept, in the order the sink recorded them.
std::vector<std::string> QlutilTest::BoxTexts() const {
  std::vector<std::string> texts;
  for (const auto& b : sink_->Shown()) texts.push_back(b.text);
  return texts;
}

}  // namespace fl::qlutil::testing
