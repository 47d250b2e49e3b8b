// Joins the Sync Suite of this process to HotSync Manager: a conduit
// connects the Suite's handheld objects to the HotSync it runs in, and the
// Suite's user objects read the HotSync users kept here (suite_users.h).
//
// A conduit (program or in-process class) does, at the start of its
// session:
//
//   auto session = fl::hotsync::CurrentSession();          // nullopt: no HotSync
//   auto link = fl::hotsync::ConnectSyncSuite(*session);    // opens the device
//   ... Sync Suite calls ...
//   link.reset();                                           // before returning
#pragma once

#include <memory>

#include "platform/base/clock.h"
#include "platform/hotsync/session.h"
#include "platform/hotsync_admin/suite_users.h"
#include "platform/syncsuite/session.h"

namespace fl::hotsync {

// The Suite's sync information of a session: its sync type, the user's
// folder relative to the data root, and the user's name.
fl::syncsuite::SyncInformation SyncInformationOf(const Session& session);

// The Suite connected to the session's handheld. Holds the device (its
// lock) and the Suite's current session; destroying it clears the Suite's
// session, writes the device back and releases it.
class SuiteLink {
 public:
  ~SuiteLink();
  SuiteLink(const SuiteLink&) = delete;
  SuiteLink& operator=(const SuiteLink&) = delete;

  fl::handheld::Device& Device() { return *device_; }
  const std::shared_ptr<fl::syncsuite::Session>& SuiteSession() const { return suite_; }

 private:
  friend std::unique_ptr<SuiteLink> ConnectSyncSuite(const Session&, base::Clock&);
  SuiteLink() = default;
  std::unique_ptr<fl::handheld::Device> device_;
  std::shared_ptr<fl::syncsuite::Session> suite_;
};

// Opens the session's device (taking its lock), uses the HotSync users and
// makes the Suite's current session. Throws HotSyncError when the device
// cannot be opened (another process holds it, or it is no device).
std::unique_ptr<SuiteLink> ConnectSyncSuite(const Session& session,
                                            base::Clock& clock = base::DefaultClock());

}  // namespace fl::hotsync
