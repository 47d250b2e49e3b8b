/*
 * Implements the Access table plug-in over ADO. CreateTable opens a connection and a transaction,
 * builds or empties the "QLTable" table and opens a recordset; WriteRecord adds rows through that
 * recordset; CloseTable commits, shows the noted value losses, then releases everything. OpenTable
 * and OpenForSchema open the same table without a transaction, ReadColumns turns each ADO column
 * back into a FieldInfo through ColumnOf, and ReadRecord and the Move methods walk the rows.
 * BuildOf and ColumnOf are the two halves of one type mapping, and VariantOf turns a row value
 * into the column's variant by the value's own kind. connection_, recordset_ and writing_ are
 * shared state: every open first calls Release, and Release always drops the recordset before its
 * connection.
 */
#include "plugins/mdb/tabrel_mdb.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/base/msgbox.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/com/com_error.h"
#include "plugins/common/messages.h"

namespace fl::plugins::mdb {

namespace ado = fl::jet::ado;
using fl::com::ComError;
using fl::jet::Value;

namespace {

// HRESULTs compared against ComError::Number(); HResultText gives their texts, "Invalid pointer"
// and "Class not registered".
constexpr int32_t kEPointer = static_cast<int32_t>(0x80004003);
constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154);

// Every message of the plug-in goes through this box, with the plug-in's title and a single OK
// button.
void Box(const std::string& text) { base::ShowMessageBox(PluginBoxTitle(), text, base::kMbOk); }

// Lowercase hex of the 32-bit pattern, with no prefix and no leading zeros; the unsigned cast
// keeps a negative HRESULT from printing with a sign.
std::string Hex(int32_t hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", static_cast<uint32_t>(hr));
  return buf;
}

// The bracketed code and text for a box. For example, class-not-registered in hex gives
// "[80040154, Class not registered]"; with decimal set, the signed value is printed instead.
std::string CodeText(int32_t hr, bool decimal) {
  return "[" + (decimal ? std::to_string(hr) : Hex(hr)) + ", " + HResultText(hr) + "]";
}

// The missing-provider message followed by the code; CreateFile and CreateTable show it when the
// provider's classes cannot be reached.
std::string Mdac(int32_t hr, bool decimal) {
  return "In order for Quillet to use MDB table format, you need to have MDAC version 2.5 or later "
         "installed on your system.\n\nYou can find the installer for this component in the Redist "
         "directory.\n\n" +
         CodeText(hr, decimal);
}

std::string SourceError(const ComError& e) {
  return "\n\nSource: " + e.Source() + "\nError: " + e.Description();
}

// Counts UTF-8 characters by counting every byte that is not a continuation byte (10xxxxxx).
size_t CountChars(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The first `chars` characters of a UTF-8 text.
std::string CutChars(const std::string& s, size_t chars) {
  // Only lead bytes are counted. When the (chars+1)-th character starts, the text is cut just
  // before it, so a multi-byte character is never split. For example, with "héllo" and chars 2,
  // 'h' and 'é' are counted, then the lead byte of 'l' at index 3 finds n == 2 and "hé" (3 bytes)
  // is returned. A text of chars or fewer characters comes back whole.
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == chars) return s.substr(0, i);
      ++n;
    }
  }
  return s;
}

// Case-insensitive test for ".ext" at the end; the size check leaves room for the dot, so "x.mdb"
// and ".MDB" match "MDB" while "MDB" alone does not.
bool EndsWithExtension(std::string_view name, std::string_view ext) {
  if (name.size() < ext.size() + 1) return false;
  return name[name.size() - ext.size() - 1] == '.' &&
         base::EqualsIgnoringCase(name.substr(name.size() - ext.size()), ext);
}

// The column as the table is built: ADO type, defined size, description.
struct Built {
  int32_t type;
  int32_t size;
  // Null for columns that need no marker; otherwise it is the text Build writes as the column's
  // Description, which ColumnOf reads back to tell the column's true type.
  const char* description;
};

