/*
 * Checks the little-endian helpers: Put16 and Put32 store the low byte first at the given address,
 * and Get16 and Get32 read those bytes back as the same values.
 */
#include "platform/base/le_fields.h"

#include <gtest/gtest.h>

#include <vector>

namespace fl::base {
namespace {

TEST(LeFields, ValuesSitLeastSignificantByteFirst) {
  std::vector<uint8_t> b(6, 0);
  le::Put16(b.data(), 0x0102);
  le::Put32(b.data() + 2, 0x80FF0304);
  EXPECT_EQ(b, (std::vector<uint8_t>{0x02, 0x01, 0x04, 0x03, 0xFF, 0x80}));
  EXPECT_EQ(le::Get16(b.data()), 0x0102);
  EXPECT_EQ(le::Get32(b.data() + 2), 0x80FF0304u);
}

}  // namespace
}  // namespace fl::base
