// Frames between the processes of one desktop (internal; tests use it to
// build frames of their own). One frame is one SOCK_SEQPACKET message:
//
//   offset size  field
//   0      4     magic "FLDK"
//   4      1     kind (FrameKind)
//   5      3     zero
//   8      8     send id (a request's own id; a reply's id of its request)
//   16     4     target window (request, post); status for a reply (1 handled)
//   20     4     message number
//   24     8     first parameter; a reply's result
//   32     8     second parameter
//   40     8     deadline: nanoseconds of the machine's monotonic clock; 0 none
//   48     4     text length n (at most kMaxTextBytes; 0 for a reply)
//   52     n     text bytes
//
// Numbers are in the machine's own byte order (both ends are on one machine).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/desktop.h"

namespace fl::desktop::wire {

inline constexpr uint32_t kMagic = 0x4B444C46;  // "FLDK"
inline constexpr std::size_t kHeaderBytes = 52;
inline constexpr std::size_t kMaxFrameBytes = kHeaderBytes + kMaxTextBytes;

enum class FrameKind : uint8_t { kRequest = 1, kReply = 2, kBroadcast = 3, kPost = 4 };

struct Frame {
  FrameKind kind = FrameKind::kRequest;
  uint64_t id = 0;
  uint32_t target = 0;
  uint32_t message = 0;
  int64_t wparam = 0;
  int64_t lparam = 0;
  int64_t deadlineNs = 0;
  std::string text;
};

inline std::string Encode(const Frame& f) {
  std::string out(kHeaderBytes + f.text.size(), '\0');
  char* p = out.data();
  const uint8_t kind = static_cast<uint8_t>(f.kind);
  const uint32_t n = static_cast<uint32_t>(f.text.size());
  std::memcpy(p + 0, &kMagic, 4);
  std::memcpy(p + 4, &kind, 1);
  std::memcpy(p + 8, &f.id, 8);
  std::memcpy(p + 16, &f.target, 4);
  std::memcpy(p + 20, &f.message, 4);
  std::memcpy(p + 24, &f.wparam, 8);
  std::memcpy(p + 32, &f.lparam, 8);
  std::memcpy(p + 40, &f.deadlineNs, 8);
  std::memcpy(p + 48, &n, 4);
  if (n) std::memcpy(p + kHeaderBytes, f.text.data(), n);
  return out;
}

// A frame, or nothing when the bytes are not a well-formed frame.
inline std::optional<Frame> Decode(const char* p, std::size_t size) {
  if (size < kHeaderBytes || size > kMaxFrameBytes) return std::nullopt;
  uint32_t magic = 0, n = 0;
  uint8_t kind = 0, pad[3] = {0, 0, 0};
  std::memcpy(&magic, p, 4);
  std::memcpy(&kind, p + 4, 1);
  std::memcpy(pad, p + 5, 3);
  std::memcpy(&n, p + 48, 4);
  if (magic != kMagic || pad[0] || pad[1] || pad[2]) return std::nullopt;
  if (kind < 1 || kind > 4) return std::nullopt;
  if (n > kMaxTextBytes || kHeaderBytes + n != size) return std::nullopt;
  Frame f;
  f.kind = static_cast<FrameKind>(kind);
  std::memcpy(&f.id, p + 8, 8);
  std::memcpy(&f.target, p + 16, 4);
  std::memcpy(&f.message, p + 20, 4);
  std::memcpy(&f.wparam, p + 24, 8);
  std::memcpy(&f.lparam, p + 32, 8);
  std::memcpy(&f.deadlineNs, p + 40, 8);
  f.text.assign(p + kHeaderBytes, n);
  switch (f.kind) {
    case FrameKind::kReply:
      if (n != 0 || f.target > 1) return std::nullopt;
      break;
    case FrameKind::kRequest:
    case FrameKind::kPost:
      if (f.target < kFirstHandle || f.target > kMaxHandle) return std::nullopt;
      break;
    case FrameKind::kBroadcast:
      if (f.target != 0) return std::nullopt;
      break;
  }
  if (f.id == 0 && f.kind != FrameKind::kPost) return std::nullopt;
  return f;
}

}  // namespace fl::desktop::wire