// Maps a FieldInfo to the ADO column Build creates. ColumnOf must map each result back to the same
// plug-in type, so a change here needs the matching change there and in VariantOf and ReadRecord.
Built BuildOf(const FieldInfo& f) {
  const int32_t size = f.GetSize();
  switch (f.GetType()) {
    case kFieldText:
      // A text of no stated size (0) may hold any text: a memo keeps it
      // whole, as the dBase plug-in does.
      return size >= 1 && size <= 253 ? Built{ado::adVarWChar, size, nullptr}
                                      : Built{ado::adLongVarWChar, size, nullptr};
    // Decimals pick a Double. Otherwise a size under 10 digits fits a 32-bit Integer, since 9
    // digits never overflow it, and 10 or more digits go to text marked "Int64"; for example, size
    // 12 gives VarWChar of 20.
    case kFieldNumeric:
      if (f.GetDecimals() > 0) return {ado::adDouble, size, nullptr};
      if (size < 10) return {ado::adInteger, size, nullptr};
      // Decimal text of a 64-bit integer: up to 20 characters with its sign.
      return {ado::adVarWChar, std::max(size, 20), "Int64"};
    // Yes/No columns ignore the requested size.
    case kFieldLogical: return {ado::adBoolean, 2, nullptr};
    // Date, Time and Timestamp all become Date/Time columns, told apart only by their description.
    case kFieldDate: return {ado::adDate, size, "Date"};
    case kFieldTime: return {ado::adDate, size, "Time"};
    case kFieldBinary: return {ado::adLongVarBinary, size, nullptr};
    case kFieldTimestamp: return {ado::adDate, size, "TimeStamp"};
    // Unknown types become text of 1 to 255 characters: size 0 gives 1 and size 300 gives 255.
    default: return {ado::adVarWChar, std::min(std::max(size, 1), 255), nullptr};
  }
}

// Access keeps the dates of the years 100 to 9999, as every route into it
// does: an earlier year is refused, never stored as another day.
bool AccessHoldsYear(const base::CivilTime& t) { return t.year >= 100 && t.year <= 9999; }

// A value of the row as the column's variant, read by the value's kind.
Value VariantOf(const FieldInfo& f, const FieldValue* v) {
  // A value absent from a short row and a Null value are treated alike.
  const bool missing = v == nullptr || IsNullValue(*v);
  switch (f.GetType()) {
    case kFieldNumeric: {
      if (missing) return Value::MakeNull();
      if (f.GetDecimals() > 0) {
        const auto d = ValueAsDouble(*v);
        return d ? Value(*d) : Value::MakeNull();
      }
      const auto i = ValueAsInt64(*v);
      if (!i) return Value::MakeNull();
      // This must match BuildOf's size test. An Integer column takes only values in the 32-bit
      // range; anything wider, such as 3000000000 into size 5, becomes Null, and WriteRecord notes
      // it.
      if (f.GetSize() < 10) {
        if (*i < INT32_MIN || *i > INT32_MAX) return Value::MakeNull();
        return Value(static_cast<int32_t>(*i));
      }
      // Wide numerics are written as decimal text into the "Int64" text column; ReadRecord parses
      // them back with strtoll.
      return Value(std::to_string(*i));
    }
    case kFieldLogical: {
      const auto b = missing ? std::optional<bool>() : ValueAsBool(*v);
      // A missing or unreadable value becomes 0 (No), never Null, because Build makes Yes/No
      // columns non-nullable.
      return Value(static_cast<int16_t>(b.value_or(false) ? 1 : 0));
    }
    case kFieldDate:
    case kFieldTime: {
      // An empty date or time is written as Null; WriteRecord repeats this length test, so such a
      // value is not counted as a loss.
      if (missing || v->length == 0) return Value::MakeNull();
      const auto n = ValueAsInt64(*v);
      if (!n) return Value::MakeNull();
      // The base day 1899-12-30 stays for a Time, so only its clock part carries data.
      base::CivilTime t{1899, 12, 30, 0, 0, 0};
      if (f.GetType() == kFieldDate) {
        // A date is packed as yyyymmdd, so 20011231 splits into 2001, 12, 31; a time is packed as
        // hhmmss, so 93015 gives 9:30:15.
        t = {static_cast<int32_t>(*n / 10000), static_cast<int32_t>(*n / 100 % 100), static_cast<int32_t>(*n % 100), 0, 0, 0};
      } else {
        t.hour = static_cast<int32_t>(*n / 10000);
        t.minute = static_cast<int32_t>(*n / 100 % 100);
        t.second = static_cast<int32_t>(*n % 100);
      }
      // Impossible dates such as month 13, and years outside 100 to 9999, become Null and are
      // noted as losses.
      return base::IsValid(t) && AccessHoldsYear(t) ? Value(t) : Value::MakeNull();
    }
    case kFieldTimestamp: {
      // A timestamp is taken only when the value's kind is a timestamp; any other kind becomes
      // Null.
      if (missing || v->length == 0 || v->kind != kValueTimestamp) return Value::MakeNull();
      const std::optional<base::CivilTime> t = UnpackTimestamp(v->data.raw);
      return t && AccessHoldsYear(*t) ? Value(*t) : Value::MakeNull();
    }
    case kFieldBinary: {
      // A missing binary value is written as zero bytes rather than Null, and ReadRecord returns
      // it as an empty Binary.
      const auto b = missing ? std::nullopt : ValueAsBytes(*v);
      return Value(jet::Bytes(b ? *b : std::vector<uint8_t>()));
    }
    // Text and any other column type: the value is converted to text by its own kind, so a number
    // written into a Text column stores its digits.
    default: {
      if (missing) return Value::MakeNull();
      const auto t = ValueAsText(*v);
      return t ? Value(*t) : Value::MakeNull();
    }
  }
}

