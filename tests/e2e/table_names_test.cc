// Table names through a whole HotSync and through flconvert, across real
// processes from the files a user gets: names in and out of ASCII, in a
// folder named outside ASCII, come back under their own desktop name, and a
// name the code page cannot hold is refused with the reason before anything
// is written.
#include "tests/e2e/table_transfers_fixture.h"

namespace fl::e2e {
namespace {

// Tables named in and out of ASCII, in a folder named outside ASCII, go to
// the handheld in each format and come back in the same HotSync under the
// same desktop name: the fetch asks for the very database the send made. A
// name the code page cannot hold is refused, with the reason, and nothing
// reaches the handheld.
TEST_F(TableTransfers, EveryNameTheCodePageHoldsComesBackUnderItsOwnName) {
  const std::string F = root_.string() + "/donn\xC3\xA9" "es/";
  for (const char* folder : {"src", "back", "back-af", "back-mb"}) fs::create_directories(F + folder);
  struct Name {
    std::string file;      // the table's base name
    std::string handheld;  // its database of the forms engine
  };
  const std::vector<Name> names = {
      {"orders", "ELBQL0000_ORDERS"},
      {"Caf\xC3\xA9", "ELBQL0000_CAF\xC3\xA9"},
      {"Gr\xC3\xBC\xC3\x9F" "e", "ELBQL0000_GR\xC3\xBC\xC3\x9F" "E"},
      {"\xE2\x82\xAC" "uro", "ELBQL0000_\xE2\x82\xAC" "URO"},
      {"My Orders", "ELBQL0000_MY_ORDERS"},
      {"abcdefghijklmnopqrstu", "ELBQL0000_ABCDEFGHIJKLMNOPQRSTU"},  // 21 characters: whole
      {"vwxyzabcdefghijklmnopq", "ELBQL0000_VWXYZABCDEFGHIJKLMNOP"},  // 22: cut on the handheld
  };
  const std::string omega = "\xCE\xA9mega";
  std::vector<std::string> make = {"/usr/bin/python3", "-c", kMakeNamedDbfs};
  for (const Name& n : names) make.insert(make.end(), {F + "src/" + n.file + ".dbf", n.file});
  make.insert(make.end(), {F + "src/" + omega + ".dbf", "omega"});
  Run(make);

  auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
  // Fetched dBase files say Windows-1252, as the sources do.
  std::string script = "set QuickSend 1\nset DbfCodePage 87\n";
  std::vector<int> results;  // of each call, in order
  auto call = [&](const std::string& line, int result) {
    script += "call " + line + "\n";
    results.push_back(result);
  };
  for (const Name& n : names) {
    call("CopyTableToPalmPilot " + quoted(F + "src/" + n.file + ".dbf"), 0);
    call("GetTableFromPalmPilot " + quoted(F + "back/" + n.file + ".dbf"), 0);
    call("CopyAppForgeTableToPalmPilot " + quoted(F + "src/" + n.file + ".dbf") + " " + quoted(n.file), 0);
    call("GetAppForgeTableFromPalmPilot " + quoted(F + "back-af/" + n.file + ".dbf") + " " + quoted(n.file), 0);
  }
  call("CopyTableToPalmPilot " + quoted(F + "src/" + omega + ".dbf"), 7);
  call("GetTableFromPalmPilot " + quoted(F + "back/" + omega + ".dbf"), 4);
  call("CopyAppForgeTableToPalmPilot " + quoted(F + "src/" + omega + ".dbf") + " " + quoted(omega), 7);
  script += "set Cnv_PdbType 125\n";
  for (const Name& n : names) {
    call("CopyDatabaseToPalmPilot " + quoted(F + "src/" + n.file + ".dbf") + " " + quoted("Mb" + n.file), 0);
    call("GetDatabaseFromPalmPilot " + quoted(F + "back-mb/" + n.file + ".dbf") + " " + quoted("Mb" + n.file), 0);
  }
  call("CopyDatabaseToPalmPilot " + quoted(F + "src/" + omega + ".dbf") + " " + quoted(omega), 3);
  script += "C_EndSync\n";
  const std::vector<std::string> lines = Sync(script);

  std::vector<std::string> calls;
  for (const auto& l : lines) {
    if (l.find("\"call\":\"call\"") != std::string::npos) calls.push_back(l);
  }
  ASSERT_EQ(calls.size(), results.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_THAT(calls[i], HasSubstr("\"result\":" + std::to_string(results[i]) + ",")) << calls[i];
  }
  for (const std::string& done : Completed(lines)) {
    EXPECT_THAT(done, HasSubstr("\"ErrorState\":0,\"ErrorText\":\"\"")) << done;
  }
  EXPECT_EQ(Completed(lines).size(), 6 * names.size());

  auto rows = [&](const std::string& file) {
    const std::string out = PythonDbf(file);
    return out.substr(out.find('\n') + 1);
  };
  for (const Name& n : names) {
    SCOPED_TRACE(n.file);
    EXPECT_EQ(OnHandheld(n.handheld).header.name, n.handheld);
    EXPECT_EQ(OnHandheld(n.file).header.name, n.file);
    EXPECT_EQ(OnHandheld("Mb" + n.file).header.name, "Mb" + n.file);
    const std::string source = rows(F + "src/" + n.file + ".dbf");
    EXPECT_EQ(source, "Pencils|12\n" + n.file + "|-3\n");
    EXPECT_EQ(rows(F + "back/" + n.file + ".dbf"), source);
    // AppForge keeps numbers as floating point, Marbolinth as text.
    EXPECT_EQ(rows(F + "back-af/" + n.file + ".dbf"), "Pencils|12.0\n" + n.file + "|-3.0\n");
    EXPECT_THAT(rows(F + "back-mb/" + n.file + ".dbf"), HasSubstr("\n" + n.file + "|"));
  }
  // The refusals say why; nothing of the name reached the handheld.
  EXPECT_THAT(calls[4 * names.size()], HasSubstr("\"LastErrorText\":\"CONVERT TO PDB FAILED\""));
  EXPECT_FALSE(fs::exists(F + "back/" + omega + ".dbf"));
  const std::string listing = Run({Sys("palmdev"), "--device", "palm", "list"}).out;
  EXPECT_THAT(listing, ::testing::Not(HasSubstr("mega")));
}

// flconvert both ways with the installed conduit: a table named in or out
// of ASCII, in a folder named outside ASCII, becomes a table PDB whose
// database has the conduit's name for it, and comes back whole; a name the
// code page cannot hold is refused with the reason and leaves no file.
TEST_F(TableTransfers, FlconvertKeepsPathsAndNamesBothWays) {
  const std::string F = root_.string() + "/donn\xC3\xA9" "es/";
  fs::create_directories(F + "back");
  const struct {
    std::string file;
    std::string handheld;  // "" when the name is refused
  } names[] = {
      {"Caf\xC3\xA9", "ELBQL0400_CAF\xC3\xA9"},
      {"Gr\xC3\xBC\xC3\x9F" "e x", "ELBQL0400_GR\xC3\xBC\xC3\x9F" "E_X"},
      {"\xE2\x82\xAC", "ELBQL0400_\xE2\x82\xAC"},
      {"vwxyzabcdefghijklmnopq", "ELBQL0400_VWXYZABCDEFGHIJKLMNOP"},
      {"\xCE\xA9mega", ""},
      {"\xF0\x9F\x98\x80", ""},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.file);
    const std::string table = F + n.file + ".dbf";
    const std::string pdb = F + n.file + ".pdb";
    fs::copy_file(root_ / "src" / "orders.dbf", table);
    const auto to = Run({Sys("flconvert"), "--format", "ql40", "--creator", "LBQL", table, pdb}, n.handheld.empty() ? 1 : 0);
    if (n.handheld.empty()) {
      EXPECT_THAT(to.err, HasSubstr("flconvert: " + table + ": CONVERT TO PDB FAILED"));
      EXPECT_THAT(to.err, HasSubstr("which Windows-1252 cannot hold"));
      EXPECT_FALSE(fs::exists(pdb));
      continue;
    }
    EXPECT_EQ(Read(pdb).header.name, n.handheld);
    Run({Sys("flconvert"), "--quiet", pdb, F + "back/" + n.file + ".dbf"});
    EXPECT_EQ(Fltable({"--dbase", "rows", F + "back", n.file}), Fltable({"--dbase", "rows", R0() + "src", "orders"}));
  }
}

}  // namespace
}  // namespace fl::e2e
