// The dispatch interfaces _Skribbel and _Pdb: a host sets, reads and calls
// every member of the two controls by name.
#include <gtest/gtest.h>

#include <filesystem>

#include "inkcontrol/pdb_control.h"
#include "inkcontrol/skribbel.h"
#include "platform/base/msgbox.h"
#include "platform/base/testing/temp.h"
#include "platform/com/com_error.h"

namespace fl::ink {
namespace {

namespace fs = std::filesystem;
using com::Variant;

// Runs f and returns the number of the com::ComError it throws, or 0 when it returns normally;
// exceptions of any other type are not caught and fail the test.
int32_t DispatchErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const com::ComError& e) {
    return e.Number();
  }
  return 0;
}

// Collects the member names in the order the dispatch lists them, so the comparisons below also
// check that order.
std::vector<std::string> Names(const com::Dispatch& d) {
  std::vector<std::string> out;
  for (const com::MemberInfo& m : d.Members()) out.push_back(m.name);
  return out;
}

TEST(SkribbelDispatch, EveryMemberByName) {
  Skribbel ink("/lib");
  // The properties are initialised before any member is read or written, so the checks start from
  // the control's initial values.
  ink.InitProperties();
  com::Dispatch& d = ink.Dispatch();
  // Ten names: the properties and methods of the control's interface, listed in the dispatch's own
  // order.
  EXPECT_EQ(Names(d), (std::vector<std::string>{"DataChanged", "SaveBitmap", "ShowTbox",
                                                "ShowPalette", "Skribbel", "EraseInk",
                                                "RunTimeMenu", "CreateColorInk", "LoadBitmap",
                                                "ResizeInk"}));
  // Booleans read as True or False whatever form they were given in.
  d.Put("showtbox", Variant("True"));
  EXPECT_TRUE(ink.ShowTbox());
  // Showing the toolbox changes the control's height to the with-tools value, not only the flag.
  EXPECT_EQ(ink.HeightTwips(), kWithToolsHeightTwips);
  // An int16 of -1 counts as true, and showing the palette widens the control.
  d.Put("ShowPalette", Variant(int16_t{-1}));
  EXPECT_EQ(ink.WidthTwips(), kWithPaletteWidthTwips);
  d.Put("RunTimeMenu", Variant(false));
  EXPECT_FALSE(d.Get("RunTimeMenu").ToBool());
  // The number 0 reads as false.
  d.Put("CreateColorInk", Variant(0));
  EXPECT_FALSE(ink.CreateColorInk());
  d.Put("DataChanged", Variant(true));
  EXPECT_TRUE(d.Get("DataChanged").ToBool());

  // ResizeInk takes two arguments; the pad ends up 10 × 160, not the 5 × 300 that was passed.
  std::vector<Variant> size = {Variant(5), Variant(300)};
  d.Call("ResizeInk", size);
  EXPECT_EQ(ink.Pad().Width(), 10);
  EXPECT_EQ(ink.Pad().Height(), 160);

  // The picture as bytes, and back: a write clears DataChanged.
  const Variant bytes = d.Get("Skribbel");
  ASSERT_EQ(bytes.Type(), com::VarType::kBytes);
  // A pad 10 pixels wide needs 2 bytes a row at 1 bit a pixel: 16 header bytes + 2 × 160 rows =
  // 336.
  EXPECT_EQ(bytes.ToBytes().size(), 16u + 2u * 160u);  // mono: 2 bytes a row
  // Writing back the bytes just read gives the same picture, and the write clears DataChanged,
  // which was set true above.
  d.Put("Skribbel", bytes);
  EXPECT_FALSE(ink.DataChanged());

  base::ScopedTempDir dir;
  std::vector<Variant> saved = {Variant((dir.Path() / "pad.bmp").string())};
  // SaveBitmap returns False when it saves and True when it cannot, as for a folder that does not
  // exist.
  EXPECT_FALSE(d.Call("SaveBitmap", saved).ToBool());
  EXPECT_TRUE(fs::exists(dir.Path() / "pad.bmp"));
  std::vector<Variant> nowhere = {Variant((dir.Path() / "no" / "pad.bmp").string())};
  EXPECT_TRUE(d.Call("SaveBitmap", nowhere).ToBool());
  std::vector<Variant> missing = {Variant((dir.Path() / "missing.gif").string())};
  // LoadBitmap on a missing file also returns True, and it still marks the data as changed.
  EXPECT_TRUE(d.Call("LoadBitmap", missing).ToBool());
  EXPECT_TRUE(ink.DataChanged());
  EXPECT_EQ(d.Call("EraseInk", {}).Type(), com::VarType::kEmpty);

  std::vector<Variant> one = {Variant(1)};
  std::vector<Variant> tooBig = {Variant(40000), Variant(1)};
  // ResizeInk with one argument raises the wrong-argument-count error rather than using a default.
  EXPECT_EQ(DispatchErrorOf([&] { d.Call("ResizeInk", one); }), com::kErrWrongArgumentCount);
  // A width of 40000 raises error number 6, not the argument-count error.
  EXPECT_EQ(DispatchErrorOf([&] { d.Call("ResizeInk", tooBig); }), 6);
  // An unknown name raises member-not-found.
  EXPECT_EQ(DispatchErrorOf([&] { d.Get("Nothing"); }), com::kErrMemberNotFound);
}

