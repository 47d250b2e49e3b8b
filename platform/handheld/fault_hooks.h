// Hooks through which tests make the simulated handheld fail on purpose:
// storage that runs out at a chosen allocation, and a process that ends
// between the steps of writing a database back to its file (to see what a
// crash at that moment leaves in the device folder). Nothing in the product
// sets them; unset, they cost a branch.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace fl::handheld {

// The steps of writing one database back to its file, in order.
enum class StoreStep {
  kMoved,    // a renamed database's file carries its new name (only on a rename)
  kWritten,  // the new contents are whole in a temporary file beside it
  kStored,   // the new contents are in place
};

class FaultHooks {
 public:
  // The n-th allocation from now (1 = the next) fails with kErrMemory.
  void FailAllocation(uint32_t nth) { failAllocationIn_ = nth; }
  // Calls `hook` at each step of every database write-back; an empty
  // function removes it.
  void OnStoreStep(std::function<void(StoreStep)> hook) { onStoreStep_ = std::move(hook); }

  // For the device itself: true when this allocation is the one to fail.
  bool AllocationFails() { return failAllocationIn_ > 0 && --failAllocationIn_ == 0; }
  void ReachStoreStep(StoreStep step) const {
    if (onStoreStep_) onStoreStep_(step);
  }

 private:
  uint32_t failAllocationIn_ = 0;
  std::function<void(StoreStep)> onStoreStep_;
};

}  // namespace fl::handheld
