// Cnv_Convert: the checks in their order, the direction and the converter
// chosen by extension and Cnv_PdbType, the results and LastError texts, with
// fake converters; and a few real conversions end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "converters/common/testing/table_fixture.h"
#include "converters/qltable/tests/table_pdb_builder.h"
#include "platform/jet/dao.h"
#include "synccontrol/tests/control_fixture.h"
#include "synccontrol/tests/fake_converters.h"

namespace fl::synccontrol::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ConvertTest : public ControlTest {
 protected:
  // Each test has its own root, so the data folder starts empty, and it is created here so that
  // File can write into it without making folders itself.
  ConvertTest() {
    dir_ = root_.Path() / "data";
    fs::create_directories(dir_);
  }
  // Builds the control as Make does, but passes the fake converters and calls InitProperties
  // before handing it back, so each test starts from the initial property values and sets only
  // what it checks. No build is chosen here, so the options' own build is used.
  std::unique_ptr<Ferrolink> MakeWithFakes() {
    FerrolinkOptions o;
    o.desktop = &process_;
    o.site = &site_;
    o.conduitManager = &manager_;
    o.programStarter = &starter_;
    o.converters = &fake_;
    auto c = std::make_unique<Ferrolink>(o);
    c->InitProperties();
    return c;
  }
  // Writes `bytes` into the data folder in binary mode, replacing any earlier file of that name,
  // and returns the full path. The default "x" makes the file non-empty; pass "" for an empty
  // file.
  std::string File(const std::string& name, const std::string& bytes = "x") {
    const std::string p = (dir_ / name).string();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  fs::path dir_;
  FakeConverters fake_;
};

TEST_F(ConvertTest, EachFormatAndDirectionCallsItsConverter) {
  struct Row {
    std::string input;
    int32_t type;
    std::string output;
    std::string call;  // with "D/" for the data folder
    bool limit;
  };
  // Each row is one Cnv_Convert call. The upper and lower case extensions ("Shop.MDB", "T.PDB")
  // choose the same converters as lower case ones. Types 127 and 133 choose the direction by
  // extension, so a .pdb goes to a table and a .dbf goes to a PDB. The table-to-PDB rows for 128
  // and 133 give no output, because the fake reports the path it wrote.
  const std::vector<Row> rows = {
      {"Orders.dbf", 123, "/o/X.pdb", "AppForgeTableToPdb D/Orders.dbf|/o/X.pdb|Orders|CRID|TYPE", false},
      {"Shop.MDB", 123, "/o/Orders.pdb", "AppForgeTableToPdb D/Shop.MDB|/o/Orders.pdb|Orders|CRID|TYPE", false},
      {"T.pdb", 123, "/o/T.mdb", "AppForgePdbToTable D/T.pdb|/o/T.mdb|1", false},
      {"Orders.dbf", 125, "/o/X.pdb", "MarbolinthTableToPdb D/Orders.dbf|/o/X.pdb|Orders|CRID|TYPE", true},
      {"T.PDB", 125, "/o/T.dbf", "MarbolinthPdbToTable D/T.PDB|/o/T.dbf|1", true},
      {"T.pdb", 127, "/o/T.mdb", "QuilletPdbToTable D/T.pdb|/o/T.mdb", false},
      {"T.pdb", 133, "/o/T.dbf", "QuilletPdbToTable D/T.pdb|/o/T.dbf", false},
      {"Orders.dbf", 128, "", "QuilletTableToPdb D/Orders.dbf|LBQL|40|2|3", false},
      {"Orders.dbf", 133, "", "QuilletTableToPdb D/Orders.dbf|LBQL|40|2|3", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input + " " + std::to_string(row.type));
    // The fake is shared by all rows, so its records are cleared and quilletPath is set again
    // before each new control calls it.
    fake_.calls.clear();
    fake_.limitDuringCall.clear();
    fake_.quilletPath = dir_.string() + "/EWXYZ_ORDERS.PDB";
    auto c = MakeWithFakes();
    c->SetCnv_InputFile(File(row.input));
    c->SetCnv_OutPutFile(row.output);
    c->SetCnv_PdbType(row.type);
    c->SetCnv_CRID("CRID");
    c->SetCnv_TYPE("TYPE");
    c->SetQL_VerMajor(2);
    c->SetQL_VerMinor(3);
    EXPECT_EQ(c->Cnv_Convert(), 0);
    std::string call = row.call;
    // Swaps the "D/" marker for the data folder, so "D/Orders.dbf" becomes the folder's path, a
    // slash, then "Orders.dbf".
    call.replace(call.find("D/"), 2, dir_.string() + "/");
    EXPECT_THAT(fake_.calls, ElementsAre(call));
    EXPECT_THAT(fake_.limitDuringCall, ElementsAre(row.limit));
    EXPECT_FALSE(fake_.limit);
    EXPECT_EQ(c->LastError(), 0);
    // A prefix test: rfind from position 0 matches only at the start, so only the table-to-PDB
    // rows of the forms engine check the reported path.
    if (row.call.rfind("QuilletTableToPdb", 0) == 0) {
      EXPECT_EQ(c->Cnv_OutPutFile(), fake_.quilletPath);
    }
  }
}

TEST_F(ConvertTest, ChecksGiveTheirResultsInOrder) {
  struct Row {
    std::string input;  // "" for a missing file; "empty:" for an empty one
    int32_t type;
    int32_t result;
    std::string text;
  };
  // The first row joins an unknown type (1125) with a missing file and still gets 3, so the file
  // check runs before the type check. An empty file counts as missing, an unknown extension gives
  // 8, and an unsupported type gives -1.
  const std::vector<Row> rows = {
      {"", 1125, 3, "File Path Not found"},
      {"empty:T.mdb", 123, 3, "File Path Not found"},
      {"Notes.txt", 123, 8, "Not Supported Database"},
      {"Shop.mdb", 1125, -1, "Pdb Type Not Supported"},
      {"Shop.mdb", 124, -1, "Pdb Type Not Supported"},
      {"T.pdb", 134, -1, "Pdb Type Not Supported"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input + " " + std::to_string(row.type));
    auto c = MakeWithFakes();
    // missing.mdb is never created, so it stands for the missing-file row, and its .mdb extension
    // keeps the extension check from answering first.
    std::string input = (dir_ / "missing.mdb").string();
    if (row.input.rfind("empty:", 0) == 0) {
      // substr(6) drops the "empty:" marker, so "empty:T.mdb" writes a zero-byte T.mdb.
      input = File(row.input.substr(6), "");
    } else if (!row.input.empty()) {
      input = File(row.input);
    }
    c->SetCnv_InputFile(input);
    c->SetCnv_PdbType(row.type);
    fake_.calls.clear();
    EXPECT_EQ(c->Cnv_Convert(), row.result);
    EXPECT_EQ(c->LastError(), row.result);
    EXPECT_EQ(c->LastErrorText(), row.text);
    // No failing check gets as far as a converter.
    EXPECT_THAT(fake_.calls, IsEmpty());
  }
}

TEST_F(ConvertTest, InputIsTrimmedAndStoredBack) {
  auto c = MakeWithFakes();
  const std::string input = File("Shop.mdb");
  // Two spaces on each side: the conversion must still find the file, and reading Cnv_InputFile
  // back gives the trimmed path.
  c->SetCnv_InputFile("  " + input + "  ");
  c->SetCnv_OutPutFile("/o/Orders.pdb");
  EXPECT_EQ(c->Cnv_Convert(), 0);
  EXPECT_EQ(c->Cnv_InputFile(), input);
}

// A conversion that wrote its output without every value answers 7 with
// the converter's account in LastErrorText, in each format and direction;
// the forms-engine PDB is still named in Cnv_OutPutFile.
TEST_F(ConvertTest, ConversionsThatLostValuesAnswerSevenWithTheirAccount) {
  const std::vector<std::pair<std::string, int32_t>> rows = {
      {"Orders.dbf", 123}, {"T.pdb", 123}, {"Orders.dbf", 125}, {"T.pdb", 125}, {"T.pdb", 127}, {"Orders.dbf", 128},
  };
  // Set once for every row: the fake writes its output and reports this text, and the control must
  // pass it on as LastErrorText with result 7.
  fake_.lost = "Values not kept: \"x\": 2 values the target cannot hold left empty, the first at row 4, column \"DT\".";
  fake_.quilletPath = dir_.string() + "/EWXYZ_ORDERS.PDB";
  for (const auto& [input, type] : rows) {
    SCOPED_TRACE(input + " " + std::to_string(type));
    auto c = MakeWithFakes();
    c->SetCnv_InputFile(File(input));
    c->SetCnv_OutPutFile("/o/T.mdb");
    c->SetCnv_PdbType(static_cast<int16_t>(type));
    EXPECT_EQ(c->Cnv_Convert(), 7);
    EXPECT_EQ(c->LastError(), 7);
    EXPECT_EQ(c->LastErrorText(), fake_.lost);
    // Only type 128 here reaches the forms-engine table-to-PDB writer, which reports the path it
    // wrote, so only that row checks Cnv_OutPutFile.
    if (type == 128) {
      EXPECT_EQ(c->Cnv_OutPutFile(), fake_.quilletPath);
    }
  }
}

TEST_F(ConvertTest, ConverterCodesPassThroughAndLeaveLastErrorAlone) {
  for (int32_t type : {123, 125, 127}) {
    SCOPED_TRACE(type);
    auto c = MakeWithFakes();
    c->SetCnv_InputFile(File("T.pdb"));
    c->SetCnv_OutPutFile("/o/T.mdb");
    c->SetCnv_PdbType(type);
    // Non-zero codes (466 for type 127, 1 otherwise) come back from Cnv_Convert unchanged.
    // LastError stays 0 and LastErrorText stays empty, and the 125 call still leaves limit mode
    // off.
    fake_.code = type == 127 ? 466 : 1;
    EXPECT_EQ(c->Cnv_Convert(), fake_.code);
    EXPECT_EQ(c->LastError(), 0);
    EXPECT_EQ(c->LastErrorText(), "");
    EXPECT_FALSE(fake_.limit);
  }
}

TEST_F(ConvertTest, FormsEngineWriterErrorClearsTheOutput) {
  auto c = MakeWithFakes();
  c->SetCnv_InputFile(File("Orders.dbf"));
  c->SetCnv_OutPutFile("/o/old.pdb");
  c->SetCnv_PdbType(127);
  // A reported path that starts with "ERROR-" is a failure: what follows the prefix becomes
  // LastErrorText, the result is 7, and the old output name "/o/old.pdb" is cleared.
  fake_.quilletPath = "ERROR-WRONG QL VERSION";
  EXPECT_EQ(c->Cnv_Convert(), 7);
  EXPECT_EQ(c->LastError(), 7);
  EXPECT_EQ(c->LastErrorText(), "WRONG QL VERSION");
  EXPECT_EQ(c->Cnv_OutPutFile(), "");
}

TEST_F(ConvertTest, AThrowingConverterIsAFailureAndTheLimitModeEnds) {
  auto c = MakeWithFakes();
  c->SetCnv_InputFile(File("Orders.dbf"));
  c->SetCnv_OutPutFile("/o/Orders.pdb");
  c->SetCnv_PdbType(125);
  // Type 125 turns limit mode on for the call, so a converter that throws must still leave it off
  // afterwards, and the throw must give 7, not pass out of Cnv_Convert.
  fake_.throws = true;
  EXPECT_EQ(c->Cnv_Convert(), 7);
  EXPECT_EQ(c->LastError(), 7);
  EXPECT_THAT(fake_.limitDuringCall, ElementsAre(true));
  EXPECT_FALSE(fake_.limit);
}

// The real converters: a dBase table goes to a PDB and back in the AppForge
// and Marbolinth formats, read back by python3-dbf; a PDB too short for
// either format leaves the old table as it was.
TEST_F(ConvertTest, RealConversionsGoThereAndBack) {
  using converters::testing::Column;
  // A two-column table with two rows. Read back through python3-dbf, each row becomes a "NAME|QTY"
  // line such as "Tea|3".
  converters::testing::TableRows t;
  t.def.name = "orders";
  t.def.fields = {Column("NAME", jet::FieldType::kText, 20), Column("QTY", jet::FieldType::kLong)};
  t.rows = {{std::string("Tea"), int32_t{3}}, {std::string("Jam"), int32_t{12}}};
  converters::testing::MakeDbaseTable(dir_, t);
  const std::string before = converters::testing::ReadWithPythonDbf(dir_ / "orders.dbf");
  ASSERT_NE(before.find("Tea|3"), std::string::npos) << before;
  // Each type goes into its own output folder, so the 123 round trip cannot read the files the 125
  // round trip wrote.
  for (int32_t type : {123, 125}) {
    SCOPED_TRACE(type);
    const fs::path out = root_.Path() / ("back" + std::to_string(type));
    fs::create_directories(out);
    FerrolinkOptions o;
    o.desktop = &process_;
    o.site = &site_;
    o.conduitManager = &manager_;
    o.programStarter = &starter_;
    // Made without fake converters, so the conversions here write real files.
    Ferrolink c(o);
    c.InitProperties();
    c.SetCnv_PdbType(type);
    c.SetCnv_InputFile((dir_ / "orders.dbf").string());
    c.SetCnv_OutPutFile((out / "orders.pdb").string());
    ASSERT_EQ(c.Cnv_Convert(), 0);
    c.SetCnv_InputFile((out / "orders.pdb").string());
    c.SetCnv_OutPutFile((out / "orders.dbf").string());
    ASSERT_EQ(c.Cnv_Convert(), 0);
    // The formats keep numbers as they keep them (AppForge as doubles).
    const std::string back = converters::testing::ReadWithPythonDbf(out / "orders.dbf");
    // A number kept as a double reads back as "3.0", so either the exact text or that form passes.
    EXPECT_TRUE(back == before || back == "Tea|3.0\nJam|12.0\n") << back;

    const std::vector<uint8_t> old = base::ReadWholeFile(out / "orders.dbf");
    // Forty bytes of 0x07 make the broken PDB. The output is still out/orders.dbf, so a failed
    // conversion must leave the table from the round trip byte for byte as it was.
    c.SetCnv_InputFile(File("broken.pdb", std::string(40, '\x07')));
    EXPECT_NE(c.Cnv_Convert(), 0);
    EXPECT_EQ(base::ReadWholeFile(out / "orders.dbf"), old);
    EXPECT_FALSE(converters::ThreadConverterContext().codec.StringLimitMode);
  }
}

// The forms-engine import writes what the thread's controls hold at the
// call: MdbVersion chooses the Jet format, FoxProCP the DBF's code page, and
// a change between two calls counts from the next one.
TEST_F(ConvertTest, TheFormsEngineImportTakesTheSettingsTheControlsHoldAtTheCall) {
  using namespace converters::qltable::fixture;
  // File creates the path. WriteFileAtomic then replaces its contents with a one-column
  // forms-engine PDB holding one row.
  const std::string pdb = File("t.pdb", "");
  base::WriteFileAtomic(pdb, MakeTablePdb({{"A", 'C', 4}}, {{Row({Text("one")})}}));
  FerrolinkOptions o;
  o.desktop = &process_;
  o.site = &site_;
  o.conduitManager = &manager_;
  o.programStarter = &starter_;
  Ferrolink c(o);
  c.InitProperties();
  c.SetCnv_PdbType(static_cast<int32_t>(kPdbQuillet));
  c.SetCnv_InputFile(pdb);
  const struct {
    int32_t mdbVersion;
    int16_t codePage;
    const char* name;
    int generation;
  } cases[] = {{1, 3, "first", 3}, {0, 0, "second", 4}, {1, 200, "third", 3}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Set on another control of the thread: the settings are the thread's.
    auto other = Make();
    other->SetMdbVersion(k.mdbVersion);
    other->SetFoxProCP(k.codePage);
    // One PDB is converted twice per case, to .mdb and to .dbf, by changing only the output name.
    // Cnv_InputFile stays set from before the loop.
    for (const char* ending : {".mdb", ".dbf"}) {
      c.SetCnv_OutPutFile((dir_ / (k.name + std::string(ending))).string());
      ASSERT_EQ(c.Cnv_Convert(), 0) << c.LastErrorText();
    }
    jet::Database db = jet::Engine(jet::Engine::Version::kDao36).OpenDatabase(dir_ / (k.name + std::string(".mdb")));
    EXPECT_EQ(db.Generation(), k.generation);
    db.Close();
    const std::vector<uint8_t> dbf = base::ReadWholeFile(dir_ / (k.name + std::string(".dbf")));
    // Checked first so that indexing byte 29 stays inside the file.
    ASSERT_GT(dbf.size(), 29u);
    EXPECT_EQ(dbf[29], k.codePage);
  }
}

}  // namespace
}  // namespace fl::synccontrol::testing
