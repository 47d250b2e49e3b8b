/*
 * Tests the ASCII text helpers: only A-Z and a-z fold, bytes of Windows-1252 and UTF-8 letters
 * included staying apart, case-blind prefix, suffix and contains checks, splitting with no
 * quoting, and the two trims.
 */
#include "platform/base/text.h"

#include <gtest/gtest.h>

namespace fl::base {
namespace {

TEST(TextCase, OnlyAsciiLettersFold) {
  EXPECT_TRUE(EqualsIgnoringCase("QLETCN40.DLL", "QletCn40.dll"));
  EXPECT_FALSE(EqualsIgnoringCase("a", "ab"));
  EXPECT_FALSE(EqualsIgnoringCase("\xC9", "\xE9"));  // "É" and "é" in Windows-1252
  EXPECT_FALSE(EqualsIgnoringCase("\xC3\x89", "\xC3\xA9"));  // and in UTF-8
  // '@' (0x40) and '`' (0x60) differ by the same bit as 'A' and 'a', so a fold that only flipped
  // that bit would match them.
  EXPECT_FALSE(EqualsIgnoringCase("@", "`"));  // one bit apart, not letters
  EXPECT_EQ(ToLowerAscii("AbC\xC9[Z]"), "abc\xC9[z]");
  EXPECT_EQ(ToUpperAscii("aBc\xE9{z}"), "ABC\xE9{Z}");
}

TEST(TextCase, PrefixSuffixAndContains) {
  EXPECT_TRUE(StartsWithIgnoringCase("connect|OK|", "CONNECT|"));
  EXPECT_FALSE(StartsWithIgnoringCase("CONN", "CONNECT"));
  EXPECT_TRUE(EndsWithIgnoringCase("Memo.PDB", ".pdb"));
  EXPECT_FALSE(EndsWithIgnoringCase("pdb", ".pdb"));
  EXPECT_TRUE(ContainsIgnoringCase("xxTAVPELLAMIXaxctrlwndyy", "TavPellamixAxCtrlWnd"));
  EXPECT_TRUE(ContainsIgnoringCase("abc", ""));
  EXPECT_FALSE(ContainsIgnoringCase("ab", "abc"));
  EXPECT_FALSE(ContainsIgnoringCase("TavPellamix", "TavPellamixAx"));  // cut at the end
}

TEST(TextFields, SplitsAtEverySeparator) {
  const struct {
    const char* text;
    std::vector<std::string> fields;
  } cases[] = {
      {"", {""}},
      {"A", {"A"}},
      {"A|b|", {"A", "b", ""}},
      {"|", {"", ""}},
      {"DONE|0||", {"DONE", "0", "", ""}},
      {"a\"|\"b", {"a\"", "\"b"}},  // no quoting
  };
  // An empty text gives one empty field and a trailing separator adds an empty last field, so
  // there is always one more field than separators.
  for (const auto& c : cases) EXPECT_EQ(SplitFields(c.text), c.fields) << c.text;
  EXPECT_EQ(SplitFields("a,b", ','), (std::vector<std::string>{"a", "b"}));
}

TEST(TextTrim, BlanksAndSpaces) {
  EXPECT_EQ(TrimBlanks(" \t 12 \t"), "12");
  EXPECT_EQ(TrimBlanks("\t\t"), "");
  EXPECT_EQ(TrimBlanks("a b"), "a b");
  EXPECT_EQ(TrimSpaces("  TAVZ "), "TAVZ");
  EXPECT_EQ(TrimSpaces("\tTAVZ "), "\tTAVZ");  // a tab is not a blank here
  EXPECT_EQ(TrimSpaces(""), "");
}

}  // namespace
}  // namespace fl::base
