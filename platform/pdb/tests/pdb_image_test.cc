/*
 * Checks that a database image serializes to the expected byte layout and parses back unchanged.
 * It covers record databases (a 78-byte header, then 8-byte entries) and resource databases
 * (10-byte entries). The streaming writer's pieces are compared byte for byte with
 * SerializePdbView. Other tests damage a good image by hand, by truncation and at pseudo-random,
 * and require either a format error or blocks that lie inside the given bytes. The file tests
 * write into the fixture's temporary root and count its entries to show that no temporary file is
 * left behind.
 */
#include "platform/pdb/pdb_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/pdb/be_codec.h"
#include "platform/pdb/tests/pdb_test_support.h"

namespace fl::pdb {
namespace {

using Bytes = std::vector<uint8_t>;

// Three records cover the edge cases of one entry: plain data; a dirty record in category 2 with
// no data, whose unique id 0x00FFFFFF is the largest the 24-bit field takes; and a deleted record.
// App-info is 5 bytes and sort-info 2, so every offset checked below can be worked out by hand.
PdbImage SampleRecordDb() {
  PdbImage img;
  img.header.name = "Sample";
  img.header.version = 1;
  img.header.type = FourCC::FromText("DATA");
  img.header.creator = FourCC::FromText("h3ts");
  img.header.creationDate = 0x7FE81780;
  img.appInfo = {1, 2, 3, 4, 5};
  img.sortInfo = {9, 8};
  img.records = {
      {0, 1, {'a', 'b', 'c'}},
      {kRecAttrDirty | 2, 0x00FFFFFF, {}},
      {kRecAttrDeleted, 77, {0, 0xFF, 0x10}},
  };
  return img;
}

PdbImage SampleResourceDb() {
  PdbImage img;
  img.isResource = true;
  img.header.name = "Sample App";
  img.header.type = FourCC::FromText("appl");
  img.header.creator = FourCC::FromText("h3ap");
  img.resources = {
      {FourCC::FromText("code"), 0, {0x4E, 0x75}},
      {FourCC::FromText("tAIN"), 1000, {'S', 'a', 'm', 0}},
  };
  return img;
}

// Reads the big-endian 32-bit field at byte offset at. The header keeps the app-info offset at 52
// and the sort-info offset at 56, and entry i keeps its data offset at 78 + 8 * i.
uint32_t Be32(const Bytes& b, size_t at) { return be::Get32(b.data() + at); }

TEST(PdbImage, RecordDatabaseLayoutAndRoundTrip) {
  const PdbImage img = SampleRecordDb();
  const auto bytes = SerializePdbImage(img);
  ASSERT_TRUE(bytes) << bytes.error();
  const Bytes& b = *bytes;
  // Entries begin at 78, right after the 16-bit count at 76..77, so three 8-byte entries end at
  // 102.
  const size_t listEnd = 78 + 3 * 8;
  // Header, list, two filler bytes, app-info, sort-info, data.
  EXPECT_EQ(b[listEnd], 0);
  EXPECT_EQ(b[listEnd + 1], 0);
  // App-info starts after the two filler bytes, at 102 + 2 = 104; sort-info follows at 109 and
  // record 0 at 111.
  EXPECT_EQ(Be32(b, 52), listEnd + 2);
  EXPECT_EQ(Be32(b, 56), listEnd + 2 + 5);
  EXPECT_EQ(Be32(b, 78), listEnd + 2 + 5 + 2);
  // Record 1 starts at 114 and holds no data, so record 2 starts at the same offset, 114.
  EXPECT_EQ(Be32(b, 86), listEnd + 2 + 5 + 2 + 3);
  EXPECT_EQ(Be32(b, 94), listEnd + 2 + 5 + 2 + 3);
  // 114 plus the 3 bytes of record 2 gives a 117-byte image.
  EXPECT_EQ(b.size(), listEnd + 2 + 5 + 2 + 3 + 0 + 3);
  // The count is big-endian 16-bit, so 3 is stored as the bytes 0, 3.
  EXPECT_EQ(b[76], 0);
  EXPECT_EQ(b[77], 3);

  const auto back = ParsePdbImage(b);
  ASSERT_TRUE(back) << back.error();
  EXPECT_FALSE(back->isResource);
  EXPECT_EQ(back->header.name, "Sample");
  EXPECT_EQ(back->header.type, img.header.type);
  EXPECT_EQ(back->header.creator, img.header.creator);
  EXPECT_EQ(back->header.creationDate, img.header.creationDate);
  EXPECT_EQ(back->appInfo, img.appInfo);
  EXPECT_EQ(back->sortInfo, img.sortInfo);
  EXPECT_EQ(back->records, img.records);
  // Serializing what was parsed gives the same bytes.
  EXPECT_EQ(*SerializePdbImage(*back), b);
}

TEST(PdbImage, ResourceDatabaseLayoutAndRoundTrip) {
  const PdbImage img = SampleResourceDb();
  const auto bytes = SerializePdbImage(img);
  ASSERT_TRUE(bytes) << bytes.error();
  const Bytes& b = *bytes;
  // Byte 33 is the low byte of the 16-bit attributes field at 32; the serializer sets the resource
  // bit from isResource.
  EXPECT_EQ(b[33] & kDbAttrResource, kDbAttrResource);
  // An app-info offset of 0 marks an image with no app-info block.
  EXPECT_EQ(Be32(b, 52), 0u);
  // The first resource entry holds four type characters, a 16-bit id of 0 and the 32-bit data
  // offset 100: the 78-byte header, two 10-byte entries and 2 filler bytes.
  EXPECT_EQ(Bytes(b.begin() + 78, b.begin() + 88), (Bytes{'c', 'o', 'd', 'e', 0, 0, 0, 0, 0, 78 + 20 + 2}));
  const auto back = ParsePdbImage(b);
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(back->isResource);
  EXPECT_TRUE(back->records.empty());
  EXPECT_EQ(back->resources, img.resources);
}

TEST(PdbImage, TheResourceFlagFollowsIsResource) {
  PdbImage img = SampleRecordDb();
  img.header.attributes = kDbAttrResource | kDbAttrBackup;  // stale bit
  auto back = ParsePdbImage(*SerializePdbImage(img));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->isResource);
  // The written attributes follow isResource, so the stale resource bit is dropped while the
  // backup bit is kept.
  EXPECT_EQ(back->header.attributes, kDbAttrBackup);
}

TEST(PdbImage, FillerPlacements) {
  PdbImage img = SampleRecordDb();
  const size_t listEnd = 78 + 3 * 8;
  // kBeforeData moves the two filler bytes from behind the list to just before the first record.
  // App-info now starts at 102, and record 0 still starts at 102 + 5 + 2 + 2 = 111.
  auto before = SerializePdbImage(img, {0, FillerPlacement::kBeforeData});
  ASSERT_TRUE(before);
  EXPECT_EQ(Be32(*before, 52), listEnd);
  EXPECT_EQ(Be32(*before, 78), listEnd + 5 + 2 + 2);
  auto none = SerializePdbImage(img, {0, FillerPlacement::kNone});
  ASSERT_TRUE(none);
  // kNone writes no filler, so record 0 moves two bytes forward, to 109.
  EXPECT_EQ(Be32(*none, 78), listEnd + 5 + 2);
  for (const auto* b : {&*before, &*none}) {
    auto back = ParsePdbImage(*b);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->records, img.records);
  }
  // With the filler behind the app-info block and no sort-info, a reader
  // counts the filler into the app-info block: the block runs to the data.
  img.sortInfo.clear();
  // App-info starts at 102, the filler takes 107..108 and record 0 starts at 109. The 5-byte block
  // is therefore read back as 7 bytes ending in two zeros.
  auto back = ParsePdbImage(*SerializePdbImage(img, {0x20, FillerPlacement::kBeforeData}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->appInfo, (Bytes{1, 2, 3, 4, 5, 0, 0}));
}

TEST(PdbImage, EmptyDatabaseAndAppInfoToTheEnd) {
  PdbImage img;
  img.header.name = "Empty";
  auto b = SerializePdbImage(img);
  ASSERT_TRUE(b);
  // With no entries and no blocks, the image is the 78-byte header plus two filler bytes.
  EXPECT_EQ(b->size(), 80u);
  auto back = ParsePdbImage(*b);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->records.empty());
  EXPECT_TRUE(back->appInfo.empty());

