// What a simulated handheld did that leaves nothing in its databases:
// sounds, application switches, launches, alarms and fatal errors (kept in
// memory and appended to the folder's events.log), and the drawing calls of
// applications (the screen is recorded, not drawn).
#pragma once

#include <cstdint>
#include <string>

namespace fl::handheld {

struct DeviceEvent {
  enum class Kind { kSound, kAppSwitch, kLaunch, kAlarm, kFatal, kNote };
  Kind kind = Kind::kNote;
  uint32_t creator = 0;
  uint32_t a = 0, b = 0, c = 0;  // sound: key, ms, velocity; switch/launch: launch code
  std::string text;
};

// One line of events.log (without the time in front), printable ASCII.
std::string EventText(const DeviceEvent& e);

struct DrawCall {
  enum class Op { kChars, kInvertedChars, kEraseRect, kEraseWindow, kFillRect, kBitmap };
  Op op = Op::kChars;
  int16_t x = 0, y = 0, w = 0, h = 0;
  std::string text;  // code-page bytes for kChars/kInvertedChars
};

}  // namespace fl::handheld
