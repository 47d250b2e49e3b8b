// The ADO/ADOX face of the database engine, for the MDB plug-in: a catalog
// (create a database, delete and append tables with typed columns, column
// descriptions), a connection and a static recordset (the table's rows plus
// those added through it, read as it moves and held a window at a time, as
// the DAO recordset it is built on: dao.h). It runs on the
// same Access files as the DAO face (dao.h) and maps ADO's types onto the
// engine's:
//   adInteger 3 -> Long          adDouble 5 -> Double     adDate 7 -> Date/Time
//   adBoolean 11 -> Boolean      adVarWChar 202 -> Text (defined size 1..255)
//   adLongVarWChar 203 -> Memo   adLongVarBinary 205 -> OLE Object
// and back: Byte 17, Integer 2, Long 3, Currency 6, Single 4, Double 5,
// Date 7, Boolean 11, Binary 204, Text 202, OLE Object 205, Memo 203.
// A column's "Description" is the engine's field property of that name.
//
// Errors are fl::com::ComError whose number is the provider's HRESULT
// (below) and whose description is the engine's text. A path is passed as
// a path, never inside a connection string.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/jet/dao.h"

namespace fl::jet::ado {

enum AdoType : int32_t {
  adSmallInt = 2,
  adInteger = 3,
  adSingle = 4,
  adDouble = 5,
  adCurrency = 6,
  adDate = 7,
  adBoolean = 11,
  adUnsignedTinyInt = 17,
  adBigInt = 20,
  adVarWChar = 202,
  adLongVarWChar = 203,
  adVarBinary = 204,
  adLongVarBinary = 205,
};
inline constexpr int32_t adColNullable = 2;

inline constexpr int32_t kEFail = static_cast<int32_t>(0x80004005);
inline constexpr int32_t kTableInUse = static_cast<int32_t>(0x80040E40);       // DB_E_TABLEINUSE
inline constexpr int32_t kNoTable = static_cast<int32_t>(0x80040E37);          // DB_E_NOTABLE
inline constexpr int32_t kDuplicateDataSource = static_cast<int32_t>(0x80040E17);
inline constexpr int32_t kTypeMismatch = static_cast<int32_t>(0x80020005);     // DISP_E_TYPEMISMATCH
inline constexpr const char* kSource = "Microsoft JET Database Engine";

struct Column {
  std::string name;
  int32_t type = adVarWChar;
  int32_t definedSize = 0;
  int32_t attributes = 0;
};

// Creates a new Access file of generation 3 or 4 (kDuplicateDataSource when
// something exists at the path).
void CreateDatabase(const std::filesystem::path& file, int generation);

class Connection {
 public:
  explicit Connection(const std::filesystem::path& file);  // opens read-write
  void Close() { db_.Close(); }
  Database& Db() { return db_; }

  bool HasTable(std::string_view table);
  void DeleteTable(std::string_view table);  // kNoTable when missing
  void AppendTable(std::string_view table, const std::vector<Column>& columns);
  void SetDescription(std::string_view table, std::string_view column, std::string_view text);
  // "" when the column has none.
  std::string Description(std::string_view table, std::string_view column);
  void DeleteAllRows(std::string_view table);

 private:
  Database db_;
};

class Recordset {
 public:
  Recordset(Connection& connection, std::string_view table);
  int32_t RecordCount() const;
  int FieldCount() const;
  const std::string& FieldName(int i) const;
  int32_t FieldType(int i) const;
  int32_t DefinedSize(int i) const;
  // The size of the current value in bytes (text: its UTF-8 bytes).
  int32_t ActualSize(int i) const;
  int FieldIndex(std::string_view name) const;  // kEFail-family error when missing
  Value Get(int i) const;
  bool Bof() const;
  bool Eof() const;
  void MoveFirst();
  void MoveLast();
  // Unlike DAO, these may step onto Bof/Eof: a recordset that passed an end
  // has no current row until the next move.
  void MoveNext();
  void MovePrevious();
  void AddNew();
  void Set(std::string_view field, const Value& value);
  // A failed UpdateBatch keeps the new row's values: a value may be set
  // again and the row written again.
  void UpdateBatch();

 private:
  std::unique_ptr<jet::Recordset> rs_;
  std::vector<int32_t> adoTypes_;
};

int32_t AdoTypeOf(const Field& field);

// True for the provider's error of a row too large for a page ("Record is
// too large."), which the provider gives as E_FAIL with that text.
bool IsRecordTooLarge(const com::ComError& e);

}  // namespace fl::jet::ado