  // With no sort-info and no records, nothing else marks where app-info ends. The block runs to
  // the end of the file, 80..82, and must come back as exactly these three bytes.
  img.appInfo = {7, 7, 7};
  back = ParsePdbImage(*SerializePdbImage(img));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->appInfo, img.appInfo);
}

TEST(PdbImage, SerializeRefusesWhatTheFormatCannotHold) {
  PdbImage img;
  // The record count is a 16-bit field, so 65536 records are refused and the error text names the
  // count; 65535 is the largest count accepted.
  img.records.resize(65536);
  auto r = SerializePdbImage(img);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.kind(), PdbErrorKind::kTooLarge);
  EXPECT_NE(r.error().find("65536"), std::string::npos);

  img.records.resize(65535);
  EXPECT_TRUE(SerializePdbImage(img));

  img.records.assign(2, {});
  // Unique ids are 24-bit, so 0x01000000 is one past the largest.
  img.records[1].uniqueId = 0x01000000;
  r = SerializePdbImage(img);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.kind(), PdbErrorKind::kTooLarge);

  // A name the handheld could not find again: refused, never "?".
  img.records.assign(1, {});
  // The first two bytes are the UTF-8 form of a capital omega, which Windows-1252 lacks. The error
  // quotes both the whole name and that character.
  img.header.name = "\xCE\xA9mega";
  r = SerializePdbImage(img);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.kind(), PdbErrorKind::kName);
  EXPECT_EQ(r.error(), "the database name \"\xCE\xA9mega\" holds \"\xCE\xA9\", which Windows-1252 cannot hold");
  // The streaming writer checks the name as well, before it hands out any piece, so the callback
  // never runs.
  PdbView view;
  view.header.name = img.header.name;
  size_t pieces = 0;
  EXPECT_EQ(StreamPdbView(view, {}, [&](std::span<const uint8_t>) { ++pieces; }).kind(), PdbErrorKind::kName);
  EXPECT_EQ(pieces, 0u);
}

