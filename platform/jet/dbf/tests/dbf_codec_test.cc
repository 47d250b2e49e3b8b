// The dBase codec: what it writes is what it reads back, its output appears
// only when whole, and hostile tables and memo files give clear errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/dbf/dbf_codec.h"

namespace fl::jet::dbf {
namespace {

using ::testing::HasSubstr;

// Turns record text into the raw bytes that AddRecord and MemoWriter::Add take; a record must be
// exactly the record length, so each string here is 9 characters.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::string Text(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

// Writes bytes straight to disk, truncating any old file, so a test can plant a spoiled table or
// memo file without going through the codec.
void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The table every fixture test writes: a flag byte, then NAME of 5 characters and QTY of 3 digits,
// for records of 1 + 5 + 3 = 9 bytes.
Header TwoColumns() {
  Header h;
  h.year = 126;
  h.month = 12;
  h.day = 16;
  h.columns = {Column{"NAME", 'C', {}, 5, 0, 0}, Column{"QTY", 'N', {}, 3, 0, 0}};
  return h;
}

// Each test gets its own temporary folder, so names found ignoring case never meet another test's
// files.
class DbfCodecTest : public ::testing::Test {
 protected:
  fs::path Path(std::string_view name) const { return dir_.Path() / std::string(name); }
  // A table of the two columns with the given records, committed.
  fs::path WriteTable(std::string_view name, const std::vector<std::string>& records) {
    // The table exists under its name only after Commit; a record of the wrong length throws
    // before it is staged.
    auto w = TableWriter::Create(Path(name), TwoColumns());
    for (const auto& r : records) w->AddRecord(Bytes(r));
    w->Commit();
    return Path(name);
  }
  base::ScopedTempDir dir_{"dbf-codec-"};
};

TEST_F(DbfCodecTest, WritesTheLayoutAndReadsItBack) {
  const fs::path p = WriteTable("t.dbf", {" ABC   12", "*DEF    3"});
  const std::vector<uint8_t> bytes = base::ReadWholeFile(p);
  // 32 header bytes, two 32-byte descriptors, the 0x0D that ends them, two 9-byte records and the
  // closing 0x1A: 115 bytes.
  ASSERT_EQ(bytes.size(), 32u + 64 + 1 + 2 * 9 + 1);
  EXPECT_EQ(bytes[0], 0x03);
  EXPECT_EQ(bytes[1], 126);
  EXPECT_EQ(bytes[4], 2);       // record count
  EXPECT_EQ(bytes[8], 97);      // header length 32 * 2 + 33
  EXPECT_EQ(bytes[10], 9);      // record length 1 + 5 + 3
  // The descriptor terminator is the last header byte, at header length 97 minus one.
  EXPECT_EQ(bytes[96], 0x0D);
  EXPECT_EQ(bytes.back(), 0x1A);

  TableReader r(p);
  const Header& h = r.GetHeader();
  ASSERT_EQ(h.columns.size(), 2u);
  EXPECT_EQ(h.columns[0].name, "NAME");
  EXPECT_EQ(h.columns[1].letter, 'N');
  // NAME starts after the flag byte at 1 and is 5 wide, so QTY starts at 6.
  EXPECT_EQ(h.columns[1].offset, 6u);
  ASSERT_EQ(r.RecordCount(), 2u);
  auto rec = r.Record(1);
  EXPECT_EQ(std::string(rec.begin(), rec.end()), "*DEF    3");
  // Index 2 equals the count of present records, so Record refuses it.
  EXPECT_THROW(r.Record(2), DbfError);
}

// 20000 records of 9 bytes: one 64 KiB window holds 65536 / 9 = 7281 whole records.
TEST_F(DbfCodecTest, ReadsManyRecordsAcrossItsWindow) {
  std::vector<std::string> records;
  for (int i = 0; i < 20000; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " R%04d%3d", i % 10000, i % 1000);
    records.emplace_back(buf);
  }
  TableReader r(WriteTable("many.dbf", records));
  ASSERT_EQ(r.RecordCount(), 20000u);
  // Index 7280 is the last record of the first window and 7281 the first of the next; 19999 then 3
  // makes Record move the window back to an earlier offset.
  for (uint32_t i : {0u, 7280u, 7281u, 19999u, 3u}) {
    auto rec = r.Record(i);
    EXPECT_EQ(std::string(rec.begin(), rec.end()), records[i]) << i;
  }
}

// Writers dropped without Commit, made by Create or by Append, leave the committed bytes as they
// were.
TEST_F(DbfCodecTest, OutputAppearsOnlyOnCommit) {
  const fs::path p = WriteTable("keep.dbf", {" OLD    1"});
  const auto before = base::ReadWholeFile(p);
  {
    auto w = TableWriter::Create(p, TwoColumns());
    w->AddRecord(Bytes(" NEW    2"));
  }  // never committed
  EXPECT_EQ(base::ReadWholeFile(p), before);
  {
    auto w = TableWriter::Append(p);
    w->AddRecord(Bytes(" NEW    2"));
  }
  EXPECT_EQ(base::ReadWholeFile(p), before);
  // Only the committed table may remain in the folder: a writer that is dropped takes its staging
  // file with it.
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_.Path())) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary is left behind";
}

