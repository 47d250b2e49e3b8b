// Files written by our codecs, read back by an independent reader: Perl's
// Palm::PDB (Debian libpalm-pdb-perl). A missing perl or module fails.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/testing/run_program.h"
#include "platform/pdb/pdb_image.h"
#include "platform/pdb/tests/pdb_test_support.h"

namespace fl::pdb {
namespace {

using fl::base::testing::RunProgram;

// Lowercase hex, two digits per byte with the high nibble first: {0x0A, 0xFF} gives "0aff". Byte
// fields in the dump are compared in this form.
std::string HexOf(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) s += {d[c >> 4], d[c & 15]};
  return s;
}

// The dump script's output: key=value lines become fields, and record or resource lines are kept
// in entries in the order printed.
struct Dump {
  std::map<std::string, std::string> fields;
  // A missing key returns "<missing key>", so a failed comparison names the absent field instead
  // of showing an empty string.
  std::string at(const std::string& key) const {
    const auto it = fields.find(key);
    return it == fields.end() ? "<missing " + key + ">" : it->second;
  }
  std::vector<std::string> entries;  // "record ..." / "resource ..." lines
};

class PalmPdbCrossCheck : public fl::pdb::testing::TempRootTest {
 protected:
  void SetUp() override {
    // The probe loads both Perl modules; a fatal failure in SetUp keeps the test body from
    // running.
    TempRootTest::SetUp();
    const auto probe = RunProgram({"perl", "-MPalm::PDB", "-MPalm::Raw", "-e", "1"});
    ASSERT_EQ(probe.status, 0) << "perl with Palm::PDB is required (Debian package libpalm-pdb-perl): "
                               << probe.out << probe.err;
  }