// A view whose records live apart from each other (as a device's records
// do), with a list long enough to go out in several pieces.
struct ScatteredDb {
  // Owns the entry bytes: the view's spans point into these vectors, so the store must outlive
  // every use of view.
  std::vector<Bytes> store;
  PdbView view;
};

ScatteredDb Scattered(bool resource, size_t count) {
  ScatteredDb db;
  db.store.resize(count);
  db.view.header.name = "Scattered";
  db.view.isResource = resource;
  for (size_t i = 0; i < count; ++i) {
    // Entry i holds i % 5 copies of the byte i, so lengths cycle through 0..4 and empty entries
    // are included.
    db.store[i].assign(i % 5, static_cast<uint8_t>(i));
    if (resource) {
      db.view.resources.push_back({FourCC::FromText("data"), static_cast<uint16_t>(i), db.store[i]});
    } else {
      // Only the low four bits of i go into the attributes, and the unique id is i itself, well
      // under 24 bits for the counts used.
      db.view.records.push_back({static_cast<uint8_t>(i & 0x0F), static_cast<uint32_t>(i), db.store[i]});
    }
  }
  return db;
}

// Streaming hands out exactly the bytes SerializePdbView lays out, for both
// kinds of database, every filler placement, empty and long lists.
TEST(PdbImage, StreamingGivesTheSerializedImage) {
  const Bytes appInfo{1, 2, 3};
  for (bool resource : {false, true}) {
    // Lists of 700 and 2000 entries are long enough to go out in more than one piece.
    for (size_t count : {0u, 1u, 700u, 2000u}) {
      for (FillerPlacement filler : {FillerPlacement::kAfterList, FillerPlacement::kBeforeData, FillerPlacement::kNone}) {
        ScatteredDb db = Scattered(resource, count);
        db.view.appInfo = appInfo;
        const PdbWriteOptions options{0x20, filler};
        Bytes streamed;
        size_t pieces = 0;
        const auto total = StreamPdbView(db.view, options, [&](std::span<const uint8_t> piece) {
          streamed.insert(streamed.end(), piece.begin(), piece.end());
          ++pieces;
        });
        ASSERT_TRUE(total) << total.error();
        // The returned total is the number of bytes handed out.
        EXPECT_EQ(*total, streamed.size());
        EXPECT_EQ(streamed, *SerializePdbView(db.view, options)) << resource << " " << count;
        const auto back = ParsePdbView(streamed);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->records.size() + back->resources.size(), count);
        // More than count / 512 pieces are required: at least one for an empty list, and more than
        // 3 for 2000 entries.
        EXPECT_GT(pieces, count / 512);
      }
    }
  }
}