FieldValue NullValue() { return FieldValue::Null(); }

}  // namespace

// Texts for the codes the plug-in shows. The switch is on the unsigned pattern so the case labels
// can be written in hex, and any other code gives "Unknown error 0x" plus its hex.
std::string HResultText(int32_t hr) {
  switch (static_cast<uint32_t>(hr)) {
    case 0x80004003: return "Invalid pointer";
    case 0x80004005: return "Unspecified error";
    case 0x80040154: return "Class not registered";
    case 0x80040E40: return "The table is in use.";
    case 0x80040E37: return "The table does not exist.";
    case 0x80040E17: return "A data source already exists.";
    case 0x80020005: return "Type mismatch.";
    default: return "Unknown error 0x" + Hex(hr);
  }
}

// The inverse of BuildOf, used by ReadColumns. Every integer ADO type reads as a 9-digit Numeric,
// and every floating or currency type reads as 19 digits with 7 decimals. The sizes that come back
// are therefore these fixed ones, not the sizes first written: a Numeric of 5 reads back as 9.
FieldInfo ColumnOf(std::string_view name, int32_t adoType, int32_t definedSize, std::string_view description) {
  FieldInfo f;
  f.SetName(name);
  auto set = [&](uint8_t type, uint16_t size, uint8_t decimals) {
    f.SetType(type);
    f.SetSize(size);
    f.SetDecimals(decimals);
  };
  switch (adoType) {
    case ado::adInteger: set(kFieldNumeric, 9, 0); break;
    case ado::adSmallInt:
    case ado::adUnsignedTinyInt: set(kFieldNumeric, 9, 0); break;
    case ado::adDouble:
    case ado::adSingle:
    case ado::adCurrency: set(kFieldNumeric, 19, 7); break;
    case ado::adBigInt: set(kFieldNumeric, 19, 0); break;
    case ado::adDate:
      // Date/Time columns are told apart only by the Description that Build wrote; one without a
      // known description reads as a Date.
      if (description == "Time") set(kFieldTime, 11, 0);
      else if (description == "TimeStamp") set(kFieldTimestamp, 19, 0);
      else set(kFieldDate, 10, 0);
      break;
    case ado::adBoolean: set(kFieldLogical, 1, 0); break;
    case ado::adVarWChar:
      // Plain text columns keep their defined size, clamped to fit the 16-bit size.
      if (description == "Int64") set(kFieldNumeric, 19, 0);
      else set(kFieldText, static_cast<uint16_t>(std::clamp(definedSize, 0, 65535)), 0);
      break;
    // Memo and binary columns read as size 32767, which is also the length ReadRecord cuts their
    // text to.
    case ado::adLongVarWChar: set(kFieldText, 32767, 0); break;
    case ado::adLongVarBinary:
    case ado::adVarBinary: set(kFieldBinary, 32767, 0); break;
    // Any other ADO type reads as text clamped to 0 to 255 characters.
    default: set(kFieldText, static_cast<uint16_t>(std::clamp(definedSize, 0, 255)), 0); break;
  }
  return f;
}

