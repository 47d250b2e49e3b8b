// Little-endian fields of the desktop's file formats (BMP and ICO pictures,
// application files, dBase tables): a value at a pointer, assembled byte by
// byte whatever the host's byte order. The caller guarantees that every
// byte lies in its buffer; nothing here checks. (The Palm formats are
// big-endian: platform/pdb/be_codec.h.)
#pragma once

#include <cstdint>

namespace fl::base::le {

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) { return uint32_t{Get16(p)} | (uint32_t{Get16(p + 2)} << 16); }
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace fl::base::le
