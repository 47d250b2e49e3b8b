// HotSync conduit administration of the sync control: the agent and
// settings conduits, the start-program entry, the backup-conduit switch and
// the HS_ methods. See conduit_admin.h.
// This file: the default conduit manager (HotSync Manager's own
// registrations) and program starter, and the object itself.
#include "synccontrol/conduit_admin.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/process.h"
#include "platform/com/com_error.h"
#include "platform/hotsync_admin/conduits.h"
#include "synccontrol/conduit_admin_settings.h"

namespace fl::synccontrol {

using fl::com::ComError;
using namespace conduit_settings;

namespace {

ConduitRecord FromHotSync(const fl::hotsync::ConduitInfo& i) {
  return ConduitRecord{i.creator,     i.property2,   i.property3, i.libraryFile, i.property5,
                       i.displayName, i.comClient,   i.property8, i.property9,   i.property10};
}

fl::hotsync::ConduitInfo ToHotSync(const ConduitRecord& r) {
  fl::hotsync::ConduitInfo i;
  i.creator = r.creator;
  i.property2 = r.property2;
  i.property3 = r.property3;
  i.libraryFile = r.libraryFile;
  i.property5 = r.property5;
  i.displayName = r.displayName;
  i.comClient = r.comClient;
  i.property8 = r.property8;
  i.property9 = r.property9;
  i.property10 = r.property10;
  return i;
}

class HotSyncConduitManager final : public ConduitManager {
 public:
  std::string CreatorText(int32_t creator) override { return fl::hotsync::CreatorText(creator); }
  int32_t CreatorValue(std::string_view text) override { return fl::hotsync::CreatorValue(text); }
  std::string BackupConduit() override { return fl::hotsync::GetBackupConduit(); }
  ConduitRecord Info(int32_t creator) override {
    return FromHotSync(fl::hotsync::GetConduitInfo(creator));
  }
  std::vector<int32_t> Creators() override { return fl::hotsync::ListConduitCreators(); }
  void Register(const ConduitRecord& record) override {
    fl::hotsync::RegisterConduit(ToHotSync(record));
  }
  // A creator without a registration is already removed.
  void Remove(int32_t creator) override { fl::hotsync::RemoveConduit(creator); }
  void SetBackupConduit(std::string_view fileName) override {
    fl::hotsync::SetBackupConduit(fileName);
  }
  void Restart(int32_t flags) override { fl::hotsync::RestartHotSyncManager(flags); }
  void Apply() override { fl::hotsync::ApplyConduitChanges(); }
};

class DetachedStarter final : public ProgramStarter {
 public:
  void Start(const std::vector<std::string>& argv) override {
    if (argv.empty() || argv[0].empty() || argv[0].front() != '/') {
      throw std::invalid_argument("a program is started by its absolute path");
    }
    fl::base::StartOptions options;
    options.detached = true;
    // The settings program lies in the system folder: code, held to the
    // same rule as every program started by a path from the settings.
    options.checkedCode = true;
    fl::base::StartProgram(argv, options);
  }
};

}  // namespace

std::unique_ptr<ConduitManager> MakeHotSyncConduitManager() {
  return std::make_unique<HotSyncConduitManager>();
}

std::unique_ptr<ProgramStarter> MakeDetachedStarter() {
  return std::make_unique<DetachedStarter>();
}

ConduitAdmin::ConduitAdmin(ConduitManager* manager, ProgramStarter* starter)
    : ownedManager_(manager == nullptr ? MakeHotSyncConduitManager() : nullptr),
      ownedStarter_(starter == nullptr ? MakeDetachedStarter() : nullptr),
      manager_(manager != nullptr ? manager : ownedManager_.get()),
      starter_(starter != nullptr ? starter : ownedStarter_.get()) {}

}  // namespace fl::synccontrol