CTabrelMDB::CTabrelMDB() = default;

CTabrelMDB::~CTabrelMDB() { Release(); }

// Drops the recordset before the connection it was opened on, then rolls back an open transaction.
// Rollback errors are swallowed because this also runs from the destructor. With nothing open, it
// only clears the flag and the pointers.
void CTabrelMDB::Release() {
  // Without CloseTable a table being written is rolled back with its
  // connection.
  recordset_.reset();
  if (connection_ && writing_) {
    try {
      connection_->Db().Rollback();
    } catch (const ComError&) {
    }
  }
  // Cleared before the connection goes, so a later Release never tries to roll back again.
  writing_ = false;
  connection_.reset();
}

// Makes a new database file. A first attempt with 3 is made and its error ignored, then one with
// 4; only the second attempt's error is shown, and false comes after the box.
bool CTabrelMDB::CreateFile(const std::string& path) {
  try {
    ado::CreateDatabase(path, 3);
    return true;
  } catch (const ComError&) {
  }
  try {
    ado::CreateDatabase(path, 4);
    return true;
  } catch (const ComError& e) {
    // Class-not-registered and duplicate-data-source both lead to the provider message, the first
    // shown in hex and the second in decimal.
    if (e.Number() == kClassNotRegistered) {
      Box(Mdac(e.Number(), false));
    } else if (e.Number() == ado::kDuplicateDataSource) {
      Box(Mdac(e.Number(), true));
    } else {
      Box("Unable to create table \"QLTable\" in " + path + "\n\n[" + e.Description() +
          "]\n\nMost likely this file has moved from its original location.\nPlease do a \"Save "
          "As...\" to reset its location.");
    }
  } catch (const std::exception&) {
    Box("Unable to create database " + path);
  }
  return false;
}

// Creates QLTable from fields_ on connection c, inside CreateTable's transaction. Yes/No columns
// are made non-nullable and all others nullable. Descriptions can be set only once the table
// exists, hence the second pass, which calls BuildOf again for the same result.
bool CTabrelMDB::Build(ado::Connection& c, const std::string& path) {
  try {
    std::vector<ado::Column> columns;
    for (const FieldInfo& f : fields_) {
      const Built b = BuildOf(f);
      columns.push_back({f.GetName(), b.type, b.size, f.GetType() == kFieldLogical ? 0 : ado::adColNullable});
    }
    c.AppendTable(kTableName, columns);
    for (const FieldInfo& f : fields_) {
      if (const char* d = BuildOf(f).description) c.SetDescription(kTableName, f.GetName(), d);
    }
    return true;
  } catch (const ComError& e) {
    Box("Unable to create table \"QLTable\" in " + path + "\n\n[" + e.Description() + "]");
  } catch (const std::exception&) {
    Box("Unable to create table \"QLTable\" in " + path);
  }
  return false;
}

