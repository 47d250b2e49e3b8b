// The records a table conversion streams to its output: the file is the one
// laid out from owned copies, whatever the records' sizes and wherever a
// write of the buffer fell, and a stream that cannot finish leaves the old
// output as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "converters/common/pdb_conversion.h"
#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"
#include "platform/pdb/pdb_image.h"

namespace fl::converters {
namespace {

std::vector<uint8_t> Record(size_t size, uint8_t seed) {
  std::vector<uint8_t> r(size);
  for (size_t i = 0; i < size; ++i) r[i] = static_cast<uint8_t>(seed + i * 7);
  return r;
}

TEST(PdbRecordStream, WritesTheFileLaidOutFromOwnedRecords) {
  // Small records, empty ones and ones of the largest size, enough of them
  // to fill the buffer several times; added whole and appended in place.
  std::vector<std::vector<uint8_t>> made;
  for (size_t i = 0; i < 120; ++i) {
    const size_t size = i % 5 == 0 ? 65535 : i % 7 == 0 ? 0 : 1 + (i * 131) % 900;
    made.push_back(Record(size, static_cast<uint8_t>(i)));
  }
  const std::vector<uint8_t> appInfo = Record(300, 9);
  struct Case {
    bool numbered;
    std::vector<uint8_t> appInfo;
    pdb::PdbWriteOptions options;
  };
  const std::vector<Case> cases = {
      {true, appInfo, {0x20, pdb::FillerPlacement::kBeforeData}},
      {false, {}, {0x20, pdb::FillerPlacement::kAfterList}},
      {false, appInfo, {0, pdb::FillerPlacement::kNone}},
  };
  base::ScopedTempDir dir;
  for (const Case& c : cases) {
    pdb::PdbImage owned;
    owned.header.name = "Streamed";
    owned.header.version = 0x0100;
    owned.appInfo = c.appInfo;
    for (size_t i = 0; i < made.size(); ++i) {
      owned.records.push_back(pdb::PdbRecord{0, c.numbered ? static_cast<uint32_t>(i + 1) : 0u, made[i]});
    }
    const auto laid = pdb::SerializePdbImage(owned, c.options);
    ASSERT_TRUE(laid);

    const auto path = dir.Path() / "out.pdb";
    base::AtomicFile out(path);
    PdbRecordStream records(out, static_cast<uint32_t>(made.size()), c.numbered, c.appInfo, c.options);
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
    ASSERT_EQ(records.Finish(owned.header), "");
    out.Commit();
    EXPECT_EQ(base::ReadWholeFile(path), *laid) << c.numbered;
  }
}

TEST(PdbRecordStream, AStreamThatCannotFinishLeavesTheOldOutput) {
  base::ScopedTempDir dir;
  const auto path = dir.Path() / "out.pdb";
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  base::WriteFileAtomic(path, old);
  pdb::PdbHeader header;
  header.name = "Short";
  {
    base::AtomicFile out(path);
    PdbRecordStream records(out, 3, false, {}, {});
    records.Add(Record(10, 1));
    records.Add(Record(10, 2));
    EXPECT_NE(records.Finish(header), "");  // two records where three were counted
  }
  {
    base::AtomicFile out(path);
    PdbRecordStream records(out, 1, false, {}, {});
    records.Add(Record(10, 1));
    records.Add(Record(10, 2));
    EXPECT_NE(records.Finish(header), "");
  }
  EXPECT_EQ(base::ReadWholeFile(path), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

}  // namespace
}  // namespace fl::converters
