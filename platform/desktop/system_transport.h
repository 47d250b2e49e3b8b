// The transport of the real desktop (internal to SystemDesktop): one
// listening socket per process, connections to and from the other
// processes, and the frames of wire.h over them.
//
// The listening socket is "<stem>.sock" in the desktop folder (SOCK_SEQPACKET,
// mode 0600). A connection is opened to a process the first time something
// goes to it and kept. A peer of another user than the trusted one is
// refused on both ends (SO_PEERCRED), as is any connection beyond the 512th.
// A frame that is malformed, longer than allowed or of the wrong kind for
// its connection (a request on a connection this process opened, a reply on
// one it accepted) is dropped without any effect. Incoming requests,
// broadcasts and posts go to the Inbox; a reply completes its pending send.
// Nothing here waits longer than a Poll, and nothing here runs a handler.
//
// Frames leave each connection in the order they were given. A post that
// finds the peer's buffer full waits in the connection's outbox (at most
// kMaxOutboxBytes); the outbox is written out whenever Poll sees room, and
// before any later frame on that connection, and for at most a second when
// the transport is closed. Only a gone peer or a full outbox loses a post.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/system_folder.h"
#include "platform/desktop/window_records.h"

namespace fl::desktop {

// A sent message or broadcast from another process, waiting to be handled.
struct IncomingSend {
  uint64_t connId = 0;
  uint64_t id = 0;
  bool broadcast = false;
  Hwnd target = kNoWindow;
  Message msg;
  int64_t deadlineNs = 0;  // the sender's deadline on the monotonic clock; 0 none
};

// What waits for this process's windows: sent messages and broadcasts
// (handled at once, also nested in a send's wait), and posted messages
// (handled by the pump only).
struct Inbox {
  std::deque<IncomingSend> sent;
  std::deque<PostedMessage> posted;
};

// The outcome of a send: whether the handler ran to its end, and its result.
struct SendResult {
  bool ok = false;
  int64_t value = 0;
};

class Transport {
 public:
  // The most a connection's outbox holds.
  static constexpr std::size_t kMaxOutboxBytes = 8u << 20;

  // Listens on this process's socket. Throws DesktopError when it cannot.
  Transport(const DesktopFolder& folder, uid_t trustedUid, Inbox& inbox);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // The connection to the process of `stem`, opened on first use; 0 when it
  // cannot be reached or is not of the trusted user.
  uint64_t ConnTo(const std::string& stem);
  // True while a connection this process opened to `stem` is open.
  bool Connected(const std::string& stem) const { return outgoing_.count(stem) > 0; }
  // Closes the connection to a process that has ended.
  void ClosePeer(const std::string& stem);

  // Waits at most `timeout` for anything to arrive and takes in all that has
  // arrived. With writeConn, also returns true once that connection can take
  // a frame.
  bool Poll(base::Duration timeout, uint64_t writeConn = 0);

  enum class WriteStatus { kWritten, kFull, kFailed };
  // Writes one frame if the connection can take it now, after everything
  // waiting in its outbox; a connection that fails is closed (kFailed).
  WriteStatus TryWrite(uint64_t connId, std::string_view bytes);
  // Writes one frame now or, when the peer's buffer is full, leaves it in
  // the connection's outbox to follow; false when the connection is gone or
  // its outbox would pass kMaxOutboxBytes.
  bool WriteOrQueue(uint64_t connId, std::string bytes);

  // Registers a send about to go out on `connId` and returns its id.
  uint64_t Expect(uint64_t connId);
  // True once send `id` is over, with its outcome in *out (a failure when
  // its connection closed); the send is then forgotten. False while it waits.
  bool Replied(uint64_t id, SendResult* out);
  // Forgets a send: a reply that comes later is dropped.
  void Forget(uint64_t id) { pending_.erase(id); }

 private:
  struct Conn {
    int fd = -1;
    bool outgoing = false;
    std::string stem;  // the peer, for an outgoing connection
    std::deque<std::string> outbox;  // frames waiting for room, oldest first
    std::size_t outboxBytes = 0;
  };
  struct Pending {
    uint64_t connId = 0;
    bool done = false;
    bool ok = false;
    int64_t result = 0;
  };

  bool PeerTrusted(int fd) const;
  // One frame on the socket: written, no room, or the connection failed
  // (then closed).
  WriteStatus SendFrame(uint64_t connId, std::string_view bytes);
  // Writes the outbox out while the peer takes it; true once it is empty.
  bool Flush(uint64_t connId);
  void CloseConn(uint64_t id);
  void AcceptAll();
  void ReadConn(uint64_t id);
  void HandleFrame(uint64_t connId, bool fromOutgoing, const char* data, std::size_t size);

  const DesktopFolder& folder_;
  uid_t trustedUid_;
  Inbox& inbox_;
  int listenFd_ = -1;
  std::map<uint64_t, Conn> conns_;
  uint64_t nextConnId_ = 1;
  std::map<std::string, uint64_t> outgoing_;  // stem -> conn id
  std::map<uint64_t, Pending> pending_;
  uint64_t nextSendId_ = 1;
  std::string rx_;  // room for a batch of frames
};

}  // namespace fl::desktop