// Order matters: Release; make the file if no file of that name exists in any letter case; open a
// connection and begin the transaction; drop or empty the table; open the recordset; all before
// any row. On every early return the local connection goes with its transaction uncommitted, and
// the object stays released.
bool CTabrelMDB::CreateTable(const char* pathText, bool recreate) {
  const std::string path = pathText ? pathText : "";
  Release();
  if (!base::FileExistsIgnoringCase(path) && !CreateFile(path)) return false;
  std::unique_ptr<ado::Connection> c;
  try {
    c = std::make_unique<ado::Connection>(path);
    c->Db().BeginTrans();
  } catch (const ComError& e) {
    Box("Unable to open table \"QLTable\" in " + path + SourceError(e));
    return false;
  }
  bool exists = false;
  try {
    // With recreate, an existing table is dropped inside the transaction, so the old table comes
    // back if the run never reaches CloseTable.
    if (recreate && c->HasTable(kTableName)) c->DeleteTable(kTableName);
    exists = c->HasTable(kTableName);
  } catch (const ComError& e) {
    if (e.Number() == kEPointer || e.Number() == kClassNotRegistered) {
      Box(Mdac(e.Number(), false));
      return false;
    }
    if (e.Number() == ado::kTableInUse) {
      Box("Unable to re-create table \"QLTable\" in " + path + ".\nTable is in use by some other program.\n\n" +
          CodeText(e.Number(), false));
      return false;
    }
  }
  if (!exists) {
    if (!Build(*c, path)) return false;
  } else {
    // The old table keeps its columns and loses its rows, but only when
    // every column the rows will name is there.
    try {
      // Each caller column must be found by exact, case-sensitive name among the table's columns
      // before any row is deleted; extra table columns are allowed and kept.
      const jet::TableDef def = c->Db().GetTableDef(kTableName);
      for (const FieldInfo& f : fields_) {
        bool found = false;
        for (const jet::Field& have : def.fields) found = found || have.name == f.GetName();
        if (!found) {
          Box("Unable to create table \"QLTable\" in " + path + "\n\n[The table has no column \"" +
              std::string(f.GetName()) + "\".]");
          return false;
        }
      }
      // Emptying happens inside the transaction too, so an uncommitted run leaves the old rows.
      c->DeleteAllRows(kTableName);
    } catch (const ComError& e) {
      Box("Unable to delete record from \"QLTable\" in " + path + SourceError(e));
      return false;
    }
  }
  try {
    // The recordset is opened on the new or emptied table before connection_ is set.
    recordset_ = std::make_unique<ado::Recordset>(*c, kTableName);
  } catch (const ComError& e) {
    Box("Unable to open table \"QLTable\" in " + path + SourceError(e));
    return false;
  }
  // The object takes on the connection only after every step has succeeded.
  connection_ = std::move(c);
  writing_ = true;
  tablePath_ = path;
  return true;
}

// Opens the table for reading without a transaction, so writing_ stays false. Release on failure
// clears a connection that was made before the recordset failed.
bool CTabrelMDB::OpenRows(const std::string& path) {
  Release();
  try {
    connection_ = std::make_unique<ado::Connection>(path);
    recordset_ = std::make_unique<ado::Recordset>(*connection_, kTableName);
  } catch (const ComError& e) {
    Box("Unable to open table \"QLTable\" in " + path + SourceError(e));
    Release();
    return false;
  } catch (const std::exception&) {
    Box("Unable to open table \"QLTable\" in " + path);
    Release();
    return false;
  }
  tablePath_ = path;
  return true;
}

bool CTabrelMDB::OpenTable(const char* pathText, bool read) {
  if (!OpenRows(pathText ? pathText : "")) return false;
  if (read) ReadColumns();
  return true;
}

// Appends one FieldInfo per table column to fields_ without clearing it, so callers reset the
// fields first. An error part-way leaves the columns read so far and shows a box. The Description
// is fetched for each column to restore Int64, Time and TimeStamp.
void CTabrelMDB::ReadColumns() {
  try {
    for (int i = 0; i < recordset_->FieldCount(); ++i) {
      const std::string& name = recordset_->FieldName(i);
      AddField(ColumnOf(name, recordset_->FieldType(i), recordset_->DefinedSize(i),
                        connection_->Description(kTableName, name)));
    }
  } catch (const ComError& e) {
    Box("Unable to read schema from \"QLTable\" in " + tablePath_ + SourceError(e));
  }
}

