/*
 * Gives an ADO-style surface over the Jet engine. Connection opens a database, adds or deletes
 * tables, and reads or sets field descriptions. Recordset walks a table's rows and reports ADO
 * type numbers and sizes for its fields. Every engine call goes through Provider, which turns a
 * Jet error number into an ADO-style code while keeping its text. All connections share one engine
 * created on first use.
 */
#include "platform/jet/ado.h"

#include "platform/jet/error.h"

namespace fl::jet::ado {

namespace {

const Engine& Jet() {
  // This is a function-local static, so the engine is built once, on the first call, and shared by
  // every connection.
  static const Engine engine(Engine::Version::kDao36);
  return engine;
}

// Only a few Jet errors have their own code. Any other error becomes kEFail, and the description
// is then the only way to tell errors apart.
int32_t HResultOf(int32_t jetError) {
  switch (jetError) {
    case kErrTableInUse: return kTableInUse;
    case kErrNoTable:
    case kErrNotFound: return kNoTable;
    case kErrDatabaseExists: return kDuplicateDataSource;
    case kErrConversion: return kTypeMismatch;
    default: return kEFail;
  }
}

template <class F>
auto Provider(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const com::ComError& e) {
    throw com::ComError(HResultOf(e.Number()), kSource, e.Description());
  }
}

Field FieldOf(const Column& c) {
  Field f;
  f.name = c.name;
  // A table appended through this path never has required fields.
  f.required = false;
  switch (c.type) {
    case adInteger: f.type = FieldType::kLong; break;
    case adDouble: f.type = FieldType::kDouble; break;
    case adDate: f.type = FieldType::kDate; break;
    case adBoolean: f.type = FieldType::kBoolean; break;
    case adLongVarWChar: f.type = FieldType::kMemo; break;
    case adLongVarBinary: f.type = FieldType::kLongBinary; break;
    case adVarWChar:
      f.type = FieldType::kText;
      f.size = c.definedSize;
      break;
    // A column type that is not listed here is refused before anything reaches the engine.
    default: throw com::ComError(kEFail, kSource, "Type is invalid.");
  }
  // Only text fields carry a size, and it must be from 1 to 255. For example, a definedSize of 0
  // or 256 raises "Invalid field size."
  if (f.type == FieldType::kText && (f.size < 1 || f.size > 255)) {
    throw com::ComError(kEFail, kSource, "Invalid field size.");
  }
  return f;
}

}  // namespace

int32_t AdoTypeOf(const Field& field) {
  switch (field.type) {
    case FieldType::kBoolean: return adBoolean;
    case FieldType::kByte: return adUnsignedTinyInt;
    case FieldType::kInteger: return adSmallInt;
    case FieldType::kLong: return adInteger;
    case FieldType::kCurrency: return adCurrency;
    case FieldType::kSingle: return adSingle;
    case FieldType::kDouble: return adDouble;
    case FieldType::kDate: return adDate;
    case FieldType::kBinary: return adVarBinary;
    case FieldType::kText: return adVarWChar;
    case FieldType::kLongBinary: return adLongVarBinary;
    case FieldType::kMemo: return adLongVarWChar;
  }
  // This is reached only for a type value outside the listed enumerators.
  return adVarWChar;
}

void CreateDatabase(const std::filesystem::path& file, int generation) {
  Provider([&] {
    // Generation 3 makes a version 3.0 file and any other number makes 4.0. The database is closed
    // straight away, and Connection opens it again.
    Jet().CreateDatabase(file, kLangGeneral, generation == 3 ? kDbVersion30 : kDbVersion40).Close();
  });
}

Connection::Connection(const std::filesystem::path& file) {
  db_ = Provider([&] { return Jet().OpenDatabase(file); });
}

bool Connection::HasTable(std::string_view table) {
  return Provider([&] { return db_.HasTable(table); });
}

void Connection::DeleteTable(std::string_view table) {
  Provider([&] { db_.DeleteTableDef(table); });
}

void Connection::AppendTable(std::string_view table, const std::vector<Column>& columns) {
  TableDef def;
  def.name = table;
  for (const Column& c : columns) def.fields.push_back(FieldOf(c));
  Provider([&] { db_.AppendTableDef(def); });
}

