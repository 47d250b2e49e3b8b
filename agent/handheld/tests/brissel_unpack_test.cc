// Unpacking transfer databases (mode S and the install run): the database
// the agent packed comes back whole, and bad input leaves no database that
// looks whole and no loop that runs on.
#include "agent/handheld/brissel_unpack.h"

#include "agent/handheld/tests/brissel_fixture.h"

namespace fl::agent::brissel::testing {
namespace {

class BrisselUnpack : public BrisselTest {
 protected:
  // The header fields all take distinct values so that each field's round trip is checked. The
  // record form has a 40000-byte appInfo, a 65000-byte record with attributes 0x42, an empty
  // record and one record after it. The resource form has two resources.
  pdb::PdbImage Source(bool resource) {
    pdb::PdbImage img;
    img.header.name = "Carried";
    img.header.type = pdb::FourCC::FromText(resource ? "appl" : "DATA");
    img.header.creator = pdb::FourCC::FromText("cccc");
    img.header.attributes = pdb::kDbAttrReadOnly | pdb::kDbAttrBackup | pdb::kDbAttrHidden;
    img.header.version = 5;
    img.header.creationDate = 0xB1000000;
    img.header.modificationDate = 0xB2000000;
    img.header.lastBackupDate = 0xB3000000;
    img.header.modificationNumber = 42;
    if (resource) {
      img.isResource = true;
      img.resources.push_back({pdb::FourCC::FromText("code"), 1, Noise(70, 1)});
      img.resources.push_back({pdb::FourCC::FromText("tSTR"), 1000, Bytes("text")});
    } else {
      img.appInfo = Noise(40000, 7);
      img.sortInfo = Bytes("sort");
      img.records.push_back({0x40 | 0x02, 0x000101, Noise(65000, 2)});
      img.records.push_back({0x10, 0x000102, Bytes("secret")});
      img.records.push_back({0x00, 0x000103, {}});  // makes no record
      img.records.push_back({0x00, 0x000104, Bytes("after the empty one")});
    }
    return img;
  }

  // What the handheld must hold after the rebuild.
  static pdb::PdbImage Expected(pdb::PdbImage img) {
    img.header.attributes &= ~(pdb::kDbAttrReadOnly | pdb::kDbAttrBackup);
    if (img.isResource) img.header.attributes |= pdb::kDbAttrResource;
    std::vector<pdb::PdbRecord> kept;
    for (auto r : img.records) {
      if (r.data.empty()) continue;
      r.attributes &= ~pdb::kRecAttrDirty;
      kept.push_back(r);
    }
    img.records = kept;
    return img;
  }

  // The database is found by name, then exported and parsed again. Every header field other than
  // the name, both info blocks, the records and the resources must match.
  void ExpectHolds(const pdb::PdbImage& want) {
    ASSERT_NE(dev_->FindDatabase(want.header.name), 0u) << "no database " << want.header.name;
    auto got = pdb::ParsePdbImage(Export(want.header.name));
    ASSERT_TRUE(got.ok());
    const auto& g = got.value();
    EXPECT_EQ(g.header.attributes, want.header.attributes);
    EXPECT_EQ(g.header.version, want.header.version);
    EXPECT_EQ(g.header.creationDate, want.header.creationDate);
    EXPECT_EQ(g.header.modificationDate, want.header.modificationDate);
    EXPECT_EQ(g.header.lastBackupDate, want.header.lastBackupDate);
    EXPECT_EQ(g.header.modificationNumber, want.header.modificationNumber);
    EXPECT_EQ(g.header.type, want.header.type);
    EXPECT_EQ(g.header.creator, want.header.creator);
    EXPECT_EQ(g.appInfo, want.appInfo);
    EXPECT_EQ(g.sortInfo, want.sortInfo);
    EXPECT_EQ(g.records, want.records);
    EXPECT_EQ(g.resources, want.resources);
  }

  // The sequential image of a database, from the reference.
  std::vector<uint8_t> Sequential(const pdb::PdbImage& img) {
    return Reference("sequential", Serialize(img));
  }

  // After any run, success or failure, none of the three stream databases may be left.
  void ExpectNoStreams() {
    for (const char* s : {"TmpTavDatCprs", "TmpTavDatNormal", "TavLnkTmpFl"})
      EXPECT_EQ(dev_->FindDatabase(s), 0u) << s;
  }

