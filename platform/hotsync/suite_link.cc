/*
 * Builds the Sync Suite's view of a HotSync session and ties the Suite's current session to an
 * opened handheld. ConnectSyncSuite works in a fixed order: it opens the device first, then
 * switches the Suite to the HotSync users, then builds a Suite session over the device and makes
 * it current. A SuiteLink's destructor undoes this in reverse. It clears the current session only
 * while it is still this link's, and drops the Suite session before the device it was built on.
 */
#include "platform/hotsync/suite_link.h"

#include "platform/hotsync_admin/hotsync_error.h"

namespace fl::hotsync {

fl::syncsuite::SyncInformation SyncInformationOf(const Session& session) {
  fl::syncsuite::SyncInformation info;
  info.syncType = session.syncType;
  info.userName = session.userName;
  // The folder relative to the data root; the folder itself when it lies
  // elsewhere (never the case for a folder hotsync made).
  auto rel = session.userFolder.lexically_relative(session.dataRoot);
  // Example: dataRoot /r and userFolder /r/Ann give "Ann". A userFolder of /x/Ann gives
  // "../x/Ann", whose first element is "..", so the absolute folder is kept. An empty result, when
  // no relative path can be formed, keeps the absolute folder too.
  info.userFolder = (rel.empty() || *rel.begin() == "..") ? session.userFolder.string() : rel.string();
  return info;
}

SuiteLink::~SuiteLink() {
  // Compares before clearing, so a link that is no longer current leaves another link's current
  // session alone.
  if (fl::syncsuite::CurrentSession() == suite_) fl::syncsuite::SetCurrentSession(nullptr);
  // This link's reference to the Suite session goes before the device, because that session was
  // built over device_.get().
  suite_.reset();
  device_.reset();
}

std::unique_ptr<SuiteLink> ConnectSyncSuite(const Session& session, base::Clock& clock) {
  std::unique_ptr<SuiteLink> link(new SuiteLink());
  try {
    // Nothing touches the Suite until the device is open. A failure here therefore leaves the
    // Suite's current session as it was.
    link->device_ = fl::handheld::Device::Open(session.deviceFolder, clock);
  } catch (const std::exception& e) {
    // Any exception from opening becomes a HotSyncError that names the folder first, followed by
    // the underlying reason.
    throw HotSyncError("cannot open the handheld " + session.deviceFolder.string() + ": " + e.what());
  }
  UseHotSyncUsers();
  link->suite_ = std::make_shared<fl::syncsuite::Session>(link->device_.get(), SyncInformationOf(session));
  // Made current only after the device is open and the users are switched.
  fl::syncsuite::SetCurrentSession(link->suite_);
  return link;
}

}  // namespace fl::hotsync