TEST(PdbImage, StreamingRefusesBeforeTheFirstPiece) {
  ScatteredDb db = Scattered(false, 3);
  // Only the last record is out of range, yet the writer must refuse it before producing the first
  // piece.
  db.view.records[2].uniqueId = 0x01000000;
  bool called = false;
  const auto r = StreamPdbView(db.view, {}, [&](std::span<const uint8_t>) { called = true; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.kind(), PdbErrorKind::kTooLarge);
  EXPECT_FALSE(called);
}

// A well-formed two-record image to break in different ways:
// list ends at 94, records at 96 and 99, file of 102 bytes.
Bytes GoodImage() {
  PdbImage img;
  img.header.name = "Target";
  img.records = {{0, 1, {'a', 'b', 'c'}}, {0, 2, {'d', 'e', 'f'}}};
  // With no app-info or sort-info, the records follow the list and its two filler bytes directly.
  return *SerializePdbImage(img);
}

// Overwrites a big-endian 32-bit field in place; used below to damage offsets.
void Put32(Bytes& b, size_t at, uint32_t v) { be::Put32(b.data() + at, v); }

struct Malformed {
  const char* what;
  Bytes bytes;
  const char* message;  // a part of the error text
};

std::vector<Malformed> MalformedImages() {
  std::vector<Malformed> v;
  // An image needs at least the 78-byte header, and both of these inputs fail that check first.
  v.push_back({"empty", {}, "shorter than the 78-byte"});
  v.push_back({"77 bytes", Bytes(77, 0), "shorter than the 78-byte"});
  Bytes b = GoodImage();
  // Cutting to 90 bytes keeps the first entry (78..85) but leaves the second (86..93) half
  // present.
  b.resize(90);
  v.push_back({"list cut short", b, "past the end"});
  b = GoodImage();
  // A count of 65535 would need a list reaching 78 + 65535 * 8 bytes, far past 102.
  b[76] = 0xFF, b[77] = 0xFF;
  v.push_back({"count too large", b, "65535 entries"});
  b = GoodImage();
  // Record 1's offset field is at 86; 103 lies past the last byte of the 102-byte image.
  Put32(b, 86, 103);
  v.push_back({"record offset past the end", b, "record 1 offset 103 lies past the end"});
  b = GoodImage();
  Put32(b, 78, 90);
  v.push_back({"record offset inside the list", b, "record 0 offset 90 lies inside"});
  b = GoodImage();
  Put32(b, 78, 3);
  v.push_back({"record offset inside the header", b, "inside the header"});
  b = GoodImage();
  // Record 0 is moved to 100 and record 1 to 97, so the offsets fall instead of rising.
  Put32(b, 78, 100), Put32(b, 86, 97);
  v.push_back({"falling offsets", b, "record 1 offset 97 falls below"});
  b = GoodImage();
  // 80 lies between the start of the list at 78 and its end at 94.
  Put32(b, 52, 80);
  v.push_back({"app-info inside the list", b, "app-info offset 80 lies inside"});
  b = GoodImage();
  Put32(b, 52, 0xFFFFFFF0);
  v.push_back({"app-info past the end", b, "past the end"});
  b = GoodImage();
  // An app-info block at 100 would start after record 0, which is at 96.
  Put32(b, 52, 100);
  v.push_back({"app-info behind the first record", b, "behind the first record"});
  b = GoodImage();
  Put32(b, 56, 2);
  v.push_back({"sort-info inside the header", b, "sort-info offset 2"});
  b = GoodImage();
  Put32(b, 52, 96), Put32(b, 56, 95);
  v.push_back({"sort-info before app-info", b, "before the app-info"});
  b = GoodImage();
  // A nonzero value in the 32-bit field at 72 is read as a link to a further list.
  Put32(b, 72, 200);
  v.push_back({"chained list", b, "chained"});
  b = GoodImage();
  b[33] |= 1;  // now read as 10-byte resource entries: the list overruns the records
  // In a 10-byte entry the offset follows the 4-byte type and the 2-byte id, so 78 + 6 is resource
  // 0's offset, here set to 5.
  Put32(b, 78 + 6, 5);
  v.push_back({"resource offset inside the list", b, "resource 0 offset"});
  return v;
}

TEST(PdbImage, MalformedImagesGiveAClearError) {
  for (const auto& m : MalformedImages()) {
    const testing::ExactBlock exact(m.bytes);
    const auto r = ParsePdbImage(exact.Bytes());
    ASSERT_FALSE(r) << m.what;
    EXPECT_EQ(r.kind(), PdbErrorKind::kFormat) << m.what;
    // Only a part of the error text has to match.
    EXPECT_NE(r.error().find(m.message), std::string::npos) << m.what << ": " << r.error();
  }
}

TEST(PdbImage, ZeroLengthRecordsAndARecordAtTheVeryEnd) {
  Bytes b = GoodImage();
  // The last record's offset now equals the file size, 102, so it holds no data, and record 0 runs
  // from 96 up to it.
  Put32(b, 86, static_cast<uint32_t>(b.size()));  // last record empty, at the end
  auto r = ParsePdbImage(b);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->records[0].data, (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));
  EXPECT_TRUE(r->records[1].data.empty());
}

