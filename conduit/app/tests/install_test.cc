// Installing an application through the database operations: the calls in
// their order, what replaces an existing application, every numbered
// failure with what it leaves on the handheld, and a whole install on the
// simulated handheld.
#include <gtest/gtest.h>

#include <functional>

#include "conduit/app/app_install.h"
#include "conduit/app/tests/app_test_support.h"
#include "conduit/app/tests/dud_writer.h"
#include "platform/base/ansi.h"
#include "platform/base/atomic_file.h"
#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"

namespace fl::qlapp {
namespace {

using testing::DudHeader;
using testing::DudObject;
using testing::DudScript;
using testing::DudTable;
using testing::DudWriter;
using testing::JournalOps;
using testing::RecordingReporter;

// The names the journal and the database requests must use; failure cases pick the database to
// fail by these names.
const std::string kForms = "ELBQL0401$MY_APP";
const std::string kResources = "ELBQL0401#MY_APP";
// The single log line expected whenever an install ends with result 0.
const std::string kFailedLine = "Copy app \"ELBQL0401$MY_APP\" to Handheld - FAILED [-1]";

// Writes only the header; the caller must then write exactly forms forms, menuBars menu bars and,
// from version 275, a trailer, unless a case means to break that.
DudWriter Start(uint32_t forms, uint32_t menuBars, uint32_t version = 278) {
  DudWriter w(version);
  DudHeader h;
  h.name = "My App";
  h.formCount = forms;
  h.menuBarCount = menuBars;
  w.Header(h);
  return w;
}
DudWriter& LabelForm(DudWriter& w, std::string_view text = "Hello") {
  // One type 4 control whose only item is its text; at 278 the single empty script is counted, so
  // the record is 36 + 4 + the label entry.
  w.Form(1, 2, 3, 4, 1, {DudScript{}}).Control(4, 0, {}).Str(text);
  return w;
}
DudWriter& BitmapForm(DudWriter& w, uint16_t id) {
  // A type 7 control with attributes 1, then its id and the bytes "bits", which end up as the
  // bitmap resource with that id.
  w.Form(1, 2, 3, 4, 1, {DudScript{}}).Control(7, 1, {}).U16(id).Str("bits");
  return w;
}
DudWriter& OneMenuBar(DudWriter& w) {
  // Menu bar 500 holding one menu with one item.
  w.MenuBar(500, 1).Menu("Go", 1, false, 1).MenuItem("Top", "T", 10, DudObject{});
  return w;
}
// The usual file: two forms (the second with a bitmap), one menu bar.
std::vector<uint8_t> GoodApp() {
  DudWriter w = Start(2, 1);
  LabelForm(w);
  BitmapForm(w, 1000);
  OneMenuBar(w);
  w.Trailer("t", 1);
  return w.Take();
}

// Each test gets a temporary directory for the application file, a journaling fake of the database
// operations and a recording reporter.
class InstallTest : public ::testing::Test {
 protected:
  // Writes the file only when one is given; a caller passing nullopt relies on no file being at
  // Path().
  int32_t Install(const std::optional<std::vector<uint8_t>>& file) {
    if (file) base::WriteFileAtomic(Path(), *file);
    return InstallApplication(Target(), ops, reporter, base::FixedPitchMeasurer(5));
  }
  std::string Path() const { return base::JoinPath(dir_.Path().string(), "My App.dud"); }
  AppTarget Target() const {
    AppTarget t;
    t.path = Path();
    t.major = 4;
    t.minor = 1;
    return t;
  }

