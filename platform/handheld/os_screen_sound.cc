// What an application draws and plays: recorded, never shown or heard.
#include <string>

#include "platform/handheld/os_impl.h"

namespace fl::handheld {

// Only note-on commands are accepted, and null is refused. param1 is cast into a, param2 and
// param3 go to b and c, and the channel and last flag are ignored.
Err DeviceOs::SndDoCmd(void*, const SndCommand* cmdP, bool) {
  if (!cmdP || cmdP->cmd != kSndCmdNoteOn) return Set(kErrInvalidParam);
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::kSound;
  e.creator = creator_;
  e.a = static_cast<uint32_t>(cmdP->param1);
  e.b = cmdP->param2;
  e.c = cmdP->param3;
  dev_.RecordEvent(e);
  return Set(kErrNone);
}

namespace {
// A null pointer or a length of zero or less gives empty text. Otherwise exactly len bytes are
// kept, including any NULs.
std::string Chars(const char* chars, int16_t len) {
  if (!chars || len <= 0) return {};
  return std::string(chars, static_cast<size_t>(len));
}
}  // namespace

void DeviceOs::WinDrawChars(const char* chars, int16_t len, int16_t x, int16_t y) {
  // Drawing only appends to the device's draw log; nothing is rendered.
  dev_.DrawLog().push_back(DrawCall{DrawCall::Op::kChars, x, y, 0, 0, Chars(chars, len)});
}

void DeviceOs::WinDrawInvertedChars(const char* chars, int16_t len, int16_t x, int16_t y) {
  dev_.DrawLog().push_back(DrawCall{DrawCall::Op::kInvertedChars, x, y, 0, 0, Chars(chars, len)});
}

void DeviceOs::WinEraseRectangle(const RectangleType* rP, uint16_t) {
  // A null rectangle is dropped without being logged; the second argument is ignored.
  if (!rP) return;
  dev_.DrawLog().push_back(DrawCall{DrawCall::Op::kEraseRect, rP->x, rP->y, rP->w, rP->h, {}});
}

void DeviceOs::WinDrawRectangle(const RectangleType* rP, uint16_t) {
  if (!rP) return;
  dev_.DrawLog().push_back(DrawCall{DrawCall::Op::kFillRect, rP->x, rP->y, rP->w, rP->h, {}});
}

void DeviceOs::WinEraseWindow() {
  // An erase of the window is logged as a rectangle at 0,0 of 160 by 160.
  dev_.DrawLog().push_back(DrawCall{DrawCall::Op::kEraseWindow, 0, 0, 160, 160, {}});
}

void DeviceOs::WinDrawBitmap(const void* bitmapP, int16_t x, int16_t y) {
  if (!bitmapP) return;
  dev_.DrawLog().push_back(DrawCall{DrawCall::Op::kBitmap, x, y, 0, 0, {}});
}

}  // namespace fl::handheld