TEST(PdbImage, EveryTruncationOfAGoodImageIsRefusedOrParsedInBounds) {
  PdbImage img = SampleRecordDb();
  const Bytes full = *SerializePdbImage(img);
  // Every prefix of the 117-byte image is tried, from 0 bytes up to one byte short of the whole.
  for (size_t n = 0; n < full.size(); ++n) {
    const testing::ExactBlock cut(std::span<const uint8_t>(full).first(n));
    const auto r = ParsePdbImage(cut.Bytes());
    // A prefix may still parse; the test only requires that its blocks and records then hold no
    // more bytes than the prefix.
    if (r) {
      size_t total = r->appInfo.size() + r->sortInfo.size();
      for (const auto& rec : r->records) total += rec.data.size();
      EXPECT_LE(total, n);
    }
  }
}

// Random damage to the header and entry list of a good image: every result
// is either a clear error or blocks and records that lie inside the bytes.
TEST(PdbImage, DamagedHeadersAndListsNeverReadOutside) {
  const Bytes good = *SerializePdbImage(SampleRecordDb());
  uint32_t seed = 12345;
  auto next = [&seed] {
    // A linear congruential step with a fixed seed, so every run damages the bytes the same way.
    // The top bits are kept because the low bits of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 5000; ++round) {
    Bytes b = good;
    const int flips = 1 + static_cast<int>(next() % 4);
    // Each round overwrites one to four bytes, all inside the header and the three-entry list, the
    // first 102 bytes.
    for (int k = 0; k < flips; ++k) b[next() % (78 + 3 * 8)] = static_cast<uint8_t>(next());
    // Half the rounds also cut the image to a random length from 0 up to its full size.
    b.resize(next() % 2 ? b.size() : next() % (b.size() + 1));
    const testing::ExactBlock exact(b);
    const auto r = ParsePdbView(exact.Bytes());
    if (!r) {
      EXPECT_FALSE(r.error().empty());
      continue;
    }
    const uint8_t* lo = exact.Bytes().data();
    const uint8_t* hi = lo + exact.Bytes().size();
    // An empty span may point anywhere; a non-empty span must start and end inside the parsed
    // bytes.
    auto inside = [&](std::span<const uint8_t> s) { return s.empty() || (s.data() >= lo && s.data() + s.size() <= hi); };
    EXPECT_TRUE(inside(r->appInfo));
    EXPECT_TRUE(inside(r->sortInfo));
    for (const auto& rec : r->records) EXPECT_TRUE(inside(rec.data));
    for (const auto& res : r->resources) EXPECT_TRUE(inside(res.data));
  }
}

