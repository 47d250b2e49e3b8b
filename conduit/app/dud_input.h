// The reading side of an application file (".DUD"): a cursor over the file's
// bytes, little-endian throughout, where every read takes the next bytes.
//
// The whole file is in memory; a read never goes past its end. A read that
// would is a file error (DudFileError) and moves nothing, so a count that
// lies ends at the end of the file instead of looping.
//
// Strings are a u16 length and that many code-page bytes, copied unchanged.
// A length of 1,024 or more is reported (message 1050) through the callback
// the reader was given; the first 1,023 bytes are kept and the rest of the
// string is skipped, so the items after it are read where they start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace fl::qlapp {

// The file ended before an item it announces, or an item points outside it.
class DudFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr size_t kDudStringMax = 1023;

class DudInput {
 public:
  // `onLongString` runs once per string of 1,024 bytes or more.
  DudInput(std::span<const uint8_t> bytes, std::function<void()> onLongString = {})
      : bytes_(bytes), onLongString_(std::move(onLongString)) {}

  size_t Position() const { return pos_; }
  size_t Size() const { return bytes_.size(); }
  size_t Left() const { return bytes_.size() - pos_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  std::span<const uint8_t> All() const { return bytes_; }

  uint16_t U16();
  uint32_t U32();
  // The next `count` bytes.
  std::span<const uint8_t> Bytes(size_t count);
  void Skip(size_t count) { (void)Bytes(count); }
  // Four characters in file order.
  std::string Tag();
  // A u16-length string (see above).
  std::string String();

  // Fails unless `count` items of at least `minBytes` each can still follow.
  void CheckCount(uint64_t count, size_t minBytes, std::string_view what) const;

  // A reader over bytes [position, end) of the same file (the trailer),
  // which leaves this one where it is.
  DudInput Window(size_t position, size_t end) const;

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  std::function<void()> onLongString_;
};

}  // namespace fl::qlapp
