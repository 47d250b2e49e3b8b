// The Access bridge control: open, create when the open fails, the single
// slot, the drop after an open, errors through M_error, and the class made
// by ProgID from Dralven.dll.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "bridge/dralven.h"
#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"
#include "platform/com/class_registry.h"
#include "platform/jet/error.h"
#include "platform/jet/file_kind.h"

namespace fl::bridge {
namespace {

namespace fs = std::filesystem;
using jet::FileKind;

// Each test gets its own temporary directory and a fresh control, and File names a path inside
// that directory.
class DralvenTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return (dir_.Path() / name).string(); }
  // Creates a 4.0 database with one table per name, each with a single Long field "a", and closes
  // it so the file is whole before the control opens it.
  void MakeTables(const std::string& file, const std::vector<std::string>& tables) {
    jet::Database db = ThreadEngine().CreateDatabase(file, jet::kLangGeneral, jet::kDbVersion40);
    for (const std::string& t : tables) {
      jet::TableDef def;
      def.name = t;
      def.fields.push_back(jet::Field{"a", jet::FieldType::kLong, 4, false, false, {}});
      db.AppendTableDef(def);
    }
    db.Close();
  }
  // Declared before ctl_, so ctl_ is destroyed first and closes its databases while the directory
  // still exists.
  base::ScopedTempDir dir_{"fl-dralven-"};
  DralvenCtl ctl_;
};

TEST_F(DralvenTest, CreatesTheGenerationMdbVersionAsks) {
  struct Case {
    int32_t mdbVersion;
    FileKind kind;
  } cases[] = {{kDb97, FileKind::kWrittenJet3}, {kDb2000, FileKind::kWrittenJet4}, {5, FileKind::kWrittenJet3}};
  int n = 0;
  for (const Case& c : cases) {
    // A fresh name each round makes every call a create rather than an open.
    const std::string file = File("new" + std::to_string(n++) + ".mdb");
    ctl_.PutDbCreate(1);
    ctl_.PutMdbVersion(c.mdbVersion);
    jet::Database db = ctl_.GetDB40(file);
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(ctl_.M_error(), 0);
    EXPECT_EQ(ctl_.M_errorStr(), "");
    EXPECT_EQ(jet::ClassifyFile(file), c.kind) << c.mdbVersion;
  }
}

TEST_F(DralvenTest, WithoutDbCreateAMissingFileIsAnErrorAndASuccessClearsIt) {
  jet::Database db = ctl_.GetDB40(File("missing.mdb"));
  EXPECT_FALSE(db.IsOpen());
  // Without DbCreate the open's own error stays, and its text names the file.
  EXPECT_EQ(ctl_.M_error(), jet::kErrFileNotFound);
  EXPECT_NE(ctl_.M_errorStr().find("missing.mdb"), std::string::npos);
  EXPECT_FALSE(fs::exists(File("missing.mdb")));
  MakeTables(File("there.mdb"), {"T"});
  // A later success resets M_error to 0 and M_errorStr to empty.
  db = ctl_.GetDB40(File("there.mdb"));
  EXPECT_TRUE(db.IsOpen());
  EXPECT_EQ(ctl_.M_error(), 0);
  EXPECT_EQ(ctl_.M_errorStr(), "");
}

TEST_F(DralvenTest, CreateWhenOpenFailsNeverDestroysAnExistingFile) {
  const std::string bytes = "a file that is no database, but somebody's";
  std::ofstream(File("corrupt.mdb")) << bytes;
  ctl_.PutDbCreate(1);
  // The open fails on the stray bytes, and the create then refuses the existing file.
  EXPECT_FALSE(ctl_.GetDB40(File("corrupt.mdb")).IsOpen());
  EXPECT_EQ(ctl_.M_error(), jet::kErrDatabaseExists);  // the create's error, not the open's
  EXPECT_FALSE(ctl_.GetDB40Old(File("corrupt.mdb")).IsOpen());
  EXPECT_EQ(ctl_.M_error(), jet::kErrDatabaseExists);
  EXPECT_EQ(base::ReadWholeText(File("corrupt.mdb")), bytes);
  // A Jet 4 file of ours is opened by the bridge, not replaced.
  MakeTables(File("kept.mdb"), {"T"});
  // MdbVersion matters only when creating, so an existing 4.0 file still opens as generation 4.
  ctl_.PutMdbVersion(kDb97);
  jet::Database db = ctl_.GetDB40(File("kept.mdb"));
  ASSERT_TRUE(db.IsOpen());
  EXPECT_EQ(db.Generation(), 4);
  EXPECT_TRUE(db.HasTable("T"));
}

