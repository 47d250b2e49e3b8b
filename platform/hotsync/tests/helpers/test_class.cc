// A conduit class library for the tests: ProgID "FlTest.HotSyncConduit" runs
// the probe "class" (conduit_probe.h) inside IPDClientNotify_BeginProcess.
#include <cstring>
#include <fstream>
#include <string>

#include "conduit_probe.h"
#include "platform/com/client_notify.h"
#include "platform/com/com_error.h"

namespace {

// A conduit class whose BeginProcess runs the probe under the name "class", so class.mode and
// class.out in the probe folder drive it and record it.
class ProbeConduit final : public fl::com::IPDClientNotify {
 public:
  void* QueryInterface(const char* iid) noexcept override {
    // Only kIid is answered; any other interface id gets null.
    return std::strcmp(iid, kIid) == 0 ? static_cast<IPDClientNotify*>(this) : nullptr;
  }
  // No reference count: Release deletes at once. With the destructor private, Release is the only
  // way to destroy the object.
  void Release() noexcept override { delete this; }
  bool IPDClientNotify_BeginProcess() override {
    if (fl::hotsync::testing::RunProbe("class") != 0) {
      // A nonzero probe result, 3 in mode fail, becomes COM error 77, which hotsync reports as
      // "error 77".
      throw fl::com::ComError(77, "FlTest.HotSyncConduit", "the probe failed");
    }
    return true;
  }
  fl::com::Variant IPDClientNotify_GetConduitInfo(int32_t, int32_t, int32_t, const std::string&) override {
    return fl::com::Variant("Probe");
  }
  void IPDClientNotify_ConfigureConduit(const std::string&, const std::string&, int32_t&, int32_t&) override {}
  void IPDClientNotify_CfgConduit(int32_t, int32_t, const std::string&, const std::string&, int32_t&,
                                  int32_t&, int32_t&, int32_t&) override {}

 private:
  ~ProbeConduit() = default;
};

}  // namespace

// Unknown ProgIDs get null.
extern "C" [[gnu::visibility("default")]] fl::com::Unknown* FlComCreateObject(const char* progId) {
  if (std::strcmp(progId, "FlTest.HotSyncConduit") == 0) return new ProbeConduit();
  return nullptr;
}
