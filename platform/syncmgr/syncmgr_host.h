// The side of the Sync Manager libraries that HotSync Manager sees: the host
// of the running HotSync, through which Sync20.dll reaches the handheld and
// HsLog20.dll the HotSync log, and a journal of the calls for tests.
//
// HotSync Manager attaches its host before it calls a C conduit and detaches
// it when the conduit has returned; a conduit that keeps a bound function
// and calls it afterwards reaches no handheld (SYNC_ERR_NOT_CONNECTED) and logs
// nothing. Detaching closes every handle the conduit left open, so each
// HotSync starts with no open database. One HotSync at a time per process:
// the host and the handles are the process's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fl::handheld {
class Device;
}

namespace fl::syncmgr {

class Host {
 public:
  virtual ~Host() = default;
  // The handheld of the HotSync (opened on first use); nullptr when it
  // cannot be opened.
  virtual handheld::Device* Device() = 0;
  // Lets HotSync Manager handle its desktop messages for a moment.
  virtual void Yield(uint16_t cycles) = 0;
  // True once the user has cancelled the HotSync.
  virtual bool Cancelled() = 0;
  // One line of the HotSync log.
  virtual void Log(std::string_view text, int32_t activity, bool timestamp) = 0;
};

// Attaches a host (nullptr detaches; open handles are closed first and the
// handheld written back).
void AttachHost(Host* host);
Host* AttachedHost();

// ---- for tests ----
// Every Sync Manager call since the last ClearJournal, one line each: the
// function's name and its key arguments ("SyncOpenDB QL-EE_SysHeap 0xe0").
std::vector<std::string> Journal();
void ClearJournal();
// Makes the n-th call (1 = the next) of a function fail with `code` before
// it does anything. Cleared by ClearFaults.
void FailCall(std::string_view function, int nth, int32_t code);
void ClearFaults();

}  // namespace fl::syncmgr
