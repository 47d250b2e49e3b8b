// Fixture and peer processes for the utility library's tests.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/msgbox.h"
#include "platform/base/testing/temp.h"
#include "platform/desktop/system_desktop.h"

namespace fl::qlutil::testing {

// A qlutil_peer process ("dll" or "core" mode) driven line by line.
class Peer {
 public:
  explicit Peer(const std::string& mode);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  pid_t Pid() const { return pid_; }
  // Sends one command line.
  void Send(const std::string& line);
  // The next answer line; empty when the peer ended or gave none within a
  // generous safety limit.
  std::string ReadLine();
  std::string Ask(const std::string& line) {
    Send(line);
    return ReadLine();
  }
  // Ends stdin and waits; the exit status as waitpid gives it.
  int Finish();
  // Kills the peer with the signal and reaps it.
  void Kill(int sig);

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
};

// Starts any program with the given arguments; stdout of the child is
// captured like a peer's.
class Child {
 public:
  explicit Child(std::vector<std::string> argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t Pid() const { return pid_; }
  std::string ReadLine();
  int Wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
};

// Every test case gets a root of its own, a desktop in that root, a
// recording message-box sink and a fresh attachment to the shared block of
// that root (made at the first use of the library).
class QlutilTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::vector<std::string> BoxTexts() const;
  // Ends the attachment and starts the next one with a new sink (a changed
  // registry is read again).
  void Restart();
  // The machine every case starts with: the forms engine installed in
  // <root>/quillet/, Palm Desktop's keys ("Palm Computing") with HotSync at
  // <root>/system/hotsync, the data folder <root>/hotsync/, version 4.1.
  void WriteInstalledMachine();

  fl::base::ScopedRoot root_;
  std::unique_ptr<fl::desktop::SystemDesktop> desktop_;
  std::unique_ptr<fl::base::ScopedMessageBoxSink> sink_;
};

}  // namespace fl::qlutil::testing
