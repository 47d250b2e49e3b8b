// Values written through DAO into the Windows-1252 formats (Jet 3, dBase,
// Text, Excel): a character the code page lacks is stored as "?" and the
// values that held one are said once per file among the database's
// warnings when the file is written; "€" (0x80 there) and plain text are
// stored as they are and say nothing. A Jet 4 file holds every character.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/dao.h"
#include "platform/jet/tests/jet_test_support.h"

namespace fl::jet {

namespace {

namespace fs = std::filesystem;
using testing::MakeField;

const std::string kOmega = "\xCE\xA9";  // Ω: not in Windows-1252
const std::string kEuro = "\xE2\x82\xAC";  // €: 0x80 in Windows-1252

std::string Replaced(size_t values) {
  return std::to_string(values) + (values == 1 ? " value" : " values") +
         " held characters Windows-1252 cannot hold; each such character was written as \"?\"";
}

struct Format {
  const char* name;
  const char* connect;  // "" for a Jet 3 file
  const char* table;
  const char* plain;  // a second table, of "€" and plain text alone
  const char* file;   // the first table's file, or the Access file
};

const Format kFormats[] = {
    {"Jet3", "", "t", "u", "db.mdb"},
    {"Dbase", "Dbase 5.0;", "t", "u", "t.dbf"},
    {"Text", "Text;", "t.csv", "u.csv", "t.csv"},
    {"Excel", "Excel 3.0;", "t.xls", "u.xls", "t.xls"},
};

class ReplacedCharacters : public ::testing::TestWithParam<Format> {
 protected:
  Database Make() {
    const Format& f = GetParam();
    if (*f.connect == '\0') return testing::kDao36.CreateDatabase(Path(f.file), kLangGeneral, kDbVersion30);
    return testing::kDao36.OpenDatabase(dir_.Path(), false, false, f.connect);
  }
  Database Reopen() {
    const Format& f = GetParam();
    if (*f.connect == '\0') return testing::kDao36.OpenDatabase(Path(f.file));
    return testing::kDao36.OpenDatabase(dir_.Path(), false, false, f.connect);
  }
  fs::path Path(const std::string& name) const { return dir_.Path() / name; }
  std::string Bytes(const std::string& name) const {
    const std::vector<uint8_t> b = base::ReadWholeFile(Path(name));
    return std::string(b.begin(), b.end());
  }
  static void Add(Recordset& rs, const std::string& text, const std::string& memo) {
    rs.AddNew();
    rs.Set(0, Value(text));
    if (rs.FieldCount() > 1) rs.Set(1, Value(memo));
    rs.Update();
  }
  TableDef Def(const std::string& name) const {
    TableDef def;
    def.name = name;
    def.fields = {MakeField("T", FieldType::kText, 20)};
    // Memo text goes its own way in Jet 3 and dBase.
    if (GetParam().connect != std::string("Text;") && GetParam().connect != std::string("Excel 3.0;")) {
      def.fields.push_back(MakeField("M", FieldType::kMemo));
    }
    return def;
  }
  base::ScopedTempDir dir_;
};

// Two values hold "Ω" (one of them twice, one in a memo): "?" in the file,
// counted as two values in the one warning of the file, given when the
// file is written; "€" is 0x80 and plain text is itself, and a table of
// those alone says nothing.
TEST_P(ReplacedCharacters, AreStoredAsQuestionMarksAndSaidOncePerFile) {
  const Format& f = GetParam();
  const std::string plainTable = f.plain;
  {
    Database db = Make();
    db.AppendTableDef(Def(f.table));
    db.AppendTableDef(Def(plainTable));
    auto rs = db.OpenRecordset(f.table);
    Add(*rs, "a" + kOmega + "b", "plain");
    Add(*rs, "x" + kEuro + "y", "memo x" + kEuro + "y");
    Add(*rs, "plain", "m" + kOmega + kOmega + "n");
    auto plain = db.OpenRecordset(plainTable);
    Add(*plain, "p" + kEuro + "q", "plain");
    Add(*plain, "plain", "p" + kEuro + "q");
    db.Close();
    const std::string file = Path(f.file).string();
    const size_t values = rs->FieldCount() > 1 ? 2 : 1;
    EXPECT_EQ(db.Warnings(), (std::vector<ReadWarning>{{file, Replaced(values)}}));
  }
  const std::string bytes = Bytes(f.file);
  EXPECT_NE(bytes.find("a?b"), std::string::npos);
  EXPECT_NE(bytes.find("x\x80y"), std::string::npos);
  EXPECT_EQ(bytes.find(kOmega), std::string::npos);
  EXPECT_EQ(bytes.find(kEuro), std::string::npos);
  if (Def(f.table).fields.size() > 1) {
    // The memo's text is in the table's file (Jet 3) or its memo file.
    const std::string memo = *f.connect == '\0' ? bytes : Bytes("t.dbt");
    EXPECT_NE(memo.find("m??n"), std::string::npos);
    EXPECT_NE(memo.find("memo x\x80y"), std::string::npos);
  }
  // Read back: the "?" is what the file holds, the "€" itself.
  Database again = Reopen();
  auto rs = again.OpenRecordset(f.table);
  EXPECT_EQ(rs->Get(0), Value("a?b"));
  rs->MoveNext();
  EXPECT_EQ(rs->Get(0), Value("x" + kEuro + "y"));
  EXPECT_EQ(again.Warnings(), std::vector<ReadWarning>{});
}

// Writes committed apart add to the file's one warning.
TEST_P(ReplacedCharacters, LaterWritesAddToTheFilesOneWarning) {
  const Format& f = GetParam();
  Database db = Make();
  db.AppendTableDef(Def(f.table));
  auto rs = db.OpenRecordset(f.table);
  db.BeginTrans();
  Add(*rs, kOmega, "");
  db.CommitTrans();
  db.BeginTrans();
  Add(*rs, kOmega, "");
  Add(*rs, "plain", "");
  db.CommitTrans();
  Add(*rs, "c" + kOmega, "");
  db.Close();
  EXPECT_EQ(db.Warnings(), (std::vector<ReadWarning>{{Path(f.file).string(), Replaced(3)}}));
}

INSTANTIATE_TEST_SUITE_P(Formats, ReplacedCharacters, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// A dBase row changed in place (the table written again at once) says so
// at once, and a later change adds to the same warning.
TEST(ReplacedCharactersDbase, AChangedRowIsCountedWhenTheTableIsWrittenAgain) {
  base::ScopedTempDir dir;
  Database db = testing::kDao36.OpenDatabase(dir.Path(), false, false, "Dbase 5.0;");
  TableDef def;
  def.name = "t";
  def.fields = {MakeField("T", FieldType::kText, 20)};
  db.AppendTableDef(def);
  auto rs = db.OpenRecordset("t");
  rs->AddNew();
  rs->Set(0, Value("plain"));
  rs->Update();
  db.CommitTrans();
  EXPECT_EQ(db.Warnings(), std::vector<ReadWarning>{});
  rs->Edit();
  rs->Set(0, Value("e" + kOmega));
  rs->Update();
  const std::string file = (dir.Path() / "t.dbf").string();
  EXPECT_EQ(db.Warnings(), (std::vector<ReadWarning>{{file, Replaced(1)}}));
  rs->Edit();
  rs->Set(0, Value("f" + kOmega));
  rs->Update();
  EXPECT_EQ(db.Warnings(), (std::vector<ReadWarning>{{file, Replaced(2)}}));
}

// Jet 3 writes its file at Close: what a rollback undid is not counted.
TEST(ReplacedCharactersJet3, ARolledBackValueIsNotCounted) {
  base::ScopedTempDir dir;
  Database db = testing::kDao36.CreateDatabase(dir.Path() / "db.mdb", kLangGeneral, kDbVersion30);
  TableDef def;
  def.name = "t";
  def.fields = {MakeField("T", FieldType::kText, 20)};
  db.AppendTableDef(def);
  auto rs = db.OpenRecordset("t");
  rs->AddNew();
  rs->Set(0, Value("a" + kOmega));
  rs->Update();
  db.BeginTrans();
  rs->AddNew();
  rs->Set(0, Value("b" + kOmega));
  rs->Update();
  db.Rollback();
  EXPECT_EQ(db.Warnings(), std::vector<ReadWarning>{});  // nothing written yet
  db.Close();
  EXPECT_EQ(db.Warnings(), (std::vector<ReadWarning>{{(dir.Path() / "db.mdb").string(), Replaced(1)}}));
}

// A Jet 4 file keeps UCS-2 text: "Ω" comes back as it went, unsaid.
TEST(ReplacedCharactersJet4, HoldsEveryCharacterAndSaysNothing) {
  base::ScopedTempDir dir;
  const fs::path file = dir.Path() / "db.mdb";
  {
    Database db = testing::kDao36.CreateDatabase(file, kLangGeneral, kDbVersion40);
    TableDef def;
    def.name = "t";
    def.fields = {MakeField("T", FieldType::kText, 20), MakeField("M", FieldType::kMemo)};
    db.AppendTableDef(def);
    auto rs = db.OpenRecordset("t");
    rs->AddNew();
    rs->Set(0, Value("a" + kOmega + "b"));
    rs->Set(1, Value("m" + kOmega + kEuro));
    rs->Update();
    db.Close();
    EXPECT_EQ(db.Warnings(), std::vector<ReadWarning>{});
  }
  Database db = testing::kDao36.OpenDatabase(file);
  auto rs = db.OpenRecordset("t");
  EXPECT_EQ(rs->Get(0), Value("a" + kOmega + "b"));
  EXPECT_EQ(rs->Get(1), Value("m" + kOmega + kEuro));
  EXPECT_EQ(db.Warnings(), std::vector<ReadWarning>{});
}

}  // namespace
}  // namespace fl::jet