TEST_F(DbfCodecTest, AppendKeepsTheRecordsAndTheFoundName) {
  WriteTable("ORDERS.DBF", {" A      1", " B      2"});
  // The lower-case name finds the existing upper-case file, and Target reports the name found, so
  // the commit replaces that file instead of adding a second one.
  auto w = TableWriter::Append(Path("orders.dbf"));  // found ignoring case
  EXPECT_EQ(w->Target(), Path("ORDERS.DBF"));
  w->AddRecord(Bytes(" C      3"));
  // A 6-byte record is refused, and the writer stays usable: the commit that follows holds only
  // the three good records.
  EXPECT_THROW(w->AddRecord(Bytes(" short")), DbfError);
  w->Commit();
  TableReader r(Path("ORDERS.DBF"));
  ASSERT_EQ(r.RecordCount(), 3u);
  auto rec = r.Record(2);
  EXPECT_EQ(std::string(rec.begin(), rec.end()), " C      3");
  EXPECT_EQ(base::ReadWholeFile(Path("ORDERS.DBF")).back(), 0x1A);
  // No file is created under the lower-case name the caller asked for.
  EXPECT_FALSE(fs::exists(Path("orders.dbf")));
}

TEST_F(DbfCodecTest, RefusesLayoutsThatDoNotFitTheHeader) {
  Header h;
  // 256 columns is one past the dBase IV limit; the check runs in Create, before any file appears.
  for (int i = 0; i < 256; ++i) h.columns.push_back(Column{"C" + std::to_string(i), 'C', {}, 255, 0, 0});
  EXPECT_THAT([&] { TableWriter::Create(Path("wide.dbf"), h); },
              ::testing::ThrowsMessage<DbfError>(HasSubstr("256 columns; a dBase IV table holds at most 255")));
  // 129 columns passes the dBase IV limit but not the 128 of a dBase III memo table, so the limit
  // follows the version byte.
  h.columns.resize(129);
  h.version = kVersionDbase3Memo;
  EXPECT_THAT([&] { TableWriter::Create(Path("wide.dbf"), h); },
              ::testing::ThrowsMessage<DbfError>(HasSubstr("129 columns; a dBase III table holds at most 128")));
  Header zero;
  zero.columns = {Column{"Z", 'C', {}, 0, 0, 0}};
  // A character column of width 0 is refused at Create as well.
  EXPECT_THROW(TableWriter::Create(Path("zero.dbf"), zero), DbfError);
  EXPECT_FALSE(fs::exists(Path("wide.dbf")));
}

