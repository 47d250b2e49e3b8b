// Small pieces every part of Brissel uses: screen texts, the binding of the
// handheld's compression library "Z.lib", and a buffer of the application's
// dynamic memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/ansi.h"
#include "platform/handheld/os.h"
#include "platform/pdb/be_codec.h"
#include "platform/pdb/pdb_header.h"

namespace fl::agent::brissel {

// Big-endian fields: the product's one set.
namespace be = fl::pdb::be;

// Draws the first `count` characters of a text (all when count < 0).
inline void Draw(handheld::Os& os, std::string_view text, int16_t x, int16_t y, int count = -1) {
  const size_t n = count < 0 ? text.size() : std::min<size_t>(text.size(), size_t(count));
  os.WinDrawChars(text.data(), static_cast<int16_t>(n), x, y);
}
inline void DrawInverted(handheld::Os& os, std::string_view text, int16_t x, int16_t y,
                         int count = -1) {
  const size_t n = count < 0 ? text.size() : std::min<size_t>(text.size(), size_t(count));
  os.WinDrawInvertedChars(text.data(), static_cast<int16_t>(n), x, y);
}
inline void Erase(handheld::Os& os, int16_t x, int16_t y, int16_t w, int16_t h) {
  handheld::RectangleType r{x, y, w, h};
  os.WinEraseRectangle(&r, 0);
}
// The progress bar under the title line: (0, 16), 11 high.
inline void DrawBar(handheld::Os& os, int width, int16_t y = 16, int16_t h = 11) {
  handheld::RectangleType r{0, y, static_cast<int16_t>(std::min(width, 160)), h};
  os.WinDrawRectangle(&r, 0);
}

// A text of at most `max` bytes that ends at the first NUL.
inline std::string BoundedText(const uint8_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The database name a PDB header's name field holds, as the handheld keeps
// names: code-page bytes, at most 31 of them.
inline std::string HandheldNameOf(std::span<const uint8_t, pdb::kPdbNameFieldSize> field) {
  return fl::base::AnsiCodec::FromUtf8(pdb::DecodePdbName(field)).substr(0, pdb::kPdbNameMaxChars);
}

// "Z.lib", bound for the life of the object: found when loaded already,
// else loaded from its database (type "libr", creator "ZLib"), then opened.
// Closed on destruction, and removed when no one else uses it.
class ZLibBinding {
 public:
  explicit ZLibBinding(handheld::Os& os);
  ~ZLibBinding();
  ZLibBinding(const ZLibBinding&) = delete;
  ZLibBinding& operator=(const ZLibBinding&) = delete;
  bool Bound() const { return bound_; }

 private:
  handheld::Os& os_;
  uint16_t ref_ = 0;
  bool bound_ = false;
};

// A block of the application's dynamic memory (MemPtrNew), freed on
// destruction.
class DynBuffer {
 public:
  DynBuffer(handheld::Os& os, uint32_t size)
      : os_(os), p_(static_cast<uint8_t*>(os.MemPtrNew(size))), size_(p_ ? size : 0) {}
  ~DynBuffer() {
    if (p_) os_.MemPtrFree(p_);
  }
  DynBuffer(const DynBuffer&) = delete;
  DynBuffer& operator=(const DynBuffer&) = delete;
  uint8_t* data() const { return p_; }
  uint32_t size() const { return size_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  handheld::Os& os_;
  uint8_t* p_;
  uint32_t size_;
};

}  // namespace fl::agent::brissel
