// C conduits: a registration whose library file is an absolute path (any
// library but the COM conduit host) names a C conduit. HotSync loads it by
// that path and drives it through its entry points:
//
//   int32_t  GetConduitName(char* buffer, uint16_t size)
//   uint32_t GetConduitVersion(void)
//   int32_t  GetConduitInfo(int32_t kind, void* in, void* out, uint32_t* size)
//   int32_t  OpenConduit(void* progress, uint8_t* properties)   0 = success,
//            SYNC_ERR_CANCELLED = stopped for the user's cancel (reported as
//            cancelled, not failed), anything else = failure
//   int32_t  ConfigureConduit(uint8_t* preferences)
//
// Before OpenConduit, HotSync attaches the Sync Manager's host for the
// running HotSync (platform/syncmgr): the conduit's Sync20.dll reaches this
// HotSync's handheld, its SyncYieldCycles pumps HotSync's desktop and
// notices a cancel, and its HsLog20.dll writes into HotSync's log. The host
// is detached, and the handheld given back, when OpenConduit returns.
//
// The records HotSync passes are byte records of which only these fields
// are defined (host byte order): the properties record, kPropertiesSize
// bytes, holds the user name (zero-terminated) at 516 and the registration's
// creator at 908; the preference record, kPreferencesSize bytes, two 32-bit
// fields at 516 and 520 that the conduit fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/hotsync/conduit_runner.h"

namespace fl::hotsync {

inline constexpr size_t kPropertiesSize = 1024;
inline constexpr size_t kPropertiesUserName = 516;
inline constexpr size_t kPropertiesCreator = 908;
inline constexpr size_t kPreferencesSize = 1024;
inline constexpr size_t kPreferencesFirst = 516;
inline constexpr size_t kPreferencesSecond = 520;

using OpenConduitFn = int32_t(void* progress, uint8_t* properties);
using GetConduitNameFn = int32_t(char* buffer, uint16_t size);
using GetConduitVersionFn = uint32_t();
using GetConduitInfoFn = int32_t(int32_t kind, void* in, void* out, uint32_t* size);
using ConfigureConduitFn = int32_t(uint8_t* preferences);

// True when the registration names a C conduit.
bool IsCConduit(const ConduitInfo& conduit);

class CConduitRunner final : public ConduitRunner {
 public:
  bool Handles(const ConduitInfo& conduit) const override;
  ConduitOutcome Run(const ConduitInfo& conduit, ConduitContext& context) override;
};

struct ConfigureResult {
  int32_t result = 0;
  int32_t first = 0;   // the preference field at 516
  int32_t second = 0;  // the preference field at 520
};
// Loads a C conduit and calls its ConfigureConduit with a zeroed preference
// record. Throws HotSyncError when the library or the entry is missing.
ConfigureResult ConfigureCConduit(const ConduitInfo& conduit);

}  // namespace fl::hotsync