// Commits the write transaction and shows the noted losses for the file, then forgets the losses,
// restarts the row count and releases. writing_ is cleared before Release so a failed commit is
// not followed by a rollback attempt. After a read-only open, this only releases.
void CTabrelMDB::CloseTable() {
  if (connection_ && writing_) {
    try {
      connection_->Db().CommitTrans();
      losses_.ShowAndForget(tablePath_);
    } catch (const ComError& e) {
      Box("Unable to write record into \"QLTable\"" + SourceError(e));
    }
    writing_ = false;
  }
  losses_.Forget();
  rowsOffered_ = 0;
  Release();
}

// Clears the column list and the last row read; the connection and recordset are left as they are.
void CTabrelMDB::ResetFields() {
  fields_.clear();
  values_.clear();
}

// Builds "name.ext". A matching 3-letter extension is stripped first, and characters not allowed
// in file names become '_', so "a/b" with "MDB" gives "a_b.MDB". The 32-character limit is
// measured in UTF-8 characters on the name as given, extension included: 33 'x' gives "", while
// "orders.MDB" (10 characters) passes.
std::string CTabrelMDB::MakeTableFileName(const char* nameText, const char* extensionText) {
  std::string name = nameText ? nameText : "";
  const std::string ext = extensionText ? extensionText : "";
  const size_t length = CountChars(name);
  // Strips 4 bytes: the dot and the 3 letters.
  if (ext.size() == 3 && EndsWithExtension(name, ext)) name.resize(name.size() - 4);
  if (length > 32) return "";
  for (char& c : name) {
    if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' || c == '"') c = '_';
  }
  return name + "." + ext;
}

// A name is valid when, stripped of its extension, MakeTableFileName changes nothing but adding
// the extension, compared ignoring case. For example, "a/b" becomes "a_b.MDB", which differs from
// "a/b.MDB", so it is refused. An empty name is refused without a box.
bool CTabrelMDB::IsValidTableName(const char* nameText, const char* extensionText, bool showMessage) {
  std::string name = nameText ? nameText : "";
  const std::string ext = extensionText ? extensionText : "";
  if (name.empty()) return false;
  if (EndsWithExtension(name, ext)) name.resize(name.size() - ext.size() - 1);
  if (base::EqualsIgnoringCase(MakeTableFileName(name.c_str(), ext.c_str()), name + "." + ext)) return true;
  if (showMessage) {
    Box("Error: table filenames must be at most 32 characters long and must not contain the characters "
        "'?', '\\', '/', '*', '<', '>', and '|'.\n\n");
  }
  return false;
}

// Always succeeds; a name is first checked when Build creates the table.
bool CTabrelMDB::AddField(const FieldInfo& field) {
  fields_.push_back(field);
  return true;
}

int32_t CTabrelMDB::GetFieldCount() { return static_cast<int32_t>(fields_.size()); }
// A pointer to the object's own list, which AddField, ResetFields and ReadColumns change.
FieldInfoList* CTabrelMDB::GetFields() { return &fields_; }

