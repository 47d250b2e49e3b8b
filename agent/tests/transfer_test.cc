// The send and fetch formats: file names, the stream of a packed file, the
// transfer file, the fetched file and the backup bit.
#include "agent/transfer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/paths.h"
#include "platform/pdb/be_codec.h"

namespace fl::agent {
namespace {

namespace fs = std::filesystem;

// The packed name puts ".P" before the last four characters, and the inner name replaces the last
// three with "P": "a.b.pqa" gives "a.b.P.pqa" and "a.b.P". A name shorter than four characters
// keeps nothing before ".P", so "ab" gives ".Pab" and "P". Paths with backslashes are split too.
TEST(SendNames, PackedInnerAndStreamNames) {
  struct Case {
    const char* source;
    const char* packed;
    const char* inner;
  } cases[] = {
      {"/w/DATA.pdb", "/w/DATA.P.pdb", "DATA.P"},
      {"/x/X.prc", "/w/X.P.prc", "X.P"},
      {"C:\\w\\a.b.pqa", "/w/a.b.P.pqa", "a.b.P"},
      {"ab", "/w/.Pab", "P"},
  };
  for (const Case& c : cases) {
    const SendNames n = SendNamesFor(c.source, "/w/");
    EXPECT_EQ(n.packed, c.packed) << c.source;
    EXPECT_EQ(n.inner, c.inner) << c.source;
    EXPECT_EQ(n.stream, std::string(c.packed) + ".Tmp") << c.source;
  }
}

// A packed file: header, entries, then per record an 8-byte prefix and the
// given stream bytes.
std::vector<uint8_t> Packed(const std::vector<size_t>& pieceSizes) {
  // The file has 78 header bytes, 8 per entry and 2 filler bytes, with the count at 76. Each
  // record starts where the file ends so far and gets 8 bytes of 0xEE, then its piece filled with
  // 1, 2, 3 and so on, so every piece can be told apart in the stream.
  const size_t n = pieceSizes.size();
  std::vector<uint8_t> f(78 + 8 * n + 2, 0);
  pdb::be::Put16(f.data() + 76, static_cast<uint16_t>(n));
  uint8_t fill = 1;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t off = static_cast<uint32_t>(f.size());
    pdb::be::Put32(f.data() + 78 + 8 * i, off);
    f.insert(f.end(), 8, 0xEE);
    f.insert(f.end(), pieceSizes[i], fill++);
  }
  return f;
}

TEST(PackedStream, JoinsThePiecesBehindTheirPrefixes) {
  // 4096 + 4096 + 10 gives 8202 bytes; the first byte of each piece shows which record it came
  // from.
  const auto s = StreamFromPacked(Packed({4096, 4096, 10}));
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 4096u * 2 + 10);
  EXPECT_EQ((*s)[0], 1);
  EXPECT_EQ((*s)[4096], 2);
  EXPECT_EQ(s->back(), 3);
  // A last record that is only its prefix adds nothing.
  const auto p = StreamFromPacked(Packed({4096, 0}));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->size(), 4096u);
}

TEST(PackedStream, RefusesFilesOfAnotherLayout) {
  auto past = Packed({4096, 10});
  // Bytes 88 and 89 are the low two bytes of the second offset.
  past[78 + 8 + 3] = 0xFF;  // second offset past the end
  past[78 + 8 + 2] = 0xFF;
  auto falling = Packed({4096, 10});
  // The offsets are 96 and 4200; swapping their low bytes gives 104 and 4192, so the first record
  // no longer spans 8 + 4096 bytes.
  std::swap(falling[78 + 3], falling[78 + 8 + 3]);
  const std::vector<std::vector<uint8_t>> bad = {
      {},                                 // empty
      std::vector<uint8_t>(78, 0),        // no records
      Packed({100, 10}),                  // a short piece before the last
      Packed({0}),                        // no stream at all
      past,
      falling,
  };
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_FALSE(StreamFromPacked(bad[i])) << i;
  auto cut = Packed({4096, 10});
  // 86 bytes hold the header but not the 94 bytes that two entries need.
  cut.resize(78 + 8);  // entry list runs past the end
  EXPECT_FALSE(StreamFromPacked(cut));
}

