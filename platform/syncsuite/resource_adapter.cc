// The resource adapter: the resources of one open resource database.
#include "platform/syncsuite/resource_adapter.h"

#include "platform/syncsuite/query.h"
#include "platform/syncsuite/suite_calls.h"

namespace fl::syncsuite {

namespace hh = fl::handheld;

ResourceAdapter::ResourceAdapter(std::shared_ptr<Session> session, hh::OpenId ref, int32_t mode)
    : session_(std::move(session)), ref_(ref), mode_(mode) {}

ResourceAdapter::~ResourceAdapter() {
  // Having no closed flag, it closes the database whenever the session still has a device;
  // CloseOnRelease takes the lock and swallows a failed write-back.
  if (session_->Device()) CloseOnRelease(*session_, ref_);
}

hh::Device& ResourceAdapter::Dev() {
  // Doubles as the open check: raises kErrAdapterClosed once the device is gone or no longer knows
  // the OpenId.
  if (!session_->Device() || !session_->Device()->DatabaseOf(ref_)) Raise(kErrAdapterClosed);
  return *session_->Device();
}

void ResourceAdapter::Write(uint32_t type, int32_t id, std::span<const uint8_t> data) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kResourceWrite);
  hh::Device& dev = Dev();
  if (!(mode_ & kModeWrite)) Raise(kErrReadOnly, "the adapter was opened for reading");
  // The range check comes before the narrowing to uint16_t, so 70000 raises instead of becoming
  // resource 4464.
  if (id < 0 || id > 0xFFFF) Raise(kErrInvalidArgument, "resource id " + std::to_string(id));
  if (data.size() > dev.Settings().chunkLimit) Raise(kErrTooLarge, std::to_string(data.size()) + " bytes");
  Check(dev.PutResource(ref_, type, static_cast<uint16_t>(id), data));
}

void ResourceAdapter::Setting(int32_t value) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kResourceSetting);
  // Called only for its open check.
  Dev();
  if (value < 0 || value > 65535) Raise(kErrInvalidArgument, "setting " + std::to_string(value));
  calls_.push_back({"Setting", value, 0});
}

std::vector<uint8_t> ResourceAdapter::Read(uint32_t type, int32_t id) {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kResourceRead);
  hh::Device& dev = Dev();
  // An out-of-range id and any FindResource failure both report kErrRecordNotFound, not
  // kErrInvalidArgument.
  if (id < 0 || id > 0xFFFF) Raise(kErrRecordNotFound);
  uint16_t index = 0;
  if (dev.FindResource(ref_, type, static_cast<uint16_t>(id), &index) != hh::kErrNone)
    Raise(kErrRecordNotFound);
  hh::LocalID c = 0;
  Check(dev.ResourceInfo(ref_, index, nullptr, nullptr, &c));
  return dev.ChunkBytes(c);
}

int32_t ResourceAdapter::ResourceCount() {
  std::lock_guard lock(session_->Mutex());
  Faults().Check(Call::kResourceCount);
  uint16_t n = 0;
  // The handheld's uint16_t count, 0..65535, widened to int32_t.
  Check(Dev().NumResources(ref_, &n));
  return n;
}

}  // namespace fl::syncsuite
