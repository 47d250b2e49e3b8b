// Whole databases moved across real processes, from the files a user gets:
// ferrohost places a sync control made by the installed Kestramil.dll whose
// script sends files (every QuickSend road, PDB, PRC and PQA) and fetches a
// database (every QuickGet mode); hotsync runs the installed agent, which
// installs the companion application Brissel on the handheld at the start
// of the session, and after the conduits installs the queued files and
// runs the companion's install run. What arrived is read back from the
// handheld with palmdev, and every file is read by Perl's Palm::PDB.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "platform/pdb/pdb_image.h"
#include "platform/base/paths.h"
#include "platform/base/testing/run_program.h"
#include "tests/e2e/agent_fixture.h"

namespace fl::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using Outcome = base::testing::ProgramOutput;

// A database as Perl's Palm::PDB reads it: "key=value" fields and one line
// per record or resource.
struct PerlView {
  std::map<std::string, std::string> fields;
  std::vector<std::string> entries;
};

PerlView ReadWithPalmPdb(const fs::path& file) {
  const Outcome r = base::testing::RunProgram(
      {"perl", std::string(FL_SOURCE_DIR) + "/platform/pdb/tests/pdb_dump.pl", file.string()});
  EXPECT_EQ(r.status, 0) << "perl with Palm::PDB (libpalm-pdb-perl) must read " << file << ": " << r.err;
  PerlView v;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("record ", 0) == 0 || line.rfind("resource ", 0) == 0) {
      // The data as a digest, so that a difference reads in one line.
      const auto at = line.find(" data=");
      if (at != std::string::npos) {
        line = line.substr(0, at) + " data#" + std::to_string(std::hash<std::string>{}(line.substr(at)));
      }
      v.entries.push_back(line);
    } else if (const auto eq = line.find('='); eq != std::string::npos) {
      v.fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return v;
}

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Bytes that do not pack to nothing: a run of text and a counter.
std::vector<uint8_t> Filler(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i % 251) ^ seed ^ (i / 1000));
  return b;
}

enum class Kind { kPdb, kPrc, kPqa };

// A source database of each kind. The record databases carry categories,
// the dirty bit and an application-info block; the PDB also a sort-info
// block; every header has the read-only and backup bits set.
pdb::PdbImage Source(Kind kind, const std::string& name) {
  pdb::PdbImage img;
  img.header.name = name;
  img.header.version = 3;
  img.header.creationDate = 0xBA000000;
  img.header.modificationDate = 0xBB000000;
  img.header.attributes = 0x0002 | 0x0008;
  if (kind == Kind::kPrc) {
    img.isResource = true;
    img.header.type = pdb::FourCC::FromText("appl");
    img.header.creator = pdb::FourCC::FromText("Tst1");
    img.resources = {{pdb::FourCC::FromText("code"), 0, Bytes("no code here")},
                     {pdb::FourCC::FromText("tSTR"), 1000, Filler(9000, 7)},
                     {pdb::FourCC::FromText("tAIN"), 1000, Bytes(std::string_view("Tool\0", 5))}};
    return img;
  }
  img.header.type = pdb::FourCC::FromText("DATA");
  img.header.creator = pdb::FourCC::FromText(kind == Kind::kPqa ? "pqa " : "h3dm");
  if (kind == Kind::kPqa) img.header.attributes |= 0x0200;  // launchable data
  img.appInfo = Filler(40, 1);
  if (kind == Kind::kPdb) img.sortInfo = Bytes("sortsort");
  img.records = {{0x40 | 0x03, 0x000101, Bytes("Buy milk")},
                 {0x05, 0x000102, Filler(70000 / 2, 2)},
                 {0x40, 0x0A0B0C, Bytes("x")},
                 {0x10 | 0x01, 0x000104, Filler(12000, 3)}};
  return img;
}

// What the handheld holds after a send: the copy the control queued (a PDB
// without its sort-info block), with the backup bit cleared on the way; the
// companion's rebuild of a compressed send also clears the read-only bit and
// every record's dirty bit.
pdb::PdbImage Arrived(Kind kind, const std::string& name, bool rebuilt) {
  pdb::PdbImage img = Source(kind, name);
  if (kind == Kind::kPdb) img.sortInfo.clear();
  img.header.attributes &= static_cast<uint16_t>(~0x0008);
  if (rebuilt) {
    img.header.attributes &= static_cast<uint16_t>(~0x0002);
    for (auto& r : img.records) r.attributes &= static_cast<uint8_t>(~0x40);
  }
  return img;
}