TEST(TransferFile, LayoutChunksAndUniqueIds) {
  const std::vector<uint8_t> ten(10, 'x');
  // A 10-byte stream gives two records, the data and the end record. 78 + 16 + 2 puts the data at
  // 96 and the end record at 106, for 112 bytes in all. Bytes 34 and 35 hold version 2, the dates
  // at 36 and 44 are the given time, and bytes 94 and 95 are 00 02.
  const auto small = TransferFileImage(ten, "TavlinGenericTmpPdb1", 0xAFFFFFFF);
  ASSERT_EQ(small.size(), 112u);
  EXPECT_EQ(std::string(small.begin(), small.begin() + 21), std::string("TavlinGenericTmpPdb1\0", 21));
  EXPECT_EQ(small[34], 0);
  EXPECT_EQ(small[35], 2);
  EXPECT_EQ(pdb::be::Get32(small.data() + 36), 0xAFFFFFFFu);
  EXPECT_EQ(pdb::be::Get32(small.data() + 44), 0xAFFFFFFFu);
  EXPECT_EQ(std::string(small.begin() + 60, small.begin() + 68), "DATYTAVZ");
  EXPECT_EQ(pdb::be::Get32(small.data() + 78), 96u);
  EXPECT_EQ(pdb::be::Get32(small.data() + 86), 106u);
  EXPECT_EQ(small[94], 0);
  EXPECT_EQ(small[95], 2);
  EXPECT_EQ(std::string(small.end() - 6, small.end()), std::string("OLDUV\0", 6));

  // Unique IDs are the running end in the stream, read from byte 5 of each entry. A 64001-byte
  // stream gives chunks of 64000 and 1 and then the end record, so the IDs are 0xFA00, 0xFA01 and
  // 0xFA07.
  struct Case {
    size_t size;
    std::vector<uint32_t> uids;
  } cases[] = {
      {128000, {0x00FA00, 0x01F400, 0x01F406}},
      {64000, {0x00FA00, 0x00FA06}},
      {64001, {0x00FA00, 0x00FA01, 0x00FA07}},
  };
  for (const Case& c : cases) {
    const auto img = TransferFileImage(std::vector<uint8_t>(c.size, 7), "T", 0);
    const size_t n = pdb::be::Get16(img.data() + 76);
    ASSERT_EQ(n, c.uids.size()) << c.size;
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(pdb::be::Get24(img.data() + 78 + 8 * i + 5), c.uids[i]) << c.size;
    EXPECT_EQ(img.size(), 80 + 8 * n + c.size + 6) << c.size;
  }
}

// With three records the data starts at 80 + 24 = 104: app-info at 104, sort-info at 124, the
// first record at 134 and the second at 135. The file is 134 + 1 + 2 + 1 = 138 bytes.
TEST(FetchedFile, BlockAndRecordOffsets) {
  FetchedDatabase db;
  db.name = std::string(40, 'n');
  db.appInfo.assign(20, 'a');
  db.sortInfo.assign(10, 's');
  db.records = {{0x42, 0x0A0B0C, {'1'}}, {0x05, 2, {'2', '2'}}, {0, 3, {'3'}}};
  const auto img = FetchedFileImage(db);
  ASSERT_TRUE(img);
  EXPECT_EQ((*img)[30], 'n');
  EXPECT_EQ((*img)[31], 0);  // the name is cut to 31 characters and a NUL
  EXPECT_EQ(pdb::be::Get32(img->data() + 52), 104u);
  EXPECT_EQ(pdb::be::Get32(img->data() + 56), 124u);
  EXPECT_EQ(pdb::be::Get32(img->data() + 78), 134u);
  EXPECT_EQ(pdb::be::Get32(img->data() + 86), 135u);
  EXPECT_EQ((*img)[82], 0x42);
  EXPECT_EQ(pdb::be::Get24(img->data() + 83), 0x0A0B0Cu);
  EXPECT_EQ(img->size(), 138u);

  // Blocks above 32 KiB keep correct offsets.
  FetchedDatabase big;
  big.name = "B";
  big.appInfo.assign(40000, 1);
  big.sortInfo.assign(40000, 2);
  big.records = {{0, 1, {9}}};
  const auto b = FetchedFileImage(big);
  ASSERT_TRUE(b);
  // One record puts the data start at 88, so sort-info sits at 40088 and the record at 80088, past
  // 65535 without wrapping.
  EXPECT_EQ(pdb::be::Get32(b->data() + 56), 88u + 40000);
  EXPECT_EQ(pdb::be::Get32(b->data() + 78), 88u + 80000);
  EXPECT_EQ(b->back(), 9);

  FetchedDatabase tooBig;
  // 65536 bytes is one over the block limit.
  tooBig.appInfo.assign(65536, 0);
  EXPECT_FALSE(FetchedFileImage(tooBig));
}

}  // namespace
}  // namespace fl::agent