// Hostile tables: each is refused with a cause that says what lies.
struct HostileCase {
  // A label for failure messages, an edit applied to a copy of a good table, and the text the
  // error must contain.
  const char* what;
  std::function<void(std::vector<uint8_t>&)> spoil;
  const char* cause;
};

TEST_F(DbfCodecTest, HostileTablesGiveClearErrors) {
  const std::vector<uint8_t> good = base::ReadWholeFile(WriteTable("good.dbf", {" ABC   12", " DEF    3"}));
  // Offsets in these edits: byte 4 holds the record count, bytes 8-9 the header length, byte 10
  // the record length, and byte 16 of the first descriptor (32 + 16) its width; overwriting byte
  // 96 removes the terminator, so a third descriptor would run past byte 97.
  const std::vector<HostileCase> cases = {
      {"empty file", [](auto& b) { b.clear(); }, "shorter than the 32-byte table header"},
      {"cut inside the header", [](auto& b) { b.resize(20); }, "shorter than the 32-byte table header"},
      {"header length below 33", [](auto& b) { b[8] = 20; b[9] = 0; }, "header length 20 is below 33"},
      {"header length past the end", [](auto& b) { b[8] = 0xFF; b[9] = 0x7F; }, "reaches past the end"},
      {"no 0x0D", [](auto& b) { b[96] = 'X'; }, "descriptor 3 runs past the header length 97"},
      {"descriptor cut by the header length", [](auto& b) { b[8] = 80; }, "runs past the header length"},
      {"record length below the columns", [](auto& b) { b[10] = 5; }, "less than the 9 bytes"},
      {"column of width 0", [](auto& b) { b[32 + 16] = 0; }, "has width 0"},
      {"not a dBase version", [](auto& b) { b[0] = 0x30; }, "version byte 0x30"},
  };
  // Every spoiled file must be refused by the reader and by Append, the message must name the
  // file, and the file must be left byte for byte as written.
  for (const HostileCase& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.spoil(bytes);
    WriteFile(Path("bad.dbf"), bytes);
    try {
      TableReader r(Path("bad.dbf"));
      ADD_FAILURE() << c.what << ": opened";
    } catch (const DbfError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.cause)) << c.what;
      EXPECT_THAT(e.what(), HasSubstr("bad.dbf")) << c.what;
    }
    EXPECT_THROW(TableWriter::Append(Path("bad.dbf")), DbfError) << c.what;
    EXPECT_EQ(base::ReadWholeFile(Path("bad.dbf")), bytes) << c.what << ": left as it was";
  }
}

// Names derived from longer ones: cut to 10 characters, and a cut name
// already taken (ignoring case, accented letters too) ends in "_1", "_2"...
TEST(UniqueFieldNamesTest, CutsAndNumbersNamesTaken) {
  // Each input list is named in order; an output is cut to 10 characters, and a name already taken
  // has its end replaced by "_n" so that it still fits in 10.
  const struct {
    std::vector<std::string> in, out;
  } cases[] = {
      {{"CUSTOMERNAME1", "CUSTOMERNAME2", "CUSTOMERNAME3"}, {"CUSTOMERNA", "CUSTOMER_1", "CUSTOMER_2"}},
      {{"id", "ID", "Id"}, {"id", "ID_1", "Id_2"}},
      {{"CUSTOMER_1", "CUSTOMERNAME", "CUSTOMERNAMEX"}, {"CUSTOMER_1", "CUSTOMERNA", "CUSTOMER_2"}},
      {{"\xe9t\xe9", "\xc9T\xc9"}, {"\xe9t\xe9", "\xc9T\xc9_1"}},
      {{"SHORT", "OTHER"}, {"SHORT", "OTHER"}},
  };
  for (const auto& c : cases) EXPECT_EQ(UniqueFieldNames(c.in), c.out);
  // Eleven columns of one cut name: the tenth and later take two digits.
  std::vector<std::string> many(12, "ABCDEFGHIJKLMNOP");
  const auto names = UniqueFieldNames(many);
  EXPECT_EQ(names[0], "ABCDEFGHIJ");
  EXPECT_EQ(names[9], "ABCDEFGH_9");
  EXPECT_EQ(names[10], "ABCDEFG_10");
  EXPECT_EQ(names[11], "ABCDEFG_11");
}

