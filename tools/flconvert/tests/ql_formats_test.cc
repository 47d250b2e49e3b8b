// flconvert with the forms-engine formats: a table PDB of either generation
// into each desktop target, and a real Access table through the conduit of
// the engine version, which is given a copy of the table named "QLTable".
#include <gtest/gtest.h>

#include "converters/common/testing/table_fixture.h"
#include "converters/qltable/tests/table_pdb_builder.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/temp.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::tools::flconvert {
namespace {

namespace fs = std::filesystem;
using jet::testing::Outcome;
namespace qf = converters::qltable::fixture;

class FlconvertQl : public converters::testing::ConverterTest {
 protected:
  Outcome Run(std::vector<std::string> args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir().string(),
                                     std::string(FL_BIN_DIR) + "/flconvert"};
    argv.insert(argv.end(), args.begin(), args.end());
    return jet::testing::RunProgram(argv);
  }
};

TEST_F(FlconvertQl, ATablePdbOfEitherGenerationToEachTarget) {
  const std::vector<qf::Column> columns = {{"NAME", 'C', 20}, {"BIG", 'Q', 19}};
  const std::vector<qf::Record> rows = {{qf::Row({qf::Text("a"), qf::Int64(9007199254740993LL)})},
                                        {qf::Row({qf::Text("b"), qf::Null()})}};
  PutBytes("t4.pdb", qf::MakeTablePdb(columns, rows));
  PutBytes("t3.pdb", qf::MakeTablePdb(columns, rows, "QLTD"));
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"t4.pdb", "a.mdb"}, "converted the forms-engine 4.x table file t4.pdb to table \"QLTable\" of a.mdb: 2 rows, 2 columns\n"},
      {{"--jet3", "t3.pdb", "b.mdb"}, "converted the forms-engine 3.x table file t3.pdb to table \"QLTable\" of b.mdb: 2 rows, 2 columns\n"},
      {{"t4.pdb", "c.dbf"}, "converted the forms-engine 4.x table file t4.pdb to table \"c\" of c.dbf: 2 rows, 2 columns\n"},
      {{"t3.pdb", "d.txt"}, "converted the forms-engine 3.x table file t3.pdb to table \"d.txt\" of d.txt: 2 rows, 2 columns\n"},
      {{"t4.pdb", "e.xls"}, "converted the forms-engine 4.x table file t4.pdb to table \"e.xls\" of e.xls: 2 rows, 2 columns\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.out);
  }
  const auto a = converters::testing::ReadTable(P("a.mdb"), "QLTable").rows;
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0][1].ToText(), "9007199254740993");
  EXPECT_EQ(jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(P("b.mdb"), false, true).Generation(), 3);

  // A bad file is named with its cause, and the old output stays.
  PutBytes("keep.dbf", std::vector<uint8_t>{'o', 'l', 'd'});
  PutBytes("lying.pdb", [] {
    auto b = qf::MakeTablePdb({{"A", 'C', 4}}, {{qf::Row({qf::Text("x")})}});
    qf::Put16(b, 76, 900);
    return b;
  }());
  const Outcome lying = Run({"lying.pdb", "keep.dbf"});
  EXPECT_EQ(lying.status, 1);
  EXPECT_EQ(lying.err, "flconvert: lying.pdb: no readable forms-engine table PDB (status 466)\n");
  EXPECT_EQ(Bytes("keep.dbf"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(FlconvertQl, ARealAccessTableGoesToTheConduitAsQLTable) {
  fs::copy_file(fs::path(FL_JET_FIXTURES) / "nwind.mdb", dir() / "nwind.mdb");
  fs::create_directories(base::SystemFolder());
  fs::copy_file(FL_QLTABLE_FAKE_CONDUIT, base::SystemFolder() / "QletCn40.dll");
  base::ScopedEnv write("FL_FAKE_CONDUIT_WRITE", "beside");
  base::ScopedEnv size("FL_FAKE_CONDUIT_SIZE", "100");
  base::ScopedEnv keep("FL_FAKE_CONDUIT_KEEP", P("given.mdb"));
  base::ScopedEnv log("FL_FAKE_CONDUIT_LOG", P("calls.log"));
  const Outcome o = Run({"--format", "ql40", "--table", "Shippers", "--creator", "LBQL", "nwind.mdb", "ships.pdb"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(fs::file_size(dir() / "ships.pdb"), 100u);
  // The conduit was given a copy beside OUTPUT, the table named QLTable.
  const std::string call = base::ReadWholeText(dir() / "calls.log");
  EXPECT_NE(call.find("/.flconvert-"), std::string::npos) << call;
  EXPECT_NE(call.find("|1279414604|Qddi_PalmDB.dll|0|4|0"), std::string::npos) << call;
  const auto given = converters::testing::ReadTable(P("given.mdb"), "QLTable");
  EXPECT_EQ(given.rows.size(), 3u);
  // The private folder is gone; the input was not written.
  for (const auto& e : fs::directory_iterator(dir())) {
    EXPECT_EQ(e.path().filename().string().rfind(".flconvert-", 0), std::string::npos);
  }
  EXPECT_EQ(base::ReadWholeFile(dir() / "nwind.mdb"), base::ReadWholeFile(fs::path(FL_JET_FIXTURES) / "nwind.mdb"));

  // No conduit for the version: a clear error, no OUTPUT.
  const Outcome none = Run({"--format", "ql35", "--table", "Shippers", "nwind.mdb", "none.pdb"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "flconvert: nwind.mdb: CONVERT TO PDB FAILED (no conduit QletCn35.dll with "
                      "PdbFileWriteTable in the system folder) (status 1)\n");
  EXPECT_FALSE(fs::exists(dir() / "none.pdb"));
}

}  // namespace
}  // namespace fl::tools::flconvert
