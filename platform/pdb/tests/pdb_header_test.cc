/*
 * Tests the PDB header codec. EncodePdbHeader lays a PdbHeader out as a 32-byte name field
 * followed by 46 bytes of big-endian fields, and DecodePdbHeader reads them back. Names are
 * code-page bytes cut to 31 characters and ended by a NUL, and a name the code page cannot hold is
 * refused without touching the output. Record and resource list entries and FourCC text conversion
 * are checked too.
 */
#include "platform/pdb/pdb_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fl::pdb {
namespace {

using Bytes = std::vector<uint8_t>;

// Every field gets distinct bytes so a misplaced field shows; the record count is 0xFFFF, the
// largest 16-bit value.
PdbHeader SampleHeader() {
  PdbHeader h;
  h.name = "Sample DB";
  h.attributes = kDbAttrBackup | kDbAttrResource;
  h.version = 0x0100;
  h.creationDate = 0x7FE81780;
  h.modificationDate = 0xB492F400;
  h.lastBackupDate = 0xFFFFFFFF;
  h.modificationNumber = 0x01020304;
  h.appInfoOffset = 0x00000058;
  h.sortInfoOffset = 0x00000060;
  h.type = FourCC::FromText("DATA");
  h.creator = FourCC::FromText("h3Xy");
  h.uniqueIdSeed = 0x00ABCDEF;
  h.nextRecordList = 0;
  h.recordCount = 0xFFFF;
  return h;
}

TEST(PdbHeader, FieldsStandAtTheirOffsetsBigEndian) {
  const auto b = *EncodePdbHeader(SampleHeader());
  const Bytes expectedTail{
      0x00, 0x09,              // attributes
      0x01, 0x00,              // version 256
      0x7F, 0xE8, 0x17, 0x80,  // creation
      0xB4, 0x92, 0xF4, 0x00,  // modification
      0xFF, 0xFF, 0xFF, 0xFF,  // backup
      0x01, 0x02, 0x03, 0x04,  // modification number
      0x00, 0x00, 0x00, 0x58,  // app-info
      0x00, 0x00, 0x00, 0x60,  // sort-info
      'D', 'A', 'T', 'A', 'h', '3', 'X', 'y',
      0x00, 0xAB, 0xCD, 0xEF,  // seed
      0x00, 0x00, 0x00, 0x00,  // next list
      0xFF, 0xFF,              // count
  };
  EXPECT_EQ(Bytes(b.begin() + 32, b.end()), expectedTail);
  // "Sample DB" is 9 characters plus its NUL, and the rest of the 32-byte field is zero, the
  // default fill.
  EXPECT_EQ(std::string(b.begin(), b.begin() + 10), std::string("Sample DB\0", 10));
  EXPECT_EQ(Bytes(b.begin() + 10, b.begin() + 32), Bytes(22, 0));

  const auto back = DecodePdbHeader(b);
  ASSERT_TRUE(back);
  const PdbHeader h = SampleHeader();
  EXPECT_EQ(back->name, h.name);
  EXPECT_EQ(back->attributes, h.attributes);
  EXPECT_EQ(back->version, h.version);
  EXPECT_EQ(back->creationDate, h.creationDate);
  EXPECT_EQ(back->modificationDate, h.modificationDate);
  EXPECT_EQ(back->lastBackupDate, h.lastBackupDate);
  EXPECT_EQ(back->modificationNumber, h.modificationNumber);
  EXPECT_EQ(back->appInfoOffset, h.appInfoOffset);
  EXPECT_EQ(back->sortInfoOffset, h.sortInfoOffset);
  EXPECT_EQ(back->type, h.type);
  EXPECT_EQ(back->creator, h.creator);
  EXPECT_EQ(back->uniqueIdSeed, h.uniqueIdSeed);
  EXPECT_EQ(back->recordCount, h.recordCount);
  // The largest stored date decodes to the last second the unsigned count reaches.
  EXPECT_EQ(PalmDate(back->lastBackupDate), (fl::base::CivilTime{2040, 2, 6, 6, 28, 15}));
}

TEST(PdbHeader, NameIsCutTo31CharactersAndAlwaysEndsWithANul) {
  struct Case {
    size_t length;
    uint8_t fill;
  } cases[] = {{0, 0x20}, {30, 0}, {31, 0}, {31, 0x20}, {32, 0}, {32, 0x20}, {40, 0x20}};
  for (const auto& c : cases) {
    std::string name;
    for (size_t i = 0; i < c.length; ++i) name.push_back(static_cast<char>('A' + i % 26));
    PdbHeader h;
    h.name = name;
    const auto b = *EncodePdbHeader(h, PdbHeaderEncodeOptions{c.fill});
    // Each case gives a name length and a fill byte; e.g. 40 characters keep 31, put the NUL in
    // byte 31 and leave no room for fill, while 0 characters put the NUL in byte 0 and fill bytes
    // 1..31.
    const size_t kept = std::min<size_t>(c.length, 31);
    EXPECT_EQ(std::string(b.begin(), b.begin() + static_cast<long>(kept)), name.substr(0, kept)) << c.length;
    EXPECT_EQ(b[kept], 0) << c.length;
    for (size_t i = kept + 1; i < 32; ++i) EXPECT_EQ(b[i], c.fill) << c.length << " at " << i;
    EXPECT_EQ(b[32], 0);  // the attributes are untouched by the name
    EXPECT_EQ(DecodePdbHeader(b)->name, name.substr(0, kept));
  }
}

// é is the single code-page byte 0xE9, so 31 of them fill bytes 0..30 and decode back to 62 UTF-8
// bytes.
TEST(PdbHeader, NameCountsCharactersNotUtf8Bytes) {
  // 31 two-byte UTF-8 characters fit; the 32nd goes.
  std::string name;
  for (int i = 0; i < 32; ++i) name += "\xC3\xA9";
  PdbHeader h;
  h.name = name;
  const auto b = *EncodePdbHeader(h);
  EXPECT_EQ(b[30], 0xE9);
  EXPECT_EQ(b[31], 0x00);
  EXPECT_EQ(DecodePdbHeader(b)->name, name.substr(0, 62));
  // A NUL inside a name ends it.
  h.name = std::string("ab\0cd", 5);
  EXPECT_EQ(DecodePdbHeader(*EncodePdbHeader(h))->name, "ab");
}

// A database is found again by its name: a name the code page cannot hold
// is refused whole, never stored with "?" in it, and nothing is written.
TEST(PdbHeader, ANameOutsideTheCodePageIsRefused) {
  // Each name goes through all five entry points, which must agree on whether it is stored.
  const struct {
    std::string name;
    bool stored;
  } cases[] = {
      {"Caf\xC3\xA9", true}, {"Gr\xC3\xBC\xC3\x9F" "e", true}, {"\xE2\x82\xAC", true}, {"\xC2\x81", true},
      {"\xCE\xA9mega", false}, {"\xF0\x9F\x98\x80", false}, {"bad \xE9 bytes", false},
      // Past the 31 characters that are kept, too: the whole name is the name.
      {std::string(31, 'a') + "\xCE\xA9", false},
  };
  for (const auto& c : cases) {
    PdbHeader h = SampleHeader();
    h.name = c.name;
    // The 0xEE fill shows that a refused name leaves the output unwritten.
    Bytes out(kPdbHeaderSize, 0xEE);
    EXPECT_EQ(EncodePdbHeader(h, std::span<uint8_t>(out)), c.stored) << c.name;
    EXPECT_EQ(EncodePdbHeader(h).has_value(), c.stored) << c.name;
    EXPECT_EQ(IsStorablePdbName(c.name), c.stored) << c.name;
    std::array<uint8_t, kPdbNameFieldSize> field;
    field.fill(0xEE);
    EXPECT_EQ(EncodePdbName(c.name, field), c.stored) << c.name;
    if (c.stored) {
      EXPECT_EQ(DecodePdbHeader(out)->name, c.name);
      EXPECT_EQ(DecodePdbName(field), c.name);
    } else {
      EXPECT_EQ(out, Bytes(kPdbHeaderSize, 0xEE)) << c.name;
      EXPECT_EQ(field[0], 0xEE) << c.name;
    }
  }
}

// A name field with no NUL decodes all 32 bytes and stops at the field's end, so the attribute
// bytes X and Y stay out of the name.
TEST(PdbHeader, AForeignNameWithoutNulStopsAfter32Bytes) {
  Bytes b(kPdbHeaderSize, 0);
  for (size_t i = 0; i < 32; ++i) b[i] = static_cast<uint8_t>('a' + i % 26);
  b[32] = 'X';  // attributes that must not leak into the name
  b[33] = 'Y';
  const auto h = DecodePdbHeader(b);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->name.size(), 32u);
  EXPECT_EQ(h->name, "abcdefghijklmnopqrstuvwxyzabcdef");
  // Whatever follows the NUL is filler, not name.
  b[3] = 0;
  EXPECT_EQ(DecodePdbHeader(b)->name, "abc");
}