// A table cut short (its header counts records the file does not hold) is
// read as far as it goes, and an append keeps the records present.
TEST_F(DbfCodecTest, CutShortTablesGiveTheRecordsPresent) {
  // RecordCount is the number of records wholly in the file, and Shortfall is what the header
  // counts beyond them.
  const std::vector<uint8_t> good = base::ReadWholeFile(WriteTable("good.dbf", {" ABC   12", " DEF    3"}));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    uint32_t present, missing;
  } cases[] = {
      {"more records counted than held", [](auto& b) { b[4] = 200; }, 2, 198},
      {"last record cut short", [](auto& b) { b.resize(b.size() - 4); }, 1, 1},
      {"no record at all", [](auto& b) { b.resize(b[8]); b[4] = 3; }, 0, 3},
  };
  // Dropping 4 bytes removes the 0x1A and 3 bytes of the second record, so 1 is present and 1 is
  // missing; cutting to the header length with a count of 3 leaves 0 present and 3 missing.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.spoil(bytes);
    WriteFile(Path("short.dbf"), bytes);
    {
      TableReader r(Path("short.dbf"));
      EXPECT_EQ(r.RecordCount(), c.present) << c.what;
      EXPECT_EQ(r.Shortfall(), c.missing) << c.what;
      if (c.present > 0) {
        EXPECT_EQ(Text(r.Record(0)), " ABC   12") << c.what;
      }
      EXPECT_THROW(r.Record(c.present), DbfError) << c.what;
    }
    // Append writes after the records present, so the new record takes the place of the cut one
    // and the shortfall drops to 0.
    auto w = TableWriter::Append(Path("short.dbf"));
    w->AddRecord(Bytes(" NEW    9"));
    w->Commit();
    TableReader r(Path("short.dbf"));
    EXPECT_EQ(r.RecordCount(), c.present + 1) << c.what;
    EXPECT_EQ(r.Shortfall(), 0u) << c.what;
    EXPECT_EQ(Text(r.Record(c.present)), " NEW    9") << c.what;
  }
}

TEST_F(DbfCodecTest, MissingFinalEndByteAndWiderRecordsAreRead) {
  std::vector<uint8_t> bytes = base::ReadWholeFile(WriteTable("t.dbf", {" ABC   12"}));
  // The reader does not need the closing 0x1A to read the records before it.
  bytes.pop_back();  // no 0x1A
  WriteFile(Path("t.dbf"), bytes);
  TableReader r(Path("t.dbf"));
  auto rec = r.Record(0);
  EXPECT_EQ(std::string(rec.begin(), rec.end()), " ABC   12");
}

