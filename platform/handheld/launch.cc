// Launches: an installed, marked application run with a launch code, in
// this process, with the handheld calls of an Os face over the device.
#include "platform/handheld/app_registry.h"
#include "platform/handheld/device.h"
#include "platform/handheld/os_impl.h"

namespace fl::handheld {

LocalID Device::FindApplication(uint32_t creator) const {
  const auto hits = FindByTypeCreator(kTypeApplication, creator, true);
  return hits.empty() ? 0 : hits.front();
}

namespace {
// The library file named by an application's mark, or nullopt when the
// database carries no mark.
std::optional<std::string> AppMarkOf(Device& dev, LocalID appDb) {
  OpenId ref = 0;
  if (dev.OpenDatabase(appDb, kModeReadOnly, &ref) != kErrNone) return std::nullopt;
  std::optional<std::string> lib;
  uint16_t index = 0;
  LocalID c = 0;
  if (dev.FindResource(ref, kAppMarkResType, kAppMarkResId, &index) == kErrNone &&
      dev.ResourceInfo(ref, index, nullptr, nullptr, &c) == kErrNone && c)
    lib = ParseAppMark(std::span(dev.ChunkData(c), dev.ChunkSize(c)));
  dev.CloseDatabase(ref);
  return lib;
}
}  // namespace

bool Device::IsRunnable(LocalID appDb) const {
  const Db* db = FindDb(appDb);
  if (!db || !db->resource || db->info.type != kTypeApplication) return false;
  return AppMarkOf(const_cast<Device&>(*this), appDb).has_value();
}

uint32_t Device::CurrentApplication() const {
  return launchStack_.empty() ? 0 : launchStack_.back();
}

std::unique_ptr<Os> Device::MakeOs(uint32_t creator) {
  return std::make_unique<DeviceOs>(*this, creator, creator ? FindApplication(creator) : 0, false);
}

Err Device::Launch(uint32_t creator, uint16_t cmd, void* paramBlock, uint16_t flags,
                   uint32_t* result) {
  const LocalID appDb = FindApplication(creator);
  if (!appDb) {
    if (result) *result = 0;
    return kErrAppNotFound;
  }
  return LaunchDatabase(appDb, cmd, paramBlock, flags, result);
}

Err Device::LaunchDatabase(LocalID appDb, uint16_t cmd, void* paramBlock, uint16_t flags,
                           uint32_t* result) {
  if (result) *result = 0;
  const Db* db = FindDb(appDb);
  if (!db || !db->resource || db->info.type != kTypeApplication) return kErrAppNotFound;
  const uint32_t creator = db->info.creator;
  const auto lib = AppMarkOf(*this, appDb);
  if (!lib) return kErrAppNotRunnable;
  if (launchStack_.size() >= 8) return kErrAppFailed;  // runaway sub-launches
  std::unique_ptr<Application> app = MakeApplication(creator, *lib);
  if (!app) return kErrNoImplementation;

  // The application's own resource database is open while it runs, so
  // DmGetResource finds its resources first.
  OpenId own = 0;
  OpenDatabase(appDb, kModeReadOnly, &own);
  launchStack_.push_back(creator);
  Err err = kErrNone;
  uint32_t r = 0;
  std::string failure;
  {
    DeviceOs os(*this, creator, appDb, true);
    try {
      r = app->PilotMain(os, cmd, paramBlock, flags);
    } catch (const std::exception& e) {
      failure = e.what();
      err = kErrAppFailed;
    } catch (...) {
      failure = "unknown exception";
      err = kErrAppFailed;
    }
    os.Cleanup();
  }
  app.reset();
  launchStack_.pop_back();
  if (own) CloseDatabase(own);
  if (!failure.empty()) {
    DeviceEvent e;
    e.kind = DeviceEvent::Kind::kFatal;
    e.creator = creator;
    e.text = "the application ended abnormally: " + failure;
    RecordEvent(e);
  }
  DeviceEvent e;
  e.kind = DeviceEvent::Kind::kLaunch;
  e.creator = creator;
  e.a = cmd;
  e.b = r;
  RecordEvent(e);
  if (result) *result = r;
  // What the launch changed is written back now.
  Flush();
  return err;
}

}  // namespace fl::handheld
