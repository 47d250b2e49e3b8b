#include "tools/flpad/request_check.h"

#include <gtest/gtest.h>

namespace fl::flpad {
namespace {

TEST(RequestCheck, TokenMustMatchWhole) {
  const std::string token = NewToken();
  // Each token is 64 characters, and two calls give different tokens.
  ASSERT_EQ(token.size(), 64u);
  EXPECT_NE(token, NewToken());
  EXPECT_TRUE(TokenMatches(token, token));
  EXPECT_FALSE(TokenMatches(token, ""));
  // A 63-character prefix and a one-character extension both fail, so the comparison covers the
  // full length and not just a common prefix.
  EXPECT_FALSE(TokenMatches(token, token.substr(0, 63)));
  EXPECT_FALSE(TokenMatches(token, token + "0"));
  std::string flipped = token;
  // Always changes the last character: 'a' becomes 'b', and anything else becomes 'a'.
  flipped[63] = flipped[63] == 'a' ? 'b' : 'a';
  EXPECT_FALSE(TokenMatches(token, flipped));
  // No token at all never matches, not even an empty request.
  EXPECT_FALSE(TokenMatches("", ""));
}

// Ports are compared as numbers, so 08123 passes; a name that merely resolves to loopback, another
// loopback address, IPv6 and a repeated port all fail.
TEST(RequestCheck, HostMustBeLoopbackWithOurPort) {
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8123", true},
      {"localhost:8123", true},
      {"LocalHost:8123", true},
      {"127.0.0.1", false},            // no port
      {"127.0.0.1:8124", false},       // another port
      {"127.0.0.1:08123", true},       // the same number
      {"127.0.0.1:8123x", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:999999", false},
      {"evil.example:8123", false},    // a name pointed at the loopback address
      {"localhost.evil.example:8123", false},
      {"127.0.0.2:8123", false},
      {"[::1]:8123", false},
      {"", false},
      {"127.0.0.1:8123:8123", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostAllowed(c.host, 8123), c.allowed) << c.host;
  }
}

// The name must match whole, %31 stays undecoded, '#' ends the value, and an empty first token
// wins over a later one.
TEST(RequestCheck, TheTokenIsTakenFromTheQueryAsItStands) {
  const struct {
    const char* target;
    const char* value;
  } cases[] = {
      {"/ink?token=ab12", "ab12"},       {"/ink/act?n=1&token=ab12&x=2", "ab12"},
      {"/ink?tokens=ab12", ""},          {"/ink?xtoken=ab12", ""},
      {"/ink", ""},                      {"/ink?token", ""},
      {"/ink?token=ab%31", "ab%31"},     {"/ink?token=ab#token=cd", "ab"},
      {"/ink?token=&token=ab", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QueryValue(c.target, "token"), c.value) << c.target;
}

}  // namespace
}  // namespace fl::flpad
