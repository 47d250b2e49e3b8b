// The Suite's system object: the handheld's versions, user, card, clock,
// product id and serial number, the running HotSync's sync information,
// and calling an application on the handheld. Promises that every call
// succeeds or raises SuiteError; it never opens or changes a database
// itself (an application it calls may).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/civil_time.h"
#include "platform/handheld/device.h"
#include "platform/syncsuite/session.h"
#include "platform/hotsync_admin/suite_user_directory.h"

namespace fl::syncsuite {

struct HandheldUserInfo {
  std::string name;
  int32_t id = 0;
  int32_t number = 0;
};

// Card information; each value is its own call.
class CardInformation {
 public:
  int32_t ValueA();
  int32_t ValueB();
  int32_t ValueC();
  std::string Text();
  int32_t ValueD();
  int32_t ValueE();

 private:
  friend class System;
  handheld::CardInfo card_;
};

class System {
 public:
  System();  // the current session
  explicit System(std::shared_ptr<Session> session);

  handheld::VersionPair VersionPair1();
  handheld::VersionPair VersionPair2();
  // Runs the installed application of that creator and type ("appl") with
  // launch code 18 and the action and parameter in its parameter block
  // (handheld::SyncCallAppParams), synchronously. Returns the
  // application's result. kErrAppNotFound when it is not installed or not
  // runnable, kErrAppFailed when it ended abnormally.
  int32_t CallApplication(std::string_view creator, std::string_view type, int32_t action,
                          std::span<const uint8_t> param);
  HandheldUserInfo HandheldUser();
  // Card 0 only (kErrNoSuchCard).
  CardInformation CardInfo(int32_t card);
  SyncInformation SyncInfo();
  // The handheld's clock.
  base::CivilTime Clock();
  int32_t SystemValue();
  std::string SystemText();

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace fl::syncsuite
