/*
 * Sets up the HTTP routes flpad serves: the index, each page with its JSON state and action
 * endpoints, and the ink pictures as PNG. Every request first passes the Host and token checks in
 * a pre-routing handler. Relay calls run under one mutex, so requests reach the models one at a
 * time. A relay that is absent gets a page explaining why, and its endpoints answer 503. Thrown
 * exceptions become 500 with the failure text.
 */
#include "tools/flpad/routes.h"

#include <exception>

#include "platform/base/cli.h"
#include "tools/flpad/pages.h"
#include "tools/flpad/png_encode.h"
#include "tools/flpad/request_check.h"

namespace fl::flpad {
namespace {

// The token was checked before routing and is dropped, so relays never see it.
Params ParamsOf(const httplib::Request& req) {
  Params p;
  for (const auto& [key, value] : req.params) {
    if (key != "token") p.emplace(key, value);
  }
  return p;
}

// All five characters that are special in HTML text and quoted attributes are escaped: "a<b"
// becomes "a&lt;b".
std::string EscapeHtml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void Replace(std::string& text, std::string_view mark, std::string_view value) {
  // The search restarts after the inserted value, so a value that contains the mark is not
  // replaced again.
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
}

}  // namespace

std::string UnavailablePage(std::string_view title, std::string_view why) {
  std::string page = UnavailablePageTemplate();
  // Title and reason are escaped before they go into the HTML template.
  Replace(page, "{{TITLE}}", EscapeHtml(title));
  Replace(page, "{{WHY}}", EscapeHtml(why));
  return page;
}

Routes::Routes(std::string token, uint16_t port, PageRelays relays)
    : token_(std::move(token)), port_(port), relays_(std::move(relays)) {
  // Runs before any route is matched, so even an unknown path answers 403 without a valid Host and
  // token. The Host is checked first, and the && skips the token check when it fails.
  set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const bool allowed = HostAllowed(req.get_header_value("Host"), port_) &&
                         TokenMatches(token_, req.get_param_value("token"));
    if (allowed) return HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("forbidden\n", "text/plain");
    return HandlerResponse::Handled;
  });
  set_default_headers({{"Referrer-Policy", "no-referrer"},
                       {"Cache-Control", "no-store"},
                       {"X-Content-Type-Options", "nosniff"}});
  // The HTML is built once, when the routes are set up, and the same copy is served on every
  // request.
  auto page = [](std::string html) {
    return [html](const httplib::Request&, httplib::Response& res) {
      res.set_content(html, "text/html; charset=utf-8");
    };
  };
  auto json = [](httplib::Response& res, const std::string& body) {
    res.set_content(body, "application/json");
  };
  // A relay's answer: its state, or 400 for an action it cannot take.
  auto act = [this, json](auto& relay) {
    // Exceptions other than RelayError pass to the exception handler below and answer 500.
    return [this, json, &relay](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      try {
        json(res, relay.Act(ParamsOf(req)));
      } catch (const RelayError& e) {
        res.status = 400;
        res.set_content(std::string(e.what()) + "\n", "text/plain");
      }
    };
  };
  // A page that cannot work: the page says why; its state and actions
  // answer 503 with the same text.
  auto unavailable = [this, page](const std::string& base, const std::string& title,
                                  const std::string& why) {
    // The page itself loads and shows the reason, while its state and action endpoints refuse with
    // the same text.
    Get(base, page(UnavailablePage(title, why)));
    const auto refuse = [why](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content(why + "\n", "text/plain");
    };
    Get(base + "/state", refuse);
    Post(base + "/act", refuse);
  };

  Get("/", page(IndexPage()));
  if (InkRelay* ink = relays_.ink) {
    Get("/ink", page(InkPage()));
    Get("/ink/state", [this, ink, json](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      json(res, ink->State());
    });
    Post("/ink/act", act(*ink));
    // The PNG is encoded on each request under the lock; EncodePng throws for an empty surface,
    // which becomes a 500 answer.
    Get("/ink/pad.png", [this, ink](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(EncodePng(ink->PadPicture()), "image/png");
    });
    Get("/ink/board.png", [this, ink](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(EncodePng(ink->Board()), "image/png");
    });
  } else {
    unavailable("/ink", "The ink pad", relays_.inkUnavailable);
  }
  if (PropsRelay* props = relays_.props) {
    Get("/props", page(PropsPage()));
    Get("/props/state", [this, props, json](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      json(res, props->State());
    });
    Post("/props/act", act(*props));
  } else {
    unavailable("/props", "HotSync Extension Settings", relays_.propsUnavailable);
  }
  // An exception that is not a std::exception keeps the text "failure".
  set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string text = "failure";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      text = base::FailureText(e);
    } catch (...) {
    }
    res.status = 500;
    res.set_content(text + "\n", "text/plain");
  });
}

bool Routes::ServeOne(httplib::Stream& stream) {
  bool closed = false;
  // Returns true only when a request was read and the connection has not been marked closed, so
  // the caller may read another request from the same stream.
  const bool read = process_request(stream, false, closed, nullptr);
  return read && !closed;
}

}  // namespace fl::flpad
