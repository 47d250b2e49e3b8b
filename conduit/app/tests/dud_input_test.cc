// Reading the application file's items: strings at and past their limit,
// counts that lie, and every cut of a whole file read from a block of
// exactly its size, so the sanitizer build sees any read past the end.
#include <gtest/gtest.h>

#include "conduit/app/app_install.h"
#include "conduit/app/dud_input.h"
#include "conduit/app/tests/dud_writer.h"
#include "platform/pdb/tests/pdb_test_support.h"

namespace fl::qlapp {
namespace {

using pdb::testing::ExactBlock;
using testing::DudWriter;

TEST(DudStrings, LimitAndWhatFollows) {
  struct Case {
    size_t length;
    size_t kept;
    int reported;
  };
  for (const Case c : {Case{0, 0, 0}, Case{1023, 1023, 0}, Case{1024, 1023, 1}, Case{65535, 1023, 1}}) {
    SCOPED_TRACE(c.length);
    DudWriter w(278);
    w.Str(std::string(c.length, 's')).U16(0x1234);
    const ExactBlock block(w.Bytes());
    int reported = 0;
    DudInput in(block.Bytes(), [&] { ++reported; });
    EXPECT_EQ(in.String().size(), c.kept);
    EXPECT_EQ(reported, c.reported);
    // The item after the string is read where it starts.
    EXPECT_EQ(in.U16(), 0x1234);
    EXPECT_TRUE(in.AtEnd());
  }
}

TEST(DudStrings, CutShortIsAFileErrorAndMovesNothing) {
  for (const size_t length : {5, 2000}) {
    DudWriter w(278);
    w.Str(std::string(length, 's'));
    auto bytes = w.Take();
    bytes.pop_back();
    const ExactBlock block(bytes);
    int reported = 0;
    DudInput in(block.Bytes(), [&] { ++reported; });
    EXPECT_THROW(in.String(), DudFileError);
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(in.Position(), 2u);
  }
}

TEST(DudCounts, ACountThatLiesFailsAtOnce) {
  const std::vector<uint8_t> bytes(100, 0);
  const ExactBlock block(bytes);
  DudInput in(block.Bytes());
  EXPECT_NO_THROW(in.CheckCount(2, 50, "items"));
  EXPECT_THROW(in.CheckCount(3, 50, "items"), DudFileError);
  EXPECT_THROW(in.CheckCount(0xFFFFFFFFu, 1, "items"), DudFileError);
}

std::vector<uint8_t> App274() {
  DudWriter w(274);
  testing::DudHeader h;
  h.formCount = 2;
  h.menuBarCount = 1;
  h.textList = {"a"};
  h.tables = {testing::DudTable{"T", 1, 2, 3, 4, {testing::DudField{"f", 1, 2, 3, 4}}}};
  w.Header(h);
  testing::DudObject o;
  o.flags = 2;
  o.s1 = "x";
  o.entries = {{1, 2, 0x8000, 0, "e"}};
  o.items = {{1, 2, 3, 4}};
  o.script = {1, 2, 3, "s"};
  w.Form(1, 2, 3, 4, 2, {testing::DudScript{}}).Control(8, 0, {}).Str("t");
  w.Object(o);
  w.Control(7, 1, {}).U16(5).Str("bits");
  w.Form(1, 2, 3, 4, 1, {testing::DudScript{}}).Control(17, 0, {}).U16(1).Script({1, 2, 3, "c"}).Object(o);
  w.MenuBar(1, 1).Menu("M", 1, true, 1).MenuItem("I", "K", 2, o);
  return w.Take();
}

// Every cut of a whole file fails without reading outside it; before
// version 275, where no trailer tells the length, only the whole file
// reads through.
TEST(DudCuts, EveryCutOfAFileFails) {
  AppTarget target;
  target.path = "/a/App.dud";
  for (const auto& whole : {App274(), testing::SampleApplication(2, 1)}) {
    for (size_t size = 0; size <= whole.size(); ++size) {
      const ExactBlock block({whole.data(), size});
      const AppBuild b = ReadApplication(block.Bytes(), target);
      if (size == whole.size()) {
        EXPECT_EQ(b.outcome, AppBuild::Outcome::kOk) << b.cause;
      } else if (whole.size() == App274().size()) {
        EXPECT_NE(b.outcome, AppBuild::Outcome::kOk) << size;
      }
    }
  }
}

}  // namespace
}  // namespace fl::qlapp
