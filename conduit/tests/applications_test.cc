// The application commands through the conduit: an application installed
// during a HotSync lands on the handheld as its forms and resource
// databases, PdbFileWriteDocument writes the same databases as files, and
// the two read the same when palmdev exports the handheld's.
#include <gtest/gtest.h>

#include "conduit/app/tests/dud_writer.h"
#include "conduit/dispatcher.h"
#include "conduit/operations.h"
#include "conduit/session.h"
#include "conduit/tests/conduit_fixture.h"
#include "platform/base/atomic_file.h"
#include "platform/base/testing/run_program.h"
#include "platform/pdb/pdb_image.h"
#include "platform/pdb/tests/pdb_test_support.h"
#include "platform/base/msgbox.h"
#include "platform/base/paths.h"

namespace fl::conduit::testing {
namespace {

namespace fs = std::filesystem;
// The creator queued with most commands below; MakeDirectory's database carries the same value.
constexpr uint32_t kLbql = 0x4C42514C;

class ApplicationsTest : public ConduitTest {
 protected:
  // Each test starts from a sample application file; its two counts reappear in the record and
  // resource totals expected below.
  void SetUp() override {
    ConduitTest::SetUp();
    app_ = (root_.Path() / "Orders.dud").string();
    base::WriteFileAtomic(app_, qlapp::testing::SampleApplication(4, 2));
  }
  pdb::PdbImage Exported(const std::string& name) {
    const auto file = root_.Path() / "exported.pdb";
    const auto r = base::testing::RunProgram(
        {std::string(FL_BIN_DIR) + "/palmdev", "--path", deviceFolder_.string(), "export", name, file.string()});
    // A failed export is reported and an empty image is returned, so the comparisons that follow
    // fail rather than read a bad file.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    auto image = pdb::ReadPdbFile(file);
    EXPECT_TRUE(image.ok()) << image.error();
    return image.ok() ? *image : pdb::PdbImage{};
  }

  std::string app_;
  base::ScopedMessageBoxSink boxes_;
};

TEST_F(ApplicationsTest, InstalledDuringAHotSyncAsWrittenToFiles) {
  // A directory with version 258, the version the session expects, and user ID 7.
  MakeDirectory(258, 7);
  // The last two fields, 4 and 1, appear as 0401 in the database names checked below.
  queue_ = {{1, app_, kLbql, "", 1, 4, 1}};
  ASSERT_EQ(RunSession(), kConduitOk);
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_NE(std::find(log_.begin(), log_.end(), "-1   -- App " + app_ + " downloaded to handheld."), log_.end());

  // Writes the same application as files, to compare with what the HotSync put on the handheld.
  ASSERT_EQ(RunConduitCommand(kCmdWriteAppFiles, app_, kLbql, nullptr, 1, 4, 1), 1);
  device_.reset();  // palmdev takes the handheld now
  for (const auto& [name, file] : {std::pair{"ELBQL0401$ORDERS", "ELBQL0401$ORDERS.PDB"},
                                   std::pair{"ELBQL0401#ORDERS", "ELBQL0401#ORDERS.PRC"}}) {
    SCOPED_TRACE(name);
    const pdb::PdbImage onHandheld = Exported(name);
    const auto onDisk = pdb::ReadPdbFile(root_.Path() / file);
    ASSERT_TRUE(onDisk.ok()) << onDisk.error();
    EXPECT_EQ(onHandheld.header.name, onDisk->header.name);
    EXPECT_EQ(onHandheld.header.type, onDisk->header.type);
    EXPECT_EQ(onHandheld.header.creator, onDisk->header.creator);
    EXPECT_EQ(onHandheld.header.attributes, onDisk->header.attributes);
    EXPECT_EQ(onHandheld.appInfo, onDisk->appInfo);
    ASSERT_EQ(onHandheld.records.size(), onDisk->records.size());
    for (size_t i = 0; i < onDisk->records.size(); ++i) {
      EXPECT_EQ(onHandheld.records[i].data, onDisk->records[i].data) << i;
      EXPECT_EQ(onHandheld.records[i].attributes, onDisk->records[i].attributes) << i;
    }
    ASSERT_EQ(onHandheld.resources.size(), onDisk->resources.size());
    for (size_t i = 0; i < onDisk->resources.size(); ++i) EXPECT_EQ(onHandheld.resources[i], onDisk->resources[i]);
  }
  // Compared with the sample's counts of 4 and 2, the handheld gets one more record and four more
  // resources.
  EXPECT_EQ(Exported("ELBQL0401$ORDERS").records.size(), 4u + 1u);
  EXPECT_EQ(Exported("ELBQL0401#ORDERS").resources.size(), 2u + 4u);
}

TEST_F(ApplicationsTest, AnotherCreatorAndABrokenFile) {
  MakeDirectory(258, 7);
  const std::string broken = (root_.Path() / "Broken.dud").string();
  base::WriteFileAtomic(broken, std::string("QLAP\x35\0\0\0", 8));
  // The good file comes first in the queue, so it is installed before the broken one fails the
  // session.
  queue_ = {{7, app_, 0x41424344, "", 0, 2, 0}, {1, broken, kLbql, "", 0, 4, 1}};
  EXPECT_EQ(RunSession(), kConduitFailed);
  EXPECT_NE(device_->FindDatabase("EABCD0200$ORDERS"), 0u);
  EXPECT_NE(device_->FindDatabase("EABCD0200#ORDERS"), 0u);
  // The broken file leaves no database behind, and its error reaches the user as a single dialog.
  EXPECT_EQ(device_->FindDatabase("ELBQL0401$BROKEN"), 0u);
  EXPECT_EQ(dialogs_, std::vector<std::string>{"Error 1020: Application file (.DUD) version is incompatible - " + broken});
  EXPECT_NE(std::find(log_.begin(), log_.end(), "-1 Copy app \"ELBQL0401$BROKEN\" to Handheld - FAILED"), log_.end());
}

// Outside a HotSync the writer's operations that have no file answer with
// the "PDB FILE" box; a file that cannot be read writes nothing and gives 0.
TEST_F(ApplicationsTest, PdbFileWriteDocumentOutsideAHotSync) {
  // With no HotSync running, the command still writes the files and answers 1.
  EXPECT_EQ(RunConduitCommand(kCmdWriteAppFiles, app_, kLbql, nullptr, 0, 4, 1), 1);
  EXPECT_TRUE(fs::exists(root_.Path() / "ELBQL0401$ORDERS.PDB"));
  // Outside a session the current operations have no Sync Manager behind them.
  EXPECT_EQ(CurrentOperations().readUserId(nullptr), SYNC_ERR_NOT_AVAILABLE);
  ASSERT_FALSE(boxes_.Shown().empty());
  EXPECT_EQ(boxes_.Shown().back().title, "PDB FILE");
  EXPECT_EQ(boxes_.Shown().back().text, "PDB FILE: ReadUserID - function not implemented");
  // The error dialog closes itself on the simulated desktop's clock.
  const std::string none = (root_.Path() / "none.dud").string();
  int32_t result = -1;
  // Runs inside the simulated desktop so that the dialog's clock advances.
  RunAsHotSync([&] { result = RunConduitCommand(kCmdWriteAppFiles, none, kLbql, nullptr, 0, 4, 1); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dialogs_, std::vector<std::string>{"Error 1000: Could not open specified application file - " + none});
  EXPECT_FALSE(fs::exists(root_.Path() / "ELBQL0401$NONE.PDB"));
}

}  // namespace
}  // namespace fl::conduit::testing
