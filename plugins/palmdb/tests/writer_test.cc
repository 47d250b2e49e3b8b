// The table PDB writer: the file's bytes against bytes worked out by hand
// from the format, each value kind's entry, binary payloads and their
// limits, and every failure leaving no PDB (or the old one) behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/base/testing/temp.h"
#include "platform/pdb/pdb_image.h"
#include "platform/base/clock.h"
#include "platform/base/msgbox.h"
#include "plugins/palmdb/row_encoder.h"
#include "plugins/palmdb/table_pdb_format.h"
#include "plugins/palmdb/table_pdb_writer.h"
#include "plugins/palmdb/tests/palmdb_test_support.h"

namespace fl::plugins::palmdb {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace fl::plugins::palmdb::testing;

// Installs a virtual clock fixed at 2026-01-01 12:00:00 as the default, so header dates are
// predictable. TearDown uninstalls it so later tests do not see it.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::SetDefaultClock(&clock_);
    CapturedLog().clear();
  }
  void TearDown() override { base::SetDefaultClock(nullptr); }

  // The defaults shared by most tests. The box texts use tableFile as their path, and the log goes
  // to the captured list.
  TablePdbRequest Request(const std::string& name = "Names") {
    TablePdbRequest r;
    r.handheldName = name;
    r.tableFile = "/desk/names.mem";
    r.pdbPath = (dir_.Path() / "names.pdb").string();
    r.creator = 0x514C4554;  // "QLET"
    r.log = CaptureLog;
    return r;
  }
  // The bytes of one row as the encoder writes them.
  std::string Encoded(const FieldValueList& row, size_t columns, BitmapFamilyFn bitmaps = {}) {
    // The third Encode argument is the record index. Logs print it plus one, so 0 shows as
    // Record#1 and 4 as Record#5.
    RowEncoder encoder(CaptureLog, std::move(bitmaps));
    std::vector<uint8_t> out;
    encoder.Encode(row, columns, 0, out);
    return Hex(out);
  }

  base::VirtualClock clock_{base::CivilTime{2026, 1, 1, 12, 0, 0}};
  base::ScopedTempDir dir_{"palmdb-writer-"};
  base::ScopedMessageBoxSink boxes_;
};