TEST_F(DralvenTest, GetDB40OldDropsTheNamedTableAfterAnOpenOnly) {
  MakeTables(File("two.mdb"), {"T", "U"});
  // Lowercase "t" still drops T, so the engine matches the table name without regard to case.
  ctl_.PutM_Tablename("t");
  jet::Database db = ctl_.GetDB40Old(File("two.mdb"));
  ASSERT_TRUE(db.IsOpen());
  EXPECT_EQ(db.TableNames(), std::vector<std::string>{"U"});
  EXPECT_EQ(ctl_.M_error(), 0);
  // A name with no table is ignored: the database stays as it is and M_error stays 0.
  ctl_.PutM_Tablename("Nope");
  db = ctl_.GetDB40Old(File("two.mdb"));
  EXPECT_EQ(db.TableNames(), std::vector<std::string>{"U"});
  EXPECT_EQ(ctl_.M_error(), 0);
  // A missing file is created even with DbCreate 0, and nothing is dropped.
  ctl_.PutM_Tablename("T");
  db = ctl_.GetDB40Old(File("fresh.mdb"));
  ASSERT_TRUE(db.IsOpen());
  EXPECT_EQ(ctl_.M_error(), 0);
  // MdbVersion is still at its default 0, so the created file is 4.0.
  EXPECT_EQ(db.Generation(), 4);
}

TEST_F(DralvenTest, TheNextCallClosesTheDatabaseHandedOutBefore) {
  MakeTables(File("a.mdb"), {"A"});
  MakeTables(File("b.mdb"), {"B"});
  jet::Database a = ctl_.GetDB40(File("a.mdb"));
  // The second open closes a before opening b, so a stops answering.
  jet::Database b = ctl_.GetDB40(File("b.mdb"));
  EXPECT_FALSE(a.IsOpen());
  try {
    a.TableNames();
    ADD_FAILURE() << "a closed database answered";
  } catch (const com::ComError& e) {
    // The closed handle raises kErrObjectInvalid from TableNames.
    EXPECT_EQ(e.Number(), jet::kErrObjectInvalid);
  }
  EXPECT_TRUE(b.IsOpen());
  ctl_.Letit();
  EXPECT_FALSE(b.IsOpen());
  ctl_.Letit();  // twice is fine
}

TEST_F(DralvenTest, PropertiesHoldSixteenBits) {
  EXPECT_EQ(ctl_.MdbVersion(), kDb2000);
  EXPECT_EQ(ctl_.DbCreate(), 0);
  try {
    // 70000 is outside 16 bits, and the rejected put leaves MdbVersion at its earlier value.
    ctl_.PutMdbVersion(70000);
    ADD_FAILURE() << "70000 was accepted";
  } catch (const com::ComError& e) {
    EXPECT_EQ(e.Number(), com::kErrOverflow);
  }
  EXPECT_EQ(ctl_.MdbVersion(), kDb2000);
  // -1 fits in 16 bits and is stored unchanged.
  ctl_.PutMdbVersion(-1);
  EXPECT_EQ(ctl_.MdbVersion(), -1);
}

