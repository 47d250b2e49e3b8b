// The agent's COM class "Corvalex.CNotify": HotSync Manager creates it in
// its own process and runs one session inside IPDClientNotify_BeginProcess.
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "agent/entry.h"
#include "agent/settings_dialog.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/com/client_notify.h"
#include "platform/com/com_error.h"

namespace {

constexpr const char* kProgId = "Corvalex.CNotify";

class CNotify final : public fl::com::IPDClientNotify {
 public:
  void* QueryInterface(const char* iid) noexcept override {
    if (iid == nullptr) return nullptr;
    if (std::strcmp(iid, kIid) == 0) return static_cast<IPDClientNotify*>(this);
    return nullptr;
  }
  void Release() noexcept override { delete this; }

  bool IPDClientNotify_BeginProcess() override {
    std::exception_ptr failure = fl::agent::RunHotSyncStart(false);
    if (failure) {
      // The session unloaded and wrote its closing line; the failure goes
      // to HotSync Manager as the call's error.
      std::string what = "the session failed";
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      throw fl::com::ComError(440, kProgId, what);
    }
    return false;
  }

  fl::com::Variant IPDClientNotify_GetConduitInfo(int32_t infoType, int32_t, int32_t,
                                                  const std::string&) override {
    return fl::agent::ConduitInfoValue(infoType);
  }

  // Both configuration operations prepare the temporary paths and show the
  // settings dialog (headless: its texts on standard output, the clicks from
  // standard input); the arguments are neither read nor changed.
  void IPDClientNotify_ConfigureConduit(const std::string&, const std::string&, int32_t&,
                                        int32_t&) override {
    ShowDialog();
  }
  void IPDClientNotify_CfgConduit(int32_t, int32_t, const std::string&, const std::string&,
                                  int32_t&, int32_t&, int32_t&, int32_t&) override {
    ShowDialog();
  }

 private:
  ~CNotify() = default;
  static void ShowDialog() {
    fl::agent::SessionState state;
    fl::agent::InitTempPaths(state);
    fl::agent::RunSettingsDialog(state.debugFilePath.string(), std::cin, std::cout);
    std::cout.flush();
  }
};

}  // namespace

extern "C" [[gnu::visibility("default")]] fl::com::Unknown* FlComCreateObject(const char* progId) {
  try {
    if (progId != nullptr && fl::base::EqualsIgnoringCase(progId, kProgId)) return new CNotify();
  } catch (...) {
  }
  return nullptr;
}
