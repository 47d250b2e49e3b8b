// A class library for the tests. It makes three classes:
//   "FlTest.Notify"  an IPDClientNotify conduit that counts its calls;
//   "FlTest.Throws"  the same, whose BeginProcess raises ComError 1234;
//   "FlTest.Plain"   an object without the conduit interface.
// Any other ProgID gets no object.
#include <atomic>
#include <cstring>
#include <string>

#include "platform/com/client_notify.h"
#include "platform/com/com_error.h"

namespace {

// Objects created and not yet released, across both factories, read through FlTestLiveObjects.
std::atomic<int> g_live{0};
// Counts BeginProcess calls, including those that throw.
std::atomic<int> g_begins{0};

class Notify final : public fl::com::IPDClientNotify {
 public:
  // Counts itself live on construction. Release undoes the count and deletes the object, the only
  // way to end it because the destructor is private.
  explicit Notify(bool throws) : throws_(throws) { ++g_live; }

  void* QueryInterface(const char* iid) noexcept override {
    // Answers only the IPDClientNotify identifier, matched as a string. Any other request gets
    // nullptr, which is what makes QueryAs fail for it.
    if (std::strcmp(iid, fl::com::IPDClientNotify::kIid) == 0) return static_cast<IPDClientNotify*>(this);
    return nullptr;
  }
  void Release() noexcept override {
    --g_live;
    delete this;
  }
  bool IPDClientNotify_BeginProcess() override {
    ++g_begins;
    // The call is counted before the throw, so g_begins includes failed sessions.
    if (throws_) throw fl::com::ComError(1234, "FlTest.Throws", "the session failed");
    return false;
  }
  fl::com::Variant IPDClientNotify_GetConduitInfo(int32_t infoType, int32_t, int32_t,
                                                  const std::string&) override {
    // Info types 0 to 3 give fixed values; any other type returns Empty.
    switch (infoType) {
      case 0: return fl::com::Variant("Test Conduit");
      case 1: return fl::com::Variant(int32_t{0x10000000});
      case 2: return fl::com::Variant(int32_t{0});
      case 3: return fl::com::Variant(1.0);
      default: return fl::com::Variant();
    }
  }
  void IPDClientNotify_ConfigureConduit(const std::string&, const std::string&, int32_t&,
                                        int32_t&) override {}
  void IPDClientNotify_CfgConduit(int32_t, int32_t, const std::string&, const std::string&,
                                  int32_t&, int32_t&, int32_t&, int32_t&) override {}

 private:
  ~Notify() = default;
  bool throws_;
};

// Implements nothing beyond Unknown, so every interface request fails.
class Plain final : public fl::com::Unknown {
 public:
  Plain() { ++g_live; }
  void* QueryInterface(const char*) noexcept override { return nullptr; }
  void Release() noexcept override {
    --g_live;
    delete this;
  }

 private:
  ~Plain() = default;
};

}  // namespace

// Compares the ProgID exactly. A ProgID it does not know gives nullptr, which the test expects to
// become error 429.
extern "C" [[gnu::visibility("default")]] fl::com::Unknown* FlComCreateObject(const char* progId) {
  if (std::strcmp(progId, "FlTest.Notify") == 0) return new Notify(false);
  if (std::strcmp(progId, "FlTest.Throws") == 0) return new Notify(true);
  if (std::strcmp(progId, "FlTest.Plain") == 0) return new Plain();
  return nullptr;
}

// A second factory under another export name.
extern "C" [[gnu::visibility("default")]] fl::com::Unknown* OtherFactory(const char*) {
  // Ignores the ProgID, so any registration naming this export gets a Notify.
  return new Notify(false);
}

// Exported so a test can read the counters through a separate handle to the loaded library.
extern "C" [[gnu::visibility("default")]] int FlTestLiveObjects() { return g_live.load(); }
extern "C" [[gnu::visibility("default")]] int FlTestBeginCount() { return g_begins.load(); }