class PdbFileTest : public fl::pdb::testing::TempRootTest {};

TEST_F(PdbFileTest, WriteThenReadAFile) {
  const auto path = root() / "Sample.pdb";
  ASSERT_TRUE(WritePdbFile(path, SampleRecordDb()));
  const auto r = ReadPdbFile(path);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->records, SampleRecordDb().records);
  // Only the file itself is left in the folder.
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(root())) {
    (void)e;
    ++entries;
  }
  // A successful write must leave no temporary file in the folder.
  EXPECT_EQ(entries, 1u);
}

TEST_F(PdbFileTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  const auto path = root() / "Keep.pdb";
  ASSERT_TRUE(WritePdbFile(path, SampleRecordDb()));
  const auto before = ReadPdbFile(path);
  ASSERT_TRUE(before);

  PdbImage tooBig;
  // 70000 records exceed the 16-bit count, so the write fails with kTooLarge, and the old file
  // must read back unchanged.
  tooBig.records.resize(70000);
  const PdbStatus st = WritePdbFile(path, tooBig);
  EXPECT_FALSE(st);
  EXPECT_EQ(st.kind, PdbErrorKind::kTooLarge);
  const auto after = ReadPdbFile(path);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->records, before->records);

  // A target that is a folder cannot be replaced: the temporary goes away.
  std::filesystem::create_directory(root() / "Folder.pdb");
  EXPECT_EQ(WritePdbFile(root() / "Folder.pdb", SampleRecordDb()).kind, PdbErrorKind::kIo);
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(root())) {
    (void)e;
    ++entries;
  }
  // Keep.pdb and the Folder.pdb folder are the only entries left.
  EXPECT_EQ(entries, 2u);
}

TEST_F(PdbFileTest, IoErrorsAreReported) {
  auto r = ReadPdbFile(root() / "missing.pdb");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.kind(), PdbErrorKind::kIo);
  EXPECT_NE(r.error().find("missing.pdb"), std::string::npos);

  // A directory cannot be read as a file, and that failure is also reported as kIo.
  r = ReadPdbFile(root());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.kind(), PdbErrorKind::kIo);

  // The parent folder does not exist, so the write fails with kIo and a message.
  const PdbStatus st = WritePdbFile(root() / "no-such-folder" / "x.pdb", SampleRecordDb());
  EXPECT_EQ(st.kind, PdbErrorKind::kIo);
  EXPECT_FALSE(st.error.empty());

  // This 14-byte text file is shorter than the header, so it gives a format error whose text names
  // the file.
  std::ofstream(root() / "short.pdb") << "not a database";
  r = ReadPdbFile(root() / "short.pdb");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.kind(), PdbErrorKind::kFormat);
  EXPECT_NE(r.error().find("short.pdb"), std::string::npos);
}

}  // namespace
}  // namespace fl::pdb