TEST_F(WriterTest, EmptyTableIsHeaderAndTableInfoByteForByte) {
  MemoryTable table;
  table.columns = {FieldInfo("NAME", kFieldText, 10, 0, 0), FieldInfo("AGE", kFieldNumeric, 3, 0, 0)};
  TablePdbRequest request = Request();
  // Bit 0 of the options gives the backup attribute, and the whole 32-bit value is also stored in
  // the table info.
  request.options = 0x80000001;
  ASSERT_EQ(WriteTablePdb(table, request, {}), 1);

  const std::vector<uint8_t> file = ReadFile(request.pdbPath);
  // With no records, H = 80, so the file is the header, the 34-byte table info and two 44-byte
  // descriptors: 202 bytes.
  ASSERT_EQ(file.size(), 80u + 34 + 2 * 44);
  // The five name bytes plus these 27 zeros fill the 32-byte name field.
  const std::string zeros27 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
  const std::string header =
      "4E 61 6D 65 73 " + zeros27 +  // name "Names", zero-filled to 32 bytes
      " 00 08 00 00"                   // backup attribute (options bit 0), version 0
      " E5 7C 12 40 E5 7C 12 40"       // created = modified = 2026-01-01 12:00:00
      " 00 00 00 00 00 00 00 00"       // backup date, modification number
      " 00 00 00 50 00 00 00 00"       // app info at H = 80, no sort info
      " 54 41 42 4C 51 4C 45 54"       // "TABL", "QLET"
      " 00 00 00 00 00 00 00 00"       // seed, next list
      " 00 00 00 00";                  // 0 records, 2 filler bytes
  EXPECT_EQ(Hex(std::vector<uint8_t>(file.begin(), file.begin() + 80)), header);
  const std::string info =
      "51 4C 54 42 02 10 00 00 00 00 00 00 00 02"  // "QLTB", 0x0210, k = 2
      " 00 00 00 00 00 00 00 00 80 00 00 01"        // options stored whole at 22
      " 00 00 00 00 00 00 00 00";
  EXPECT_EQ(Hex(std::vector<uint8_t>(file.begin() + 80, file.begin() + 114)), info);
  // Each descriptor is 44 bytes from 114: the name zero-filled to 32 bytes, the size big-endian at
  // 32 (00 0A for 10, 00 03 for 3) and the letter at 34.
  auto descriptor = [&](size_t i) { return Hex(std::vector<uint8_t>(file.begin() + 114 + 44 * i, file.begin() + 158 + 44 * i)); };
  EXPECT_EQ(descriptor(0), "4E 41 4D 45 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                           " 00 0A 43 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(descriptor(1), "41 47 45 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                           " 00 03 4E 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(table.closed, 1);
}

TEST_F(WriterTest, RowsFollowTableInfoWithTheirOffsetsInTheList) {
  MemoryTable table;
  table.columns = {FieldInfo("A", kFieldText, 10, 0, 0)};
  table.rows = {Row({FieldValue::String("x")}), Row({FieldValue::String("yz")}), Row({FieldValue::Null()})};
  TablePdbRequest request = Request();
  ASSERT_EQ(WriteTablePdb(table, request, {}), 1);
  const std::vector<uint8_t> file = ReadFile(request.pdbPath);
  // H = 80 + 8 x 3 = 104; rows from 104 + 34 + 44 = 182.
  ASSERT_EQ(file.size(), 182u + 3 + 4 + 1);
  // Entries are "x" 02 78 00 (3 bytes), "yz" 03 79 7A 00 (4) and Null 00 (1). That gives offsets
  // 182 (B6), 185 (B9) and 189 (BD), and an app info offset of 104 (68).
  EXPECT_EQ(Hex(std::vector<uint8_t>(file.begin() + 76, file.begin() + 104)),
            "00 03 00 00 00 B6 00 00 00 00 00 00 00 B9 00 00 00 00 00 00 00 BD 00 00 00 00 00 00");
  EXPECT_EQ(Hex(std::vector<uint8_t>(file.begin() + 52, file.begin() + 56)), "00 00 00 68");
  EXPECT_EQ(Hex(std::vector<uint8_t>(file.begin() + 182, file.end())), "02 78 00 03 79 7A 00 00");
  EXPECT_EQ(table.reads, 3);  // each row read once
}

TEST_F(WriterTest, EachValueKindHasItsEntry) {
  struct Case {
    const char* what;
    FieldValue value;
    std::string hex;
  };
  const std::string t253(253, 'a');
  const std::string t254(254, 'a');
  // A text length counts its zero terminator, so "Ab" is 03. Dates are eight zero-padded ASCII
  // digits, so 10101 becomes "00010101"; nine digits or a negative value give 00. A binary always
  // takes FF and a two-byte length counting a leading 00, so three bytes give 00 04. An empty
  // binary has length 0 and no 00. "HSRW" alone is stored as plain data.
  const std::vector<Case> cases = {
      {"empty text", FieldValue::String(""), "01 00"},
      {"text", FieldValue::String("Ab"), "03 41 62 00"},
      {"code page", FieldValue::String("\xC3\xA9"), "02 E9 00"},
      {"int32", FieldValue::Int32(-2), "04 FF FF FF FE"},
      {"int64", FieldValue::Int64(0x0102030405060708), "08 01 02 03 04 05 06 07 08"},
      {"double", FieldValue::Double(1.5), "08 3F F8 00 00 00 00 00 00"},
      {"true", FieldValue::Bool(true), "01 54"},
      {"false", FieldValue::Bool(false), "01 46"},
      {"date", FieldValue::Date(20011231), "08 32 30 30 31 31 32 33 31"},
      {"early date", FieldValue::Date(10101), "08 30 30 30 31 30 31 30 31"},
      {"empty date", FieldValue::EmptyOf(kValueDate), "00"},
      {"date too large", FieldValue::Date(123456789), "00"},
      {"negative date", FieldValue::Date(-1), "00"},
      {"time", FieldValue::Time(90507), "08 30 39 3A 30 35 3A 30 37"},
      {"empty time", FieldValue::EmptyOf(kValueTime), "00"},
      {"negative time", FieldValue::Time(-5), "00"},
      {"timestamp", FieldValue::Timestamp(0x0077C70C1F173B3B), "08 00 77 C7 0C 1F 17 3B 3B"},
      {"empty timestamp", FieldValue::EmptyOf(kValueTimestamp), "00"},
      {"binary", FieldValue::Binary(Bytes("\x01\x02\x03")), "FF 00 04 00 01 02 03"},
      {"four bytes HSRW", FieldValue::Binary(Bytes("HSRW")), "FF 00 05 00 48 53 52 57"},
      {"empty binary", FieldValue::Binary({}), "FF 00 00"},
      {"null", FieldValue::Null(), "00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encoded(Row({c.value}), 1), c.hex) << c.what;
  }
  // 253 characters still take the short form, 254 the long one.
  EXPECT_EQ(Encoded(Row({FieldValue::String(t253)}), 1).substr(0, 5), "FE 61");
  EXPECT_EQ(Encoded(Row({FieldValue::String(t254)}), 1).substr(0, 11), "FF 00 FF 61");
  // A value of no known kind writes 00.
  FieldValue odd = FieldValue::Null();
  odd.kind = 42;
  EXPECT_EQ(Encoded(Row({odd}), 1), "00");
}

TEST_F(WriterTest, RowKeepsOneEntryPerColumn) {
  // Fewer values than columns: the missing ones are Null; more: cut.
  EXPECT_EQ(Encoded(Row({FieldValue::Int32(1)}), 3), "04 00 00 00 01 00 00");
  EXPECT_EQ(Encoded(Row({FieldValue::Null(), FieldValue::Int32(1)}), 1), "00");
}

TEST_F(WriterTest, ColumnLetters) {
  struct Case {
    FieldInfo field;
    char letter;
  };
  // Numeric types map by size and decimals: any decimals give F, and otherwise size 9 or less
  // gives N while 10 gives Q.
  const std::vector<Case> cases = {
      {FieldInfo("a", kFieldText, 5, 0, 0), 'C'},      {FieldInfo("a", kFieldNumeric, 9, 0, 0), 'N'},
      {FieldInfo("a", kFieldNumeric, 10, 0, 0), 'Q'},  {FieldInfo("a", kFieldNumeric, 4, 2, 0), 'F'},
      {FieldInfo("a", kFieldNumeric, 12, 3, 0), 'F'},  {FieldInfo("a", kFieldLogical, 1, 0, 0), 'L'},
      {FieldInfo("a", kFieldDate, 8, 0, 0), 'D'},      {FieldInfo("a", kFieldTime, 8, 0, 0), 'T'},
      {FieldInfo("a", kFieldBinary, 10, 0, 0), 'G'},   {FieldInfo("a", kFieldTimestamp, 8, 0, 0), 'S'},
      {FieldInfo("a", 77, 8, 0, 0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LetterOf(c.field), c.letter) << int(c.field.GetType());

  // An unknown type: letter 0, one box, and the file is still written.
  MemoryTable table;
  table.columns = {FieldInfo("odd", 77, 4, 0, 0)};
  TablePdbRequest request = Request();
  ASSERT_EQ(WriteTablePdb(table, request, {}), 1);
  // With no rows, H = 80, so the first descriptor starts at 114 and its letter sits at 114 + 34.
  EXPECT_EQ(ReadFile(request.pdbPath)[80 + 34 + 34], 0);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text, "Unknown field type\n\nPath: /desk/names.mem");
  EXPECT_EQ(boxes_.Shown()[0].title, "Quillet QDDI Error");
  EXPECT_EQ(boxes_.Shown()[0].style, 16u);
}

TEST_F(WriterTest, RawFileReferences) {
  const auto ten = dir_.Path() / "ten.bin";
  WriteFile(ten, Bytes("0123456789"));
  const auto big = dir_.Path() / "big.bin";
  WriteFile(big, std::vector<uint8_t>(64600, 7));
  // The file's ten bytes are embedded after a 00, giving length 11 (0B).
  EXPECT_EQ(Encoded(Row({FieldValue::Binary(Bytes("HSRW" + ten.string()))}), 1),
            "FF 00 0B 00 30 31 32 33 34 35 36 37 38 39");
  EXPECT_EQ(Encoded(Row({FieldValue::Binary(Bytes("HSRW" + (dir_.Path() / "none.bin").string()))}), 1), "FF 00 00");
  // A 64600-byte file is refused as too big and leaves an empty binary.
  EXPECT_EQ(Encoded(Row({FieldValue::Binary(Bytes("HSRW" + big.string()))}), 1), "FF 00 00");
  // A folder, a FIFO (never waited on) and a path longer than 259
  // characters are not files to embed.
  EXPECT_EQ(Encoded(Row({FieldValue::Binary(Bytes("HSRW" + dir_.Path().string()))}), 1), "FF 00 00");
  const auto fifo = dir_.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Encoded(Row({FieldValue::Binary(Bytes("HSRW" + fifo.string()))}), 1), "FF 00 00");
  // The path is "/" plus 259 letters, 260 characters in all, one more than the 259 allowed.
  EXPECT_EQ(Encoded(Row({FieldValue::Binary(Bytes("HSRW/" + std::string(259, 'a')))}), 1), "FF 00 00");
  EXPECT_THAT(CapturedLog(),
              ElementsAre("Specified file is not found. (Record#1, Path=" + (dir_.Path() / "none.bin").string() + ")",
                          "Specified binary data is too big. (Record#1, Path=" + big.string() + ")",
                          "Specified file is not found. (Record#1, Path=" + dir_.Path().string() + ")",
                          "Specified file is not found. (Record#1, Path=" + fifo.string() + ")",
                          HasSubstr("Specified file is not found. (Record#1, Path=/aaa")));
}

TEST_F(WriterTest, BitmapReferencesGoThroughTheBuilder) {
  std::string asked;
  const BitmapFamilyFn family = [&](const std::string& path) -> std::optional<std::vector<uint8_t>> {
    asked = path;
    if (path.find("bad") != std::string::npos) return std::nullopt;
    if (path.find("huge") != std::string::npos) return std::vector<uint8_t>(64510, 1);
    return std::vector<uint8_t>{0xAB, 0xCD};
  };
  // The builder's two bytes are stored after 00 and "Tbmp": 1 + 4 + 2 = 7. The builder receives
  // the path with the HSBM prefix removed.
  EXPECT_EQ(Encoded(Row({FieldValue::Binary(Bytes("HSBM/p/logo.bmp"))}), 1, family),
            "FF 00 07 00 54 62 6D 70 AB CD");
  EXPECT_EQ(asked, "/p/logo.bmp");
  // nullopt from the builder and a result of 64510 bytes both leave an empty binary, each with its
  // own log line.
  EXPECT_EQ(Encoded(Row({FieldValue::Binary(Bytes("HSBM/p/bad.bmp"))}), 1, family), "FF 00 00");
  EXPECT_EQ(Encoded(Row({FieldValue::Binary(Bytes("HSBM/p/huge.bmp"))}), 1, family), "FF 00 00");
  // Without a builder no bitmap is converted.
  EXPECT_EQ(Encoded(Row({FieldValue::Binary(Bytes("HSBM/p/logo.bmp"))}), 1), "FF 00 00");
  EXPECT_THAT(CapturedLog(), ElementsAre("Cannot convert /p/bad.bmp to PalmBitmap. (Record#1)",
                                         "Bitmap data is too big. (Record#1, Path=/p/huge.bmp)",
                                         "Cannot convert /p/logo.bmp to PalmBitmap. (Record#1)"));
}

TEST_F(WriterTest, RowLimitEmptiesBinaries) {
  // A plain binary that would pass the limit by itself.
  EXPECT_EQ(Encoded(Row({FieldValue::Int32(1), FieldValue::Binary(std::vector<uint8_t>(64504, 1))}), 2),
            "04 00 00 00 01 FF 00 00");
  // The limit counts from the entry's offset: 64503 bytes after a 5-byte
  // entry end exactly at 64512.
  RowEncoder encoder(CaptureLog, {});
  std::vector<uint8_t> out;
  encoder.Encode(Row({FieldValue::Int32(1), FieldValue::Binary(std::vector<uint8_t>(64503, 1))}), 2, 0, out);
  EXPECT_EQ(out.size(), 64512u);
  // A row that ends up past the limit (a binary, then a long text) is
  // written again with every binary empty, whatever its size.
  encoder.Encode(Row({FieldValue::Binary(std::vector<uint8_t>(64000, 2)), FieldValue::String(std::string(1000, 'x'))}),
                 2, 4, out);
  // out held 64512 bytes before this call, so Encode replaces its output rather than appending.
  // The rewrite is 3 bytes of empty binary, then FF 03 E9 and 1001 bytes of text.
  EXPECT_EQ(out.size(), 3u + 3 + 1001);
  EXPECT_EQ(Hex(std::vector<uint8_t>(out.begin(), out.begin() + 6)), "FF 00 00 FF 03 E9");
  EXPECT_THAT(CapturedLog(),
              ElementsAre("Binary data in BINARY TYPE field is too big. (Record#1)",
                          "A record size is more than maximum size (64KB), so skipped all BINARY TYPE fields. (Record#5)"));
}

TEST_F(WriterTest, TextLongerThanTheLengthFieldIsCut) {
  RowEncoder encoder(CaptureLog, {});
  std::vector<uint8_t> out;
  encoder.Encode(Row({FieldValue::String(std::string(70000, 'q'))}), 1, 0, out);
  // The text is cut to 65534 characters, and with its terminator the length is FF FF.
  EXPECT_EQ(out.size(), 3u + 65535);
  EXPECT_EQ(Hex(std::vector<uint8_t>(out.begin(), out.begin() + 3)), "FF FF FF");
  EXPECT_EQ(out.back(), 0);
  // 65538 bytes pass the 64512 limit, so the row is rewritten with binaries emptied even though it
  // has none, and a second line is logged.
  EXPECT_THAT(CapturedLog(),
              ElementsAre("Text data is longer than 65534 characters and was cut. (Record#1)",
                          "A record size is more than maximum size (64KB), so skipped all BINARY TYPE fields. (Record#1)"));
}

TEST_F(WriterTest, MoreRowsThanAHandheldHoldsAreRefused) {
  MemoryTable table;
  table.columns = {FieldInfo("A", kFieldText, 10, 0, 0)};
  // 65536 rows are reported: one more than a 16-bit record count can hold.
  table.reportedRows = 65536;
  TablePdbRequest request = Request();
  EXPECT_EQ(WriteTablePdb(table, request, {}), 0);
  EXPECT_FALSE(fs::exists(request.pdbPath));
  // The refusal comes before any row is read and before any file is made.
  EXPECT_EQ(table.reads, 0);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_THAT(boxes_.Shown()[0].text, HasSubstr("at most 65535"));
}

TEST_F(WriterTest, FailuresLeaveNoFileAndTheOldOneAsItWas) {
  const TablePdbRequest request = Request();
  // An existing PDB with the three bytes "old" must survive every failure below unchanged.
  WriteFile(request.pdbPath, Bytes("old"));
  struct Case {
    const char* what;
    std::function<void(MemoryTable&, TablePdbRequest&)> setup;
    std::string box;
  };
  const std::vector<Case> cases = {
      {"table cannot open", [](MemoryTable& t, TablePdbRequest&) { t.canOpen = false; },
       "Unable to open the desktop file.\n\nPath: /desk/names.mem"},
      {"folder missing",
       [](MemoryTable&, TablePdbRequest& r) { r.pdbPath = "/nonexistent-folder/x.pdb"; },
       "Unable to create/open a new PDB file.\n\nPath: /desk/names.mem"},
      {"move fails", [](MemoryTable& t, TablePdbRequest&) { t.failMoveAt = 2; },
       "Unable to read a record of the desktop file.\n\nPath: /desk/names.mem"},
  };
  for (const Case& c : cases) {
    base::ScopedMessageBoxSink boxes;
    MemoryTable table;
    table.columns = {FieldInfo("A", kFieldText, 10, 0, 0)};
    table.rows = {Row({FieldValue::String("1")}), Row({FieldValue::String("2")}), Row({FieldValue::String("3")})};
    TablePdbRequest r = request;
    c.setup(table, r);
    EXPECT_EQ(WriteTablePdb(table, r, {}), 0) << c.what;
    ASSERT_EQ(boxes.Shown().size(), 1u) << c.what;
    // Every box names the desktop table path, even when it is the PDB folder that is missing.
    EXPECT_EQ(boxes.Shown()[0].text, c.box) << c.what;
    EXPECT_EQ(Hex(ReadFile(request.pdbPath)), "6F 6C 64") << c.what;
    // Nothing but the old file in the folder: no temporary left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 1) << c.what;
  }
}

}  // namespace
}  // namespace fl::plugins::palmdb
