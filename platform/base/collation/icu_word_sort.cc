// The desktop's word sort through ICU: the one file of libfl_collation, the
// library that alone loads ICU (word_sort.cc opens it at the first compare).
#include "platform/base/collation/icu_export.h"

#include <unicode/ucol.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fl::base {

namespace {

// ICU's en-US collation with the hyphen and the apostrophe made ignorable,
// compared at the second strength (base letters, then accents; case not at
// all). A collator serves one thread at a time, so each thread opens its own.
const UCollator* WordSortCollator() {
  struct Owned {
    UCollator* c = nullptr;
    ~Owned() {
      if (c) ucol_close(c);
    }
  };
  thread_local Owned owned;
  if (owned.c) return owned.c;
  auto fail = [](UErrorCode status) {
    return std::runtime_error(std::string("cannot open the en-US collation: ") + u_errorName(status));
  };
  UErrorCode status = U_ZERO_ERROR;
  UCollator* enUs = ucol_open("en_US", &status);
  if (U_FAILURE(status)) throw fail(status);
  int32_t length = 0;
  const UChar* tailoring = ucol_getRules(enUs, &length);
  std::u16string rules(tailoring, static_cast<std::size_t>(length));
  ucol_close(enUs);
  rules += u"&[last tertiary ignorable]='-'=''";
  UParseError where{};
  owned.c = ucol_openRules(rules.data(), static_cast<int32_t>(rules.size()), UCOL_DEFAULT, UCOL_SECONDARY,
                           &where, &status);
  if (U_FAILURE(status)) {
    owned.c = nullptr;
    throw fail(status);
  }
  return owned.c;
}

// The hyphens and apostrophes of a text with their positions in characters:
// what orders two texts the collation finds equal.
std::vector<std::pair<std::size_t, char>> IgnoredMarks(std::string_view s) {
  std::vector<std::pair<std::size_t, char>> out;
  std::size_t position = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;  // inside a UTF-8 sequence
    if (c == '-' || c == '\'') out.emplace_back(position, c);
    ++position;
  }
  return out;
}

int IcuCollateCompare(std::string_view a, std::string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = ucol_strcollUTF8(WordSortCollator(), a.data(), static_cast<int32_t>(a.size()),
                                              b.data(), static_cast<int32_t>(b.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("cannot compare texts: ") + u_errorName(status));
  if (r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  const auto ma = IgnoredMarks(a);
  const auto mb = IgnoredMarks(b);
  return ma < mb ? -1 : (mb < ma ? 1 : 0);
}

}  // namespace
}  // namespace fl::base

extern "C" [[gnu::visibility("default")]] int FlWordSortCompare(std::string_view a, std::string_view b) {
  return fl::base::IcuCollateCompare(a, b);
}