// Adds one row. Each column's value becomes a variant through VariantOf, and columns past the end
// of values count as missing. Values that could not be taken are noted under this row's number,
// and the row is sent with UpdateBatch. Returns true only when every value was stored whole; it
// returns false when a value was left empty or the write failed, the latter also showing a box.
bool CTabrelMDB::WriteRecord(const FieldValueList& values) {
  if (!recordset_) {
    Box("Unable to write record into \"QLTable\"");
    return false;
  }
  // A 1-based row number counted across all calls since the last CloseTable, failed rows included,
  // so notes and boxes name the row as it was offered.
  const uint64_t row = ++rowsOffered_;
  try {
    recordset_->AddNew();
    bool whole = true;
    // The size of each text and binary value set, by column: a row too
    // large for a page gives up its longest ones first.
    std::vector<std::pair<size_t, size_t>> sizes;
    for (size_t i = 0; i < fields_.size(); ++i) {
      const FieldValue* v = i < values.size() ? &values[i] : nullptr;
      Value variant = VariantOf(fields_[i], v);
      // A value the column's type cannot take is left empty, and noted.
      if (variant.IsNull() && v != nullptr && !IsNullValue(*v) &&
          !(fields_[i].GetType() == kFieldTimestamp && v->length == 0) &&
          !((fields_[i].GetType() == kFieldDate || fields_[i].GetType() == kFieldTime) && v->length == 0)) {
        // Counted only when a real value turned into Null; an empty date, time or timestamp
        // becomes Null by design and is not noted.
        losses_.LeftEmpty(row, fields_[i].GetName());
        whole = false;
      }
      // Only text and byte values take part in shrinking, and empty ones are not listed.
      const size_t size = variant.GetKind() == Value::Kind::kText    ? variant.AsText().size()
                          : variant.GetKind() == Value::Kind::kBytes ? variant.AsBytes().size()
                                                                     : 0;
      if (size > 0) sizes.emplace_back(size, i);
      recordset_->Set(fields_[i].GetName(), std::move(variant));
    }
    // Sorted by size, then by column index, so back() is the largest value and, among equal sizes,
    // the rightmost column. For example, (300,0),(5,1),(300,2) sorts to (5,1),(300,0),(300,2), so
    // column 2 is emptied first, then column 0.
    std::stable_sort(sizes.begin(), sizes.end());
    for (;;) {
      try {
        // whole is already false if a value was dropped before.
        recordset_->UpdateBatch();
        return whole;
      } catch (const ComError& e) {
        // A row over a page keeps its place: its longest values are left
        // empty, each noted, one at a time until it fits.
        if (!ado::IsRecordTooLarge(e) || sizes.empty()) throw;
      }
      // The largest remaining value is set to Null and noted, and the update is retried; other
      // errors, or no values left to drop, rethrow to the outer catch.
      const size_t column = sizes.back().second;
      sizes.pop_back();
      recordset_->Set(fields_[column].GetName(), Value::MakeNull());
      losses_.LeftEmpty(row, fields_[column].GetName());
      whole = false;
    }
  } catch (const ComError& e) {
    // A failed row shows its number in the box.
    Box("Unable to write record into \"QLTable\" (row " + std::to_string(row) + ")" + SourceError(e));
  }
  return false;
}

// Gives 0 with no recordset or on any COM error, which makes every Move fail without a box.
int32_t CTabrelMDB::GetRecordCount() {
  if (!recordset_) return 0;
  try {
    return recordset_->RecordCount();
  } catch (const ComError&) {
    return 0;
  }
}

