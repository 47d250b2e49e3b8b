// The two checks flpad makes before it serves a request: the request carries
// the session's token, and its Host header names the loopback address (or
// "localhost") with flpad's own port. A page elsewhere on the web that makes
// the browser send a request to flpad fails one of them (it cannot know the
// token; a name it points at 127.0.0.1 still arrives with its own Host).
// The token is compared in constant time; nothing is done for a request
// that fails either check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fl::flpad {

// A new token: 32 bytes from the system's random source, as 64 hex digits.
// Throws SystemError when the source cannot be read.
std::string NewToken();

// Whether `given` equals `token`, in a time that depends only on their sizes.
bool TokenMatches(std::string_view token, std::string_view given);

// Whether a Host header value names 127.0.0.1 or localhost (any case) with
// exactly `port`.
bool HostAllowed(std::string_view host, uint16_t port);

// The value of `key` in the query of a request target ("/ink?token=ab&n=1"),
// as it stands (percent escapes are not decoded: a token has none); "" when
// the query has no such key.
std::string QueryValue(std::string_view target, std::string_view key);

}  // namespace fl::flpad
