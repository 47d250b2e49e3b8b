#include "platform/com/dispatch.h"

#include "platform/base/text.h"

namespace fl::com {

bool SameMemberName(std::string_view a, std::string_view b) { return base::EqualsIgnoringCase(a, b); }

void ThrowMemberNotFound(std::string_view name) {
  throw ComError(kErrMemberNotFound, std::string(name),
                 "Object doesn't support this property or method");
}

void ThrowWrongArgumentCount(std::string_view name) {
  throw ComError(kErrWrongArgumentCount, std::string(name),
                 "Wrong number of arguments or invalid property assignment");
}

}  // namespace fl::com
