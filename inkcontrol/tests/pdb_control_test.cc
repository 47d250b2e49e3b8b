/*
 * Tests the PDB-object control, which holds only its three database strings. It shows one stop box
 * when it is made. Every record or database member raises Database Not Open, while the open,
 * create and close calls return 0 without opening anything. The control's size is always 32 units
 * of each resize argument.
 */
#include "inkcontrol/pdb_control.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/base/msgbox.h"
#include "platform/com/com_error.h"

namespace fl::ink {
namespace {

TEST(PdbControl, ANewInstanceShowsTheBoxOnceAndKeepsItsStrings) {
  // The list of shown boxes is cleared first, so the count below is only this instance's.
  base::ClearShownMessageBoxes();
  PdbControl pdb;
  const auto boxes = base::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "This Control (Pdb Object)  is Not Yet available");
  EXPECT_EQ(boxes[0].title, " Attention ");
  EXPECT_EQ(boxes[0].style, base::kMbIconStop | base::kMbOk);
  EXPECT_EQ(pdb.DbName(), "");
  EXPECT_EQ(pdb.DbType(), "");
  EXPECT_EQ(pdb.DbCreator(), "");
  // 5000 characters are kept in full.
  const std::string longText(5000, 'z');
  pdb.SetDbCreator(longText);
  pdb.SetDbName("Name");
  pdb.SetDbType("DATA");
  EXPECT_EQ(pdb.DbCreator(), longText);
  EXPECT_EQ(pdb.DbName(), "Name");
  EXPECT_EQ(pdb.DbType(), "DATA");
}

TEST(PdbControl, EveryDatabaseMemberRaisesNotOpen) {
  base::ClearShownMessageBoxes();
  PdbControl pdb;
  const std::vector<std::pair<const char*, std::function<void()>>> members = {
      {"Record", [&] { pdb.Record(0); }},
      {"Record let", [&] { pdb.SetRecord(0, com::Variant(1)); }},
      {"DbCreationDate", [&] { pdb.DbCreationDate(); }},
      {"DbCreationDate let", [&] { pdb.SetDbCreationDate(1); }},
      {"DbModificationDate", [&] { pdb.DbModificationDate(); }},
      {"DbModificationDate let", [&] { pdb.SetDbModificationDate(1); }},
      {"RecCount", [&] { pdb.RecCount(); }},
      {"RecAttributes", [&] { pdb.RecAttributes(0); }},
      {"RecAttributes let", [&] { pdb.SetRecAttributes(0, 1); }},
      {"RecCategory", [&] { pdb.RecCategory(0); }},
      {"RecCategory let", [&] { pdb.SetRecCategory(0, 1); }},
      {"RecUniqueID", [&] { pdb.RecUniqueID(0); }},
      {"RecUniqueID let", [&] { pdb.SetRecUniqueID(0, 1); }},
      {"DbAttributes", [&] { pdb.DbAttributes(); }},
      {"DbAttributes let", [&] { pdb.SetDbAttributes(1); }},
      {"RecAddnew", [&] { pdb.RecAddnew(); }},
      {"SavePdbFile", [&] { pdb.SavePdbFile("/tmp/x.pdb"); }},
      {"RecSwapRecords", [&] { pdb.RecSwapRecords(0, 1); }},
      {"RecDelete", [&] { pdb.RecDelete(0); }},
      {"RecInsert", [&] { pdb.RecInsert(0); }},
      {"AppInfoSize", [&] { pdb.AppInfoSize(); }},
      {"RecSize", [&] { pdb.RecSize(0); }},
      {"AppInfo", [&] { pdb.AppInfo(); }},
      {"AppInfo let", [&] { pdb.SetAppInfo(com::Variant(1)); }},
  };
  for (const auto& [name, call] : members) {
    try {
      call();
      ADD_FAILURE() << name << " raised nothing";
    } catch (const com::ComError& e) {
      EXPECT_EQ(e.Number(), DbNotOpen) << name;
      EXPECT_EQ(e.Source(), "Pdb Object") << name;
      EXPECT_EQ(e.Description(), "Database Not Open") << name;
    }
  }
  // Opening a file that does not exist still returns 0, and the database stays closed, as the next
  // line shows.
  EXPECT_EQ(pdb.OpenPdbFile("/no/such.pdb"), 0);
  EXPECT_THROW(pdb.RecCount(), com::ComError);
  EXPECT_EQ(pdb.DBCreateNew(), 0);
  EXPECT_EQ(pdb.DBCLose(), 0);
  // None of the members above showed a box; the only one is still the constructor's.
  EXPECT_EQ(base::ShownMessageBoxes().size(), 1u);
}

TEST(PdbControl, AnyResizeGivesThirtyTwoPixels) {
  PdbControl pdb;
  // Width is 32 times the first argument and height 32 times the second: 32 × 15 = 480, 32 × 12 =
  // 384, 32 × 20 = 640.
  pdb.OnResize(15, 15);
  EXPECT_EQ(pdb.WidthTwips(), 480);
  EXPECT_EQ(pdb.HeightTwips(), 480);
  pdb.OnResize(12, 20);
  EXPECT_EQ(pdb.WidthTwips(), 384);
  EXPECT_EQ(pdb.HeightTwips(), 640);
}

}  // namespace
}  // namespace fl::ink
