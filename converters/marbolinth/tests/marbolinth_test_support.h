// The fixture of the Marbolinth conversion tests: each test case in its own
// folder with its own context (testing::ConverterTest), the two conversions
// called as their caller calls them, and the records of a written file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "converters/common/testing/table_fixture.h"
#include "converters/marbolinth/marbolinth_convert.h"
#include "platform/pdb/pdb_image.h"

namespace fl::converters::marbolinth {

class Marbolinth : public testing::ConverterTest {
 protected:
  int16_t ToPdb(const std::string& in, const std::string& out, const std::string& table,
                const std::string& creator = "MBcr", const std::string& type = "DATA") {
    return MarbolinthTableToPdb(ctx(), in, out, table, creator, type);
  }
  // The conversion leaves the codec's StringLimitMode off again.
  int16_t ToTable(const std::string& in, const std::string& out, int16_t mdbVersion = 0) {
    const int16_t status = MarbolinthPdbToTable(ctx(), in, out, mdbVersion);
    EXPECT_FALSE(ctx().codec.StringLimitMode);
    return status;
  }
  std::vector<uint8_t> Record(const std::string& file, size_t i) {
    const auto img = pdb::ReadPdbFile(dir() / file);
    EXPECT_TRUE(img.ok());
    return img->records.at(i).data;
  }
};

}  // namespace fl::converters::marbolinth
