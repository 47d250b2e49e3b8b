// On-device applications: the registry, the simulator's marks, launches and
// alarms.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/loader.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/handheld/app_registry.h"
#include "platform/handheld/device.h"
#include "platform/handheld/os_impl.h"

namespace fl::handheld {

namespace {

std::mutex& RegistryMutex() {
  static std::mutex mu;
  return mu;
}

std::map<uint32_t, AppFactory>& Registry() {
  static std::map<uint32_t, AppFactory> r;
  return r;
}

constexpr char kAppMagic[] = "FLSIMAPP";
constexpr char kLibMagic[] = "FLSIMLIB";

std::vector<uint8_t> Mark(const char* magic, std::string_view text) {
  std::vector<uint8_t> out(magic, magic + std::strlen(magic));
  out.push_back(0);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  return out;
}

std::optional<std::string> ParseMark(const char* magic, std::span<const uint8_t> bytes) {
  const size_t m = std::strlen(magic);
  if (bytes.size() < m + 1 || std::memcmp(bytes.data(), magic, m) != 0 || bytes[m] != 0)
    return std::nullopt;
  std::string text;
  for (size_t i = m + 1; i < bytes.size() && bytes[i] != 0; ++i) {
    if (text.size() >= 255) return std::nullopt;
    text += static_cast<char>(bytes[i]);
  }
  return text;
}

// An application that lives in a shared object of the system folder.
class LibraryApplication final : public Application {
 public:
  using Destroy = void (*)(Application*);
  LibraryApplication(base::Library lib, Application* app, Destroy destroy)
      : lib_(std::move(lib)), app_(app), destroy_(destroy) {}
  ~LibraryApplication() override {
    if (app_ && destroy_) destroy_(app_);
  }
  uint32_t PilotMain(Os& os, uint16_t cmd, void* pbp, uint16_t flags) override {
    return app_->PilotMain(os, cmd, pbp, flags);
  }

 private:
  base::Library lib_;
  Application* app_;
  Destroy destroy_;
};

}  // namespace

void RegisterApplication(uint32_t creator, AppFactory factory) {
  std::lock_guard lock(RegistryMutex());
  Registry()[creator] = std::move(factory);
}

void UnregisterApplication(uint32_t creator) {
  std::lock_guard lock(RegistryMutex());
  Registry().erase(creator);
}

AppFactory RegisteredApplication(uint32_t creator) {
  std::lock_guard lock(RegistryMutex());
  auto it = Registry().find(creator);
  return it == Registry().end() ? AppFactory{} : it->second;
}

AppRegistration::AppRegistration(uint32_t creator, AppFactory factory) : creator_(creator) {
  RegisterApplication(creator, std::move(factory));
}

AppRegistration::~AppRegistration() { UnregisterApplication(creator_); }

std::vector<uint8_t> MakeAppMark(std::string_view libraryFile) { return Mark(kAppMagic, libraryFile); }

std::vector<uint8_t> MakeLibraryMark(std::string_view libraryName) {
  return Mark(kLibMagic, libraryName);
}

std::optional<std::string> ParseAppMark(std::span<const uint8_t> bytes) {
  auto lib = ParseMark(kAppMagic, bytes);
  if (lib && !lib->empty() && !base::IsPlainFileName(*lib)) return std::nullopt;
  return lib;
}

std::optional<std::string> ParseLibraryMark(std::span<const uint8_t> bytes) {
  auto name = ParseMark(kLibMagic, bytes);
  if (name && name->empty()) return std::nullopt;
  return name;
}

std::unique_ptr<Application> MakeApplication(uint32_t creator, const std::string& libraryFile) {
  if (AppFactory f = RegisteredApplication(creator)) return f();
  if (libraryFile.empty() || !base::IsPlainFileName(libraryFile)) return nullptr;
  std::string error;
  base::Library lib = base::Library::TryOpen(base::SystemFolder() / libraryFile, &error);
  if (!lib.IsOpen()) return nullptr;
  auto create = lib.Function<Application*(uint32_t)>("FlHandheldCreateApplication");
  auto destroy = lib.Function<void(Application*)>("FlHandheldDestroyApplication");
  if (!create || !destroy) return nullptr;
  Application* app = create(creator);
  if (!app) return nullptr;
  return std::make_unique<LibraryApplication>(std::move(lib), app, destroy);
}

// ---------------------------------------------------------------- Device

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

// ---------------------------------------------------------------- alarms

void Device::SetAlarm(uint32_t creator, uint32_t seconds, uint32_t ref, bool quiet) {
  auto& alarms = settings_.alarms;
  alarms.erase(std::remove_if(alarms.begin(), alarms.end(),
                              [&](const Alarm& a) { return a.creator == creator; }),
               alarms.end());
  if (seconds != 0) alarms.push_back(Alarm{creator, seconds, ref, quiet});
  settingsDirty_ = true;
}

std::optional<Alarm> Device::GetAlarm(uint32_t creator) const {
  for (const Alarm& a : settings_.alarms)
    if (a.creator == creator) return a;
  return std::nullopt;
}

std::vector<Alarm> Device::DueAlarms() const {
  const uint32_t now = ClockSeconds();
  std::vector<Alarm> due;
  for (const Alarm& a : settings_.alarms)
    if (a.seconds <= now) due.push_back(a);
  std::stable_sort(due.begin(), due.end(),
                   [](const Alarm& x, const Alarm& y) { return x.seconds < y.seconds; });
  return due;
}

int Device::FireDueAlarms() {
  int fired = 0;
  // Only the alarms due now: an application that sets a new one while it
  // handles its alarm gets it at the next call.
  for (const Alarm& a : DueAlarms()) {
    SetAlarm(a.creator, 0, 0, false);
    DeviceEvent ev;
    ev.kind = DeviceEvent::Kind::kAlarm;
    ev.creator = a.creator;
    ev.a = a.ref;
    ev.b = a.seconds;
    RecordEvent(ev);
    AlarmLaunchParams p;
    p.ref = a.ref;
    p.alarmSeconds = a.seconds;
    uint32_t result = 0;
    const Err e = Launch(a.creator, kLaunchAlarmTriggered, &p, 0, &result);
    if (e == kErrNone && !p.purgeAlarm) Launch(a.creator, kLaunchDisplayAlarm, &p, 0, &result);
    ++fired;
  }
  Flush();
  return fired;
}

}  // namespace fl::handheld
