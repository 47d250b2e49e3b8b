// What the plug-in reads: its own tables back with the value of each type,
// deleted records skipped, moves at both ends, foreign and hostile files,
// table names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/base/testing/temp.h"
#include "platform/jet/dbf/dbf_codec.h"
#include "plugins/dbf/tabrel_dbf.h"
#include "plugins/dbf/tests/test_support.h"

namespace fl::plugins::dbf {
namespace {

using testing::Describe;
using testing::ReadAll;
using testing::WriteTable;

// Replaces the file with the given bytes; the tests read a table whole, damage bytes in memory and
// write it back with this.
void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ReaderTest : public ::testing::Test {
 protected:
  fs::path Path(std::string_view name) const { return dir_.Path() / std::string(name); }
  base::ScopedTempDir dir_{"tabrel-dbf-read-"};
};

// Each column type written and read back: the value, or what the format
// makes of it.
TEST_F(ReaderTest, RoundTripOfEachType) {
  // 70000 bytes, each between 1 and 251, more than kMaxMemoRead (64511), so the read is cut to the
  // limit.
  std::string binary(70000, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i % 251 + 1);
  const std::vector<uint8_t> binaryBytes(binary.begin(), binary.end());
  // read is what Describe gives for the value read back; readField is the column as the reader
  // reports it, which can differ from the one written.
  struct Case {
    const char* what;
    FieldInfo field;
    FieldValue value;
    std::string read;  // Describe() of the value read back
    FieldInfo readField;
  };
  // Some cases read back other than written: a 254-wide text and a 300-wide one come back as
  // 32767-wide memo text, an empty memo text reads as Null, a null logical reads false, a date
  // reports width 10, 100 in a 2-wide column comes back whole, 0.1 + 0.2 with 3 places reads
  // 0.300000, and a binary over the limit gives its first 64511 bytes.
  const std::vector<Case> cases = {
      {"text", {"T", kFieldText, 10, 0, 0}, FieldValue::String("hello"), "S:hello/5", {"T", kFieldText, 10, 0, 0}},
      {"text with CR and trailing blanks", {"T", kFieldText, 10, 0, 0}, FieldValue::String("a\r\nb"),
       "S:a\nb/3", {"T", kFieldText, 10, 0, 0}},
      {"accented text", {"T", kFieldText, 10, 0, 0}, FieldValue::String("Caf\xc3\xa9"), "S:Caf\xc3\xa9/5",
       {"T", kFieldText, 10, 0, 0}},
      {"null text", {"T", kFieldText, 10, 0, 0}, FieldValue::Null(), "Null", {"T", kFieldText, 10, 0, 0}},
      {"empty text", {"T", kFieldText, 10, 0, 0}, FieldValue::String(""), "S:/0", {"T", kFieldText, 10, 0, 0}},
      {"254-character text (trailing blanks go when the row is built)", {"M", kFieldText, 254, 0, 0}, FieldValue::String(std::string(254, 'q') + "  "),
       "S:" + std::string(254, 'q') + "/254", {"M", kFieldText, 32767, 0, 0}},
      {"empty memo text", {"M", kFieldText, 300, 0, 0}, FieldValue::String(""), "Null", {"M", kFieldText, 32767, 0, 0}},
      {"null memo text", {"M", kFieldText, 300, 0, 0}, FieldValue::Null(), "Null", {"M", kFieldText, 32767, 0, 0}},
      {"int32", {"N", kFieldNumeric, 9, 0, 0}, FieldValue::Int32(-12345678), "I:-12345678",
       {"N", kFieldNumeric, 9, 0, 0}},
      {"int64", {"N", kFieldNumeric, 19, 0, 0}, FieldValue::Int64(-922337203685477580), "L:-922337203685477580",
       {"N", kFieldNumeric, 19, 0, 0}},
      {"double", {"N", kFieldNumeric, 10, 3, 0}, FieldValue::Double(-1.5), "D:-1.500000", {"N", kFieldNumeric, 10, 3, 0}},
      {"null number", {"N", kFieldNumeric, 5, 0, 0}, FieldValue::Null(), "Null", {"N", kFieldNumeric, 5, 0, 0}},
      {"number wider than the handheld's size", {"N", kFieldNumeric, 2, 0, 0}, FieldValue::Int32(100), "I:100",
       {"N", kFieldNumeric, 2, 0, 0}},
      {"double past the column's places", {"N", kFieldNumeric, 10, 3, 0}, FieldValue::Double(0.1 + 0.2),
       "D:0.300000", {"N", kFieldNumeric, 10, 3, 0}},
      {"true", {"L", kFieldLogical, 1, 0, 0}, FieldValue::Bool(true), "B:T", {"L", kFieldLogical, 1, 0, 0}},
      {"null logical", {"L", kFieldLogical, 1, 0, 0}, FieldValue::Null(), "B:F", {"L", kFieldLogical, 1, 0, 0}},
      {"date", {"D", kFieldDate, 8, 0, 0}, FieldValue::Date(20011231), "Date:20011231", {"D", kFieldDate, 10, 0, 0}},
      {"null date", {"D", kFieldDate, 8, 0, 0}, FieldValue::Null(), "Null", {"D", kFieldDate, 10, 0, 0}},
      {"time", {"H", kFieldTime, 8, 0, 0}, FieldValue::Time(93015), "Time:93015", {"H", kFieldTime, 8, 0, 0}},
      {"midnight", {"H", kFieldTime, 8, 0, 0}, FieldValue::Time(0), "Time:0", {"H", kFieldTime, 8, 0, 0}},
      {"null time", {"H", kFieldTime, 8, 0, 0}, FieldValue::Null(), "Null", {"H", kFieldTime, 8, 0, 0}},
      {"timestamp", {"S", kFieldTimestamp, 14, 0, 0}, FieldValue::Timestamp(0x0077C70C1F173B3Bull),
       "TS:33714377103719227", {"S", kFieldTimestamp, 14, 0, 0}},
      {"null timestamp", {"S", kFieldTimestamp, 19, 0, 0}, FieldValue::Null(), "Null", {"S", kFieldTimestamp, 19, 0, 0}},
      {"binary over the read limit", {"B", kFieldBinary, 0, 0, 0}, FieldValue::Binary(binaryBytes), "Bin:64511",
       {"B", kFieldBinary, 32767, 0, 0}},
      {"null binary", {"B", kFieldBinary, 0, 0, 0}, FieldValue::Null(), "Bin:0", {"B", kFieldBinary, 32767, 0, 0}},
  };
  // Each case writes a fresh table with one object and reads it with another, so nothing carries
  // over from the writer or the case before.
  for (const Case& c : cases) {
    CTabrelDBF writer;
    FieldValueList row;
    row.push_back(c.value);
    ASSERT_TRUE(WriteTable(writer, Path("rt.dbf"), {c.field}, {row})) << c.what;
    CTabrelDBF reader;
    const auto rows = ReadAll(reader, Path("rt.dbf"));
    ASSERT_EQ(rows.size(), 1u) << c.what;
    ASSERT_EQ(rows[0].size(), 1u) << c.what;
    EXPECT_EQ(Describe(rows[0][0]), c.read) << c.what;
    const FieldInfo& f = (*reader.GetFields())[0];
    EXPECT_EQ(int(f.GetType()), int(c.readField.GetType())) << c.what;
    EXPECT_EQ(f.GetSize(), c.readField.GetSize()) << c.what;
    EXPECT_EQ(f.GetDecimals(), c.readField.GetDecimals()) << c.what;
    EXPECT_STREQ(f.GetName(), c.readField.GetName()) << c.what;
    // Only for a binary value: the bytes read must match the start of what was written, which
    // checks the cut keeps the first 64511 and their order.
    if (c.field.GetType() == kFieldBinary && c.value.kind == kValueBinary) {
      EXPECT_TRUE(std::equal(rows[0][0].Bytes().begin(), rows[0][0].Bytes().end(), binaryBytes.begin()));
    }
  }
}

// Five records holding 1 to 5; records 2 and 5 are then marked deleted in the file.
TEST_F(ReaderTest, DeletedRecordsAreSkippedAndMovesStopAtTheEnds) {
  CTabrelDBF writer;
  std::vector<FieldValueList> rows;
  for (int i = 1; i <= 5; ++i) {
    FieldValueList r;
    r.push_back(FieldValue::Int32(i));
    rows.push_back(r);
  }
  ASSERT_TRUE(WriteTable(writer, Path("d.dbf"), {{"N", kFieldNumeric, 3, 0, 0}}, rows));
  auto bytes = base::ReadWholeFile(Path("d.dbf"));
  // Bytes 8-9 hold the header length and 10-11 the record length, low byte first; record i starts
  // at h + length * i, and its first byte is the deletion flag set to '*'.
  const size_t h = bytes[8] | bytes[9] << 8;
  const size_t length = bytes[10] | bytes[11] << 8;
  bytes[h + length * 1] = '*';  // record 2
  bytes[h + length * 4] = '*';  // record 5, the last
  WriteFile(Path("d.dbf"), bytes);

  CTabrelDBF db;
  ASSERT_TRUE(db.OpenTable(Path("d.dbf").c_str(), true));
  // The count is of live records only: 5 written, 2 deleted, 3 left.
  EXPECT_EQ(db.GetRecordCount(), 3);
  std::vector<int> seen;
  ASSERT_EQ(db.MoveFirst(), kMoveDone);
  seen.push_back(db.ReadRecord()->at(0).data.i32);
  while (db.MoveNext() == kMoveDone) seen.push_back(db.ReadRecord()->at(0).data.i32);
  EXPECT_THAT(seen, ::testing::ElementsAre(1, 3, 4));
  // A move past the last live record answers kMoveAtLast and stays put, so ReadRecord still gives
  // 4.
  EXPECT_EQ(db.MoveNext(), kMoveAtLast);
  EXPECT_EQ(db.ReadRecord()->at(0).data.i32, 4);
  EXPECT_EQ(db.MoveFirst(), kMoveDone);
  // Before the first record the move answers kMoveAtFirst and the row read is still 1.
  EXPECT_EQ(db.MovePrevious(), kMoveAtFirst);
  EXPECT_EQ(db.ReadRecord()->at(0).data.i32, 1);
  EXPECT_EQ(db.MoveLast(), kMoveDone);
  // MoveLast lands on 4, the last live record, since 5 is deleted; one step back gives 3.
  EXPECT_EQ(db.MovePrevious(), kMoveDone);
  EXPECT_EQ(db.ReadRecord()->at(0).data.i32, 3);
  db.CloseTable();
  // After CloseTable there are no records, so a move fails.
  EXPECT_EQ(db.MoveFirst(), kMoveFailed);

  // A table with no rows: each move fails and ReadRecord gives an empty row, not a null pointer.
  CTabrelDBF empty;
  ASSERT_TRUE(WriteTable(empty, Path("e.dbf"), {{"N", kFieldNumeric, 3, 0, 0}}, {}));
  ASSERT_TRUE(empty.OpenTable(Path("e.dbf").c_str(), true));
  EXPECT_EQ(empty.GetRecordCount(), 0);
  for (int32_t status : {empty.MoveFirst(), empty.MoveLast(), empty.MoveNext(), empty.MovePrevious()})
    EXPECT_EQ(status, kMoveFailed);
  EXPECT_TRUE(empty.ReadRecord()->empty());
}

TEST_F(ReaderTest, LogicalIsTrueOnlyForT) {
  CTabrelDBF writer;
  // Four rows of one default value; the letters are then put in the file by hand.
  std::vector<FieldValueList> rows(4, FieldValueList(1));
  ASSERT_TRUE(WriteTable(writer, Path("l.dbf"), {{"L", kFieldLogical, 1, 0, 0}}, rows));
  auto bytes = base::ReadWholeFile(Path("l.dbf"));
  const size_t h = bytes[8] | bytes[9] << 8;
  const std::string letters = "TtY ";
  // A record here is 2 bytes, the flag and one letter, so record i's letter sits at h + 2 * i + 1.
  for (size_t i = 0; i < 4; ++i) bytes[h + 2 * i + 1] = static_cast<uint8_t>(letters[i]);
  WriteFile(Path("l.dbf"), bytes);
  CTabrelDBF db;
  std::vector<std::string> got;
  for (const auto& r : ReadAll(db, Path("l.dbf"))) got.push_back(Describe(r[0]));
  // Only upper-case "T" reads true; "t", "Y" and a blank read false.
  EXPECT_THAT(got, ::testing::ElementsAre("B:T", "B:F", "B:F", "B:F"));
}

// A memo entry that cannot be read still gives its column a value, so the
// values after it stay in their columns.
TEST_F(ReaderTest, UnreadableMemosKeepTheRowAligned) {
  CTabrelDBF writer;
  FieldValueList row;
  row.push_back(FieldValue::String("memo text"));
  const uint8_t pic[3] = {1, 2, 3};
  row.push_back(FieldValue::Binary(pic));
  row.push_back(FieldValue::Int32(77));
  const std::vector<FieldInfo> columns = {
      {"NOTE", kFieldText, 500, 0, 0}, {"PIC", kFieldBinary, 0, 0, 0}, {"N", kFieldNumeric, 3, 0, 0}};
  struct Case {
    const char* what;
    std::function<void()> spoil;
  };
  // Four ways to spoil the memo file or the pointers to it; each must still give the row its three
  // values.
  const std::vector<Case> cases = {
      {"memo file missing", [&] { fs::remove(Path("m.dbt")); }},
      {"entry markers gone", [&] {
         auto m = base::ReadWholeFile(Path("m.dbt"));
         // Offsets 512 and 1024 are the starts of the two entries' blocks; zeroing their first
         // bytes takes away what marks an entry.
         m[512] = 0;
         m[1024] = 0;
         WriteFile(Path("m.dbt"), m);
       }},
      {"memo file cut", [&] { fs::resize_file(Path("m.dbt"), 520); }},
      {"block numbers past the end", [&] {
         auto t = base::ReadWholeFile(Path("m.dbf"));
         const size_t h = t[8] | t[9] << 8;
         // Each memo column's cell holds a block number in 10 digits, NOTE's just after the flag
         // and PIC's 10 bytes on; both are set past the end of the memo file.
         std::memcpy(&t[h + 1], "9999999999", 10);
         std::memcpy(&t[h + 11], "0000099999", 10);
         WriteFile(Path("m.dbf"), t);
       }},
  };
  // The table is written afresh for each case, so one case's damage does not reach the next.
  for (const Case& c : cases) {
    CTabrelDBF w;
    ASSERT_TRUE(WriteTable(w, Path("m.dbf"), columns, {row}));
    c.spoil();
    CTabrelDBF db;
    const auto rows = ReadAll(db, Path("m.dbf"));
    ASSERT_EQ(rows.size(), 1u) << c.what;
    ASSERT_EQ(rows[0].size(), 3u) << c.what;
    // The text memo reads Null and the binary one empty, and the number after them still reads 77
    // in its own column.
    EXPECT_EQ(Describe(rows[0][0]), "Null") << c.what;
    EXPECT_EQ(Describe(rows[0][1]), "Bin:0") << c.what;
    EXPECT_EQ(Describe(rows[0][2]), "I:77") << c.what;
  }
}

// A table whose header counts more records than the file holds gives the
// records present, and the user is told how many are missing.
TEST_F(ReaderTest, ATableCutShortGivesTheRecordsItHolds) {
  CTabrelDBF w;
  std::vector<FieldValueList> rows(3);
  for (int i = 0; i < 3; ++i) rows[i].push_back(FieldValue::Int32(i + 1));
  ASSERT_TRUE(WriteTable(w, Path("good.dbf"), {{"N", kFieldNumeric, 3, 0, 0}}, rows));
  const auto good = base::ReadWholeFile(Path("good.dbf"));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    int32_t present;
    uint32_t counted;
  } cases[] = {
      {"last record cut short", [](auto& b) { b.resize(b.size() - 3); }, 2, 3},
      {"count past the file", [](auto& b) { b[5] = 1; }, 3, 259},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    c.spoil(bytes);
    WriteFile(Path("short.dbf"), bytes);
    // The sink collects the boxes shown while it lives, so the test can count them and read their
    // text.
    base::ScopedMessageBoxSink sink;
    CTabrelDBF db;
    // A table cut short still opens: the records present are read and the user is told once.
    ASSERT_TRUE(db.OpenTable(Path("short.dbf").c_str(), true)) << c.what;
    EXPECT_EQ(db.GetRecordCount(), c.present) << c.what;
    ASSERT_EQ(sink.Shown().size(), 1u) << c.what;
    EXPECT_EQ(sink.Shown()[0].text, "Error: dBase file \"" + Path("short.dbf").string() + "\" is cut short: its header counts " +
                                        std::to_string(c.counted) + " records, the file holds " +
                                        std::to_string(c.present) + "; those are read.")
        << c.what;
    db.CloseTable();
    // After closing, a second object reads the file to check the records present hold 1, 2 and so
    // on.
    CTabrelDBF again;
    const auto read = ReadAll(again, Path("short.dbf"));
    ASSERT_EQ(read.size(), static_cast<size_t>(c.present)) << c.what;
    for (int32_t i = 0; i < c.present; ++i) EXPECT_EQ(Describe(read[i][0]), "I:" + std::to_string(i + 1)) << c.what;
  }
}

// A column of 19 or 20 digits holds whole numbers past the 64-bit range;
// those have no value the handheld's 64-bit column holds: each is read as
// Null, counted, and said once the table is closed with the first row and
// column, the others read as they are.
TEST_F(ReaderTest, WholeNumbersPastSixtyFourBitsAreSaid) {
  // The codec writes the table straight, so a 20-wide N column holds numbers the plug-in itself
  // would not write.
  codec::Header h;
  h.version = codec::kVersionDbase3;
  codec::Column big;
  big.name = "BIG";
  big.letter = 'N';
  big.width = 20;
  h.columns = {big};
  {
    auto w = codec::TableWriter::Create(Path("big.dbf"), h);
    // Each record is the flag byte ' ' and 20 characters: 42 fits; 99999999999999999999 and
    // 18446744073709551615 are past the signed 64-bit range; -9223372036854775808 is its least
    // value and fits; the blank cell is an empty number.
    for (const std::string text : {"                  42", "99999999999999999999", "18446744073709551615",
                                   "-9223372036854775808", "                    "}) {
      std::vector<uint8_t> record(1, ' ');
      record.insert(record.end(), text.begin(), text.end());
      w->AddRecord(record);
    }
    // The writer lives in its own block, so it is gone before the table is read.
    w->Commit();
  }
  base::ScopedMessageBoxSink sink;
  CTabrelDBF db;
  const auto rows = ReadAll(db, Path("big.dbf"));
  std::vector<std::string> got;
  for (const auto& r : rows) got.push_back(Describe(r[0]));
  // The 20-wide column reads as Int64 ("L:"); the blank cell reads Null as well but is not
  // counted, so the box says 2 values, the first at row 2.
  EXPECT_EQ(got, (std::vector<std::string>{"L:42", "Null", "Null", "L:-9223372036854775808", "Null"}));
  ASSERT_EQ(sink.Shown().size(), 1u);
  EXPECT_EQ(sink.Shown()[0].text, std::string(kValuesNotKeptLead) + "\"" + Path("big.dbf").string() + "\": 2 values " +
                                      kWhatLeftEmpty + ", the first at row 2, column \"BIG\".");
}

TEST_F(ReaderTest, MemoFileFoundIgnoringCase) {
  CTabrelDBF w;
  FieldValueList row;
  row.push_back(FieldValue::String("found"));
  ASSERT_TRUE(WriteTable(w, Path("Orders.dbf"), {{"NOTE", kFieldText, 999, 0, 0}}, {row}));
  // The table and its memo file end up with names of different case, and the table is opened by a
  // third spelling; the memo is still found.
  fs::rename(Path("Orders.dbf"), Path("ORDERS.DBF"));
  fs::rename(Path("Orders.dbt"), Path("orders.DBT"));
  CTabrelDBF db;
  const auto rows = ReadAll(db, Path("orders.dbf"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].Text(), "found");
}

// Tables from elsewhere that lie about their lengths are refused; columns
// of types the plug-in does not read are left out.
TEST_F(ReaderTest, HostileTablesAreRefusedNeverReadOutside) {
  CTabrelDBF w;
  FieldValueList row;
  row.push_back(FieldValue::String("abc"));
  row.push_back(FieldValue::Int32(5));
  ASSERT_TRUE(WriteTable(w, Path("good.dbf"), {{"A", kFieldText, 4, 0, 0}, {"B", kFieldNumeric, 3, 0, 0}}, {row, row}));
  const auto good = base::ReadWholeFile(Path("good.dbf"));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  const std::vector<Case> cases = {
      {"header length 20", [](auto& b) { b[8] = 20; }},
      {"header length past the end", [](auto& b) { b[9] = 0x40; }},
      {"record length too small", [](auto& b) { b[10] = 4; }},
      {"empty file", [](auto& b) { b.clear(); }},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    c.spoil(bytes);
    WriteFile(Path("bad.dbf"), bytes);
    CTabrelDBF db;
    // A refused table leaves the object empty: no records, moves fail and ReadRecord gives an
    // empty row.
    EXPECT_FALSE(db.OpenTable(Path("bad.dbf").c_str(), true)) << c.what;
    EXPECT_EQ(db.GetRecordCount(), 0) << c.what;
    EXPECT_EQ(db.MoveFirst(), kMoveFailed) << c.what;
    EXPECT_TRUE(db.ReadRecord()->empty()) << c.what;
    base::ScopedMessageBoxSink sink;
    // OpenForSchema refuses it too, with the one open-failure box and its style.
    EXPECT_FALSE(db.OpenForSchema(Path("bad.dbf").c_str())) << c.what;
    ASSERT_EQ(sink.Shown().size(), 1u);
    EXPECT_EQ(sink.Shown()[0].text, "Error: could not open dBase file \"" + Path("bad.dbf").string() + "\".");
    EXPECT_EQ(sink.Shown()[0].style, 48u);
  }

  // A float column ("F") reads as a number; an integer column ("I") and a
  // 255-wide text column keep the columns after them in place.
  jet::dbf::Header h;
  h.columns = {{"F", 'F', {}, 6, 2, 0}, {"I", 'I', {}, 4, 0, 0}, {"W", 'C', {}, 255, 0, 0}, {"Z", 'N', {}, 3, 0, 0}};
  {
    auto t = jet::dbf::TableWriter::Create(Path("foreign.dbf"), h);
    std::vector<uint8_t> rec(t->GetHeader().recordLength, ' ');
    std::memcpy(&rec[1], "  1.25", 6);
    std::memcpy(&rec[7], "\x01\x02\x03\x04", 4);
    std::memcpy(&rec[11], "wide", 4);
    // Z starts at 1 + 6 + 4 + 255 = 266.
    std::memcpy(&rec[266], " 42", 3);
    t->AddRecord(rec);
    t->Commit();
  }
  CTabrelDBF db;
  const auto rows = ReadAll(db, Path("foreign.dbf"));
  // The "I" column is left out, so 3 columns are reported; the values of W and Z still come from
  // their own bytes.
  ASSERT_EQ(db.GetFieldCount(), 3);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Describe(rows[0][0]), "D:1.250000");
  EXPECT_EQ(Describe(rows[0][1]), "S:wide/4");
  EXPECT_EQ((*db.GetFields())[1].GetSize(), 255);
  EXPECT_EQ(Describe(rows[0][2]), "I:42");
}