TEST_F(DbfCodecTest, MemoEntriesRoundTripInBlocks) {
  // In dBase IV form each entry carries an 8-byte header: 600 + 8 = 608 bytes fill blocks 1 and 2,
  // so the next entry starts at block 3, and an empty entry takes no block and returns 0.
  std::vector<uint8_t> big(600, 'x'), small = Bytes("0123456789");
  {
    auto w = MemoWriter::Create(Path("T.dbt"), "TABLENAME");
    EXPECT_EQ(w->Add(big), 1u);
    EXPECT_EQ(w->Add(small), 3u);  // 608 bytes took two blocks
    EXPECT_EQ(w->Add({}), 0u);
    w->Commit();
  }
  const auto bytes = base::ReadWholeFile(Path("T.dbt"));
  ASSERT_EQ(bytes.size(), 4u * 512);
  EXPECT_EQ(bytes[0], 4);  // next free block
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "TABLENAM");
  EXPECT_EQ(bytes[18], 0x02);
  EXPECT_EQ(bytes[19], 0x01);
  // Bytes 20-21 hold the block size little-endian, 0x0200 = 512.
  EXPECT_EQ(bytes[21], 0x02);  // 512
  // The entry marker FF FF 08 00, then the stated length 0x260 = 608, which counts the 8-byte
  // header.
  const std::vector<uint8_t> entry = {0xFF, 0xFF, 0x08, 0x00, 0x60, 0x02, 0x00, 0x00};
  EXPECT_TRUE(std::equal(entry.begin(), entry.end(), bytes.begin() + 512));

  MemoReader r(Path("T.dbt"), true);
  EXPECT_EQ(r.Read(1, 64511), big);
  EXPECT_EQ(r.Read(3, 64511), small);
  // maxBytes caps the entry at 100 bytes even though it states 600.
  EXPECT_EQ(r.Read(1, 100).size(), 100u);

  // Append continues from the next free block recorded in the header, 4.
  auto a = MemoWriter::Append(Path("T.dbt"));
  EXPECT_EQ(a->Add(small), 4u);
  a->Commit();
  MemoReader again(Path("T.dbt"), true);
  EXPECT_EQ(again.Read(1, 64511), big);
  EXPECT_EQ(again.Read(4, 64511), small);
}

TEST_F(DbfCodecTest, ReadsDbase3Memos) {
  std::vector<uint8_t> bytes(512, 0);
  bytes[0] = 3;
  // The first entry starts at block 1 (byte 512) and ends at the pair 0x1A 0x1A; its single 0x1A
  // stays in the text.
  const std::string first = "one\x1a" "two";  // a lone 0x1A is data
  bytes.insert(bytes.end(), first.begin(), first.end());
  bytes.push_back(0x1A);
  bytes.push_back(0x1A);
  bytes.resize(1024, 0);
  const std::string second = "last";
  bytes.insert(bytes.end(), second.begin(), second.end());
  // A single 0x1A at the very end of the file also ends an entry.
  bytes.push_back(0x1A);  // then the end of the file
  WriteFile(Path("m.dbt"), bytes);
  MemoReader r(Path("m.dbt"), false);
  EXPECT_EQ(r.BlockSize(), 512u);
  EXPECT_EQ(r.Read(1, 64511), Bytes(first));
  EXPECT_EQ(r.Read(2, 64511), Bytes(second));
  // maxBytes stops the scan before any terminator is reached.
  EXPECT_EQ(r.Read(1, 2), Bytes("on"));
}

TEST_F(DbfCodecTest, ReadsEachMemoFileByteAboutOnce) {
  // Entries of many sizes (some past a block, some with a lone 0x1A, some
  // across the edge of a read), read in order as a table's rows ask.
  std::vector<std::vector<uint8_t>> entries;
  for (size_t i = 0; i < 3000; ++i) {
    // Lengths 1 + (i * 7919) % 1400 run from 1 to 1400 bytes, and every fifth entry of 3 or more
    // bytes has a lone 0x1A in its middle.
    std::vector<uint8_t> e(1 + (i * 7919) % 1400, static_cast<uint8_t>('a' + i % 26));
    if (i % 5 == 0 && e.size() >= 3) e[e.size() / 2] = 0x1A;
    entries.push_back(std::move(e));
  }
  for (const MemoForm form : {MemoForm::kDbase3, MemoForm::kDbase4}) {
    const fs::path path = Path(form == MemoForm::kDbase3 ? "three.dbt" : "four.dbt");
    std::vector<uint32_t> blocks;
    {
      auto w = MemoWriter::Create(path, "M", kMemoBlockSize, form);
      for (const auto& e : entries) blocks.push_back(w->Add(e));
      w->Commit();
    }
    MemoReader r(path, form == MemoForm::kDbase4);
    for (size_t i = 0; i < entries.size(); ++i) {
      // The engine asks for the whole entry, whatever its length.
      const std::span<const uint8_t> got = r.View(blocks[i], SIZE_MAX);
      ASSERT_TRUE(std::equal(got.begin(), got.end(), entries[i].begin(), entries[i].end())) << i;
    }
    const uint64_t windows = (fs::file_size(path) + (64 << 10) - 1) / (64 << 10);
    // Read in order, each 64 KiB window should be filled about once; the bound allows an eighth
    // more for refills where an entry or a 0x1A pair crosses a window's edge.
    EXPECT_LE(r.ReadsMade(), windows + windows / 8 + 1) << path;
  }
}