// Fills values_ with the current row, one value per fields_ entry, each column found by name. The
// same list is returned on each call and overwritten by the next. An error part-way leaves the
// values read so far, after a box.
FieldValueList* CTabrelMDB::ReadRecord() {
  values_.clear();
  if (!recordset_) return &values_;
  try {
    for (const FieldInfo& f : fields_) {
      const Value v = recordset_->Get(recordset_->FieldIndex(f.GetName()));
      const bool none = v.IsNullOrEmpty();
      switch (f.GetType()) {
        case kFieldText: {
          if (none) {
            values_.push_back(NullValue());
            break;
          }
          // The text is cut to the column's size in characters, its carriage returns are removed,
          // and trailing spaces, tabs and newlines are trimmed, so "AB\r\n  " comes back as "AB".
          std::string text = CutChars(v.ToText(), f.GetSize());
          std::erase(text, '\r');
          while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.pop_back();
          values_.push_back(FieldValue::String(text));
          break;
        }
        case kFieldNumeric: {
          if (none) {
            values_.push_back(NullValue());
          } else if (f.GetDecimals() > 0) {
            values_.push_back(FieldValue::Double(v.ToNumber()));
          } else if (f.GetSize() < 10) {
            values_.push_back(FieldValue::Int32(static_cast<int32_t>(v.CoerceTo(jet::FieldType::kLong).AsInt32())));
          } else {
            // Int64 columns hold decimal text; only text that is wholly a number within long long
            // range is taken, otherwise the value is Null.
            const std::string t = v.ToText();
            char* end = nullptr;
            errno = 0;
            const long long n = std::strtoll(t.c_str(), &end, 10);
            const bool ok = !t.empty() && end == t.c_str() + t.size() && errno == 0;
            values_.push_back(ok ? FieldValue::Int64(n) : NullValue());
          }
          break;
        }
        case kFieldLogical: {
          // A Null Yes/No reads as false with length 0, not as a Null value.
          if (v.IsNull()) {
            FieldValue b = FieldValue::Bool(false);
            b.length = 0;
            values_.push_back(b);
          } else {
            values_.push_back(FieldValue::Bool(v.CoerceTo(jet::FieldType::kBoolean).AsBool()));
          }
          break;
        }
        case kFieldDate:
        case kFieldTime:
        case kFieldTimestamp: {
          if (none) {
            values_.push_back(NullValue());
            break;
          }
          const base::CivilTime t = v.CoerceTo(jet::FieldType::kDate).AsDate();
          // Packed back as yyyymmdd or hhmmss, so 2001-12-31 gives 20011231.
          if (f.GetType() == kFieldDate) values_.push_back(FieldValue::Date(t.year * 10000 + t.month * 100 + t.day));
          else if (f.GetType() == kFieldTime) values_.push_back(FieldValue::Time(t.hour * 10000 + t.minute * 100 + t.second));
          else values_.push_back(FieldValue::Timestamp(PackTimestamp(t)));
          break;
        }
        case kFieldBinary: {
          // An empty or Null value gives an empty Binary rather than Null.
          const jet::Bytes b = none ? jet::Bytes() : v.CoerceTo(jet::FieldType::kLongBinary).AsBytes();
          values_.push_back(FieldValue::Binary(b));
          break;
        }
        default:
          // An unknown type gets a box and a default value, so the row still has one value per
          // column.
          ShowDllError(kMsgUnknownType);
          values_.push_back(FieldValue());
      }
    }
  } catch (const ComError& e) {
    Box("Unable to read field data" + SourceError(e));
  }
  return &values_;
}

// Each Move fails without a box when the count is 0.
int32_t CTabrelMDB::MoveFirst() {
  if (GetRecordCount() == 0) return kMoveFailed;
  try {
    recordset_->MoveFirst();
    return kMoveDone;
  } catch (const ComError& e) {
    Box("Unable to seek record pointer" + SourceError(e));
  }
  return kMoveFailed;
}

int32_t CTabrelMDB::MoveLast() {
  if (GetRecordCount() == 0) return kMoveFailed;
  try {
    recordset_->MoveLast();
    return kMoveDone;
  } catch (const ComError& e) {
    Box("Unable to seek record pointer" + SourceError(e));
  }
  return kMoveFailed;
}

int32_t CTabrelMDB::MoveNext() {
  if (GetRecordCount() == 0) return kMoveFailed;
  try {
    recordset_->MoveNext();
    // Stepping past the end moves back to the last row, so ReadRecord still has a current row, and
    // reports kMoveAtLast.
    if (recordset_->Eof()) {
      recordset_->MoveLast();
      return kMoveAtLast;
    }
    return kMoveDone;
  } catch (const ComError& e) {
    Box("Unable to seek record pointer" + SourceError(e));
  }
  return kMoveFailed;
}

int32_t CTabrelMDB::MovePrevious() {
  if (GetRecordCount() == 0) return kMoveFailed;
  try {
    recordset_->MovePrevious();
    // Stepping before the start returns to the first row and reports kMoveAtFirst.
    if (recordset_->Bof()) {
      recordset_->MoveFirst();
      return kMoveAtFirst;
    }
    return kMoveDone;
  } catch (const ComError& e) {
    Box("Unable to seek record pointer" + SourceError(e));
  }
  return kMoveFailed;
}

// On failure two boxes appear: OpenRows' own and this one naming the file.
bool CTabrelMDB::OpenForSchema(const char* path) {
  if (!OpenRows(path ? path : "")) {
    MessageBoxF("Error: could not open file \"%s\".", path ? path : "");
    return false;
  }
  ReadColumns();
  return true;
}

}  // namespace fl::plugins::mdb
