/*
 * Implements the DudInput cursor. Every typed read goes through Bytes, which checks the remaining
 * length before moving pos_, so a failed read throws and leaves the position unchanged. Window
 * makes a second cursor over the same bytes with the same long-string callback.
 */
#include "conduit/app/dud_input.h"

#include "platform/base/le_fields.h"

namespace fl::qlapp {

std::span<const uint8_t> DudInput::Bytes(size_t count) {
  // Comparing with Left() rather than pos_ + count cannot overflow, even for a huge count.
  if (count > Left()) {
    throw DudFileError("the file ends at byte " + std::to_string(bytes_.size()) + " inside an item of " +
                       std::to_string(count) + " bytes at " + std::to_string(pos_));
  }
  const auto out = bytes_.subspan(pos_, count);
  pos_ += count;
  return out;
}

uint16_t DudInput::U16() {
  const auto b = Bytes(2);
  return base::le::Get16(b.data());
}

uint32_t DudInput::U32() {
  const auto b = Bytes(4);
  return base::le::Get32(b.data());
}

std::string DudInput::Tag() {
  const auto b = Bytes(4);
  return std::string(b.begin(), b.end());
}

std::string DudInput::String() {
  const uint16_t length = U16();
  if (length > kDudStringMax) {
    // Check that the whole string is there before reporting it.
    if (length > Left()) Bytes(length);
    if (onLongString_) onLongString_();
    const auto kept = Bytes(kDudStringMax);
    // A length of 1,500 runs the callback, keeps 1,023 bytes and skips 477.
    Skip(length - kDudStringMax);
    return std::string(kept.begin(), kept.end());
  }
  const auto b = Bytes(length);
  return std::string(b.begin(), b.end());
}

void DudInput::CheckCount(uint64_t count, size_t minBytes, std::string_view what) const {
  // Dividing instead of multiplying avoids overflow. With 100 bytes left and 12 bytes each, 8
  // items pass and 9 fail. A minBytes of 0 never fails.
  if (minBytes != 0 && count > Left() / minBytes) {
    throw DudFileError("the file cannot hold " + std::to_string(count) + " " + std::string(what) + " (" +
                       std::to_string(Left()) + " bytes left at " + std::to_string(pos_) + ")");
  }
}

DudInput DudInput::Window(size_t position, size_t end) const {
  if (position > end || end > bytes_.size()) {
    throw DudFileError("bytes " + std::to_string(position) + " to " + std::to_string(end) + " are outside the file");
  }
  // The span is cut at `end`, so reads through the window stop there.
  DudInput other(bytes_.first(end), onLongString_);
  other.pos_ = position;
  return other;
}

}  // namespace fl::qlapp
