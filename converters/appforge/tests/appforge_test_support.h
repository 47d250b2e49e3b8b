// The fixture of the AppForge conversion tests: each test case in its own
// folder with its own context (testing::ConverterTest), and the two
// conversions called as their caller calls them.
#pragma once

#include <cstdint>
#include <string>

#include "converters/appforge/appforge_convert.h"
#include "converters/common/testing/table_fixture.h"

namespace fl::converters::appforge {

class AppForge : public testing::ConverterTest {
 protected:
  int16_t ToPdb(const std::string& in, const std::string& out, const std::string& table,
                const std::string& creator = "AFcr", const std::string& type = "DATA") {
    return AppForgeTableToPdb(ctx(), in, out, table, creator, type);
  }
  int16_t ToTable(const std::string& in, const std::string& out, int16_t mdbVersion = 0) {
    return AppForgePdbToTable(ctx(), in, out, mdbVersion);
  }
};

}  // namespace fl::converters::appforge