TEST_F(DralvenTest, GetDB40DBFOpensADbaseFolderInItsOwnSlot) {
  // This failure in the Access slot leaves the dBase slot untouched.
  jet::Database access = ctl_.GetDB40(File("keep.mdb"));  // missing: fails, the dBase slot is apart
  jet::TableDef def;
  def.name = "cust";
  def.fields.push_back(jet::Field{"NAME", jet::FieldType::kText, 10, false, true, {}});
  jet::Database db = ctl_.GetDB40DBF(dir_.Path().string());
  ASSERT_TRUE(db.IsOpen());
  EXPECT_EQ(ctl_.M_error(), 0);
  // Appending a table to the dBase folder writes a .dbf file named after it.
  db.AppendTableDef(def);
  EXPECT_TRUE(fs::exists(dir_.Path() / "cust.dbf"));
  // The next call closes the database the slot held.
  jet::Database missing = ctl_.GetDB40DBF(File("no such folder"));
  EXPECT_FALSE(missing.IsOpen());
  // The held database is closed before the failed open, so db is closed even though the new folder
  // does not exist.
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(ctl_.M_error(), jet::kErrBadPath);
  EXPECT_NE(ctl_.M_errorStr(), "");
}

TEST(DralvenLibraryTest, MadeByProgIdFromItsLibrary) {
  base::ScopedTempDir root("fl-dralven-root-");
  ::setenv("FERROLINK_ROOT", root.Path().c_str(), 1);
  // The class is registered with the library's path before any instance is made.
  com::RegisterClass(kProgId, fs::path(FL_BIN_DIR) / "Dralven.dll");
  {
    // The ProgID is given in lowercase, and the library compares it with strcasecmp.
    com::ComPtr<DralvenCtl> ctl = com::CreateInstanceAs<DralvenCtl>("dralven.dralvenctl");
    ASSERT_TRUE(ctl);
    ctl->PutDbCreate(1);
    jet::Database db = ctl->GetDB40((root.Path() / "made.mdb").string());
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(ctl->M_error(), 0);
  }
  ::unsetenv("FERROLINK_ROOT");
}

}  // namespace
}  // namespace fl::bridge

#include "bridge/dralven_dispatch.h"

namespace fl::bridge {
namespace {

TEST(DralvenDispatchTest, EveryMemberByItsIdentifier) {
  // The table's member order must match kDispatchMembers entry for entry, and every listed
  // identifier must map back to its name.
  const auto& members = DralvenDispatchTable().Members();
  ASSERT_EQ(members.size(), std::size(kDispatchMembers));
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].name, kDispatchMembers[i].name);
    EXPECT_EQ(MemberName(kDispatchMembers[i].dispid), kDispatchMembers[i].name);
  }
  EXPECT_EQ(MemberName(0x60030002), std::nullopt);

  base::ScopedTempDir dir("fl-dralven-disp-");
  DralvenCtl ctl;
  com::DispatchObject<DralvenCtl> d(ctl, DralvenDispatchTable());
  d.Put(*MemberName(kDispDbCreate), int16_t{1});
  // A lowercase name reaches the same property, and MdbVersion 1 makes GetDB40 create a 3.0 file.
  d.Put("mdbversion", int16_t{1});
  std::vector<com::Variant> args = {com::Variant((dir.Path() / "late.mdb").string())};
  d.Call(*MemberName(kDispGetDB40), args);
  EXPECT_EQ(d.Get("M_error").ToInt32(), 0);
  EXPECT_EQ(jet::ClassifyFile(dir.Path() / "late.mdb"), jet::FileKind::kWrittenJet3);
  try {
    // A 32-bit value passes the dispatch put and is then rejected by the control's own 16-bit
    // check.
    d.Put("MdbVersion", int32_t{70000});
    ADD_FAILURE() << "70000 was accepted";
  } catch (const com::ComError& e) {
    EXPECT_EQ(e.Number(), com::kErrOverflow);
  }
}

}  // namespace
}  // namespace fl::bridge

#include "platform/com/dispatch.h"

