// FerrolinkPrefs.dll: the class "FerrolinkPrefs.CNotify" that the settings
// conduit names. The settings program registers it; HotSync Manager creates
// it at every HotSync. Its operations do nothing and succeed, so the
// settings conduit runs cleanly.
#include <cstring>
#include <string>

#include "platform/com/client_notify.h"

namespace {

constexpr const char* kProgId = "FerrolinkPrefs.CNotify";

class PrefsNotify final : public fl::com::IPDClientNotify {
 public:
  void* QueryInterface(const char* iid) noexcept override {
    if (iid != nullptr && std::strcmp(iid, kIid) == 0) return static_cast<IPDClientNotify*>(this);
    return nullptr;
  }
  void Release() noexcept override { delete this; }
  bool IPDClientNotify_BeginProcess() override { return false; }
  fl::com::Variant IPDClientNotify_GetConduitInfo(int32_t infoType, int32_t, int32_t,
                                                  const std::string&) override {
    if (infoType == 0) return fl::com::Variant("Ferrolink Settings");
    return fl::com::Variant();
  }
  void IPDClientNotify_ConfigureConduit(const std::string&, const std::string&, int32_t&,
                                        int32_t&) override {}
  void IPDClientNotify_CfgConduit(int32_t, int32_t, const std::string&, const std::string&,
                                  int32_t&, int32_t&, int32_t&, int32_t&) override {}

 private:
  ~PrefsNotify() = default;
};

}  // namespace

extern "C" [[gnu::visibility("default")]] fl::com::Unknown* FlComCreateObject(const char* progId) {
  if (progId != nullptr && std::strcmp(progId, kProgId) == 0) return new PrefsNotify();
  return nullptr;
}