class TransferRoads : public AgentHotSyncTest {
 protected:
  void Write(const std::string& file, const pdb::PdbImage& img) {
    ASSERT_TRUE(pdb::WritePdbFile(P(file), img).ok()) << file;
  }

  std::vector<std::string> HandheldNames() {
    const Outcome r = Run({Sys("palmdev"), "--device", "palm", "list"});
    std::vector<std::string> names;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::vector<std::string> cols;
      std::istringstream l(line);
      for (std::string c; std::getline(l, c, '\t');) cols.push_back(c);
      if (cols.size() > 2) names.push_back(cols[2]);
    }
    return names;
  }
  // The handheld's database as Palm::PDB reads palmdev's export of it.
  PerlView OnHandheld(const std::string& name) {
    const std::string file = P("export-" + name);
    Run({Sys("palmdev"), "--device", "palm", "export", name, file});
    return ReadWithPalmPdb(file);
  }
};

// The fields of a database that a move keeps.
void ExpectSameDatabase(const PerlView& got, const PerlView& want, const std::string& what) {
  for (const char* key : {"name", "type", "creator", "attributes", "version", "ctime", "mtime",
                          "appinfo", "sort", "count"}) {
    EXPECT_EQ(got.fields.count(key) ? got.fields.at(key) : "?",
              want.fields.count(key) ? want.fields.at(key) : "?")
        << what << ": " << key;
  }
  EXPECT_EQ(got.entries, want.entries) << what;
}

TEST_F(TransferRoads, EverySendingRoadPutsTheDatabaseOnTheHandheld) {
  struct Road {
    int quickSend;
    bool rebuilt;  // the companion rebuilt it from the compressed stream
  };
  const Road roads[] = {{0, true}, {1, true}, {2, true}, {3, false}};
  const std::pair<Kind, std::string> kinds[] = {
      {Kind::kPdb, ".pdb"}, {Kind::kPrc, ".prc"}, {Kind::kPqa, ".pqa"}};
  std::string script = "control main\n";
  for (const Road& road : roads) {
    script += "set QuickSend " + std::to_string(road.quickSend) + "\n";
    for (const auto& [kind, ext] : kinds) {
      const std::string name = "Road" + std::to_string(road.quickSend) + ext.substr(1);
      Write(name + ext, Source(kind, name));
      script += "C_SendFileToPalm " + P(name + ext) + "\n";
    }
  }
  script += "C_EndSync\n";
  const int32_t host = StartHost("host", script);
  const Outcome hs = Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"});
  EXPECT_EQ(WaitHost(host), 0);

  const auto done = Events("host", "HSyncCompletedCommand");
  ASSERT_EQ(done.size(), 12u);
  for (const auto& d : done) EXPECT_THAT(d, HasSubstr("\"ErrorState\":0,\"ErrorText\":\"\"")) << d;
  // Send later: the compressed road queues a transfer file, the other the
  // file itself; hotsync installs both after the conduits.
  EXPECT_THAT(hs.out, HasSubstr("installed as \"TavlinGenericTmpPdb"));
  EXPECT_THAT(hs.out, HasSubstr("installed as \"Road3pdb\""));

  const auto names = HandheldNames();
  for (const std::string& n : names) {
    EXPECT_EQ(n.rfind("TavlinGenericTmpPdb", 0), std::string::npos) << "a transfer database is left: " << n;
  }
  for (const Road& road : roads) {
    for (const auto& [kind, ext] : kinds) {
      const std::string name = "Road" + std::to_string(road.quickSend) + ext.substr(1);
      const std::string what = "QuickSend " + std::to_string(road.quickSend) + " " + ext;
      ASSERT_NE(std::find(names.begin(), names.end(), name), names.end()) << what << "\n" << hs.out;
      Write("want-" + name, Arrived(kind, name, road.rebuilt));
      ExpectSameDatabase(OnHandheld(name), ReadWithPalmPdb(P("want-" + name)), what);
    }
  }
}

