// flpad: the ink pad and the property page "HotSync Extension Settings" in
// a browser. It serves on 127.0.0.1 only, behind a random token that the
// URL it prints carries; requests without the token, or whose Host header
// does not name the loopback address with flpad's port, are refused as soon
// as their head is read, and no local user can hold up another's requests
// (listener.h).
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include <httplib.h>

#include "platform/base/cli.h"
#include "platform/base/root.h"
#include "platform/com/com_error.h"
#include "tools/flpad/ink_relay.h"
#include "tools/flpad/listener.h"
#include "tools/flpad/props_relay.h"
#include "tools/flpad/request_check.h"
#include "tools/flpad/routes.h"

namespace {

constexpr char kHelp[] = R"(usage: flpad [--port N] [--bag FILE]

Serves two pages on 127.0.0.1 and prints their address, with a random token
that every request must carry:
  /ink    the ink pad: draw with the mouse, its tool strip, option boxes and
          colour board; the pad's popup menu (right button) loads and saves
          pictures through the "Select Picture" dialog. The ink control is
          made by name from the installed Kestramil.dll: run flinstall for the
          root (FERROLINK_ROOT) first
  /props  the page "HotSync Extension Settings" of a Veltrane sync control
          loaded from the bag file FILE (only with --bag); Apply writes into
          FILE what the page changed, and every other key stays as FILE holds
          it. The page belongs to the Veltrane control: the bag of a
          Kestramil control (ferrohost's control without build=veltrane) is
          refused

The "Select Picture" dialog has one drive, "/"; "C:\" is your home folder.
It lists only the folders and files you may read.

Opening a bag (--bag) places the control as a container does: the control
runs its whole start-up work in the root (FERROLINK_ROOT), registering its
conduit with HotSync Manager included. The control is placed in design mode,
so that the page may apply the logo.

Options:
  --port N     serve on port N (default: a free port chosen by the system)
  --bag FILE   the bag file the property page edits
  --help       show this help
  --version    show the version

A connection carries a page's requests one after another and is closed
after 5 idle seconds. A local user may hold 16 connections at a time, all
users 64; a request's head must arrive within 5 seconds, and the request
within 30 more.

flpad serves until it is stopped (Ctrl-C).

Exit status: 0 stopped; 1 failed (the bag cannot be read or is a Kestramil
control's, the port cannot be taken); 2 bad command line.
)";

struct Options {
  std::optional<uint16_t> port;
  std::string bag;
};

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    fl::base::CheckInfoOption(a);
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw fl::base::UsageError(a + ": missing value");
      return args[++i];
    };
    if (a == "--port") {
      o.port = fl::base::ParseNumber<uint16_t>("--port", value(), 1, 65535);
    } else if (a == "--bag") {
      o.bag = value();
      if (o.bag.empty()) throw fl::base::UsageError("--bag: empty file name");
    } else if (!a.empty() && a[0] == '-') {
      throw fl::base::UnknownCommand(a);
    } else {
      throw fl::base::UsageError(a + ": not an option (flpad takes options alone)");
    }
  }
  return o;
}

// Why the ink pad cannot be shown, and what to do.
std::string InkUnavailable(const fl::com::ComError& e) {
  return "flpad cannot make the ink control: " + e.Description() +
         ". flpad makes it by name (\"Kestramil.Skribbel\") from the control library that "
         "the install step registers in the root " +
         fl::base::RootFolder().string() +
         ": run flinstall for that root (FERROLINK_ROOT names it), then start flpad again.";
}

constexpr char kPropsWithoutBag[] =
    "This page edits the settings of a sync control kept in a property-bag file, and flpad "
    "was started without one. Start flpad with --bag FILE (a bag file that ferrohost's "
    "\"save\" or this page wrote) to edit it here.";

int Serve(const std::vector<std::string>& args) {
  const Options options = ParseOptions(args);
  fl::flpad::PageRelays relays;
  std::unique_ptr<fl::flpad::PropsRelay> props;
  if (!options.bag.empty()) {
    try {
      props = std::make_unique<fl::flpad::PropsRelay>(options.bag);
    } catch (const fl::com::ComError& e) {
      throw std::runtime_error(options.bag + ": " + e.Description());
    }
    relays.props = props.get();
  } else {
    relays.propsUnavailable = kPropsWithoutBag;
  }
  std::unique_ptr<fl::flpad::InkRelay> ink;
  try {
    ink = std::make_unique<fl::flpad::InkRelay>();
    relays.ink = ink.get();
  } catch (const fl::com::ComError& e) {
    relays.inkUnavailable = InkUnavailable(e);
    std::cerr << "flpad: " << relays.inkUnavailable << std::endl;
  }

  fl::flpad::Listener listener(options.port.value_or(0), fl::flpad::Listener::Limits{});
  const uint16_t port = listener.Port();
  const std::string token = fl::flpad::NewToken();
  fl::flpad::Routes routes(token, port, std::move(relays));

  // Ctrl-C or a termination request stops flpad, which exits 0: the signals
  // are taken by one thread, blocked in every other.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::thread stopper([&listener, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    listener.Stop();
  });
  stopper.detach();
  std::cout << "http://127.0.0.1:" << port << "/?token=" << token << std::endl;
  // A request without the token or naming another host is refused as soon
  // as its head is read; the routes check both again.
  listener.Run(
      [&token, port](const fl::flpad::Listener::Head& head) {
        return fl::flpad::HostAllowed(head.host, port) &&
               fl::flpad::TokenMatches(token, fl::flpad::QueryValue(head.target, "token"));
      },
      [&routes](httplib::Stream& stream) { return routes.ServeOne(stream); });
  return fl::base::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  return fl::base::RunTool({"flpad", kHelp}, argc, argv, Serve);
}