namespace fl::bridge {
namespace {

// Runs fn and gives the number of any ComError it raises, or 0 if none. Any other exception passes
// through.
template <class Fn>
int32_t ErrorOf(Fn&& fn) {
  try {
    fn();
  } catch (const com::ComError& e) {
    return e.Number();
  }
  return 0;
}

// A late-bound caller makes the bridge by ProgID, calls it by its fixed
// identifiers and gets the Database as an object whose members answer; the
// next open of the slot closes it under that caller, who then hears 3420.
TEST_F(DralvenTest, ALateBoundCallerGetsTheDatabaseByIdentifier) {
  ::setenv("FERROLINK_ROOT", dir_.Path().c_str(), 1);
  com::RegisterClass(kProgId, fs::path(FL_BIN_DIR) / "Dralven.dll");
  {
    const std::shared_ptr<com::Dispatch> bridge =
        com::DispatchOf(com::CreateInstance(kProgId));
    EXPECT_EQ(bridge->ClassName(), "DralvenCtl");
    for (const DispatchMember& m : kDispatchMembers) {
      // Every fixed identifier maps back to its member name on the object made by ProgID.
      EXPECT_EQ(com::NameOfId(*bridge, m.dispid), m.name);
    }
    auto call = [&](int32_t dispid, std::vector<com::Variant> args) {
      return bridge->Call(com::NameOfId(*bridge, dispid), args);
    };
    const std::string file = File("late.mdb");
    MakeTables(file, {"T", "U"});

    const com::Variant got = call(kDispGetDB40, {com::Variant(file)});
    ASSERT_EQ(got.Type(), com::VarType::kObject);
    const std::shared_ptr<com::Dispatch> db = got.ToObject();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->ClassName(), "Database");
    EXPECT_EQ(db->Get("Name").ToText(), file);
    EXPECT_EQ(db->Get("Version").ToText(), "4.0");
    EXPECT_TRUE(db->Get("Updatable").ToBool());
    const std::shared_ptr<com::Dispatch> tables = db->Get("TableDefs").ToObject();
    EXPECT_EQ(tables->Get("Count").ToInt32(), 2);
    std::vector<com::Variant> byName = {com::Variant("u")};
    // Item by name matches without regard to case and returns the stored spelling, while Item by
    // index counts from 0.
    EXPECT_EQ(tables->Call("Item", byName).ToObject()->Get("Name").ToText(), "U");
    std::vector<com::Variant> byIndex = {com::Variant(0)};
    EXPECT_EQ(tables->Call("Item", byIndex).ToObject()->Get("Name").ToText(), "T");
    std::vector<com::Variant> beyond = {com::Variant(2)};
    // Index 2 is one past the two tables, so it raises not-found.
    EXPECT_EQ(ErrorOf([&] { tables->Call("Item", beyond); }), jet::kErrNotFound);

    // The next open of the slot closes the database under its first user.
    const std::shared_ptr<com::Dispatch> again = call(kDispGetDB40, {com::Variant(file)}).ToObject();
    // Reopening the slot closed db under this caller, so both the collection and the database
    // raise kErrObjectInvalid.
    EXPECT_EQ(ErrorOf([&] { tables->Get("Count"); }), jet::kErrObjectInvalid);
    EXPECT_EQ(ErrorOf([&] { db->Get("TableDefs"); }), jet::kErrObjectInvalid);
    // Name still answers from the handle after the close.
    EXPECT_EQ(db->Get("Name").ToText(), file);
    std::vector<com::Variant> none;
    again->Call("Close", none);
    // Close through the object closes the handle it holds, so its members raise afterward.
    EXPECT_EQ(ErrorOf([&] { again->Get("Version"); }), jet::kErrObjectInvalid);

    // A failed open gives Nothing, and M_error says why.
    const com::Variant missing = call(kDispGetDB40, {com::Variant(File("missing.mdb"))});
    // Nothing is an object-typed variant that holds no object.
    ASSERT_TRUE(missing.IsObject());
    EXPECT_EQ(missing.ToObject(), nullptr);
    EXPECT_EQ(bridge->Get(com::NameOfId(*bridge, kDispMError)).ToInt32(), jet::kErrFileNotFound);
  }
  ::unsetenv("FERROLINK_ROOT");
}

}  // namespace
}  // namespace fl::bridge