// The table is made read-only before OpenForSchema; the file's bytes must be the same afterwards.
TEST_F(ReaderTest, OpenForSchemaGivesTheColumnsAndWritesNothing) {
  CTabrelDBF w;
  ASSERT_TRUE(WriteTable(w, Path("s.dbf"), {{"A", kFieldText, 4, 0, 0}, {"T", kFieldTime, 8, 0, 0}}, {FieldValueList(2)}));
  fs::permissions(Path("s.dbf"), fs::perms::owner_read);
  const auto before = base::ReadWholeFile(Path("s.dbf"));
  CTabrelDBF db;
  ASSERT_TRUE(db.OpenForSchema(Path("s.dbf").c_str()));
  ASSERT_EQ(db.GetFieldCount(), 2);
  EXPECT_EQ((*db.GetFields())[1].GetType(), kFieldTime);
  db.CloseTable();
  // CloseTable keeps the columns read for the schema; only ResetFields clears them.
  EXPECT_EQ(db.GetFieldCount(), 2);  // the columns stay
  EXPECT_EQ(base::ReadWholeFile(Path("s.dbf")), before);
  db.ResetFields();
  EXPECT_EQ(db.GetFieldCount(), 0);
}

TEST(NamesTest, TableFileNames) {
  CTabrelDBF db;
  struct Case {
    const char* name;
    bool valid;
    bool message;
  };
  // "CUSTOMER" has 8 characters and passes while "CUSTOMERS" with 9 is refused; an extension is
  // allowed, a blank or a non-ASCII letter is refused with a box, and an empty name is refused
  // without one.
  const std::vector<Case> cases = {
      {"CUSTOMER", true, false}, {"CUST_TBL", true, false}, {"cust_tbl.dbf", true, false},
      {"CUST TBL", false, true}, {"CUSTOMERS", false, true}, {"", false, false},
      {"caf\xc3\xa9", false, true},
  };
  for (const Case& c : cases) {
    base::ScopedMessageBoxSink sink;
    EXPECT_EQ(db.IsValidTableName(c.name, "DBF", true), c.valid) << c.name;
    ASSERT_EQ(sink.Shown().size(), c.message ? 1u : 0u) << c.name;
    if (c.message) {
      EXPECT_EQ(sink.Shown()[0].text, kMsgTableName);
      EXPECT_EQ(sink.Shown()[0].style, 0u);
    }
  }
  // Traced: letters go to upper case, '.' and ' ' become '_', '-' becomes '0', the two bytes of
  // "é" become one '0', the name is cut to 8 characters, and the extension keeps the case it was
  // given.
  EXPECT_EQ(db.MakeTableFileName("a.b-c", "DBF"), "A_B0C.DBF");
  EXPECT_EQ(db.MakeTableFileName("my table", "DBF"), "MY_TABLE.DBF");
  EXPECT_EQ(db.MakeTableFileName("caf\xc3\xa9s", "DBF"), "CAF0S.DBF");
  EXPECT_EQ(db.MakeTableFileName("abcdefghij", "dbf"), "ABCDEFGH.dbf");
  EXPECT_STREQ(db.GetFileFilter(), "dBase V (*.dbf)");
  EXPECT_STREQ(db.GetExtension(), "DBF");
  EXPECT_FALSE(db.GetFormatFlag());
}

}  // namespace
}  // namespace fl::plugins::dbf