  base::ScopedTempDir dir_;
  JournalOps ops;
  RecordingReporter reporter;
};

TEST_F(InstallTest, WritesBothDatabasesInOrder) {
  // The forms database already exists, so it is opened, closed and deleted before being created;
  // the resource database does not, so its open is followed straight by create.
  ops.existing = {kForms};
  ASSERT_EQ(Install(GoodApp()), 1);
  EXPECT_EQ(ops.journal, (std::vector<std::string>{
                             "open " + kForms, "close 9", "delete " + kForms, "create " + kForms,
                             "appinfo 128",  // 116, the empty text list to 118, two script tables
                             "write 82",     // 36 + 4 (script table) + 42 (the label)
                             "write 116",    // 40 + 76: the bitmap control's 31-character reference
                             "write 38",     // the MENU record: 8 + 4 + a 26-byte object with no script
                             "close 1", "open " + kResources, "create " + kResources,
                             "write 81",  // the MBAR resource: 32 + 34 + 8 + "Go" + "Top"
                             "write 4",   // the bitmap
                             "close 2"}));
  EXPECT_TRUE(reporter.shown.empty());
  EXPECT_TRUE(reporter.logs.empty());
  ASSERT_EQ(ops.dbs.size(), 2u);
  EXPECT_EQ(ops.dbs[0].request.type, kTypeForms);
  EXPECT_EQ(ops.dbs[0].request.flags, 0u);
  EXPECT_EQ(ops.dbs[1].request.type, kTypeResources);
  EXPECT_EQ(ops.dbs[1].request.flags, kCreateResource);
  // The menu bar is stored under its MBAR id 500 and the bitmap under its control's id 1000.
  EXPECT_EQ(ops.dbs[1].entries[0].recordId, kTypeMenuBar);
  EXPECT_EQ(ops.dbs[1].entries[0].index, 500);
  EXPECT_EQ(ops.dbs[1].entries[1].recordId, kTypeBitmap);
  EXPECT_EQ(ops.dbs[1].entries[1].index, 1000);
  EXPECT_EQ(std::string(ops.dbs[1].entries[1].bytes.begin(), ops.dbs[1].entries[1].bytes.end()), "bits");
}

TEST_F(InstallTest, BackupOptionSetsTheBackupFlag) {
  base::WriteFileAtomic(Path(), GoodApp());
  AppTarget t = Target();
  // The backup option adds kCreateBackup to both requests, and the given creator shows in both the
  // request and the database name.
  t.options = kOptionBackup;
  t.creator = 0x41424344;
  ASSERT_EQ(InstallApplication(t, ops, reporter), 1);
  EXPECT_EQ(ops.dbs[0].request.flags, kCreateBackup);
  EXPECT_EQ(ops.dbs[1].request.flags, kCreateBackup | kCreateResource);
  EXPECT_EQ(ops.dbs[0].request.name, "EABCD0401$MY_APP");
  EXPECT_EQ(ops.dbs[0].request.creator, 0x41424344u);
}

// Every failure: the messages the dialog shows (0 for the "Unable to
// generate" box), the result, and whether anything reached the handheld.
struct FailureCase {
  const char* name;
  // Returns nullopt to leave no file at all.
  std::function<std::optional<std::vector<uint8_t>>()> file;
  std::function<void(JournalOps&)> setUp;
  // Compared as a whole, so order and count both matter.
  std::vector<int> codes;
  int32_t result;
  // Whether the ops journal records any call at all.
  bool touchesHandheld;
};

std::vector<FailureCase> FailureCases() {
  // Leaves the fake ops at their defaults.
  const auto none = [](JournalOps&) {};
  return {
      {"missing file", [] { return std::nullopt; }, none, {1000}, 0, false},
      {"wrong tag",
       [] {
         auto f = GoodApp();
         // Overwrites the last byte of the QLAP tag.
         f[3] = 'X';
         return f;
       },
       none, {1010}, 0, false},
      {"three bytes", [] { return std::vector<uint8_t>{'Q', 'L', 'A'}; }, none, {1010}, 0, false},
      {"version 53", [] { return Start(0, 0, 53).Take(); }, none, {1020}, 0, false},
      {"table count that lies",
       [] {
         DudWriter w(278);
         // A version 278 header by hand: after the name come valueB, the second-text flag 0 and
         // values C to G, seven u16s.
         w.Tag("QLAP").U32(278).U32(0).Str("x").U32(0).U16(0).U16(0).U16(0).U16(0).U16(0).U16(0).U16(0);
         // No forms, no menu bars, then a table count of 1,000,000 with no tables behind it.
         w.U32(0).U32(0).U32(1000000);
         return w.Take();
       },
       none, {0}, 0, false},
      {"trailer outside the file",
       [] {
         DudWriter w = Start(0, 0);
         // Sits where the trailer's byte count belongs, and 0xFFF0 reaches back past the start of
         // the file.
         w.U16(0xFFF0);
         return w.Take();
       },
       none, {0}, 0, false},
      {"block of 64,513 bytes",
       [] {
         DudWriter w(258);
         DudHeader h;
         // At 258 the header ends with the tables, and 1462 fields of 44 bytes make one very large
         // table.
         h.tables = {DudTable{"T", 0, 0, 0, 0, std::vector<testing::DudField>(1462)}};
         // Sets the presence flag to 1 with a zero-length text.
         h.secondText = "";
         w.Header(h);
         return w.Take();
       },
       none, {0}, 0, false},
      {"header script signature",
       [] {
         auto w = Start(0, 0);
         auto f = w.Take();
         // The first script table starts right after the empty text list.
         const std::string_view bytes(reinterpret_cast<const char*>(f.data()), f.size());
         // The name holds no RCSS, so the first match is the first script's tag; only its first
         // byte changes.
         f[bytes.find("RCSS")] = 'X';
         DudWriter t(278);
         // The edited bytes are rewrapped so that a trailer follows and only the signature is
         // wrong.
         t.Raw(std::string(f.begin(), f.end())).Trailer("", 0);
         return t.Take();
       },
       none, {1250, 0}, 0, false},
      // Before version 275 no trailer tells that the file was cut short.
      {"file cut short after version 275", [] { return Start(1, 0).Take(); }, none, {0}, 0, false},
      {"file ends inside a form",
       [] {
         // Version 274 writes no trailer, so the cut shows only when the second form's five
         // controls are missing.
         DudWriter w = Start(2, 0, 274);
         LabelForm(w);
         w.Form(1, 2, 3, 4, 5, {DudScript{}});
         return w.Take();
       },
       none, {1040}, 0, false},
      {"file ends inside the menu bars",
       [] {
         // Two menu bars are declared and only one is written.
         DudWriter w = Start(1, 2, 274);
         LabelForm(w);
         OneMenuBar(w);
         return w.Take();
       },
       none, {1440}, 0, false},
      {"form with a wrong tag",
       [] {
         DudWriter w = Start(2, 0);
         // The first form is only the bad tag; the second is a valid label form.
         w.Tag("FORX");
         LabelForm(w).Trailer("", 0);
         return w.Take();
       },
       none, {1040}, 1, true},
      {"unknown control kind",
       [] {
         DudWriter w = Start(2, 0);
         // Type 18 is not among the control kinds the reader copies.
         w.Form(0, 0, 0, 0, 1, {DudScript{}}).Control(18, 0, {});
         LabelForm(w).Trailer("", 0);
         return w.Take();
       },
       none, {1100}, 1, true},
      {"form script signature",
       [] {
         DudWriter w = Start(1, 0);
         // The form's script table counts one script, tagged RCSX, with length 0.
         w.Tag("FORM").U16(0).U16(0).U16(0).U16(0).U16(1).Tag("RCSX").U32(0).Trailer("", 0);
         return w.Take();
       },
       none, {1250, 1100}, 1, true},
      {"long string",
       [] {
         DudWriter w = Start(1, 0);
         // 1030 characters, more than the 1023 the reader keeps.
         LabelForm(w, std::string(1030, 'L')).Trailer("", 0);
         return w.Take();
       },
       none, {1050}, 1, true},
      {"wrong menu-bar tag",
       [] {
         DudWriter w = Start(0, 1);
         w.Tag("MBAX").Trailer("", 0);
         return w.Take();
       },
       none, {1440}, 1, true},
      {"wrong menu tag",
       [] {
         DudWriter w = Start(0, 1);
         w.MenuBar(1, 1).Tag("MENX").Trailer("", 0);
         return w.Take();
       },
       none, {1450}, 1, true},
      {"wrong item tag",
       [] {
         DudWriter w = Start(0, 1);
         w.MenuBar(1, 1).Menu("M", 1, false, 1).Tag("MITX").Trailer("", 0);
         return w.Take();
       },
       none, {1460}, 1, true},
      {"forms database cannot be created", GoodApp, [](JournalOps& o) { o.failCreate = {kForms}; },
       {1030, 1090, 1100}, 1, true},
      {"resource database cannot be created", GoodApp, [](JournalOps& o) { o.failCreate = {kResources}; },
       {1030}, 1, true},
      {"application-info block not written", GoodApp, [](JournalOps& o) { o.failAppInfo = true; }, {1090}, 1,
       true},
      {"record not written", GoodApp, [](JournalOps& o) { o.failWrite = 1; }, {1100}, 1, true},
  };
}

TEST_F(InstallTest, EveryFailure) {
  for (const FailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.name);
    // Every case starts from fresh ops and reporter, both databases present and no file left over
    // from the case before.
    ops = JournalOps{};
    ops.existing = {kForms, kResources};
    c.setUp(ops);
    reporter = RecordingReporter{};
    std::filesystem::remove(Path());
    EXPECT_EQ(Install(c.file()), c.result);
    EXPECT_EQ(reporter.codes, c.codes);
    // An empty journal means no database call was made.
    EXPECT_EQ(!ops.journal.empty(), c.touchesHandheld);
    if (c.result == 0) {
      // Result 0 gives the one failed-copy log line and leaves both existing databases in place.
      EXPECT_EQ(reporter.logs, std::vector<std::string>{kFailedLine});
      // The application already on the handheld stays.
      EXPECT_EQ(ops.existing.size(), 2u);
    } else {
      EXPECT_TRUE(reporter.logs.empty());
    }
  }
}

TEST_F(InstallTest, MessagesNameThePathOrTheDatabase) {
  // Error 1000 names the file path; error 1030 names the handheld database.
  EXPECT_EQ(Install(std::nullopt), 0);
  EXPECT_EQ(reporter.shown,
            std::vector<std::string>{"Error 1000: Could not open specified application file - " + Path()});
  reporter = RecordingReporter{};
  ops.failCreate = {kResources};
  EXPECT_EQ(Install(GoodApp()), 1);
  EXPECT_EQ(reporter.shown,
            std::vector<std::string>{"Error 1030: Could not create file on handheld - ELBQL0401#MY_APP"});
}

TEST_F(InstallTest, AfterAFailedBlockOnlyAnEmptyMenuRecord) {
  // The application-info block fails after the forms database has been created.
  ops.failAppInfo = true;
  ASSERT_EQ(Install(GoodApp()), 1);
  ASSERT_EQ(ops.dbs.size(), 2u);
  ASSERT_EQ(ops.dbs[0].entries.size(), 1u);
  // The forms database keeps only the MENU tag and four zero bytes, and no resource is written.
  EXPECT_EQ(testing::Hex(ops.dbs[0].entries[0].bytes), "4D454E5500000000");
  EXPECT_TRUE(ops.dbs[1].entries.empty());
}

TEST_F(InstallTest, LongStringKeeps1023BytesAndReadsOn) {
  DudWriter w = Start(2, 0);
  // The first label is cut to 1023 characters plus a zero byte, entry size 36 + 1024, and reading
  // goes on to the second form.
  LabelForm(w, std::string(1030, 'L'));
  LabelForm(w, "after").Trailer("", 0);
  ASSERT_EQ(Install(w.Take()), 1);
  ASSERT_EQ(ops.dbs[0].entries.size(), 3u);
  const auto& first = ops.dbs[0].entries[0].bytes;
  EXPECT_EQ(testing::Be16(first, 40 + 6), 36 + 1024);
  const auto& second = ops.dbs[0].entries[1].bytes;
  // The second record's entry starts at 40 and its text 36 bytes into the entry.
  EXPECT_EQ(std::string(second.begin() + 40 + 36, second.begin() + 40 + 41), "after");
}

TEST_F(InstallTest, FailedResourceWriteEndsTheResources) {
  DudWriter w = Start(2, 0);
  BitmapForm(w, 1);
  BitmapForm(w, 2).Trailer("", 0);
  ops.failWrite = 4;  // two forms and the MENU record pass; the first bitmap fails
  ASSERT_EQ(Install(w.Take()), 1);
  // Neither bitmap is stored, the resource database is still closed, and nothing is shown.
  EXPECT_TRUE(ops.dbs[1].entries.empty());
  EXPECT_EQ(ops.journal.back(), "close 2");
  EXPECT_TRUE(reporter.shown.empty());
}

// A whole install on the simulated handheld, then the same file again: the
// second install replaces the first.
TEST(InstallOnHandheld, DatabasesOnTheDevice) {
  // SampleApplication(3, 2) gives three forms with bitmap ids 1000 to 1002, two tables and two
  // menu bars.
  base::ScopedRoot root;
  const auto folder = root.Path() / "device";
  handheld::Device::Create(folder);
  const auto file = root.Path() / "My App.dud";
  base::WriteFileAtomic(file, testing::SampleApplication(3, 2));
  AppTarget t;
  t.path = file.string();
  t.major = 4;
  t.minor = 1;
  t.options = kOptionBackup;
  // Each round reopens the device, so the second install finds the databases the first one left.
  for (int round = 0; round < 2; ++round) {
    auto device = handheld::Device::Open(folder);
    testing::DeviceOps ops(*device);
    RecordingReporter reporter;
    ASSERT_EQ(InstallApplication(t, ops, reporter), 1);
    EXPECT_TRUE(reporter.shown.empty());
  }
  auto device = handheld::Device::Open(folder);
  const auto forms = device->FindDatabase(kForms);
  const auto resources = device->FindDatabase(kResources);
  ASSERT_NE(forms, 0u);
  ASSERT_NE(resources, 0u);
  handheld::DatabaseInfo info;
  ASSERT_EQ(device->GetDatabaseInfo(forms, info), 0);
  EXPECT_EQ(info.type, kTypeForms);
  EXPECT_EQ(info.creator, kCreatorLbql);
  EXPECT_EQ(info.attributes & 0x0008, 0x0008);
  // The counts are those of a single install, so the second install replaced the first rather than
  // adding to it.
  uint32_t count = 0;
  ASSERT_EQ(device->DatabaseSize(forms, &count, nullptr, nullptr), 0);
  EXPECT_EQ(count, 4u);  // three forms and the MENU record
  ASSERT_EQ(device->DatabaseSize(resources, &count, nullptr, nullptr), 0);
  EXPECT_EQ(count, 2u + 3u);  // two menu bars, three bitmaps
}

}  // namespace
}  // namespace fl::qlapp
