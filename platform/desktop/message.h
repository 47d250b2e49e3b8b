// The messages the desktop carries between windows: their numbers, the
// registered range, the longest text one carries, how deep sends nest, and
// the message itself. Promises plain values every desktop (system or
// simulated) reads alike; it sends nothing and knows no window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fl::desktop {

// Message numbers.
inline constexpr uint32_t kSetText = 12;  // set the window's text (WM_SETTEXT)
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;
inline constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// The longest text a message carries; a longer one is not delivered.
inline constexpr std::size_t kMaxTextBytes = 64 * 1024;
// How deep sends may nest inside one process; a deeper incoming send is
// answered "not delivered" at once.
inline constexpr int32_t kMaxNesting = 64;

// One message. For kSetText only `text` counts (its bytes pass unchanged, cut
// at the first NUL byte as the platform's C-string text is). Other messages
// carry two parameters and, where the caller wants, a text too.
struct Message {
  uint32_t id = 0;
  int64_t wparam = 0;
  int64_t lparam = 0;
  std::string text;
};

}  // namespace fl::desktop
