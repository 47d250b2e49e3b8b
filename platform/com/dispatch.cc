#include "platform/com/dispatch.h"

namespace fl::com {

bool SameMemberName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void ThrowMemberNotFound(std::string_view name) {
  throw ComError(kErrMemberNotFound, std::string(name),
                 "Object doesn't support this property or method");
}

void ThrowWrongArgumentCount(std::string_view name) {
  throw ComError(kErrWrongArgumentCount, std::string(name),
                 "Wrong number of arguments or invalid property assignment");
}

}  // namespace fl::com
