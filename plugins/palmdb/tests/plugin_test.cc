// Qddi_PalmDB.dll as its callers meet it: bound by path, its exports, a
// dBase table to a table PDB and back through TabrelDBF.dll, the PDB read
// by an independent reader (Perl's Palm::PDB), the loader's exception
// reaching the caller, and the installed plug-in finding QLDither.dll in the
// forms engine's folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "platform/base/testing/run_program.h"
#include "platform/base/testing/temp.h"
#include "platform/pdb/pdb_image.h"
#include "platform/pdb/tests/pdb_test_support.h"
#include "platform/base/loader.h"
#include "platform/base/msgbox.h"
#include "plugins/common/loader.h"
#include "plugins/palmdb/device_data_plugin.h"
#include "plugins/palmdb/tests/palmdb_test_support.h"

namespace fl::plugins::palmdb {
namespace {

using ::testing::HasSubstr;
using namespace fl::plugins::palmdb::testing;

// Builds a comparable text for one value: the numeric kind, a colon, then a payload chosen by
// kind. Strings give their text, binaries their hex, doubles the number, and any other non-null
// kind its raw union bits. Null gives nothing after the colon, so two rows match only when both
// kinds and payloads agree.
std::string Describe(const FieldValue& v) {
  std::ostringstream out;
  out << int(v.kind) << ":";
  if (v.kind == kValueString) out << v.Text();
  else if (v.kind == kValueBinary) out << Hex(std::vector<uint8_t>(v.Bytes().begin(), v.Bytes().end()));
  else if (v.kind == kValueDouble) out << v.data.d;
  else if (v.kind != kValueNull) out << v.data.raw;
  return out.str();
}

// Every row of a table as the system reads one.
std::vector<std::string> ReadRows(const fs::path& table, const char* plugin = FL_TABREL_DBF) {
  // The loader is bound to whichever tabrel plugin is passed, so the same helper reads both DBF
  // and MDB tables.
  CDesktopDatabaseLoader db(plugin);
  std::vector<std::string> rows;
  // On a failed open the result is a single "cannot open" entry, so a comparison with real rows
  // fails visibly instead of matching an empty list.
  if (!db.OpenTable(table.c_str(), true)) return {"cannot open"};
  const int32_t n = db.GetRecordCount();
  for (int32_t i = 0; i < n; ++i) {
    // The first row comes from MoveFirst and later ones from MoveNext. Any result other than
    // kMoveDone ends the loop, so a table that stops early gives fewer rows than GetRecordCount
    // reported.
    if ((i == 0 ? db.MoveFirst() : db.MoveNext()) != kMoveDone) break;
    std::string row;
    // Each value is followed by "|" so neighbouring values cannot run together into a false match.
    for (const FieldValue& v : *db.ReadRecord()) row += Describe(v) + "|";
    rows.push_back(row);
  }
  db.CloseTable();
  return rows;
}

// Despite the name, the plugin argument decides the format; the Access test writes an MDB through
// it.
void WriteDbf(const fs::path& path, const std::vector<FieldInfo>& columns, const std::vector<FieldValueList>& rows,
              const char* plugin = FL_TABREL_DBF) {
  // Columns must all be added before CreateTable, and rows written only after it succeeds.
  CDesktopDatabaseLoader db(plugin);
  for (const FieldInfo& c : columns) db.AddField(c);
  // ASSERT_TRUE in a void helper returns only from the helper, so the calling test carries on
  // after a failed write.
  ASSERT_TRUE(db.CreateTable(path.c_str(), false));
  for (const FieldValueList& r : rows) ASSERT_TRUE(db.WriteRecord(r));
  db.CloseTable();
}

// The records of a PDB as Palm::PDB reads them: "record i attr=.. len=.. data=..".
std::vector<std::string> PerlRecords(const fs::path& pdb, std::map<std::string, std::string>* fields = nullptr) {
  // Runs the Perl dump script on the file, with the path passed as its one argument.
  const auto r = base::testing::RunProgram({"perl", std::string(FL_SOURCE_DIR) + "/platform/pdb/tests/pdb_dump.pl",
                                           pdb.string()});
  // EXPECT rather than ASSERT, so whatever output came back is still parsed below.
  EXPECT_EQ(r.status, 0) << "perl with Palm::PDB is required (libpalm-pdb-perl): " << r.out << r.err;
  std::vector<std::string> records;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // rfind at position 0 acts as a prefix test. Lines starting "record " are kept whole; other
    // lines holding '=' become header fields split at the first '=', and a repeated key keeps its
    // last value.
    if (line.rfind("record ", 0) == 0) {
      records.push_back(line);
    } else if (fields != nullptr && line.find('=') != std::string::npos) {
      (*fields)[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
  }
  return records;
}

// Formats each parsed record in the same shape as the Perl listing, with lowercase two-digit hex,
// so the two lists compare with ==. The attr and id values are written as constants rather than
// read from the file, so equality with the Perl listing also needs the file's records to carry
// those values.
std::vector<std::string> OurRecords(const fs::path& pdb) {
  const std::vector<uint8_t> bytes = ReadFile(pdb);
  auto view = pdb::ParsePdbView(bytes);
  EXPECT_TRUE(view) << view.error();
  std::vector<std::string> records;
  // When parsing fails, the expectation above has already recorded the error, and an empty list is
  // returned.
  if (!view) return records;
  for (size_t i = 0; i < view->records.size(); ++i) {
    std::string hex;
    char two[3];
    for (uint8_t b : view->records[i].data) {
      // A three-byte buffer holds the two hex digits plus the terminator snprintf writes.
      std::snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    records.push_back("record " + std::to_string(i) + " attr=0x00 id=0 len=" +
                      std::to_string(view->records[i].data.size()) + " data=" + hex);
  }
  return records;
}

// Each test gets its own temporary folder and a sink that captures message boxes. The captured log
// outlives a test, so SetUp clears it.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override { CapturedLog().clear(); }
  base::ScopedTempDir dir_{"palmdb-plugin-"};
  base::ScopedMessageBoxSink boxes_;
};

TEST_F(PluginTest, ExportsAndIdentity) {
  Bound plugin(FL_QDDI_PALMDB);
  EXPECT_EQ(plugin.Version(), 2u);
  EXPECT_STREQ(plugin->GetName(), "QDDI_PalmDB");
  // The tag is compared as a raw 32-bit number.
  EXPECT_EQ(plugin->GetTag(), 0x51444449u);
  EXPECT_STREQ(plugin->GetDescription(), "Palm DB");
  EXPECT_FALSE(plugin->CapabilityA());
  EXPECT_TRUE(plugin->CapabilityB());
  EXPECT_TRUE(plugin->CanReadFromDevice());
  plugin.DeleteNull();
}

// The 40 rows vary by modulo: every third name carries a UTF-8 é, even rows are true, every fifth
// date is empty and every fourth binary is empty. Row 0 meets all of these at once: "row 0 café",
// COUNT -100, BIG 0, PRICE 0.25, true, empty date, empty binary.
TEST_F(PluginTest, DbfTableToPdbAndBack) {
  const std::vector<FieldInfo> columns = {
      FieldInfo("NAME", kFieldText, 20, 0, 0),   FieldInfo("COUNT", kFieldNumeric, 6, 0, 0),
      FieldInfo("BIG", kFieldNumeric, 12, 0, 0), FieldInfo("PRICE", kFieldNumeric, 9, 2, 0),
      FieldInfo("PAID", kFieldLogical, 1, 0, 0), FieldInfo("DAY", kFieldDate, 8, 0, 0),
      FieldInfo("BLOB", kFieldBinary, 10, 0, 0)};
  std::vector<FieldValueList> rows;
  for (int i = 0; i < 40; ++i) {
    // i % 28 keeps the dates within 20260101..20260128.
    rows.push_back(Row({FieldValue::String("row " + std::to_string(i) + (i % 3 == 0 ? " caf\xC3\xA9" : "")),
                        FieldValue::Int32(i * 7 - 100), FieldValue::Int64(int64_t{i} * 123456789),
                        FieldValue::Double(i + 0.25), FieldValue::Bool(i % 2 == 0),
                        i % 5 == 0 ? FieldValue::EmptyOf(kValueDate) : FieldValue::Date(20260101 + i % 28),
                        i % 4 == 0 ? FieldValue::Binary({}) : FieldValue::Binary(Bytes("b" + std::to_string(i)))}));
  }
  const fs::path source = dir_.Path() / "items.dbf";
  WriteDbf(source, columns, rows);

  Bound plugin(FL_QDDI_PALMDB);
  const fs::path pdb = dir_.Path() / "items.pdb";
  // Options 1 sets bit 0, which the writer test shows becomes the backup attribute 0x0008 checked
  // below. The creator is the one the writer test labels "QLET", and a return of 1 means success.
  ASSERT_EQ(plugin->TableToPdb("Items", source.c_str(), pdb.c_str(), 0x514C4554, 1, FL_TABREL_DBF, CaptureLog), 1);
  // An empty log means no value was cut, dropped or emptied on the way.
  EXPECT_TRUE(CapturedLog().empty());

  // An independent reader sees the same header and the same records.
  std::map<std::string, std::string> fields;
  const std::vector<std::string> perl = PerlRecords(pdb, &fields);
  EXPECT_EQ(perl.size(), 40u);
  // The independent listing and the project's own parser must agree record for record, bytes
  // included.
  EXPECT_EQ(perl, OurRecords(pdb));
  EXPECT_EQ(fields["name"], "Items");
  EXPECT_EQ(fields["type"], "TABL");
  EXPECT_EQ(fields["creator"], "QLET");
  EXPECT_EQ(fields["attributes"], "0x0008");
  // The first four app info bytes, shown as eight hex digits, are the table info mark that the
  // reader test places at the app info offset.
  EXPECT_EQ(fields["appinfo"].substr(0, 8), "514c5442");

  const fs::path back = dir_.Path() / "back.dbf";
  ASSERT_EQ(plugin->PdbToTable("Items", pdb.c_str(), back.c_str(), FL_TABREL_DBF), 1);
  // The source is read back through the same DBF plugin rather than taken from the in-memory rows,
  // so both sides of the comparison pass through that plugin's storing and reading.
  const std::vector<std::string> original = ReadRows(source);
  ASSERT_EQ(original.size(), 40u);
  EXPECT_EQ(ReadRows(back), original);
  EXPECT_TRUE(boxes_.Shown().empty());
}

// Options 0 here, so no backup attribute is asked for. Only the record lists are compared with
// Perl; header fields are not.
TEST_F(PluginTest, AccessTableToPdbAndBack) {
  const std::vector<FieldInfo> columns = {
      FieldInfo("Name", kFieldText, 30, 0, 0),      FieldInfo("Count", kFieldNumeric, 6, 0, 0),
      FieldInfo("Price", kFieldNumeric, 9, 2, 0),   FieldInfo("Paid", kFieldLogical, 1, 0, 0),
      FieldInfo("Day", kFieldDate, 8, 0, 0),        FieldInfo("At", kFieldTime, 8, 0, 0),
      FieldInfo("Stamp", kFieldTimestamp, 8, 0, 0), FieldInfo("Blob", kFieldBinary, 100, 0, 0)};
  std::vector<FieldValueList> rows;
  // Every third binary is Null rather than empty. The timestamps fall on 2024-02-29 at 23:59 with
  // seconds 0 through 11, and the times run 80000..80011.
  for (int i = 0; i < 12; ++i) {
    rows.push_back(Row({FieldValue::String("r\xC3\xA9 " + std::to_string(i)), FieldValue::Int32(i - 5),
                        FieldValue::Double(i * 1.5), FieldValue::Bool(i % 2 == 1), FieldValue::Date(20250101 + i),
                        FieldValue::Time(80000 + i), FieldValue::Timestamp(PackTimestamp({2024, 2, 29, 23, 59, i})),
                        i % 3 == 0 ? FieldValue::Null() : FieldValue::Binary(Bytes("x" + std::to_string(i)))}));
  }
  const fs::path source = dir_.Path() / "items.mdb";
  WriteDbf(source, columns, rows, FL_TABREL_MDB);
  // The original is read before any conversion, so the round trip is judged against what the MDB
  // plugin itself stored.
  const std::vector<std::string> original = ReadRows(source, FL_TABREL_MDB);
  ASSERT_EQ(original.size(), 12u);

  Bound plugin(FL_QDDI_PALMDB);
  const fs::path pdb = dir_.Path() / "items.pdb";
  ASSERT_EQ(plugin->TableToPdb("Items", source.c_str(), pdb.c_str(), 0x514C4554, 0, FL_TABREL_MDB, CaptureLog), 1);
  EXPECT_EQ(PerlRecords(pdb), OurRecords(pdb));
  const fs::path back = dir_.Path() / "back.mdb";
  ASSERT_EQ(plugin->PdbToTable("Items", pdb.c_str(), back.c_str(), FL_TABREL_MDB), 1);
  EXPECT_EQ(ReadRows(back, FL_TABREL_MDB), original);
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(PluginTest, LoaderFailureReachesTheCaller) {
  Bound plugin(FL_QDDI_PALMDB);
  // This path lies in a fresh temporary folder and is never created, so binding the table plugin
  // must fail.
  const std::string missing = (dir_.Path() / "TabrelXYZ.dll").string();
  try {
    plugin->TableToPdb("x", "t.xyz", (dir_.Path() / "x.pdb").c_str(), 0, 0, missing, nullptr);
    // Reached only when no exception was thrown. An exception of another type escapes the catch
    // and fails the test.
    ADD_FAILURE() << "no exception";
  } catch (const CQlddb_Exception& e) {
    // The loader's error code and text arrive unchanged through the plug-in boundary.
    EXPECT_EQ(e.code, 2);
    EXPECT_STREQ(e.GetErrorText(), "unable to load plugin");
  }
  // The reader binds after reading the file.
  const fs::path pdb = dir_.Path() / "some.pdb";
  WriteFile(pdb, Bytes("not a database at all"));
  // The file is deliberately not a PDB; the call must still end in the loader's exception type.
  EXPECT_THROW(plugin->PdbToTable("x", pdb.c_str(), "t.xyz", missing), CQlddb_Exception);
  // The failed TableToPdb above left no PDB behind.
  EXPECT_FALSE(fs::exists(dir_.Path() / "x.pdb"));
}

TEST_F(PluginTest, InstalledPluginConvertsBitmapsWithTheFormsEngineDither) {
  // flinstall lays out the install tree under this scoped root.
  base::ScopedRoot root;
  const auto install = base::testing::RunProgram({std::string(FL_BIN_DIR) + "/flinstall", "--root", root.Path().string()});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const fs::path quillet = root.Path() / "quillet";
  const fs::path installed = quillet / "Bin" / "QDDI" / "Qddi_PalmDB.dll";
  ASSERT_TRUE(fs::exists(installed));
  ASSERT_TRUE(fs::exists(quillet / "Bin" / "QLDither.dll"));

  const fs::path picture = dir_.Path() / "logo.bmp";
  // A 2x2 one-bit picture, with a second file beside it named with a -16 suffix; the first
  // record's expected bytes carry a depth-16 bitmap after the depth-1 one.
  WriteFile(picture, MonochromeBmp({"#.", ".#"}));
  WriteFile(dir_.Path() / "logo-16.bmp", FlatBmp(2, 2, 24, 0x0000FF));
  const fs::path source = dir_.Path() / "pics.dbf";
  // The second row names a file that does not exist, so its picture cannot be converted.
  WriteDbf(source, {FieldInfo("PIC", kFieldBinary, 10, 0, 0)},
           {Row({FieldValue::Binary(Bytes("HSBM" + picture.string()))}),
            Row({FieldValue::Binary(Bytes("HSBM" + (dir_.Path() / "none.bmp").string()))})});

  // The installed copy is bound so that it looks for QLDither.dll in its own install tree rather
  // than the build tree.
  Bound plugin(installed);
  const fs::path pdb = dir_.Path() / "pics.pdb";
  ASSERT_EQ(plugin->TableToPdb("Pics", source.c_str(), pdb.c_str(), 0x514C4554, 0,
                               (quillet / "Bin" / "QLDDB" / "TabrelDBF.dll").string(), CaptureLog),
            1);
  const std::vector<std::string> records = OurRecords(pdb);
  ASSERT_EQ(records.size(), 2u);
  // FF, L = 5 + 20 (depth 1) + 24 (depth 16), the reserved byte, "Tbmp".
  EXPECT_THAT(records[0], HasSubstr("data=ff00310054626d70000200020002000001010005"));
  // A missing picture still gives a binary entry: the long form with length zero. Its log line
  // names Record#2, the 1-based number of the second row.
  EXPECT_THAT(records[1], HasSubstr("data=ff0000"));
  EXPECT_THAT(CapturedLog(), ::testing::Contains(HasSubstr("Cannot convert " + (dir_.Path() / "none.bmp").string() +
                                                           " to PalmBitmap. (Record#2)")));
}

}  // namespace
}  // namespace fl::plugins::palmdb
