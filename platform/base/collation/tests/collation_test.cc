#include "platform/base/collation/collation.h"

#include <gtest/gtest.h>

namespace fl::base {
namespace {

// Pairs in the order the desktop's sorted lists show them.
TEST(Collation, WordSortOrder) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      // The blank and punctuation other than "-" and "'" sort before digits,
      // digits before letters.
      {" z", "0"}, {"_z", "0"}, {".z", "0"}, {"$z", "0"}, {"9", "a"},
      {"a c", "ab"}, {"a_c", "ab"}, {"a.c", "ab"}, {"a$c", "ab"},
      // The hyphen and the apostrophe are ignored...
      {"a", "-b"}, {"-b", "c"}, {"a", "'b"}, {"'b", "c"}, {"ab", "a-c"}, {"a-b", "ac"}, {"a'b", "ac"},
      // ...but a text that differs only by them comes after the one without.
      {"coop", "co'op"}, {"co'op", "co-op"}, {"co-op", "coo-p"},
      // Letter case is ignored; accents count after the base letters.
      {"apple", "Banana"}, {"Apple", "banana"},
      {"eclair", "\u00C9clair"}, {"\u00C9clair", "ecluse"}, {"\u00C9clair.pdb", "Web.pqa"},
      {"\u00C5ngstr\u00F6m", "b"}, {"\u00FCber", "uc"},
      // Bytes that are not UTF-8 compare without harm.
      {"a\xFF", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_LT(CollateCompare(c.before, c.after), 0) << c.before << " < " << c.after;
    EXPECT_GT(CollateCompare(c.after, c.before), 0) << c.after << " > " << c.before;
  }
  EXPECT_EQ(CollateCompare("Memo DB", "MEMO db"), 0);
  EXPECT_EQ(CollateCompare("\xFF", "\xFF"), 0);
}

TEST(Collation, SortKeepsTheOrderOfEqualTexts) {
  std::vector<std::string> texts = {"Web.pqa", "memo", "\u00C9clair.pdb", "MEMO", "_x", "Memo", "1st"};
  CollateSort(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"_x", "1st", "\u00C9clair.pdb", "memo", "MEMO", "Memo", "Web.pqa"}));
}

}  // namespace
}  // namespace fl::base
