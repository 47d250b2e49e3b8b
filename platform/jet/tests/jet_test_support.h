// Helpers of the engine's tests: running an outside reader (sqlite3,
// mdb-export) from an argument vector, cutting mdb-export's output into
// cells, making fields and catching Jet's error numbers.
#pragma once

#include <string>
#include <vector>

#include "platform/base/testing/run_program.h"
#include "platform/com/com_error.h"
#include "platform/jet/dao.h"
#include "platform/jet/schema.h"

namespace fl::jet::testing {

// The two engines the tests open databases with, and the date format of
// mdb-export's -D option.
inline const Engine kDao35(Engine::Version::kDao35);
inline const Engine kDao36(Engine::Version::kDao36);
inline constexpr const char* kDateFormat = "%Y-%m-%d %H:%M:%S";

// Runs a program found on PATH; stdout and stderr captured.
using Outcome = base::testing::ProgramOutput;
using base::testing::RunProgram;

// `s` in double quotes, a quote in it doubled, as mdb-export prints a text.
inline std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// mdb-export's output cut into rows of raw cells (quotes kept).
inline std::vector<std::vector<std::string>> ExportCells(const std::string& csv) {
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted = false;
  for (char c : csv) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == '\n')) {
      rows.back().push_back(std::move(cell));
      cell.clear();
      if (c == '\n') rows.emplace_back();
      continue;
    }
    cell += c;
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

inline Field MakeField(std::string name, FieldType type, int32_t size = 0, bool required = false) {
  Field f;
  f.name = std::move(name);
  f.type = type;
  f.size = size;
  f.required = required;
  return f;
}

// The Jet error number a call raises; 0 when it raises nothing.
template <class F>
int32_t ErrorOf(F&& f) {
  try {
    f();
  } catch (const fl::com::ComError& e) {
    return e.Number();
  }
  return 0;
}

}  // namespace fl::jet::testing
