// The system object and the card information: the handheld's versions,
// user, card, clock and values, and calling an application on it.
#include "platform/syncsuite/system.h"

#include "platform/hotsync_admin/utility.h"
#include "platform/syncsuite/suite_calls.h"

namespace fl::syncsuite {

namespace hh = fl::handheld;

// Each card getter passes its own fault point, then returns the value copied when CardInfo made
// the object, so it needs no session or lock.
int32_t CardInformation::ValueA() { return Checked(Call::kCardValueA, card_.valueA); }
int32_t CardInformation::ValueB() { return Checked(Call::kCardValueB, card_.valueB); }
int32_t CardInformation::ValueC() { return Checked(Call::kCardValueC, card_.valueC); }
std::string CardInformation::Text() { return Checked(Call::kCardText, card_.text); }
int32_t CardInformation::ValueD() { return Checked(Call::kCardValueD, card_.valueD); }
int32_t CardInformation::ValueE() { return Checked(Call::kCardValueE, card_.valueE); }

// Takes the process's current session once, at construction; if there is none, each call raises
// kErrNotConnected.
System::System() : session_(CurrentSession()) {}
System::System(std::shared_ptr<Session> session) : session_(std::move(session)) {}

handheld::VersionPair System::VersionPair1() {
  // SessionCall raises kErrNotConnected without a device, holds the session lock for the whole
  // call and checks this call's fault point before the device is read.
  const SessionCall call(session_, Call::kSystemVersionPair1);
  return call.Dev().Settings().versionPair1;
}

handheld::VersionPair System::VersionPair2() {
  const SessionCall call(session_, Call::kSystemVersionPair2);
  return call.Dev().Settings().versionPair2;
}

int32_t System::CallApplication(std::string_view creator, std::string_view type, int32_t action,
                                std::span<const uint8_t> param) {
  const SessionCall call(session_, Call::kSystemCallApplication);
  const uint32_t cr = CodeValueOf(creator);
  // The type must name an application; any other type raises kErrAppNotFound before the handheld
  // is asked.
  if (CodeValueOf(type) != hh::kTypeApplication) Raise(kErrAppNotFound, "type " + std::string(type));
  hh::SyncCallAppParams p;
  p.action = action;
  p.param = param.data();
  p.paramSize = static_cast<uint32_t>(param.size());
  uint32_t result = 0;
  // Launch writes the application's answer into result only on success.
  const hh::Err e = call.Dev().Launch(cr, hh::kLaunchSyncCallApp, &p, 0, &result);
  // A nonzero status becomes the Suite's error; for example, kErrAppNotRunnable raises
  // kErrAppNotFound with the handheld's text.
  if (e) RaiseHandheld(e);
  // The unsigned answer is read as signed, so 0xFFFFFFFF returns -1.
  return static_cast<int32_t>(result);
}

HandheldUserInfo System::HandheldUser() {
  const SessionCall call(session_, Call::kSystemHandheldUser);
  const auto& u = call.Dev().Settings().user;
  return HandheldUserInfo{u.name, static_cast<int32_t>(u.id), static_cast<int32_t>(u.number)};
}

CardInformation System::CardInfo(int32_t card) {
  const SessionCall call(session_, Call::kSystemCardInfo);
  // Only card 0 exists; card 1 raises kErrNoSuchCard with text "1".
  if (card != 0) Raise(kErrNoSuchCard, std::to_string(card));
  CardInformation out;
  // The card settings are copied while the lock is held, so the getters later read this copy.
  out.card_ = call.Dev().Settings().card;
  return out;
}

SyncInformation System::SyncInfo() {
  const SessionCall call(session_, Call::kSystemSyncInfo);
  return call.s->Sync();
}

base::CivilTime System::Clock() {
  const SessionCall call(session_, Call::kSystemClock);
  return base::FromPalmDate(call.Dev().ClockSeconds());
}

int32_t System::SystemValue() {
  const SessionCall call(session_, Call::kSystemValue);
  return call.Dev().Settings().systemValue;
}

std::string System::SystemText() {
  const SessionCall call(session_, Call::kSystemText);
  return call.Dev().Settings().systemText;
}

}  // namespace fl::syncsuite
