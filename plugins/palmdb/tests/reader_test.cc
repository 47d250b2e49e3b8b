// The table PDB reader: what the writer wrote comes back value for value,
// the entries the format makes special, and files whose offsets, counts or
// lengths lie (never a read outside the file, the result the caller gets).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/base/testing/temp.h"
#include "platform/pdb/pdb_header.h"
#include "platform/base/msgbox.h"
#include "plugins/palmdb/table_pdb_reader.h"
#include "plugins/palmdb/table_pdb_writer.h"
#include "plugins/palmdb/tests/palmdb_test_support.h"

namespace fl::plugins::palmdb {
namespace {

using namespace fl::plugins::palmdb::testing;

// A table PDB laid out by hand: columns (name, letter) and records (their
// bytes, their attribute byte).
struct HandPdb {
  // Each column is its name and its one-letter type.
  std::vector<std::pair<std::string, char>> columns;
  // Each record is its entry bytes and the attribute byte stored in its record list entry.
  std::vector<std::pair<std::vector<uint8_t>, uint8_t>> records;

  // Lays out a 78-byte header, an 8-byte list entry per record and 2 filler bytes, so the app info
  // starts at h = 80 + 8n. There come the table info mark, the column count at h+12 and 44-byte
  // descriptors from h+34, then the records in order. With 2 columns and 1 record, h = 88 and the
  // record starts at 88 + 34 + 88 = 210.
  std::vector<uint8_t> Build() const {
    const uint32_t n = static_cast<uint32_t>(records.size());
    const uint32_t h = 80 + 8 * n;
    // The buffer is zero-filled, so every header field not set here (dates, version, attributes,
    // seed) reads as zero.
    std::vector<uint8_t> out(h + 34 + 44 * columns.size(), 0);
    std::memcpy(out.data(), "hand", 4);
    // App info offset, big-endian, at byte 52.
    pdb::be::Put32(out.data() + 52, h);
    std::memcpy(out.data() + 60, "TABLQLET", 8);
    // Record count at byte 76; the record list follows at 78.
    pdb::be::Put16(out.data() + 76, static_cast<uint16_t>(n));
    std::memcpy(out.data() + h, "QLTB", 4);
    pdb::be::Put16(out.data() + h + 12, static_cast<uint16_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
      uint8_t* d = out.data() + h + 34 + 44 * i;
      std::memcpy(d, columns[i].first.data(), columns[i].first.size());
      // Every column gets size 10 at descriptor offset 32, and its letter goes at 34.
      pdb::be::Put16(d + 32, 10);
      d[34] = static_cast<uint8_t>(columns[i].second);
    }
    for (uint32_t i = 0; i < n; ++i) {
      // The offset is taken before the bytes are inserted, so each record starts exactly where the
      // previous one ended.
      pdb::be::Put32(out.data() + 78 + 8 * i, static_cast<uint32_t>(out.size()));
      out[78 + 8 * i + 4] = records[i].second;
      out.insert(out.end(), records[i].first.begin(), records[i].first.end());
    }
    return out;
  }
};

// Read gives the reader a desktop table path and a PDB path. The tests show the first reaching the
// table's create call and the second appearing in every message box.
class ReaderTest : public ::testing::Test {
 protected:
  uint8_t Read(const std::vector<uint8_t>& bytes, MemoryTable& table) {
    return ReadTablePdbBytes(bytes, table, "/desk/out.mem", "/hh/t.pdb");
  }
  base::ScopedTempDir dir_{"palmdb-reader-"};
  base::ScopedMessageBoxSink boxes_;
};

std::string DescribeRead(const FieldValue& v) {
  switch (v.kind) {
    // The length is printed after the text, so trailing blanks and byte counts show up in
    // comparisons.
    case kValueString: return "S:" + std::string(v.Text()) + "/" + std::to_string(v.length);
    case kValueInt32: return "I:" + std::to_string(v.data.i32);
    case kValueInt64: return "Q:" + std::to_string(v.data.i64);
    // std::to_string prints six decimals, so 12.25 reads "F:12.250000".
    case kValueDouble: return "F:" + std::to_string(v.data.d);
    case kValueBool: return v.data.b ? "B:T" : "B:F";
    case kValueDate: return "D:" + std::to_string(v.data.i32);
    case kValueTime: return "T:" + std::to_string(v.data.i32);
    case kValueTimestamp: return "TS:" + std::to_string(v.data.raw);
    case kValueBinary: return "G:" + Hex(std::vector<uint8_t>(v.Bytes().begin(), v.Bytes().end()));
    case kValueNull: return "null";
    default: return "kind " + std::to_string(v.kind);
  }
}

std::vector<std::string> Described(const FieldValueList& row) {
  std::vector<std::string> out;
  for (const FieldValue& v : row) out.push_back(DescribeRead(v));
  return out;
}

TEST_F(ReaderTest, WhatTheWriterWroteComesBack) {
  MemoryTable source;
  source.columns = {FieldInfo("Name", kFieldText, 20, 0, 0),     FieldInfo("Small", kFieldNumeric, 5, 0, 0),
                    FieldInfo("Big", kFieldNumeric, 15, 0, 0),   FieldInfo("Price", kFieldNumeric, 8, 2, 0),
                    FieldInfo("Paid", kFieldLogical, 1, 0, 0),   FieldInfo("Day", kFieldDate, 8, 0, 0),
                    FieldInfo("At", kFieldTime, 8, 0, 0),        FieldInfo("Stamp", kFieldTimestamp, 8, 0, 0),
                    FieldInfo("Blob", kFieldBinary, 10, 0, 0)};
  // This value is used both to write the timestamp and to form the expected "TS:" text.
  const uint64_t stamp = PackTimestamp(base::CivilTime{2001, 3, 4, 5, 6, 7});
  source.rows = {
      Row({FieldValue::String("caf\xC3\xA9"), FieldValue::Int32(-7), FieldValue::Int64(-9000000000LL),
           FieldValue::Double(12.25), FieldValue::Bool(true), FieldValue::Date(20011231), FieldValue::Time(90507),
           FieldValue::Timestamp(stamp), FieldValue::Binary(Bytes("\x01\x02"))}),
      Row({FieldValue::Null(), FieldValue::Null(), FieldValue::Null(), FieldValue::Null(), FieldValue::Bool(false),
           FieldValue::EmptyOf(kValueDate), FieldValue::EmptyOf(kValueTime), FieldValue::EmptyOf(kValueTimestamp),
           FieldValue::Binary({})}),
  };
  TablePdbRequest request;
  request.handheldName = "T";
  request.tableFile = "in";
  request.pdbPath = (dir_.Path() / "t.pdb").string();
  // An empty bitmap builder is enough, since no value here refers to a bitmap.
  ASSERT_EQ(WriteTablePdb(source, request, {}), 1);

  MemoryTable target;
  // Returns nullopt when the file cannot be read; the bytes are then parsed separately.
  std::optional<std::vector<uint8_t>> bytes = ReadPdbForTable(request.pdbPath);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(Read(*bytes, target), 1);
  ASSERT_EQ(target.columns.size(), 9u);
  EXPECT_STREQ(target.columns[3].GetName(), "Price");
  EXPECT_EQ(target.columns[3].GetType(), kFieldNumeric);
  EXPECT_EQ(target.columns[3].GetDecimals(), 2);
  EXPECT_EQ(target.columns[2].GetSize(), 15);
  EXPECT_EQ(target.columns[8].GetType(), kFieldBinary);
  EXPECT_EQ(target.createdAt, "/desk/out.mem");
  ASSERT_EQ(target.rows.size(), 2u);
  // "café" is five bytes in UTF-8, and the length counts bytes, giving "/5". The writer test
  // stores é as one code-page byte, so the reader must turn it back into two.
  EXPECT_THAT(Described(target.rows[0]),
              ::testing::ElementsAre("S:caf\xC3\xA9/5", "I:-7", "Q:-9000000000", "F:12.250000", "B:T", "D:20011231",
                                     "T:90507", "TS:" + std::to_string(stamp), "G:01 02"));
  // In the second row, Null and empty values of text, numbers, dates, times and timestamps all
  // read back as null. The false logical stays false, and the empty binary stays an empty binary
  // rather than null.
  EXPECT_THAT(Described(target.rows[1]),
              ::testing::ElementsAre("null", "null", "null", "null", "B:F", "null", "null", "null", "G:"));
  EXPECT_EQ(target.closed, 1);
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(ReaderTest, EntriesTheFormatMakesSpecial) {
  HandPdb pdb;
  // The record entries trace as follows: FF 00 00 is a long form of length 0, giving an empty
  // binary. 01 00 is a length-1 text holding only its zero, giving an empty string of length 0. 00
  // gives C2 null, and 00 gives the logical null. 05 "AB  " 00 gives a four-character text.
  pdb.columns = {{"G", 'G'}, {"C1", 'C'}, {"C2", 'C'}, {"L", 'L'}, {"C3", 'C'}};
  pdb.records = {{{0xFF, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 'A', 'B', ' ', ' ', 0x00}, 0}};
  MemoryTable table;
  ASSERT_EQ(Read(pdb.Build(), table), 1);
  ASSERT_EQ(table.rows.size(), 1u);
  // Trailing blanks of a text stay: its length counted the zero byte. A
  // logical of no value is Null.
  EXPECT_THAT(Described(table.rows[0]), ::testing::ElementsAre("G:", "S:/0", "null", "null", "S:AB  /4"));
}

// Attribute 0x80 marks a record deleted; 0x40 alone does not. Each record is one int32 entry 04 00
// 00 00 n, so only the value 2 survives.
TEST_F(ReaderTest, DeletedRecordsAreSkipped) {
  HandPdb pdb;
  pdb.columns = {{"A", 'N'}};
  pdb.records = {{{4, 0, 0, 0, 1}, 0x80}, {{4, 0, 0, 0, 2}, 0x40}, {{4, 0, 0, 0, 3}, 0x80}};
  MemoryTable table;
  ASSERT_EQ(Read(pdb.Build(), table), 1);
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(DescribeRead(table.rows[0][0]), "I:2");

  HandPdb allDeleted = pdb;
  for (auto& r : allDeleted.records) r.second = 0x80;
  MemoryTable empty;
  // With every record deleted, the table is still created with its column, and the result is
  // success with no rows.
  ASSERT_EQ(Read(allDeleted.Build(), empty), 1);
  EXPECT_EQ(empty.columns.size(), 1u);
  EXPECT_TRUE(empty.rows.empty());
}

TEST_F(ReaderTest, UnknownLetterIsATextColumnOfNulls) {
  HandPdb pdb;
  pdb.columns = {{"X", 'X'}, {"A", 'N'}};
  // The X entries are skipped by their length byte and read as null, so the number entry after
  // each one is still found. The second record's X entry is 00 and still counts as a value.
  pdb.records = {{{2, 'h', 0, 4, 0, 0, 0, 9}, 0}, {{0, 4, 0, 0, 0, 8}, 0}};
  MemoryTable table;
  ASSERT_EQ(Read(pdb.Build(), table), 1);
  EXPECT_EQ(table.columns[0].GetType(), kFieldText);
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_THAT(Described(table.rows[0]), ::testing::ElementsAre("null", "I:9"));
  EXPECT_THAT(Described(table.rows[1]), ::testing::ElementsAre("null", "I:8"));
  // Once for the column, once for each record's value.
  ASSERT_EQ(boxes_.Shown().size(), 3u);
  for (const auto& box : boxes_.Shown()) EXPECT_EQ(box.text, "Unknown field type\n\nPath: /hh/t.pdb");
}

// A row the desktop table refuses is left out and the import goes on to the
// end; the table did not arrive whole, so the result is no success.
TEST_F(ReaderTest, RefusedRowIsLeftOutAndTheImportGoesOn) {
  HandPdb pdb;
  pdb.columns = {{"A", 'N'}};
  pdb.records = {{{4, 0, 0, 0, 1}, 0}, {{4, 0, 0, 0, 2}, 0}, {{4, 0, 0, 0, 3}, 0}};
  MemoryTable table;
  table.refuseRow = 1;
  ASSERT_EQ(Read(pdb.Build(), table), 0);
  EXPECT_EQ(table.closed, 1);
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(DescribeRead(table.rows[1][0]), "I:3");
}

// Each case uses its own sink so the box count is per case. An empty file, a missing file and a
// folder each end in nullopt and one box whose text ends with the given path.
TEST_F(ReaderTest, FileProblemsBeforeTheTable) {
  const auto empty = dir_.Path() / "empty.pdb";
  WriteFile(empty, {});
  struct Case {
    fs::path path;
    std::string box;
  };
  const std::vector<Case> cases = {
      {empty, "PDB file is empty\n\nPath: " + empty.string()},
      {dir_.Path() / "none.pdb", "Unable to open PDB file\n\nPath: " + (dir_.Path() / "none.pdb").string()},
      {dir_.Path(), "Unable to open PDB file\n\nPath: " + dir_.Path().string()},
  };
  for (const Case& c : cases) {
    base::ScopedMessageBoxSink boxes;
    EXPECT_FALSE(ReadPdbForTable(c.path.string()));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, c.box);
  }

  MemoryTable table;
  // When the desktop table cannot be created, the box names the PDB path passed to Read, not the
  // desktop path.
  table.canCreate = false;
  HandPdb pdb;
  pdb.columns = {{"A", 'N'}};
  EXPECT_EQ(Read(pdb.Build(), table), 0);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text, "Unable to create a new table in desktop file\n\nPath: /hh/t.pdb");
}

// The base record is 04 00 00 00 01 (number 1) and then 02 'x' 00 (text "x"). So b.size()-3 is the
// text's length byte and b.size()-8 the number's. h is 80 + 8 for the one record.
TEST_F(ReaderTest, LyingOffsetsAndCounts) {
  HandPdb good;
  good.columns = {{"A", 'N'}, {"B", 'C'}};
  good.records = {{{4, 0, 0, 0, 1, 2, 'x', 0}, 0}};
  const std::vector<uint8_t> base = good.Build();
  const uint32_t h = 88;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool refused;                       // refused before the table is made
    std::vector<std::string> row;       // else the row read
  };
  const std::vector<Case> cases = {
      {"header cut short", [](auto& b) { b.resize(60); }, true, {}},
      {"app info past the end", [](auto& b) { pdb::be::Put32(b.data() + 52, 5000); }, true, {}},
      {"no app info", [](auto& b) { pdb::be::Put32(b.data() + 52, 0); }, true, {}},
      {"column count past the end", [&](auto& b) { pdb::be::Put16(b.data() + h + 12, 0xFFFF); }, true, {}},
      {"record count past the list", [](auto& b) { pdb::be::Put16(b.data() + 76, 900); }, true, {}},
      {"record offset past the end", [](auto& b) { pdb::be::Put32(b.data() + 78, 70000); }, true, {}},
      {"text entry longer than the record", [](auto& b) { b[b.size() - 3] = 200; }, false, {"I:1", "null"}},
      {"long form cut short", [](auto& b) { b[b.size() - 3] = 0xFF; b.resize(b.size() - 1); }, false, {"I:1", "null"}},
      {"number entry too short for its value", [](auto& b) { b[b.size() - 8] = 2; }, false, {"null", "null"}},
      {"record holds fewer entries than columns", [](auto& b) { b.resize(b.size() - 3); }, false, {"I:1", "null"}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = base;
    c.damage(bytes);
    base::ScopedMessageBoxSink boxes;
    MemoryTable table;
    const uint8_t result = Read(bytes, table);
    if (c.refused) {
      EXPECT_EQ(result, 0) << c.what;
      EXPECT_TRUE(table.createdAt.empty()) << c.what;
      ASSERT_EQ(boxes.Shown().size(), 1u) << c.what;
      EXPECT_EQ(boxes.Shown()[0].text, "Unable to read all of PDB file\n\nPath: /hh/t.pdb") << c.what;
    } else {
      EXPECT_EQ(result, 1) << c.what;
      ASSERT_EQ(table.rows.size(), 1u) << c.what;
      EXPECT_EQ(Described(table.rows[0]), c.row) << c.what;
    }
  }
}

}  // namespace
}  // namespace fl::plugins::palmdb