  // Returns the five status bytes at offset 32 of the answer, "OPOK0" on success and "ERRR0" on
  // failure.
  std::string Status() {
    const auto answer = Records(kParamName).at(0);
    return std::string(answer.begin() + 32, answer.begin() + 37);
  }
};

TEST_F(BrisselUnpack, UnpackNowRebuildsTheCarriedDatabase) {
  // All four combinations are run. Version 2 carries the raw-deflated sequential image and version
  // 1 the plain one.
  for (bool resource : {false, true}) {
    for (uint16_t version : {2, 1}) {
      SCOPED_TRACE(std::string(resource ? "resource" : "record") + " version " + std::to_string(version));
      const pdb::PdbImage source = Source(resource);
      // An older database of that name is replaced.
      Import(RecordImage("Carried", "OLD!", "cccc"));
      const auto seq = Sequential(source);
      Transfer("TavlinGenericTmpPdb1", version == 2 ? RawDeflate(seq) : seq, version);
      Request("TavlinGenericTmpPdb1", 'S');
      Launch(kLaunchSyncCallApp);
      EXPECT_EQ(Status(), "OPOK0");
      ExpectHolds(Expected(source));
      EXPECT_EQ(dev_->FindDatabase("TavlinGenericTmpPdb1"), 0u);
      ExpectNoStreams();
    }
  }
}

TEST_F(BrisselUnpack, BadTransfersEndWithAFailureAndLeaveNothing) {
  const auto seq = Sequential(Source(false));
  const auto stream = RawDeflate(seq);
  struct Case {
    const char* what;
    std::vector<uint8_t> content;
    uint16_t version;
    std::vector<uint8_t> marker;
  };
  // Each case differs in content, version or the end marker passed to Transfer. Every case must
  // answer ERRR0 and leave neither the transfer database nor "Carried". The 4096-byte cut tests a
  // stream that ends exactly at that size.
  const std::vector<Case> cases = {
      {"end marker only", {}, 2, Bytes(std::string("OLDUV\0", 6))},
      {"no end marker", stream, 2, Bytes("ENDS")},
      {"end record of 3 bytes", stream, 2, Bytes("OLD")},
      {"stream cut short", std::vector<uint8_t>(stream.begin(), stream.begin() + stream.size() / 2), 2,
       Bytes(std::string("OLDUV\0", 6))},
      {"junk instead of a stream", Noise(5000, 3), 2, Bytes(std::string("OLDUV\0", 6))},
      {"stream of exactly 4096 bytes, cut", std::vector<uint8_t>(stream.begin(), stream.begin() + 4096), 2,
       Bytes(std::string("OLDUV\0", 6))},
      {"flat image cut short", std::vector<uint8_t>(seq.begin(), seq.begin() + 70000), 1,
       Bytes(std::string("OLDUV\0", 6))},
      {"flat image shorter than its header", Bytes("Carried"), 1, Bytes(std::string("OLDUV\0", 6))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Transfer("TavlinGenericTmpPdb1", c.content, c.version, c.marker);
    Request("TavlinGenericTmpPdb1", 'S');
    Launch(kLaunchSyncCallApp);
    EXPECT_EQ(Status(), "ERRR0");
    EXPECT_EQ(dev_->FindDatabase("TavlinGenericTmpPdb1"), 0u);
    EXPECT_EQ(dev_->FindDatabase("Carried"), 0u);
    ExpectNoStreams();
  }
}

// A name field of 32 bytes without a zero byte, in the carried image and in
// the request: the name ends after 31 characters, and the request's tag is
// never read into the name.
TEST_F(BrisselUnpack, ThirtyTwoByteNamesWithoutAZeroAreBounded) {
  // The first 32 bytes of the sequential image, the name field, are overwritten with 'N' and have
  // no zero byte. The rebuilt database must take only the first 31.
  pdb::PdbImage source = Source(false);
  const std::string full(32, 'N');
  auto seq = Sequential(source);
  std::copy(full.begin(), full.end(), seq.begin());
  Transfer("TavlinGenericTmpPdb1", RawDeflate(seq), 2);
  Request("TavlinGenericTmpPdb1", 'S');
  Launch(kLaunchSyncCallApp);
  EXPECT_EQ(Status(), "OPOK0");
  source.header.name = full.substr(0, 31);
  ExpectHolds(Expected(source));
  ExpectNoStreams();

  // A quick read of a 32-character name finds nothing: a failure, and no
  // result records.
  Request(full, 'N');
  Launch(kLaunchSyncCallApp);
  EXPECT_EQ(Status(), "ERRR0");
  EXPECT_EQ(Records(kParamName).size(), 1u);
}

TEST_F(BrisselUnpack, RunningOutOfStorageLeavesTheDatabaseWholeOrAbsent) {
  const pdb::PdbImage source = Source(false);
  const auto stream = RawDeflate(Sequential(source));
  bool sawSuccess = false;
  // Allocation nth is made to fail. nth runs 1 through 9, then 10, 19, 28 and so on, stopping
  // below 400 or at the first success. Each run must leave either a whole "Carried" or none.
  for (uint32_t nth = 1; nth < 400 && !sawSuccess; nth += nth < 10 ? 1 : 9) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    Transfer("TavlinGenericTmpPdb1", stream, 2);
    Request("TavlinGenericTmpPdb1", 'S');
    dev_->FailAllocation(nth);
    Launch(kLaunchSyncCallApp);
    dev_->FailAllocation(0);
    if (Status() == "OPOK0") {
      sawSuccess = true;
      ExpectHolds(Expected(source));
    } else {
      EXPECT_EQ(dev_->FindDatabase("Carried"), 0u);
    }
    // Leftovers are deleted after each run so the next allocation count starts from the same
    // state.
    if (LocalID t = dev_->FindDatabase("TavlinGenericTmpPdb1")) dev_->DeleteDatabase(t);
    for (const char* s : {"TmpTavDatCprs", "TmpTavDatNormal"})
      if (LocalID t = dev_->FindDatabase(s)) dev_->DeleteDatabase(t);
    if (LocalID t = dev_->FindDatabase("Carried")) dev_->DeleteDatabase(t);
  }
  // At least one count must let the run complete, so the loop cannot pass with failures only.
  EXPECT_TRUE(sawSuccess);
}

TEST_F(BrisselUnpack, WithoutZLibACompressedTransferFailsAndItsStreamStays) {
  // Without the ZLib database a deflated transfer answers ERRR0. The TmpTavDatCprs stream is kept,
  // and no "Carried" is built.
  dev_->DeleteDatabase(dev_->FindDatabase("ZLib"));
  Transfer("TavlinGenericTmpPdb1", RawDeflate(Sequential(Source(false))), 2);
  Request("TavlinGenericTmpPdb1", 'S');
  Launch(kLaunchSyncCallApp);
  EXPECT_EQ(Status(), "ERRR0");
  EXPECT_NE(dev_->FindDatabase("TmpTavDatCprs"), 0u);
  EXPECT_EQ(dev_->FindDatabase("Carried"), 0u);
}

}  // namespace
}  // namespace fl::agent::brissel::testing
