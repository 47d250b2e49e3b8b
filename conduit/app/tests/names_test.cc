// The names of an application's databases on the handheld and on disk.
#include <gtest/gtest.h>

#include "conduit/app/db_names.h"

namespace fl::qlapp {
namespace {

// The creator these tests pass; the round-trip test below shows its text form is "LBQL".
constexpr uint32_t kLbql = 0x4C42514C;

// Expected handheld names: "E", the creator text, major and minor as at least two digits each, the
// separator, then the file's name without directory or extension, upper-cased, with spaces turned
// into underscores.
TEST(HandheldNames, Table) {
  struct Case {
    std::string path;
    uint32_t major, minor;
    char separator;
    std::string name;
  };
  // The name part is cut to 21 characters, so 10 + 21 gives 31 in all; a major of 0x104 prints as
  // 04 because only its low eight bits count.
  const Case cases[] = {
      {"/apps/Orders.dud", 4, 1, '$', "ELBQL0401$ORDERS"},
      {"C:\\Apps\\Orders.dud", 4, 1, '#', "ELBQL0401#ORDERS"},
      {"Customer List", 4, 1, '_', "ELBQL0401_CUSTOMER_LIST"},
      {"/a/" + std::string(21, 'a') + ".dud", 4, 1, '$', "ELBQL0401$" + std::string(21, 'A')},
      {"/a/" + std::string(22, 'a') + ".dud", 4, 1, '$', "ELBQL0401$" + std::string(21, 'A')},
      {"/a/x.dud", 4, 10, '$', "ELBQL0410$X"},
      {"/a/x.dud", 100, 1, '$', "ELBQL10001$X"},
      {"/a/x.dud", 0x104, 0x201, '$', "ELBQL0401$X"},  // only the low eight bits
      // The name in the code page; only ASCII letters change case.
      {"/a/Caf\xC3\xA9 au lait.dud", 1, 0, '$', "ELBQL0100$CAF\xE9_AU_LAIT"},
  };
  // Streaming the path makes a failing case show which input broke.
  for (const Case& c : cases) {
    EXPECT_EQ(HandheldDbName(c.path, kLbql, c.major, c.minor, c.separator), c.name) << c.path;
  }
}

// Unlike the handheld name, the desktop name keeps the directory, is never cut, and keeps the
// path's multi-byte characters as they are; separator '#' gives a PRC extension, the others PDB.
TEST(DesktopNames, NeverCutAndKeepThePathsCharacters) {
  EXPECT_EQ(DesktopPdbName("/data/My Orders.mdb", kLbql, 4, 1, '_'), "/data/ELBQL0401_MY_ORDERS.PDB");
  EXPECT_EQ(DesktopPdbName("Orders.dud", kLbql, 4, 1, '#'), "ELBQL0401#ORDERS.PRC");
  const std::string longName(40, 'z');
  EXPECT_EQ(DesktopPdbName("/d/" + longName + ".dud", kLbql, 4, 1, '$'),
            "/d/ELBQL0401$" + std::string(40, 'Z') + ".PDB");
  EXPECT_EQ(DesktopPdbName("/d/\xC3\xA9t\xC3\xA9.dud", kLbql, 4, 1, '$'), "/d/ELBQL0401$\xC3\xA9T\xC3\xA9.PDB");
}

// The names of a table file, as the conduit's table commands use them.
TEST(TableNames, HandheldAndDesktopNamesFollowTheNamingRule) {
  struct Case {
    std::string path;
    uint32_t major, minor;
    char separator;
    std::string handheld, desktop;
  };
  // Each case checks both names from one input, so the 22-letter case shows the handheld name cut
  // to 21 letters while the desktop name keeps all 22.
  const std::vector<Case> cases = {
      {"/d/Orders.dud", 4, 1, '$', "ELBQL0401$ORDERS", "/d/ELBQL0401$ORDERS.PDB"},
      {"/d/Orders.dud", 4, 1, '#', "ELBQL0401#ORDERS", "/d/ELBQL0401#ORDERS.PRC"},
      {"/data/My Orders.mdb", 4, 1, '_', "ELBQL0401_MY_ORDERS", "/data/ELBQL0401_MY_ORDERS.PDB"},
      {"/d/abcdefghijklmnopqrstu.dbf", 4, 1, '_', "ELBQL0401_ABCDEFGHIJKLMNOPQRSTU",
       "/d/ELBQL0401_ABCDEFGHIJKLMNOPQRSTU.PDB"},
      {"/d/abcdefghijklmnopqrstuv.dbf", 4, 1, '_', "ELBQL0401_ABCDEFGHIJKLMNOPQRSTU",
       "/d/ELBQL0401_ABCDEFGHIJKLMNOPQRSTUV.PDB"},
      {"t.dbf", 4, 10, '_', "ELBQL0410_T", "ELBQL0410_T.PDB"},
      {"t.dbf", 100, 1, '_', "ELBQL10001_T", "ELBQL10001_T.PDB"},
      {"t.dbf", 0x104, 0x201, '_', "ELBQL0401_T", "ELBQL0401_T.PDB"},
      {"/d/caf\xC3\xA9.dbf", 4, 1, '_', "ELBQL0401_CAF\xE9", "/d/ELBQL0401_CAF\xC3\xA9.PDB"},
      // Only the last extension goes, on the handheld as on the desktop.
      {"/d/My.Orders.dud", 4, 1, '$', "ELBQL0401$MY.ORDERS", "/d/ELBQL0401$MY.ORDERS.PDB"},
  };
  // Both functions get the same arguments, so any mismatch is between the two naming rules alone.
  for (const auto& c : cases) {
    EXPECT_EQ(HandheldDbName(c.path, kLbql, c.major, c.minor, c.separator), c.handheld) << c.path;
    EXPECT_EQ(DesktopPdbName(c.path, kLbql, c.major, c.minor, c.separator), c.desktop) << c.path;
  }
}

// Text and number forms of a creator must convert both ways without change.
TEST(CreatorText, RoundTrip) {
  EXPECT_EQ(CreatorFromText("LBQL"), kLbql);
  EXPECT_EQ(CreatorText(kLbql), "LBQL");
}

}  // namespace
}  // namespace fl::qlapp
