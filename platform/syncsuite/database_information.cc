// The information object of one database, each value behind its fault point.
#include "platform/syncsuite/database_information.h"

#include "platform/base/ansi.h"
#include "platform/syncsuite/suite_calls.h"

namespace fl::syncsuite {

namespace hh = fl::handheld;

// Each getter runs its Call's fault point before returning, and the value is computed first: Name
// converts the stored handheld bytes to UTF-8 on every call.
std::string DatabaseInformation::Name() const { return Checked(Call::kInfoName, base::AnsiCodec::ToUtf8(name_)); }
uint32_t DatabaseInformation::Creator() const { return Checked(Call::kInfoCreator, creator_); }
uint32_t DatabaseInformation::Type() const { return Checked(Call::kInfoType, type_); }
int32_t DatabaseInformation::Version() const { return Checked(Call::kInfoVersion, version_); }
int32_t DatabaseInformation::Attributes() const { return Checked(Call::kInfoAttributes, attributes_); }
int32_t DatabaseInformation::InfoValue1() const { return Checked(Call::kInfoValue1, modificationNumber_); }
// Dates are kept as the handheld's raw seconds and converted by base::FromPalmDate on each call,
// so the snapshot never stores a CivilTime.
base::CivilTime DatabaseInformation::Created() const {
  return Checked(Call::kInfoCreated, base::FromPalmDate(created_));
}
base::CivilTime DatabaseInformation::Modified() const {
  return Checked(Call::kInfoModified, base::FromPalmDate(modified_));
}
base::CivilTime DatabaseInformation::BackedUp() const {
  return Checked(Call::kInfoBackedUp, base::FromPalmDate(backedUp_));
}
// Returns the unique-id seed as copied by DbQuery::Information, cast to int32_t there.
int32_t DatabaseInformation::InfoValue2() const { return Checked(Call::kInfoValue2, uniqueIdSeed_); }
int32_t DatabaseInformation::AppInfoSize() const { return Checked(Call::kInfoAppInfoSize, appInfoSize_); }
int32_t DatabaseInformation::SortInfoSize() const { return Checked(Call::kInfoSortInfoSize, sortInfoSize_); }

}  // namespace fl::syncsuite
