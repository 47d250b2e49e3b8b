/*
 * Checks that the system folder is the scoped root's "system" folder with a trailing slash, and
 * how a reported computer name is trimmed, cut at a control character or replaced when blank.
 */
#include "converters/common/shared_settings.h"
#include "platform/base/testing/temp.h"

#include <gtest/gtest.h>

namespace fl::converters {
namespace {

TEST(SharedSettings, TheSystemFolderEndsInASeparator) {
  // The expected path is built from this root's Path(), so the test relies on GetSystemDir
  // resolving under it.
  base::ScopedRoot root;
  const std::string dir = GetSystemDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir, (root.Path() / "system").string() + "/");
}

TEST(SharedSettings, PcNameRules) {
  const struct {
    std::string_view reported;
    const char* name;
  } cases[] = {
      {"  HOST  ", "HOST"},
      {"", "Bilinmiyor"},
      {"   ", "Bilinmiyor"},
      {std::string_view("HOST\rjunk", 9), "HOST"},
      {std::string_view("A\nB\nC", 5), "A\nB"},  // cut at the last control character only
  };
  for (const auto& c : cases) EXPECT_EQ(PcNameFrom(c.reported), c.name) << c.reported;
  EXPECT_FALSE(GetPcName().empty());
}

}  // namespace
}  // namespace fl::converters
