// The independent reader the converter tests read written desktop tables
// with (table_oracle.py beside this file: mdb-export for Access files,
// dbfread and python3-dbf for dBase, Python's csv for text, xlrd for Excel)
// and the JSON lines it prints: the column names, then one list a row, each
// cell a text or null. Test code only: it runs python3 and waits for it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/ansi.h"
#include "platform/base/testing/run_program.h"

namespace fl::converters::testing {

using OracleCell = std::optional<std::string>;  // nullopt: the reader's null
using OracleRow = std::vector<OracleCell>;

// The lines the reader prints for `file` (and `table`, for an Access file).
inline std::vector<std::string> ReadWithOracle(const std::filesystem::path& file, const std::string& table = "") {
  std::vector<std::string> argv = {"/usr/bin/python3", FL_SOURCE_DIR "/converters/common/testing/table_oracle.py",
                                   file.string()};
  if (!table.empty()) argv.push_back(table);
  const base::testing::ProgramOutput r = base::testing::RunProgram(argv);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < r.out.size()) {
    const size_t nl = r.out.find('\n', from);
    lines.push_back(r.out.substr(from, nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return lines;
}

// A row as the reader prints it (Python's json.dumps: every character
// outside ASCII, and every control character, escaped; a character past
// U+FFFF as its two surrogates).
inline std::string OracleJson(const OracleRow& row) {
  std::string out = "[";
  for (size_t i = 0; i < row.size(); ++i) {
    if (i) out += ", ";
    if (!row[i]) {
      out += "null";
      continue;
    }
    out += '"';
    const std::string& t = *row[i];
    for (size_t at = 0; at < t.size();) {
      const char32_t c = base::AnsiCodec::NextUtf8Char(t, at).value_or(0xFFFD);
      char buf[16];
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
          } else if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                          static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
            out += buf;
          } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
          }
      }
    }
    out += '"';
  }
  return out + "]";
}

// The header line and one line a row, each as OracleJson prints it.
inline void ExpectOracleRows(const std::vector<std::string>& got, const OracleRow& header,
                             const std::vector<OracleRow>& want) {
  ASSERT_EQ(got.size(), want.size() + 1) << "the header and one line a row";
  EXPECT_EQ(got[0], OracleJson(header));
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i + 1], OracleJson(want[i])) << "row " << i + 1;
}

}  // namespace fl::converters::testing
