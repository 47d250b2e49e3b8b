// An on-device application that lives in a shared object of its own, as an
// application does that the running program does not link.
#include <cstring>
#include <memory>

#include "platform/handheld/app_registry.h"

namespace {

class ModuleApp final : public fl::handheld::Application {
 public:
  explicit ModuleApp(uint32_t creator) : creator_(creator) {}
  uint32_t PilotMain(fl::handheld::Os& os, uint16_t cmd, void*, uint16_t) override {
    // Leaves a trace the test can see: a database named after the launch.
    const char name[] = "From the module";
    if (os.DmCreateDatabase(0, name, creator_, fl::handheld::FourCC("DATA"), false)) return 1;
    fl::handheld::DmOpenRef db =
        os.DmOpenDatabase(0, os.DmFindDatabase(0, name), fl::handheld::kModeReadWrite);
    uint16_t at = 0;
    fl::handheld::MemHandle h = os.DmNewRecord(db, &at, 2);
    void* p = os.MemHandleLock(h);
    const uint8_t bytes[2] = {static_cast<uint8_t>(cmd), 0x5A};
    os.DmWrite(p, 0, bytes, 2);
    os.MemHandleUnlock(h);
    os.DmReleaseRecord(db, at, true);
    os.DmCloseDatabase(db);
    return 1000 + cmd;
  }

 private:
  uint32_t creator_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) fl::handheld::Application*
FlHandheldCreateApplication(uint32_t creator) {
  return new ModuleApp(creator);
}

extern "C" __attribute__((visibility("default"))) void FlHandheldDestroyApplication(
    fl::handheld::Application* app) {
  delete app;
}
