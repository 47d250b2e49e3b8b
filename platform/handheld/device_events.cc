// The events a device records: in memory for its owner, and one line each
// in the folder's events.log.
#include <sstream>

#include "platform/base/civil_time.h"
#include "platform/base/escape.h"
#include "platform/handheld/device.h"

namespace fl::handheld {

// Creator codes go through CodeToText, with every byte outside printable ASCII replaced by '?'.
// Free text is percent-escaped, so each event stays one readable log line.
std::string EventText(const DeviceEvent& e) {
  auto code = [](uint32_t c) {
    std::string t = CodeToText(c);
    for (char& ch : t)
      if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) ch = '?';
    return t;
  };
  std::ostringstream o;
  switch (e.kind) {
    case DeviceEvent::Kind::kSound:
      o << "sound key=" << e.a << " ms=" << e.b << " velocity=" << e.c;
      break;
    case DeviceEvent::Kind::kAppSwitch:
      o << "switch app=" << code(e.creator) << " code=" << e.a;
      break;
    case DeviceEvent::Kind::kLaunch:
      o << "launch app=" << code(e.creator) << " code=" << e.a << " result=" << e.b;
      break;
    case DeviceEvent::Kind::kAlarm:
      o << "alarm app=" << code(e.creator) << " ref=" << e.a << " at=" << e.b;
      break;
    case DeviceEvent::Kind::kFatal:
      o << "fatal app=" << code(e.creator);
      break;
    case DeviceEvent::Kind::kNote:
      o << "note";
      break;
  }
  if (!e.text.empty()) o << " " << base::PercentEscape(e.text);
  return o.str();
}

void Device::RecordEvent(const DeviceEvent& e) {
  events_.push_back(e);
  // Each event is kept in memory and appended to the folder log. Its time is the device clock in
  // ISO form, so the log follows SetClockSeconds rather than host time.
  store_->AppendEvent(base::ToIsoText(base::FromPalmDate(ClockSeconds())) + " " + EventText(e) + "\n");
}

void Device::RecordSwitch(uint32_t creator, uint16_t cmd) {
  // The switch stays available through PendingSwitch() until ClearPendingSwitch is called, and it
  // is logged as well.
  pendingSwitch_ = std::make_pair(creator, cmd);
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::kAppSwitch;
  e.creator = creator;
  e.a = cmd;
  RecordEvent(e);
}

}  // namespace fl::handheld
