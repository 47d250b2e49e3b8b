// flconvert when the file system fails under it: every write a conversion
// makes into a file is failed in turn (a stand-in loaded with LD_PRELOAD
// fails the Nth write with ENOSPC or EIO), for each kind of output. Each
// such run fails (exit 1) naming the cause, the old output stays byte for
// byte (a new one does not appear), and no other file appears beside it; a
// failed write is never counted as a refused row or value.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <ostream>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "converters/common/testing/table_fixture.h"
#include "converters/qltable/tests/table_pdb_builder.h"
#include "platform/base/paths.h"
#include "platform/base/win_error.h"
#include "platform/jet/tests/jet_test_support.h"
#include "tools/flconvert/tests/run_flconvert.h"

namespace fl::tools::flconvert {
namespace {

namespace fs = std::filesystem;
using jet::testing::Outcome;
namespace qf = converters::qltable::fixture;

// A table PDB of `rows` rows: a number and a text of 100 characters, so
// that a text output passes its write buffer more than once.
std::vector<uint8_t> TablePdb(int rows, char letter) {
  std::vector<qf::Record> records;
  for (int i = 0; i < rows; ++i) {
    records.push_back({qf::Row({qf::Long(i + 1), qf::Text(std::string(100, letter) + std::to_string(i))})});
  }
  return qf::MakeTablePdb({{"ID", 'N', 9}, {"NAME", 'C', 120}}, records);
}

// One output and the flconvert arguments that write it.
struct WriteCase {
  const char* output;
  std::vector<std::string> args;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.output; }

class FlconvertWriteFailure : public converters::testing::ConverterTest,
                              public ::testing::WithParamInterface<WriteCase> {
 protected:
  Outcome Run(const std::vector<std::string>& args) const { return RunFlconvert(dir(), args); }

  // flconvert with the Nth write into a file failed with `error` (none when
  // `at` is 0); the writes it made are counted into "writes.count".
  Outcome RunFailing(long at, int error, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/bin/sh",
                                     "-c",
                                     "cd \"$0\" && exec \"$@\"",
                                     dir().string(),
                                     "/usr/bin/env",
                                     std::string("LD_PRELOAD=") + FL_FAIL_WRITE_SHIM,
                                     "ASAN_OPTIONS=verify_asan_link_order=0",
                                     "FL_FAIL_WRITE_AT=" + std::to_string(at),
                                     "FL_FAIL_WRITE_ERRNO=" + std::to_string(error),
                                     "FL_WRITE_COUNT_FILE=" + (dir() / "count" / "writes.count").string(),
                                     std::string(FL_BIN_DIR) + "/flconvert"};
    argv.insert(argv.end(), args.begin(), args.end());
    return jet::testing::RunProgram(argv);
  }

  long CountedWrites() const {
    return std::stol(base::ReadWholeText(dir() / "count" / "writes.count"));
  }

  // The names in the test's folder (hidden temporaries of a writer left
  // aside: the next writer in the folder removes them).
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) {
      const std::string n = e.path().filename().string();
      if (n.front() != '.') names.insert(n);
    }
    return names;
  }
};