void Connection::SetDescription(std::string_view table, std::string_view column, std::string_view text) {
  Provider([&] { db_.SetProperty(table, column, Property{"Description", 10, Value(text)}); });
}

std::string Connection::Description(std::string_view table, std::string_view column) {
  return Provider([&] {
    const TableDef def = db_.GetTableDef(table);
    const int i = def.FieldIndex(column);
    if (i < 0) Raise(kErrNotFound);
    const Property* p = def.fields[i].FindProperty("Description");
    // A field with no Description property gives an empty string, not an error.
    return p == nullptr ? std::string() : p->value.ToText();
  });
}

void Connection::DeleteAllRows(std::string_view table) {
  Provider([&] {
    // All deletes happen in one transaction, so a failure part way rolls back every row already
    // deleted.
    db_.BeginTrans();
    try {
      auto rs = db_.OpenRecordset(table);
      // The first row is deleted until the count reaches 0. This relies on RecordCount dropping
      // with each Delete.
      while (rs->RecordCount() > 0) {
        rs->MoveFirst();
        rs->Delete();
      }
      db_.CommitTrans();
    } catch (...) {
      db_.Rollback();
      throw;
    }
  });
}

Recordset::Recordset(Connection& connection, std::string_view table) {
  rs_ = Provider([&] { return connection.Db().OpenRecordset(table, 4); });
  // ADO type numbers are worked out once, when the recordset opens, and FieldType reads them by
  // index with bounds checking.
  for (const Field& f : rs_->Definition().fields) adoTypes_.push_back(AdoTypeOf(f));
}

int32_t Recordset::RecordCount() const {
  return Provider([&] { return rs_->RecordCount(); });
}
int Recordset::FieldCount() const { return rs_->FieldCount(); }
const std::string& Recordset::FieldName(int i) const { return rs_->FieldAt(i).name; }
int32_t Recordset::FieldType(int i) const { return adoTypes_.at(i); }
int32_t Recordset::DefinedSize(int i) const {
  const Field& f = rs_->FieldAt(i);
  switch (f.type) {
    case FieldType::kMemo:
    case FieldType::kLongBinary: return 1073741823;  // what ADO reports for long columns
    default: return f.size;
  }
}
int32_t Recordset::ActualSize(int i) const {
  const Value v = Get(i);
  if (v.IsNull()) return 0;
  // Text and byte values report the length they hold. Other non-null values report the fixed size
  // of their field type.
  if (v.GetKind() == Value::Kind::kBytes) return static_cast<int32_t>(v.AsBytes().size());
  if (v.GetKind() == Value::Kind::kText) return static_cast<int32_t>(v.AsText().size());
  return FixedSize(rs_->FieldAt(i).type);
}
int Recordset::FieldIndex(std::string_view name) const {
  return Provider([&] { return rs_->FieldIndex(name); });
}
Value Recordset::Get(int i) const {
  return Provider([&] { return rs_->Get(i); });
}
bool Recordset::Bof() const { return rs_->Bof(); }
bool Recordset::Eof() const { return rs_->Eof(); }
void Recordset::MoveFirst() {
  Provider([&] { rs_->MoveFirst(); });
}
void Recordset::MoveLast() {
  Provider([&] { rs_->MoveLast(); });
}
void Recordset::MoveNext() {
  Provider([&] { rs_->MoveNext(); });
}
void Recordset::MovePrevious() {
  Provider([&] { rs_->MovePrevious(); });
}
void Recordset::AddNew() {
  Provider([&] { rs_->AddNew(); });
}
void Recordset::Set(std::string_view field, const Value& value) {
  Provider([&] { rs_->Set(field, value); });
}
void Recordset::UpdateBatch() {
  Provider([&] { rs_->Update(); });
}

bool IsRecordTooLarge(const com::ComError& e) {
  // HResultOf maps the record-too-large error to kEFail, so the number alone cannot identify it.
  // The description is compared with that error's text.
  return e.Number() == kEFail && e.Description() == ErrorText(kErrRecordTooLarge);
}

}  // namespace fl::jet::ado
