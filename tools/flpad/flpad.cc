// flpad: the ink pad and the property page "HotSync Extension Settings" in
// a browser. It serves on 127.0.0.1 only, behind a random token that the
// URL it prints carries; requests without the token, or whose Host header
// does not name the loopback address with flpad's port, are refused.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include <httplib.h>

#include "platform/base/cli.h"
#include "tools/flpad/ink_relay.h"
#include "tools/flpad/pages.h"
#include "tools/flpad/png_encode.h"
#include "tools/flpad/props_relay.h"
#include "tools/flpad/relay.h"
#include "tools/flpad/request_check.h"

namespace {

using fl::flpad::Params;

constexpr char kHelp[] = R"(Usage: flpad [--port N] [--bag FILE]

Serves two pages on 127.0.0.1 and prints their address, with a random token
that every request must carry:
  /ink    the ink pad: draw with the mouse, its tool strip, option boxes and
          colour board; the pad's popup menu (right button) loads and saves
          pictures through the "Select Picture" dialog
  /props  the page "HotSync Extension Settings" of a Veltrane sync control
          loaded from the bag file FILE (only with --bag); Apply writes the
          control back into FILE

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

flpad serves until it is stopped (Ctrl-C). Exit status: 0 stopped, 1 failure
(the bag cannot be read, the port cannot be taken), 2 usage error.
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
    } else {
      throw fl::base::UnknownCommand(a);
    }
  }
  return o;
}

Params ParamsOf(const httplib::Request& req) {
  Params p;
  for (const auto& [key, value] : req.params) {
    if (key != "token") p.emplace(key, value);
  }
  return p;
}

int Serve(const std::vector<std::string>& args) {
  const Options options = ParseOptions(args);
  std::unique_ptr<fl::flpad::PropsRelay> props;
  if (!options.bag.empty()) {
    try {
      props = std::make_unique<fl::flpad::PropsRelay>(options.bag);
    } catch (const fl::com::ComError& e) {
      throw std::runtime_error(options.bag + ": " + e.Description());
    }
  }
  fl::flpad::InkRelay ink;
  const std::string token = fl::flpad::NewToken();
  std::mutex mutex;  // the models are used by one request at a time

  httplib::Server server;
  uint16_t port = 0;
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    const bool allowed = fl::flpad::HostAllowed(req.get_header_value("Host"), port) &&
                         fl::flpad::TokenMatches(token, req.get_param_value("token"));
    if (allowed) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("forbidden\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.set_default_headers({{"Referrer-Policy", "no-referrer"},
                              {"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"}});
  auto page = [](std::string html) {
    return [html](const httplib::Request&, httplib::Response& res) {
      res.set_content(html, "text/html; charset=utf-8");
    };
  };
  auto json = [](httplib::Response& res, const std::string& body) {
    res.set_content(body, "application/json");
  };
  // A relay's answer: its state, or 400 for an action it cannot take.
  auto act = [&](auto& relay) {
    return [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      try {
        json(res, relay.Act(ParamsOf(req)));
      } catch (const fl::flpad::RelayError& e) {
        res.status = 400;
        res.set_content(std::string(e.what()) + "\n", "text/plain");
      }
    };
  };
  server.Get("/", page(fl::flpad::IndexPage()));
  server.Get("/ink", page(fl::flpad::InkPage()));
  server.Get("/ink/state", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    json(res, ink.State());
  });
  server.Post("/ink/act", act(ink));
  server.Get("/ink/pad.png", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    res.set_content(fl::flpad::EncodePng(ink.PadPicture()), "image/png");
  });
  server.Get("/ink/board.png", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(fl::flpad::EncodePng(fl::flpad::InkRelay::Board()), "image/png");
  });
  if (props) {
    server.Get("/props", page(fl::flpad::PropsPage()));
    server.Get("/props/state", [&](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      json(res, props->State());
    });
    server.Post("/props/act", act(*props));
  }
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string text = "failure";
        try {
          std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          text = fl::base::FailureText(e);
        } catch (...) {
        }
        res.status = 500;
        res.set_content(text + "\n", "text/plain");
      });

  if (options.port) {
    if (!server.bind_to_port("127.0.0.1", *options.port)) {
      throw std::runtime_error("127.0.0.1:" + std::to_string(*options.port) +
                               ": the port cannot be taken");
    }
    port = *options.port;
  } else {
    const int chosen = server.bind_to_any_port("127.0.0.1");
    if (chosen <= 0) throw std::runtime_error("127.0.0.1: no port can be taken");
    port = static_cast<uint16_t>(chosen);
  }
  // Ctrl-C or a termination request stops the server and flpad exits 0: the
  // signals are taken by one thread, blocked in every other.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::thread stopper([&server, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
  });
  stopper.detach();
  std::cout << "http://127.0.0.1:" << port << "/?token=" << token << std::endl;
  if (!server.listen_after_bind()) throw std::runtime_error("the server stopped on a failure");
  return fl::base::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  return fl::base::RunTool({"flpad", kHelp}, argc, argv, Serve);
}