  Dump DumpFile(const std::filesystem::path& file) {
    // The script is found in the directory the FL_PDB_TEST_DIR macro names.
    const auto r = RunProgram({"perl", std::string(FL_PDB_TEST_DIR) + "/pdb_dump.pl", file.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    Dump d;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
      // rfind at position 0 matches only at the start of the line, so it tests for a prefix. Entry
      // lines are checked first because they also contain '=' characters.
      if (line.rfind("record ", 0) == 0 || line.rfind("resource ", 0) == 0) {
        d.entries.push_back(line);
      } else if (const auto eq = line.find('='); eq != std::string::npos) {
        // The line is split at the first '=' only, so a value may itself contain '='.
        d.fields[line.substr(0, eq)] = line.substr(eq + 1);
      }
    }
    return d;
  }
};

TEST_F(PalmPdbCrossCheck, RecordDatabase) {
  PdbImage img;
  // Each é takes two bytes in UTF-8 but one byte in the file, and the stored name keeps only 31
  // characters.
  img.header.name = "Cross Check \xC3\xA9t\xC3\xA9 with a name longer than 31";
  img.header.attributes = kDbAttrBackup;
  img.header.version = 0x0100;
  img.header.creationDate = ToPalm({1972, 1, 1, 0, 0, 0});
  // The expected mtime, 4294967295, is the largest value a 32-bit date field holds.
  img.header.modificationDate = ToPalm({2040, 2, 6, 6, 28, 15});
  img.header.lastBackupDate = 0;
  img.header.modificationNumber = 42;
  img.header.type = FourCC::FromText("DATA");
  img.header.creator = FourCC::FromText("h3ck");
  img.header.uniqueIdSeed = 4000;
  img.appInfo = {0, 1, 2, 3, 0xFF};
  img.sortInfo = {0xAA, 0xBB};
  img.records = {
      {0, 0x000001, {'h', 'e', 'l', 'l', 'o', 0}},
      {kRecAttrDirty | 5, 0x00ABCDEF, {0x00, 0x80, 0xFF}},
      {kRecAttrSecret | 15, 0x000002, std::vector<uint8_t>(300, 0x5A)},
      {kRecAttrDeleted, 0x00FFFFFF, {0x01}},
  };
  const auto path = root() / "cross.pdb";
  ASSERT_TRUE(WritePdbFile(path, img, {0x20, FillerPlacement::kAfterList}));

  const Dump d = DumpFile(path);
  // 31 characters of the name: "Cross Check été with a name lon".
  EXPECT_EQ(d.at("name_hex"), HexOf({'C', 'r', 'o', 's', 's', ' ', 'C', 'h', 'e', 'c', 'k', ' ', 0xE9,
                                            't', 0xE9, ' ', 'w', 'i', 't', 'h', ' ', 'a', ' ', 'n', 'a', 'm',
                                            'e', ' ', 'l', 'o', 'n'}));
  EXPECT_EQ(d.at("type"), "DATA");
  EXPECT_EQ(d.at("creator"), "h3ck");
  // 0x0008 is the backup bit alone, because a record database gets no resource bit.
  EXPECT_EQ(d.at("attributes"), "0x0008");
  // The version 0x0100 is printed in decimal by the dump, as 256.
  EXPECT_EQ(d.at("version"), "256");
  EXPECT_EQ(d.at("ctime"), "2145916800");
  EXPECT_EQ(d.at("mtime"), "4294967295");
  EXPECT_EQ(d.at("baktime"), "0");
  EXPECT_EQ(d.at("modnum"), "42");
  EXPECT_EQ(d.at("seed"), "4000");
  EXPECT_EQ(d.at("appinfo"), HexOf(img.appInfo));
  EXPECT_EQ(d.at("sort"), HexOf(img.sortInfo));
  EXPECT_EQ(d.at("count"), "4");
  ASSERT_EQ(d.entries.size(), 4u);
  for (size_t i = 0; i < img.records.size(); ++i) {
    const auto& r = img.records[i];
    char attr[8];
    // Formats the attributes as "0x" plus two lowercase hex digits, matching the dump's entry
    // lines.
    std::snprintf(attr, sizeof attr, "0x%02x", r.attributes);
    EXPECT_EQ(d.entries[i], "record " + std::to_string(i) + " attr=" + attr + " id=" + std::to_string(r.uniqueId) +
                                " len=" + std::to_string(r.data.size()) + " data=" + HexOf(r.data));
  }
}

TEST_F(PalmPdbCrossCheck, ResourceDatabase) {
  PdbImage img;
  img.isResource = true;
  img.header.name = "Cross App";
  img.header.attributes = kDbAttrBackup;
  img.header.version = 3;
  img.header.type = FourCC::FromText("appl");
  img.header.creator = FourCC::FromText("h3ap");
  img.resources = {
      {FourCC::FromText("code"), 0, {0x00, 0x00, 0x00, 0x01}},
      {FourCC::FromText("code"), 1, {0x4E, 0x56, 0x00, 0x00, 0x4E, 0x75}},
      {FourCC::FromText("tAIN"), 1000, {'C', 'r', 'o', 's', 's', 0}},
  };
  const auto path = root() / "cross.prc";
  // Written with the default options, unlike the record test above.
  ASSERT_TRUE(WritePdbFile(path, img));

  const Dump d = DumpFile(path);
  EXPECT_EQ(d.at("name"), "Cross App");
  EXPECT_EQ(d.at("type"), "appl");
  EXPECT_EQ(d.at("creator"), "h3ap");
  // 0x0009 is the backup bit plus the resource bit the writer adds for a resource image.
  EXPECT_EQ(d.at("attributes"), "0x0009");
  EXPECT_EQ(d.at("version"), "3");
  EXPECT_EQ(d.at("count"), "3");
  ASSERT_EQ(d.entries.size(), 3u);
  for (size_t i = 0; i < img.resources.size(); ++i) {
    const auto& r = img.resources[i];
    EXPECT_EQ(d.entries[i], "resource " + std::to_string(i) + " type=" + r.type.Text() +
                                " id=" + std::to_string(r.id) + " len=" + std::to_string(r.data.size()) +
                                " data=" + HexOf(r.data));
  }
}

TEST_F(PalmPdbCrossCheck, ALargeDatabase) {
  PdbImage img;
  img.header.name = "Many";
  img.header.type = FourCC::FromText("DATA");
  img.header.creator = FourCC::FromText("h3mn");
  for (uint32_t i = 0; i < 3000; ++i) {
    // Attributes cycle through 0..15, unique ids run 1, 4, 7 and so on, and data lengths cycle
    // through 0..6.
    img.records.push_back({static_cast<uint8_t>(i % 16), i * 3 + 1, std::vector<uint8_t>(i % 7, static_cast<uint8_t>(i))});
  }
  const auto path = root() / "many.pdb";
  ASSERT_TRUE(WritePdbFile(path, img));
  const Dump d = DumpFile(path);
  EXPECT_EQ(d.at("count"), "3000");
  ASSERT_EQ(d.entries.size(), 3000u);
  // For record 2999: 2999 % 16 = 7, id 2999 * 3 + 1 = 8998, length 2999 % 7 = 3, and each byte is
  // 2999 mod 256 = 183, printed as b7.
  EXPECT_EQ(d.entries[2999], "record 2999 attr=0x07 id=8998 len=3 data=b7b7b7");
}

}  // namespace
}  // namespace fl::pdb
