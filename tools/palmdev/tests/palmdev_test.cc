// palmdev from the command line, and the files it exports read back by an
// independent reader (Perl's Palm::PDB, Debian libpalm-pdb-perl).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/base/testing/temp.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/ansi.h"
#include "platform/base/paths.h"
#include "platform/base/root.h"
#include "platform/base/testing/run_program.h"
#include "platform/handheld/device.h"

namespace {

namespace fs = std::filesystem;
namespace hh = fl::handheld;

using Outcome = fl::base::testing::ProgramOutput;
using fl::base::testing::RunProgram;

// Runs the built palmdev binary with args and returns its status, standard output and standard
// error.
Outcome Palmdev(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(FL_BIN_DIR) + "/palmdev");
  return RunProgram(args);
}

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Two lower-case hex digits per byte, no separators: Bytes("ab") gives "6162", the form the Perl
// dump's fields are compared in.
std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) s += {d[c >> 4], d[c & 15]};
  return s;
}

// Each test gets a fresh root from ScopedRoot, so devices made in one test are not seen in
// another; work_ holds the files written and exported.
class PalmdevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<fl::base::ScopedRoot>();
    work_ = root_->Path() / "work";
    fs::create_directories(work_);
  }
  // Writes img to work_/name with the project's own PDB writer and returns the path; a failed
  // write is a non-fatal expectation.
  fs::path Write(const std::string& name, const fl::pdb::PdbImage& img) {
    const fs::path p = work_ / name;
    EXPECT_TRUE(fl::pdb::WritePdbFile(p, img).ok());
    return p;
  }
  // Perl's view of a file: "key=value" fields and entry lines.
  std::pair<std::map<std::string, std::string>, std::vector<std::string>> Perl(const fs::path& file) {
    // Runs pdb_dump.pl on the file; a nonzero status fails the expectation with a message pointing
    // at the Perl module.
    const Outcome r = RunProgram({"perl", std::string(FL_SOURCE_DIR) + "/platform/pdb/tests/pdb_dump.pl",
                              file.string()});
    EXPECT_EQ(r.status, 0) << "perl with Palm::PDB is required (libpalm-pdb-perl): " << r.err;
    std::map<std::string, std::string> fields;
    std::vector<std::string> entries;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
      // Lines starting "record " or "resource " are kept whole as entries; other lines are split
      // at the first "=", so a value may hold "=" or be empty.
      if (line.rfind("record ", 0) == 0 || line.rfind("resource ", 0) == 0) entries.push_back(line);
      else if (auto eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return {fields, entries};
  }

  std::unique_ptr<fl::base::ScopedRoot> root_;
  fs::path work_;
};