// Spans one byte short are refused by every codec and left as they were: a header needs
// kPdbHeaderSize, a record entry 8 bytes, a resource entry 10.
TEST(PdbHeader, ShortSpansAreRefused) {
  Bytes small(kPdbHeaderSize - 1, 0xEE);
  EXPECT_FALSE(DecodePdbHeader(small));
  EXPECT_FALSE(EncodePdbHeader(SampleHeader(), std::span<uint8_t>(small)));
  EXPECT_EQ(small, Bytes(kPdbHeaderSize - 1, 0xEE));
  EXPECT_FALSE(DecodePdbRecordEntry(Bytes(7)));
  EXPECT_FALSE(DecodePrcResourceEntry(Bytes(9)));
  Bytes seven(7, 0xEE);
  EXPECT_FALSE(EncodePdbRecordEntry({}, seven));
  Bytes nine(9, 0xEE);
  EXPECT_FALSE(EncodePrcResourceEntry({}, nine));
  EXPECT_EQ(seven, Bytes(7, 0xEE));
  EXPECT_EQ(nine, Bytes(9, 0xEE));
}

TEST(PdbEntries, RecordAndResourceEntries) {
  Bytes rec(8);
  // A record entry holds a 4-byte offset, one attribute byte (deleted, dirty and 3 give 0xC3, as
  // the bytes show) and a 3-byte unique id.
  ASSERT_TRUE(EncodePdbRecordEntry({0x01020304, kRecAttrDeleted | kRecAttrDirty | 3, 0x00ABCDEF}, rec));
  EXPECT_EQ(rec, (Bytes{0x01, 0x02, 0x03, 0x04, 0xC3, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(DecodePdbRecordEntry(rec), (PdbRecordEntry{0x01020304, 0xC3, 0x00ABCDEF}));

  Bytes res(10);
  // A resource entry holds a 4-byte type, a 16-bit id (1000 is 03 E8) and a 4-byte offset.
  ASSERT_TRUE(EncodePrcResourceEntry({FourCC::FromText("tAIN"), 1000, 0x0000004E}, res));
  EXPECT_EQ(res, (Bytes{'t', 'A', 'I', 'N', 0x03, 0xE8, 0x00, 0x00, 0x00, 0x4E}));
  EXPECT_EQ(DecodePrcResourceEntry(res), (PrcResourceEntry{FourCC::FromText("tAIN"), 1000, 0x4E}));
}

TEST(FourCC, TextIsPaddedOrCutToFourCodePageBytes) {
  // Short text is padded with spaces by default, or with the byte given, here 0.
  EXPECT_EQ(FourCC::FromText("AB").Value(), 0x41422020u);
  EXPECT_EQ(FourCC::FromText("AB", 0).Value(), 0x41420000u);
  EXPECT_EQ(FourCC::FromText("ABCDEF").Text(), "ABCD");
  EXPECT_EQ(FourCC::FromText("\xC3\xA9t\xC3\xA9!").Value(), 0xE974E921u);
  EXPECT_EQ(FourCC::FromValue(0xE974E921u).Text(), "\xC3\xA9t\xC3\xA9!");
  // The character outside the code page becomes '?', and the two missing bytes are padded with
  // spaces.
  EXPECT_EQ(FourCC::FromText("a\xE4\xB8\x80").Text(), "a?  ");
}

}  // namespace
}  // namespace fl::pdb
