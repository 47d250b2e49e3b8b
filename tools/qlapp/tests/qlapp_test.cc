// qlapp run as a user runs it: the structure it prints, the files it writes
// beside the application or into --out, and what a broken file gives.
#include <gtest/gtest.h>

#include <filesystem>

#include "conduit/app/tests/dud_writer.h"
#include "platform/base/atomic_file.h"
#include "platform/base/testing/run_program.h"
#include "platform/base/testing/temp.h"
#include "platform/pdb/tests/pdb_test_support.h"
#include "platform/base/paths.h"

namespace {

namespace fs = std::filesystem;
using fl::base::testing::RunProgram;

// Runs the built qlapp program as a separate process against a sample application that each test
// writes into its own temporary folder. The tests check the lines on standard output, the messages
// on standard error, the exit status and the sorted file names left in each folder. Between them
// they cover writing beside the file, writing into --out, refusing a file in the way, broken input
// and --no-write.
const std::string kTool = std::string(FL_BIN_DIR) + "/qlapp";

class QlappTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from a fresh sample application, so a test that overwrites it (as the
    // broken-file cases do) can't affect the others.
    fl::base::WriteFileAtomic(App(), fl::qlapp::testing::SampleApplication(2, 1));
  }
  // The space in the name shows how the database names are derived: "My App" becomes MY_APP in
  // them.
  fs::path App() const { return dir_.Path() / "My App.dud"; }
  std::vector<std::string> Files(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Sorting makes the comparisons independent of directory order; '#' sorts before '$', which
    // sorts before 'M'.
    std::sort(names.begin(), names.end());
    return names;
  }
  fl::base::ScopedTempDir dir_;
};

TEST_F(QlappTool, PrintsTheStructureAndWritesBesideTheFile) {
  const auto r = RunProgram({kTool, App().string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* line : {"version: 278\n", "name: Sample Orders\n", "forms database: ELBQL0401$MY_APP\n",
                           "table: Table 0, 5 fields, on the handheld ELBQL0401_TABLE_0\n",
                           "form 2: 328 bytes, 3 controls: type 4 (44 bytes), type 8 (152 bytes), type 7 (76 bytes)\n",
                           "menu bar 1001: Record (2 items), Edit (0 items and the edit items)\n",
                           "bitmap 1001: 64 bytes\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  EXPECT_EQ(Files(dir_.Path()),
            (std::vector<std::string>{"ELBQL0401#MY_APP.PRC", "ELBQL0401$MY_APP.PDB", "My App.dud"}));
}

TEST_F(QlappTool, OutWritesIntoTheFolderAndLeavesNoCopy) {
  const auto out = dir_.Path() / "out";
  fs::create_directory(out);
  // Creator ABCD and version 2.3 show up in the names as EABCD0203, each version number written as
  // two digits.
  const auto r = RunProgram({kTool, "--out", out.string(), "--creator", "ABCD", "--db-version", "2.3", App().string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Files(out), (std::vector<std::string>{"EABCD0203#MY_APP.PRC", "EABCD0203$MY_APP.PDB"}));
  // Only out is added beside the application, which shows the temporary copy in out was removed.
  EXPECT_EQ(Files(dir_.Path()), (std::vector<std::string>{"My App.dud", "out"}));
}

TEST_F(QlappTool, OutRefusesAFileInTheWay) {
  const auto out = dir_.Path() / "out";
  fs::create_directory(out);
  fl::base::WriteFileAtomic(out / "My App.dud", std::string("mine"));
  const auto r = RunProgram({kTool, "--out", out.string(), App().string()});
  EXPECT_EQ(r.status, 1);
  // The file in the way keeps its content, and no databases appear beside it.
  EXPECT_EQ(fl::base::ReadWholeText(out / "My App.dud"), "mine");
  EXPECT_EQ(Files(out), std::vector<std::string>{"My App.dud"});
}

TEST_F(QlappTool, BrokenFilesFailAndWriteNothing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  std::vector<uint8_t> cut = fl::qlapp::testing::SampleApplication(2, 1);
  // Dropping the last 100 bytes leaves a file that passes the first check but cannot be laid out.
  cut.resize(cut.size() - 100);
  const Case cases[] = {
      {"not an application", {'Q', 'L', 'A', 'X', 0, 0, 0, 0}, "Error 1010: Not an application file (.DUD) or file corrupted - "},
      {"cut short", cut, "Unable to generate QL application PDB."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fl::base::WriteFileAtomic(App(), c.bytes);
    const auto r = RunProgram({kTool, App().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("qlapp: " + App().string() + ": " + c.message), std::string::npos) << r.err;
    // After a failure the folder holds only the application, so no partial database is left
    // behind.
    EXPECT_EQ(Files(dir_.Path()), std::vector<std::string>{"My App.dud"});
  }
}

TEST_F(QlappTool, NoWriteOnlyPrints) {
  const auto r = RunProgram({kTool, "--no-write", App().string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("forms: 2\n"), std::string::npos);
  // With --no-write, exit status 0 means the install would go through, and the folder stays
  // unchanged.
  EXPECT_EQ(Files(dir_.Path()), std::vector<std::string>{"My App.dud"});
}

}  // namespace