TEST(PdbDispatch, EveryMemberByName) {
  // The sink takes the message box the control shows when it is made, so the test shows no box.
  base::ScopedMessageBoxSink sink;
  PdbControl pdb;
  com::Dispatch& d = pdb.Dispatch();
  EXPECT_EQ(Names(d), (std::vector<std::string>{
                          "Record", "DbName", "DbType", "DbCreator", "DbCreationDate",
                          "DbModificationDate", "RecCount", "RecAttributes", "RecCategory",
                          "RecUniqueID", "DbAttributes", "RecAddnew", "OpenPdbFile",
                          "SavePdbFile", "RecSwapRecords", "RecDelete", "RecInsert",
                          "AppInfoSize", "RecSize", "DBCreateNew", "DBCLose", "AppInfo"}));
  // The three database strings start empty and keep 300 characters as given, with no cut-off.
  for (const char* name : {"DbName", "DbType", "DbCreator"}) {
    EXPECT_EQ(d.Get(name).ToText(), "");
    d.Put(name, Variant(std::string(300, 'x')));
    EXPECT_EQ(d.Get(name).ToText(), std::string(300, 'x'));
  }
  // What a member does: raise "Database Not Open" (-1) or return 0.
  struct Case {
    const char* name;
    std::vector<Variant> args;
    int32_t error;
  };
  // The last RecCount comes after DBCreateNew and DBCLose have both returned 0, and it still
  // raises Database Not Open.
  const std::vector<Case> calls = {
      {"Record", {Variant(0)}, -1},          {"Record", {Variant(0), Variant(1)}, -1},
      {"RecCount", {}, -1},                  {"RecAttributes", {Variant(1)}, -1},
      {"RecAttributes", {Variant(1), Variant(2)}, -1},
      {"RecCategory", {Variant(1)}, -1},     {"RecCategory", {Variant(1), Variant(2)}, -1},
      {"RecUniqueID", {Variant(1)}, -1},     {"RecUniqueID", {Variant(1), Variant(2)}, -1},
      {"RecAddnew", {}, -1},                 {"SavePdbFile", {Variant("x.pdb")}, -1},
      {"RecSwapRecords", {Variant(1), Variant(2)}, -1},
      {"RecDelete", {Variant(1)}, -1},       {"RecInsert", {Variant(1)}, -1},
      {"AppInfoSize", {}, -1},               {"RecSize", {Variant(1)}, -1},
      {"OpenPdbFile", {Variant("x.pdb")}, 0}, {"DBCreateNew", {}, 0},
      {"DBCLose", {}, 0},                    {"RecCount", {}, -1},
  };
  // The arguments are copied because Call takes them as a non-const vector. The -99 only shows in
  // a failure message.
  for (const Case& c : calls) {
    std::vector<Variant> args = c.args;
    int32_t result = -99;
    try {
      result = d.Call(c.name, args).ToInt32();
      EXPECT_EQ(c.error, 0) << c.name << " returned " << result;
      EXPECT_EQ(result, 0) << c.name;
    } catch (const com::ComError& e) {
      EXPECT_EQ(e.Number(), c.error) << c.name;
      EXPECT_EQ(e.Source(), "Pdb Object") << c.name;
      EXPECT_EQ(e.Description(), "Database Not Open") << c.name;
    }
  }
  // These four members raise -1 both when read and when written, reached through Get and Put
  // rather than Call.
  for (const char* name : {"DbCreationDate", "DbModificationDate", "DbAttributes", "AppInfo"}) {
    EXPECT_EQ(DispatchErrorOf([&] { d.Get(name); }), -1) << name;
    EXPECT_EQ(DispatchErrorOf([&] { d.Put(name, Variant(1)); }), -1) << name;
  }
  // Record needs an index, so reading it as a plain property raises the wrong-argument-count
  // error.
  EXPECT_EQ(DispatchErrorOf([&] { d.Get("Record"); }), com::kErrWrongArgumentCount);
}

}  // namespace
}  // namespace fl::ink
