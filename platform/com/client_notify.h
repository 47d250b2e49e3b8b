// The in-process conduit interface that HotSync Manager calls: a conduit
// class made by a class library (found by its ProgID in the class registry)
// implements IPDClientNotify. HotSync Manager calls
// IPDClientNotify_BeginProcess once per HotSync, on its own thread, and the
// conduit runs its whole session inside that call; the conduit finds the
// session (user, folders, device) through fl::hotsync::CurrentSession().
//
// A class library exports one factory (extern "C", default visibility):
//
//   extern "C" fl::com::Unknown* FlComCreateObject(const char* progId);
//
// It returns a new object of the class the ProgID names, or nullptr when the
// library makes no such class; it must not throw. The registry may name
// another export for a class (RegisterClass's `factory`).
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/object.h"
#include "platform/com/variant.h"

namespace fl::com {

class IPDClientNotify : public Unknown {
 public:
  static constexpr const char* kIid = "IPDClientNotify";

  // Runs one session; the result is the conduit's own Boolean. A failure
  // that reaches the caller is thrown as ComError (or another exception),
  // which HotSync Manager reports as the call's error.
  virtual bool IPDClientNotify_BeginProcess() = 0;
  // The conduit's information of the given kind (a name, a version...), or
  // an empty variant for a kind it does not know.
  virtual Variant IPDClientNotify_GetConduitInfo(int32_t infoType, int32_t dwCreatorId,
                                                 int32_t dwUserId,
                                                 const std::string& bstrUserName) = 0;
  // Shows the conduit's settings.
  virtual void IPDClientNotify_ConfigureConduit(const std::string& pPathName,
                                                const std::string& pRegistry, int32_t& nSyncPref,
                                                int32_t& nSyncType) = 0;
  virtual void IPDClientNotify_CfgConduit(int32_t nCreatorId, int32_t nUserId,
                                          const std::string& bstrUserName,
                                          const std::string& bstrPathName, int32_t& nSyncPerm,
                                          int32_t& nSyncTemp, int32_t& nSyncNew,
                                          int32_t& nSyncPref) = 0;

 protected:
  ~IPDClientNotify() = default;
};

// The factory every class library exports.
using CreateObjectFn = Unknown*(const char* progId);
inline constexpr const char* kDefaultFactoryExport = "FlComCreateObject";

}  // namespace fl::com
