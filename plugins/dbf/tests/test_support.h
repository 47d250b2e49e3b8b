// Helpers of the plug-in's tests: a plug-in object with a column list, rows
// built from short descriptions, and running the Python oracle.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "plugins/dbf/tabrel_dbf.h"

namespace fl::plugins::dbf {
namespace fs = std::filesystem;
}  // namespace fl::plugins::dbf

namespace fl::plugins::dbf::testing {

namespace fs = std::filesystem;

struct Output {
  int code = -1;
  std::string out, err;
};
// Runs a program from its argument vector (never a shell).
Output Run(const std::vector<std::string>& argv, const fs::path& scratch);
// Runs the oracle script with /usr/bin/python3.
Output Oracle(const std::vector<std::string>& args, const fs::path& scratch);

// Writes a table of the columns and rows through a plug-in object; false
// when it could not be made or a row was not written whole.
bool WriteTable(CDesktopDatabase& db, const fs::path& path, const std::vector<FieldInfo>& columns,
                const std::vector<FieldValueList>& rows);
// Reads every row as the system's reading order does.
std::vector<FieldValueList> ReadAll(CDesktopDatabase& db, const fs::path& path);

std::string Describe(const FieldValue& v);

}  // namespace fl::plugins::dbf::testing