TEST_F(DbfCodecTest, HostileMemoEntriesGiveClearErrors) {
  {
    auto w = MemoWriter::Create(Path("m.dbt"), "M");
    w->Add(Bytes("hello"));
    w->Commit();
  }
  std::vector<uint8_t> good = base::ReadWholeFile(Path("m.dbt"));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    uint32_t block;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"block 0", [](auto&) {}, 0, "header"},
      {"block past the end", [](auto&) {}, 9, "lies past the end"},
      {"huge block number", [](auto&) {}, 0xFFFFFFFF, "lies past the end"},
      {"no entry marker", [](auto& b) { b[512] = 0; }, 1, "no dBase IV entry marker"},
      {"length below 8", [](auto& b) { b[516] = 3; }, 1, "below its 8-byte header"},
      {"length past the end", [](auto& b) { b[518] = 0x10; }, 1, "runs past the end"},
      {"entry header cut", [](auto& b) { b.resize(515); }, 1, "cut short"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.spoil(bytes);
    WriteFile(Path("bad.dbt"), bytes);
    MemoReader r(Path("bad.dbt"), true);
    try {
      r.Read(c.block, 64511);
      ADD_FAILURE() << c.what << ": read";
    } catch (const DbfError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.cause)) << c.what;
    }
  }
  // Three bytes are shorter than the 22-byte dBase IV header the constructor reads, and a missing
  // file fails when it is opened.
  WriteFile(Path("tiny.dbt"), {1, 2, 3});
  EXPECT_THROW(MemoReader(Path("tiny.dbt"), true), DbfError);
  EXPECT_THROW(MemoReader(Path("none.dbt"), true), DbfError);
}

TEST_F(DbfCodecTest, FindsTheMemoFileIgnoringCase) {
  WriteFile(Path("Sales.DBT"), std::vector<uint8_t>(512, 0));
  // The memo file is found by the table's stem whatever its letter case, and a table with no memo
  // file gets nullopt.
  EXPECT_EQ(FindMemoFile(Path("Sales.dbf")), Path("Sales.DBT"));
  EXPECT_EQ(FindMemoFile(Path("SALES.DBF")), Path("Sales.DBT"));
  EXPECT_EQ(FindMemoFile(Path("other.dbf")), std::nullopt);
  // A new memo name keeps the table's stem as given and takes a lower-case .dbt.
  EXPECT_EQ(MemoPathFor(Path("New.DBF")), Path("New.dbt"));
}

TEST(DbfCodePage, DecodesByTheCodePageByte) {
  EXPECT_EQ(DecodeText("caf\xe9", 0x00), "caf\xc3\xa9");  // Windows-1252 when not stated
  EXPECT_EQ(DecodeText("caf\xe9", 0x03), "caf\xc3\xa9");
  EXPECT_EQ(DecodeText("\x82", 0x01), "\xc3\xa9");        // code page 437
  EXPECT_EQ(DecodeText("\xc0", 0xC9), "\xd0\x90");        // code page 1251: Cyrillic A
  EXPECT_EQ(DecodeText("plain", 0xC9), "plain");
  // A code-page byte with no known name gives nullopt.
  EXPECT_EQ(CodePageName(0x42), std::nullopt);
}

}  // namespace
}  // namespace fl::jet::dbf