TEST_P(FlconvertWriteFailure, EveryFailedWriteFailsTheRunAndKeepsTheOldOutput) {
  fs::create_directory(dir() / "count");
  PutBytes("new.pdb", TablePdb(3000, 'n'));
  PutBytes("old.pdb", TablePdb(3, 'o'));
  // Desktop inputs for the routes into a PDB, old outputs of every kind,
  // AppForge and Marbolinth files new and old, and old desktop tables made
  // from the old ones.
  const std::vector<std::vector<std::string>> made = {
      {"new.pdb", "src.dbf"},
      {"old.pdb", "old.txt"},
      {"old.pdb", "old.xls"},
      {"old.pdb", "old.dbf"},
      {"old.pdb", "old.mdb"},
      {"--format", "appforge", "old.dbf", "old-af.pdb"},
      {"--format", "marbolinth", "old.dbf", "old-mb.pdb"},
      {"--format", "appforge", "src.dbf", "new-af.pdb"},
      {"--format", "marbolinth", "src.dbf", "new-mb.pdb"},
      {"old-af.pdb", "af.dbf"},
      {"old-af.pdb", "af.mdb"},
      {"old-mb.pdb", "mb.mdb"}};
  for (std::vector<std::string> args : made) {
    args.insert(args.begin(), "--quiet");
    const Outcome o = Run(args);
    ASSERT_EQ(o.status, 0) << args.back() << ": " << o.err;
  }
  const WriteCase& c = GetParam();
  // A run that fails nothing: it succeeds, and its writes are counted.
  const std::vector<uint8_t> old = Bytes(c.output);
  const fs::path keep = dir() / "count" / "keep";
  fs::copy_file(dir() / c.output, keep, fs::copy_options::overwrite_existing);
  Outcome o = RunFailing(0, 0, c.args);
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_NE(Bytes(c.output), old);
  const long writes = CountedWrites();
  ASSERT_GT(writes, 0);
  fs::copy_file(keep, dir() / c.output, fs::copy_options::overwrite_existing);
  const std::set<std::string> names = Names();
  for (long at = 1; at <= writes; ++at) {
    for (const int error : {ENOSPC, EIO}) {
      SCOPED_TRACE("write " + std::to_string(at) + " of " + std::to_string(writes) + " failed with " +
                   std::strerror(error));
      o = RunFailing(at, error, c.args);
      EXPECT_EQ(o.status, 1) << o.out << o.err;
      // The cause in the system's words (or the engine's, as the
      // desktop system words it).
      EXPECT_TRUE(o.err.find(std::strerror(error)) != std::string::npos ||
                  o.err.find(base::WinErrorFromErrno(error).text) != std::string::npos)
          << o.err;
      EXPECT_EQ(o.err.find("refused"), std::string::npos) << o.err;
      EXPECT_EQ(o.err.find("left empty"), std::string::npos) << o.err;
      EXPECT_EQ(Bytes(c.output), old);
      EXPECT_EQ(Names(), names);
      if (::testing::Test::HasFailure()) return;
    }
  }
  // Without an old output, a failed run leaves none behind.
  fs::remove(dir() / c.output);
  const std::set<std::string> without = Names();
  o = RunFailing(0, 0, c.args);
  ASSERT_EQ(o.status, 0) << o.err;
  const long newWrites = CountedWrites();
  for (long at = 1; at <= newWrites; ++at) {
    SCOPED_TRACE("a new output, write " + std::to_string(at) + " of " + std::to_string(newWrites) + " failed");
    fs::remove(dir() / c.output);
    o = RunFailing(at, ENOSPC, c.args);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_EQ(Names(), without);
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachOutput, FlconvertWriteFailure,
    ::testing::Values(WriteCase{"old.txt", {"new.pdb", "old.txt"}}, WriteCase{"old.dbf", {"new.pdb", "old.dbf"}},
                      WriteCase{"old.xls", {"new.pdb", "old.xls"}}, WriteCase{"old.mdb", {"new.pdb", "old.mdb"}},
                      WriteCase{"old-af.pdb", {"--format", "appforge", "src.dbf", "old-af.pdb"}},
                      WriteCase{"old-mb.pdb", {"--format", "marbolinth", "src.dbf", "old-mb.pdb"}},
                      WriteCase{"af.dbf", {"new-af.pdb", "af.dbf"}}, WriteCase{"af.mdb", {"new-af.pdb", "af.mdb"}},
                      WriteCase{"mb.mdb", {"new-mb.pdb", "mb.mdb"}}),
    [](const ::testing::TestParamInfo<WriteCase>& info) {
      std::string name = info.param.output;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace fl::tools::flconvert