TEST_F(PalmdevTest, ImportListExportAndAnIndependentReaderAgrees) {
  // dev1 is named with -d, so it lives under the test root's handheld folder.
  ASSERT_EQ(Palmdev({"-d", "dev1", "create", "--user", "Ann Lee", "--user-id", "42"}).status, 0);

  fl::pdb::PdbImage memo;
  // The name holds UTF-8 "é" and a "/", which DeviceName must turn into handheld bytes and which
  // must stay a database name, not a path.
  memo.header.name = "Memo Caf\xC3\xA9/2";
  memo.header.attributes = hh::kDbAttrBackup;
  memo.header.version = 2;
  memo.header.creationDate = fl::base::ToPalmDate({2003, 4, 5, 6, 7, 8});
  memo.header.modificationDate = fl::base::ToPalmDate({2004, 5, 6, 7, 8, 9});
  memo.header.modificationNumber = 12;
  memo.header.uniqueIdSeed = 300;
  memo.header.type = fl::pdb::FourCC::FromText("DATA");
  memo.header.creator = fl::pdb::FourCC::FromText("memo");
  memo.appInfo = Bytes("app-info block");
  memo.sortInfo = Bytes("sort");
  // These record attributes and unique ids must come back unchanged through list, export and Perl.
  memo.records = {{0x00, 0x000101, Bytes("one")},
                  {0x43, 0x000102, std::vector<uint8_t>(5000, 0xAB)},
                  {0x90, 0x000103, Bytes("deleted but archived")}};
  fl::pdb::PdbImage app;
  app.header.name = "Brissel";
  app.header.attributes = 0x0101;
  app.header.version = 12;
  app.header.type = fl::pdb::FourCC::FromText("appl");
  app.header.creator = fl::pdb::FourCC::FromText("TAVZ");
  app.isResource = true;
  app.resources = {{fl::pdb::FourCC::FromText("code"), 0, Bytes("zero")},
                   {fl::pdb::FourCC::FromText("code"), 1, Bytes("one")},
                   {fl::pdb::FourCC::FromText("tAIN"), 1000, Bytes("Brissel")}};
  const fs::path memoFile = Write("memo.pdb", memo);
  const fs::path appFile = Write("Brissel.prc", app);
  // Imported separately below, with --rom.
  const fs::path romFile = Write("rom.pdb", [] {
    fl::pdb::PdbImage r;
    r.header.name = "RomThing";
    r.header.type = fl::pdb::FourCC::FromText("rsrc");
    r.header.creator = fl::pdb::FourCC::FromText("psys");
    r.records = {{0, 1, Bytes("r")}};
    return r;
  }());

  Outcome r = Palmdev({"-d", "dev1", "import", memoFile.string(), appFile.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Palmdev({"-d", "dev1", "import", "--rom", romFile.string()}).status, 0);

  r = Palmdev({"-d", "dev1", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string header, line;
  std::getline(lines, header);
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  // Three rows after the header line: one per imported database.
  ASSERT_EQ(rows.size(), 3u);
  // Only index, store and name are checked: "0\tROM\tRomThing\t" is 15 characters.
  EXPECT_EQ(rows[0].substr(0, 15), "0\tROM\tRomThing\t");
  // appinfo 14 is the length of "app-info block", sortinfo 4 that of "sort", 3 is the entry count,
  // and the unset backed-up date prints "-".
  EXPECT_EQ(rows[1],
            "1\tRAM\tMemo Caf\xC3\xA9/2\tDATA\tmemo\t0x0008\t2\t3\t2003-04-05 06:07:08\t"
            "2004-05-06 07:08:09\t-\t12\t300\t14\t4\t5145");
  // The 42 characters run through the three date columns, all "-" because the app's dates are
  // zero; later columns are not compared.
  EXPECT_EQ(rows[2].substr(0, 42), "2\tRAM\tBrissel\tappl\tTAVZ\t0x0101\t12\t3\t-\t-\t-\t");
  r = Palmdev({"-d", "dev1", "list", "--rom"});
  // The header line plus the one ROM row.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);

  const fs::path outMemo = work_ / "out-memo.pdb", outApp = work_ / "out-app.prc";
  ASSERT_EQ(Palmdev({"-d", "dev1", "export", "Memo Caf\xC3\xA9/2", outMemo.string()}).status, 0);
  ASSERT_EQ(Palmdev({"-d", "dev1", "export", "Brissel", outApp.string()}).status, 0);
  // Each export must match its imported file byte for byte.
  EXPECT_EQ(fl::base::ReadWholeFile(outMemo), fl::base::ReadWholeFile(memoFile));
  EXPECT_EQ(fl::base::ReadWholeFile(outApp), fl::base::ReadWholeFile(appFile));

  // Perl reads the exported files with the header fields and entries the
  // device holds.
  auto dev = hh::Device::Open(hh::Device::FolderForName("dev1"));
  // The device is opened in the test process once the tool has exited, and its view is compared
  // with what Perl reads.
  for (const fs::path& out : {outMemo, outApp}) {
    const auto [fields, entries] = Perl(out);
    const auto img = fl::pdb::ParsePdbImage(fl::base::ReadWholeFile(out));
    ASSERT_TRUE(img.ok());
    // The device stores code-page names, so the image's UTF-8 header name is converted before the
    // lookup.
    const hh::LocalID id = dev->FindDatabase(fl::base::AnsiCodec::FromUtf8(img->header.name));
    ASSERT_NE(id, 0u);
    hh::DatabaseInfo info;
    dev->GetDatabaseInfo(id, info);
    // Compared in hex so the code-page byte for é is checked exactly.
    EXPECT_EQ(fields.at("name_hex"), Hex(Bytes(info.name)));
    EXPECT_EQ(fields.at("type"), hh::CodeToText(info.type));
    EXPECT_EQ(fields.at("creator"), hh::CodeToText(info.creator));
    char attrs[16];
    // Lower-case with four digits to match the Perl dump, unlike palmdev's own upper-case Hex.
    std::snprintf(attrs, sizeof attrs, "0x%04x", info.attributes);
    EXPECT_EQ(fields.at("attributes"), attrs);
    EXPECT_EQ(fields.at("version"), std::to_string(info.version));
    // Dates are compared as raw numbers, so an unset date stays 0 here instead of "-".
    EXPECT_EQ(fields.at("ctime"), std::to_string(info.created));
    EXPECT_EQ(fields.at("mtime"), std::to_string(info.modified));
    EXPECT_EQ(fields.at("baktime"), std::to_string(info.backedUp));
    EXPECT_EQ(fields.at("modnum"), std::to_string(info.modNum));
    EXPECT_EQ(fields.at("seed"), std::to_string(info.uniqueIdSeed));
    hh::OpenId ref = 0;
    ASSERT_EQ(dev->OpenDatabase(id, hh::kModeReadOnly, &ref), hh::kErrNone);
    std::vector<std::string> want;
    uint16_t n = 0;
    if (info.attributes & hh::kDbAttrResource) {
      // This resource database was made without an app info block, so Perl reports it empty.
      EXPECT_EQ(fields.at("appinfo"), "");
      dev->NumResources(ref, &n);
      for (uint16_t i = 0; i < n; ++i) {
        uint32_t type = 0;
        uint16_t rid = 0;
        hh::LocalID c = 0;
        dev->ResourceInfo(ref, i, &type, &rid, &c);
        // Built in the dump's own line format so whole entry lists compare in one expectation.
        want.push_back("resource " + std::to_string(i) + " type=" + hh::CodeToText(type) + " id=" +
                       std::to_string(rid) + " len=" + std::to_string(dev->ChunkSize(c)) +
                       " data=" + Hex(dev->ChunkBytes(c)));
      }
    } else {
      EXPECT_EQ(fields.at("appinfo"), Hex(dev->ChunkBytes(info.appInfo)));
      EXPECT_EQ(fields.at("sort"), Hex(dev->ChunkBytes(info.sortInfo)));
      dev->NumRecords(ref, &n);
      for (uint16_t i = 0; i < n; ++i) {
        uint8_t attr = 0;
        uint32_t uid = 0;
        hh::LocalID c = 0;
        dev->RecordInfo(ref, i, &attr, &uid, &c);
        char a[8];
        std::snprintf(a, sizeof a, "0x%02x", attr);
        want.push_back("record " + std::to_string(i) + " attr=" + a + " id=" + std::to_string(uid) +
                       " len=" + std::to_string(dev->ChunkSize(c)) + " data=" + Hex(dev->ChunkBytes(c)));
      }
    }
    dev->CloseDatabase(ref);
    // Order and content of the entries must match exactly.
    EXPECT_EQ(entries, want) << out;
  }
}

TEST_F(PalmdevTest, UserAndClock) {
  // A folder outside the handheld folder, reached only through --path.
  const fs::path folder = root_->Path() / "elsewhere" / "palm";
  ASSERT_EQ(Palmdev({"--path", folder.string(), "create"}).status, 0);
  Outcome r = Palmdev({"--path", folder.string(), "user", "--name", "Bob", "--id", "7", "--number", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Palmdev({"--path", folder.string(), "user"});
  EXPECT_EQ(r.out, "name\tBob\nid\t7\nnumber\t3\n");
  r = Palmdev({"--path", folder.string(), "clock", "--set", "1999-12-31 23:59:59"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The device clock runs on from there with the host clock; it never
  // goes back to the host's time.
  r = Palmdev({"--path", folder.string(), "clock"});
  // Only the first 19 characters, "YYYY-MM-DD HH:MM:SS", are parsed; the newline is left out.
  const auto shown = fl::base::ParseIsoText(r.out.substr(0, 19));
  ASSERT_TRUE(shown) << r.out;
  const int64_t set = fl::base::SecondsSince1904({1999, 12, 31, 23, 59, 59});
  // The shown time may be later than the one set, by less than an hour.
  EXPECT_GE(fl::base::SecondsSince1904(*shown), set);
  EXPECT_LT(fl::base::SecondsSince1904(*shown), set + 3600);
  auto dev = hh::Device::Open(folder);
  EXPECT_EQ(dev->Settings().user.name, "Bob");
  // The same bound, checked on the value the device itself holds.
  EXPECT_LT(dev->ClockSeconds() - fl::base::SecondsSince1904({1999, 12, 31, 23, 59, 59}), 3600u);
}

// Without --device palmdev takes the device hotsync takes: the only one, or
// "default" among several.
TEST_F(PalmdevTest, WithoutADeviceNameTheOnlyDeviceOrTheDefaultOneIsUsed) {
  ASSERT_EQ(Palmdev({"-d", "palm", "create", "--user", "Ann"}).status, 0);
  // With "palm" the only device, a command without -d uses it.
  Outcome r = Palmdev({"user"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "name\tAnn");
  ASSERT_EQ(Palmdev({"-d", "spare", "create", "--user", "Bob"}).status, 0);
  r = Palmdev({"user"});
  // Two devices and none named "default": the choice fails with status 1 and the error lists both
  // names.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("(palm, spare)"), std::string::npos) << r.err;
  ASSERT_EQ(Palmdev({"create", "--user", "Cy"}).status, 1);  // no default to make among several
  // Once "default" exists it is chosen among several.
  ASSERT_EQ(Palmdev({"-d", "default", "create", "--user", "Cy"}).status, 0);
  r = Palmdev({"user"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "name\tCy");
}

TEST_F(PalmdevTest, BadInputGetsAClearErrorAndChangesNothing) {
  // With no devices yet, the default choice gives the name "default".
  ASSERT_EQ(Palmdev({"create"}).status, 0);  // the device "default"
  EXPECT_EQ(Palmdev({"create"}).status, 1);  // exists already
  std::ofstream(work_ / "junk.pdb") << "not a database";
  Outcome r = Palmdev({"import", (work_ / "junk.pdb").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("junk.pdb"), std::string::npos);
  r = Palmdev({"export", "Nothing", (work_ / "x.pdb").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(work_ / "x.pdb"));
  EXPECT_EQ(Palmdev({}).status, 2);
  EXPECT_EQ(Palmdev({"frobnicate"}).status, 2);
  // The text parses, but this time is refused by Clock's range check, so the status is 2.
  EXPECT_EQ(Palmdev({"clock", "--set", "2041-01-01 00:00:00"}).status, 2);
  // A name holding "/" is taken as a folder; this one holds no device, so the status is 1.
  EXPECT_EQ(Palmdev({"-d", "../out", "list"}).status, 1);
  // A folder that holds no handheld is named first: "tool: path: cause".
  const std::string missing = (work_ / "missing").string();
  for (const char* command : {"list", "events"}) {
    r = Palmdev({"--path", missing, command});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.err, "palmdev: " + missing + ": not a handheld folder\n") << command;
  }
  // A device held by another process is refused, not shared.
  {
    // While this Device stays open, a palmdev process is refused with "in use".
    auto dev = hh::Device::Open(hh::Device::FolderForName("default"));
    r = Palmdev({"list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
  }
  // None of the failures above left a new device folder under the root.
  r = Palmdev({"devices"});
  EXPECT_EQ(r.out, "default\n");
}

}  // namespace
