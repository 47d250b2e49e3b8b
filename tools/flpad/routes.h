// What flpad serves: the index, the ink pad's page, the page "HotSync
// Extension Settings", their states, actions and pictures. Every request
// must carry the session's token and name flpad's own address in its Host
// header (request_check.h); the rest is refused with 403. A page that
// cannot work (the ink control cannot be made, no bag was given) is served
// as a page that says why and how to start flpad for it.
//
// The routes serve requests that the door (listener.h) has read and
// screened, one after another on a connection the client keeps alive.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <httplib.h>

#include "tools/flpad/ink_relay.h"
#include "tools/flpad/props_relay.h"

namespace fl::flpad {

// What each page has: its relay, or why it cannot be shown.
struct PageRelays {
  InkRelay* ink = nullptr;
  std::string inkUnavailable;
  PropsRelay* props = nullptr;
  std::string propsUnavailable;
};

class Routes : public httplib::Server {
 public:
  Routes(std::string token, uint16_t port, PageRelays relays);
  // Answers one request read from `stream`; true when the connection may
  // carry another (the client did not ask to close it).
  bool ServeOne(httplib::Stream& stream);

 private:
  std::string token_;
  uint16_t port_;
  PageRelays relays_;
  std::mutex mutex_;  // the models are used by one request at a time
};

// A page that says it cannot be shown, why, and what to do.
std::string UnavailablePage(std::string_view title, std::string_view why);

}  // namespace fl::flpad
