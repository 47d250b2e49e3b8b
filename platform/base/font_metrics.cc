#include "platform/base/font_metrics.h"

#include <array>

namespace fl::base {
namespace {

// Advance widths in pixels of a bold sans-serif face at 11 pixels, italic
// (the slant adds no advance). Rows of 16 bytes from 0x20; the bytes below
// 0x20 and DEL are control bytes of width 0.
constexpr std::array<uint8_t, 224> kMenuWidths = {
    // 0x20   !  "  #  $  %  &  '  (  )  *  +  ,  -  .  /
    3, 3, 5, 7, 6, 9, 8, 3, 4, 4, 5, 7, 3, 4, 3, 4,
    // 0x30 0-9 : ; < = > ?
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 3, 3, 7, 7, 7, 6,
    // 0x40 @ A-O
    10, 8, 8, 8, 8, 7, 7, 8, 8, 3, 6, 8, 7, 9, 8, 8,
    // 0x50 P-Z [ \ ] ^ _
    7, 8, 8, 7, 7, 8, 7, 11, 7, 7, 7, 4, 4, 4, 6, 6,
    // 0x60 ` a-o
    4, 6, 7, 6, 7, 6, 4, 7, 7, 3, 3, 6, 3, 9, 7, 7,
    // 0x70 p-z { | } ~ DEL
    7, 7, 4, 6, 4, 7, 6, 9, 6, 6, 5, 4, 3, 4, 7, 0,
    // 0x80 euro, quotes, daggers, per mille, S caron, guillemet, OE, Z caron
    6, 0, 3, 6, 5, 10, 6, 6, 4, 12, 7, 4, 11, 0, 7, 0,
    // 0x90 quotes, bullet, dashes, tilde, trade mark, s caron, guillemet, oe, z caron, Y diaeresis
    0, 3, 3, 5, 5, 4, 6, 10, 4, 10, 6, 4, 10, 0, 5, 7,
    // 0xA0 no-break space, inverted !, cent, pound, currency, yen, bar, section,
    //      diaeresis, copyright, ordinals, guillemet, not, soft hyphen, registered, macron
    3, 3, 6, 6, 6, 6, 3, 6, 4, 9, 4, 6, 7, 4, 9, 6,
    // 0xB0 degree, plus-minus, superscripts, acute, micro, pilcrow, middle dot,
    //      cedilla, superscript one, ordinal, guillemet, fractions, inverted ?
    4, 7, 4, 4, 4, 7, 6, 3, 4, 4, 4, 6, 9, 9, 9, 6,
    // 0xC0 A grave .. I diaeresis
    8, 8, 8, 8, 8, 8, 11, 8, 7, 7, 7, 7, 3, 3, 3, 3,
    // 0xD0 Eth .. sharp s
    8, 8, 8, 8, 8, 8, 8, 7, 8, 8, 8, 8, 8, 7, 7, 7,
    // 0xE0 a grave .. i diaeresis
    6, 6, 6, 6, 6, 6, 10, 6, 6, 6, 6, 6, 3, 3, 3, 3,
    // 0xF0 eth .. y diaeresis
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 6, 7, 6,
};

class MenuFont final : public TextMeasurer {
 public:
  int32_t Width(std::string_view codePageBytes) const override {
    int32_t w = 0;
    for (char c : codePageBytes) w += MenuFontCharWidth(static_cast<uint8_t>(c));
    return w;
  }
};

}  // namespace

int32_t MenuFontCharWidth(uint8_t byte) { return byte < 0x20 ? 0 : kMenuWidths[byte - 0x20]; }

const TextMeasurer& MenuFontMetrics() {
  static const MenuFont font;
  return font;
}

}  // namespace fl::base
