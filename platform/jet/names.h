// Table and field names. The engine compares names ignoring ASCII case and
// trailing blanks ("Name " and "NAME" are one name) and keeps each name as
// it was first given. A name is valid as Jet has it: 1 to 64 characters, no
// leading blank, no control character and none of . ! ` [ ] (a name may hold
// quotes, semicolons or SQL words: it is never used as SQL text, only inside
// a quoted identifier).
#pragma once

#include <string>
#include <string_view>

namespace fl::jet {

// The form under which two names compare equal.
std::string NameKey(std::string_view name);
bool SameName(std::string_view a, std::string_view b);
bool IsValidName(std::string_view name);

// `name` as an SQLite identifier: in double quotes, each quote doubled.
std::string QuoteIdentifier(std::string_view name);

}  // namespace fl::jet
