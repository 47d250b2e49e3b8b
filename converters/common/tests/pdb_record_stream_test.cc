// The records a table conversion makes, held in blocks: each comes back
// whole and in order, whatever its size and wherever a block ended, and the
// file streamed from them is the one laid out from owned copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "converters/common/pdb_conversion.h"
#include "platform/pdb/pdb_image.h"

namespace fl::converters {
namespace {

std::vector<uint8_t> Record(size_t size, uint8_t seed) {
  std::vector<uint8_t> r(size);
  for (size_t i = 0; i < size; ++i) r[i] = static_cast<uint8_t>(seed + i * 7);
  return r;
}

TEST(PackedRecords, GiveBackEveryRecordInOrderAcrossBlocks) {
  // Small records, empty ones and ones of the largest size, enough of them
  // to fill several blocks; added whole and appended in place.
  std::vector<std::vector<uint8_t>> made;
  for (size_t i = 0; i < 120; ++i) {
    const size_t size = i % 5 == 0 ? 65535 : i % 7 == 0 ? 0 : 1 + (i * 131) % 900;
    made.push_back(Record(size, static_cast<uint8_t>(i)));
  }
  PackedRecords records;
  for (size_t i = 0; i < made.size(); ++i) {
    if (i % 2 == 0) {
      records.Add(made[i]);
    } else {
      std::vector<uint8_t>& data = records.Data();
      data.insert(data.end(), made[i].begin(), made[i].end());
      records.EndRecord();
    }
  }
  ASSERT_EQ(records.Count(), made.size());
  const auto views = records.Views(true);
  ASSERT_EQ(views.size(), made.size());
  pdb::PdbImage owned;
  owned.header.name = "Packed";
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(std::vector<uint8_t>(views[i].data.begin(), views[i].data.end()), made[i]) << "record " << i;
    EXPECT_EQ(views[i].uniqueId, i + 1);
    owned.records.push_back(pdb::PdbRecord{0, static_cast<uint32_t>(i + 1), made[i]});
  }
  EXPECT_EQ(records.Views(false).back().uniqueId, 0u);

  pdb::PdbView view;
  view.header = owned.header;
  view.records = views;
  std::vector<uint8_t> streamed;
  const auto total = pdb::StreamPdbView(view, {}, [&](std::span<const uint8_t> piece) {
    streamed.insert(streamed.end(), piece.begin(), piece.end());
  });
  ASSERT_TRUE(total);
  const auto laid = pdb::SerializePdbImage(owned);
  ASSERT_TRUE(laid);
  EXPECT_EQ(streamed, *laid);
}

}  // namespace
}  // namespace fl::converters
