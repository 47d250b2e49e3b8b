// Joins the Sync Suite of this process to HotSync Manager: the Suite's user
// objects read the HotSync users kept here, and a conduit connects the
// Suite's handheld objects to the HotSync it runs in.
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
#include <vector>

#include "platform/base/clock.h"
#include "platform/hotsync/session.h"
#include "platform/syncsuite/suite.h"
#include "platform/syncsuite/users.h"

namespace fl::hotsync {

// The Suite's view of the HotSync users: read from the registry store at
// every call, so users added by other processes show at once. A store that
// cannot be read gives no users.
class HotSyncUserDirectory final : public fl::syncsuite::UserDirectory {
 public:
  std::vector<fl::syncsuite::HotSyncUser> Users() const override;
};

// Installs HotSyncUserDirectory as the Suite's user directory of this
// process (idempotent).
void UseHotSyncUsers();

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