TEST_F(TransferRoads, EveryFetchModeGivesTheSameRecords) {
  // A record database without deleted records, and an application.
  pdb::PdbImage names = Source(Kind::kPdb, "Names");
  names.header.attributes = 0x0008;  // backup: the handheld keeps it
  Write("Names.src", names);
  Write("Tool.src", Source(Kind::kPrc, "Tool"));
  Run({Sys("palmdev"), "--device", "palm", "import", P("Names.src"), P("Tool.src")});
  // The fetched files name the handheld database by their file names.
  for (const char* folder : {"rec", "flat", "packed"}) fs::create_directories(root_ / folder);
  // The control's own parameter database name reaches the companion.
  const int32_t host = StartHost(
      "host",
      "control main\n"
      "at-start set HeTransferPdbName FetchParams\n"
      "set QuickGet 2\n"
      "C_GetFileFromPalm " + P("rec/Names.pdb") + "\n"
      "set QuickGet 1\n"
      "C_GetFileFromPalm " + P("flat/Names.pdb") + "\n"
      "C_GetFileFromPalm " + P("flat/Tool.prc") + "\n"
      "set QuickGet 0\n"
      "C_GetFileFromPalm " + P("packed/Names.pdb") + "\n"
      "C_GetFileFromPalm " + P("packed/Tool.prc") + "\n"
      "C_GetPalmDir 2\n"
      "C_SetPalmDate 2004 1 1 12 0\n"
      "C_EndSync\n");
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm"});
  EXPECT_EQ(WaitHost(host), 0);
  const auto done = Events("host", "HSyncCompletedCommand");
  ASSERT_EQ(done.size(), 7u);
  for (const auto& d : done) EXPECT_THAT(d, HasSubstr("\"ErrorState\":0,\"ErrorText\":\"\"")) << d;

  const PerlView rec = ReadWithPalmPdb(P("rec/Names.pdb"));
  const PerlView flat = ReadWithPalmPdb(P("flat/Names.pdb"));
  const PerlView packed = ReadWithPalmPdb(P("packed/Names.pdb"));
  const PerlView source = ReadWithPalmPdb(P("Names.src"));
  for (const PerlView* v : {&rec, &flat, &packed}) {
    EXPECT_EQ(v->entries, source.entries);
    for (const char* key : {"name", "type", "creator", "ctime", "mtime", "appinfo", "sort", "count"}) {
      EXPECT_EQ(v->fields.at(key), source.fields.at(key)) << key;
    }
  }
  // The record-by-record file has its own header fields; a quick read's
  // image keeps the database's, and the compressed read inflates to the
  // very bytes of the flat one.
  EXPECT_EQ(rec.fields.at("attributes"), "0x0000");
  EXPECT_EQ(rec.fields.at("version"), "0");
  EXPECT_EQ(flat.fields.at("attributes"), "0x0008");
  EXPECT_EQ(flat.fields.at("version"), "3");
  EXPECT_EQ(base::ReadWholeFile(P("packed/Names.pdb")), base::ReadWholeFile(P("flat/Names.pdb")));
  const PerlView tool = ReadWithPalmPdb(P("Tool.src"));
  for (const char* file : {"flat/Tool.prc", "packed/Tool.prc"}) {
    const PerlView v = ReadWithPalmPdb(P(file));
    EXPECT_EQ(v.entries, tool.entries) << file;
    EXPECT_EQ(v.fields.at("name"), "Tool") << file;
  }

  // The quick directory: 50 bytes a database, the fetched ones among them.
  const std::string dir = base::ReadWholeText(root_ / "hotsync" / "TavGenDR.TXT");
  EXPECT_EQ(dir.size() % 50, 0u);
  EXPECT_THAT(dir, HasSubstr("Names"));
  // The companion set the clock.
  EXPECT_THAT(Run({Sys("palmdev"), "--device", "palm", "clock"}).out, ::testing::StartsWith("2004-01-01 12:0"));
  // The control's parameter database name was used; the logo database of a
  // session that was not cancelled arrived.
  const auto onDevice = HandheldNames();
  EXPECT_THAT(onDevice, ::testing::Contains("FetchParams"));
  EXPECT_THAT(onDevice, ::testing::Not(::testing::Contains("TavlinGenericPdbTransfer")));
  EXPECT_THAT(onDevice, ::testing::Contains("FsetLogo"));
}

TEST_F(TransferRoads, ACancelledHotSyncQueuesNoLogo) {
  const int32_t host = StartHost("host", "C_Wait 20\nC_GetPalmInfo\n");
  Run({Sys("hotsync"), "sync", "--user", "Ann", "--device", "palm", "--cancel-after", "1"}, 3);
  EXPECT_EQ(WaitHost(host), 0);
  EXPECT_FALSE(fs::exists(root_ / "hotsync" / "Ann" / "Install" / "FsetLogo.pdb"));
  EXPECT_THAT(HandheldNames(), ::testing::Not(::testing::Contains("FsetLogo")));
}

}  // namespace
}  // namespace fl::e2e
