// The one naming rule of the forms engine's handheld databases and of the
// desktop files that stand for them.
#include <gtest/gtest.h>

#include "platform/base/ansi.h"
#include "platform/pdb/db_names.h"

namespace fl::qlapp {
namespace {

constexpr uint32_t kLbql = 0x4C42514C;

const std::string kCafe = "Caf\xC3\xA9";              // é: one byte in the code page
const std::string kGruesse = "Gr\xC3\xBC\xC3\x9F" "e";  // ü, ß
const std::string kEuro = "\xE2\x82\xAC";             // €: 0x80
const std::string kOmega = "\xCE\xA9";                // no byte in the code page
const std::string kSmile = "\xF0\x9F\x98\x80";        // nor an emoji

std::string Times(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(DbNames, EveryNameFollowsTheOneRule) {
  struct Case {
    std::string path;
    uint32_t major, minor;
    char separator;
    std::string handheld;  // "" when the file has no names
    std::string desktop;
  };
  const std::string a21(21, 'a'), A21(21, 'A');
  const std::vector<Case> cases = {
      {"/apps/Orders.dud", 4, 1, '$', "ELBQL0401$ORDERS", "/apps/ELBQL0401$ORDERS.PDB"},
      {"/apps/Orders.dud", 4, 1, '#', "ELBQL0401#ORDERS", "/apps/ELBQL0401#ORDERS.PRC"},
      {"/data/My Orders.mdb", 4, 1, '_', "ELBQL0401_MY_ORDERS", "/data/ELBQL0401_MY_ORDERS.PDB"},
      {"Customer List", 4, 1, '_', "ELBQL0401_CUSTOMER_LIST", "ELBQL0401_CUSTOMER_LIST.PDB"},
      // 21 characters fill the 31 of a name; more are cut on the handheld,
      // never on the desktop.
      {"/a/" + a21 + ".dbf", 4, 1, '_', "ELBQL0401_" + A21, "/a/ELBQL0401_" + A21 + ".PDB"},
      {"/a/" + a21 + "b.dbf", 4, 1, '_', "ELBQL0401_" + A21, "/a/ELBQL0401_" + A21 + "B.PDB"},
      {"/a/" + Times("\xC3\xA9", 21) + ".dbf", 4, 1, '_', "ELBQL0401_" + Times("\xC3\xA9", 21),
       "/a/ELBQL0401_" + Times("\xC3\xA9", 21) + ".PDB"},
      {"/a/" + Times("\xC3\xA9", 22) + ".dbf", 4, 1, '_', "ELBQL0401_" + Times("\xC3\xA9", 21),
       "/a/ELBQL0401_" + Times("\xC3\xA9", 22) + ".PDB"},
      {"/a/x.dud", 4, 10, '$', "ELBQL0410$X", "/a/ELBQL0410$X.PDB"},
      {"/a/x.dud", 100, 1, '$', "ELBQL10001$X", "/a/ELBQL10001$X.PDB"},
      {"/a/x.dud", 0x104, 0x201, '$', "ELBQL0401$X", "/a/ELBQL0401$X.PDB"},  // only the low eight bits
      {"/d/My.Orders.dud", 4, 1, '$', "ELBQL0401$MY.ORDERS", "/d/ELBQL0401$MY.ORDERS.PDB"},
      // UTF-8 throughout; only ASCII letters change case.
      {"/a/" + kCafe + " au lait.dud", 1, 0, '$', "ELBQL0100$CAF\xC3\xA9_AU_LAIT",
       "/a/ELBQL0100$CAF\xC3\xA9_AU_LAIT.PDB"},
      {"/donn\xC3\xA9" "es/" + kGruesse + ".dbf", 4, 1, '_', "ELBQL0401_GR\xC3\xBC\xC3\x9F" "E",
       "/donn\xC3\xA9" "es/ELBQL0401_GR\xC3\xBC\xC3\x9F" "E.PDB"},
      {"/d/" + kEuro + ".dbf", 4, 1, '_', "ELBQL0401_" + kEuro, "/d/ELBQL0401_" + kEuro + ".PDB"},
      // A character that is cut away does not matter.
      {"/d/" + a21 + kOmega + ".dbf", 4, 1, '_', "ELBQL0401_" + A21, "/d/ELBQL0401_" + A21 + kOmega + ".PDB"},
      // No names for what the handheld could not find again.
      {"/d/" + kOmega + "mega.dbf", 4, 1, '_', "", ""},
      {"/d/" + kSmile + ".dud", 4, 1, '$', "", ""},
      {"/d/caf\xE9.dbf", 4, 1, '_', "", ""},  // not UTF-8
  };
  for (const Case& c : cases) {
    const DbNamesResult names = NamesOf(c.path, kLbql, c.major, c.minor, c.separator);
    if (c.handheld.empty()) {
      ASSERT_FALSE(names) << c.path;
      EXPECT_EQ(names.kind(), NameError::kOutsideCodePage);
      continue;
    }
    ASSERT_TRUE(names) << c.path << ": " << names.error();
    EXPECT_EQ(names->handheld, c.handheld) << c.path;
    EXPECT_EQ(names->desktop, c.desktop) << c.path;
  }
}

TEST(DbNames, TheRefusalNamesTheCharacter) {
  const DbNamesResult names = NamesOf("/d/" + kOmega + "mega.dbf", kLbql, 4, 1, kTableSeparator);
  EXPECT_EQ(names.error(), "the handheld database name \"ELBQL0401_" + kOmega +
                               "MEGA\" holds \"" + kOmega + "\", which Windows-1252 cannot hold");
  EXPECT_EQ(NamesOf("/d/caf\xE9.dbf", kLbql, 4, 1, kTableSeparator).error(),
            "the handheld database name \"ELBQL0401_CAF?\" holds \"\\xE9\", which Windows-1252 cannot hold");
}

// An application file names its tables in code-page bytes; its table
// directory holds the handheld names the table commands give those tables.
TEST(DbNames, TheTableDirectoryOfAnApplicationNamesTablesAsTheTableCommandsDo) {
  const struct {
    std::string table;   // code-page bytes
    std::string path;    // the table file (UTF-8)
  } cases[] = {
      {"Orders", "/t/Orders.dbf"},
      {"My Orders", "/t/My Orders.mdb"},
      {"Caf\xE9", "/t/" + kCafe + ".dbf"},
      {"Gr\xFC\xDF" "e", "/t/" + kGruesse + ".dbf"},
      {"\x80", "/t/" + kEuro + ".dbf"},
      {std::string(22, 'x'), "/t/" + std::string(22, 'x') + ".dbf"},
  };
  for (const auto& c : cases) {
    const DbNamesResult names = NamesOf(c.path, kLbql, 4, 1, kTableSeparator);
    ASSERT_TRUE(names) << c.path;
    EXPECT_EQ(TableDbNameInCodePage(c.table, kLbql, 4, 1), base::AnsiCodec::FromUtf8(names->handheld)) << c.path;
  }
  EXPECT_EQ(TableDbNameInCodePage("Caf\xE9", kLbql, 4, 1), "ELBQL0401_CAF\xE9");
}

TEST(DbNames, CreatorsAreFourCharactersOfTheCodePage) {
  EXPECT_EQ(CreatorFromText("LBQL"), kLbql);
  EXPECT_EQ(CreatorText(kLbql), "LBQL");
  EXPECT_EQ(CreatorFromText("LBQ\xC3\xA9"), 0x4C4251E9u);
  EXPECT_EQ(CreatorText(0x4C4251E9u), "LBQ\xC3\xA9");
  for (const std::string& bad : std::vector<std::string>{"LBQ", "LBQLX", "LBQ" + kOmega, "LBQ\xE9"}) {
    EXPECT_FALSE(CreatorFromText(bad)) << bad;
  }
}

}  // namespace
}  // namespace fl::qlapp
