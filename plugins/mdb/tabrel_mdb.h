// CTabrelMDB, the Access plug-in: one object stands for the one table
// "QLTable" of an ".mdb" file, reached through the engine's ADO face
// (platform/jet/ado.h). Types an Access table cannot hold are stored in its
// types and marked by the column's "Description": a Numeric of 10 or more
// digits without decimals is decimal text ("Int64"), a Date, Time or
// Timestamp is a Date/Time ("Date", "Time", "TimeStamp").
//
// What it promises beyond the plain operations:
// - A table being written is never seen half-made: everything from
//   CreateTable to CloseTable (dropping or emptying the old table, building
//   the new one, the rows) is one transaction, committed by CloseTable; an
//   object destroyed or reset before that leaves the old table as it was.
// - Without recreate, an existing table whose columns lack one of the
//   caller's columns is refused before any row is deleted.
// - A value is written by its kind, whatever its column's type (a Text
//   column given a number writes its text; a value that cannot become the
//   column's type writes Null), so no value's bytes are ever misread. A
//   date or timestamp outside the years 100 to 9999, which Access does not
//   hold, is such a value.
// - A row too large for a page keeps its place: its longest text and
//   binary values are left empty, one at a time, until it fits.
// - Each value left empty is noted, and CloseTable shows the count with
//   the first row and column (value_losses.h); WriteRecord gives false for
//   a row that lost a value.
// - The file name is passed to the engine as a path, never inside a
//   connection string; column names are never SQL.
#pragma once

#include <memory>
#include <string>

#include "platform/jet/ado.h"
#include "plugins/common/desktop_database.h"
#include "plugins/common/value_losses.h"

namespace fl::plugins::mdb {

inline constexpr const char kTableName[] = "QLTable";
// The text of the numbered box for a column of a type the plug-in does not
// know, as the DBF plug-in shows its own (the text carries no code).
inline constexpr const char kMsgUnknownType[] = "Unknown type in CTabrelMDB::AddValue";

// The engine's texts for the HRESULTs the plug-in shows.
std::string HResultText(int32_t hr);

class CTabrelMDB final : public CDesktopDatabase {
 public:
  CTabrelMDB();
  ~CTabrelMDB() override;

  bool CreateTable(const char* path, bool recreate) override;
  bool OpenTable(const char* path, bool read) override;
  void CloseTable() override;
  void ResetFields() override;
  bool IsValidTableName(const char* name, const char* extension, bool showMessage) override;
  std::string MakeTableFileName(const char* name, const char* extension) override;
  bool AddField(const FieldInfo& field) override;
  int32_t GetFieldCount() override;
  FieldInfoList* GetFields() override;
  bool WriteRecord(const FieldValueList& values) override;
  int32_t GetRecordCount() override;
  FieldValueList* ReadRecord() override;
  int32_t MoveFirst() override;
  int32_t MoveLast() override;
  int32_t MoveNext() override;
  int32_t MovePrevious() override;
  bool OpenForSchema(const char* path) override;
  const char* GetFileFilter() override { return "Access (*.mdb)"; }
  const char* GetExtension() override { return "MDB"; }
  bool GetFormatFlag() override { return true; }

 private:
  bool CreateFile(const std::string& path);
  bool Build(jet::ado::Connection& c, const std::string& path);
  bool OpenRows(const std::string& path);
  void ReadColumns();
  void Release();

  std::string tablePath_;
  FieldInfoList fields_;
  FieldValueList values_;
  std::unique_ptr<jet::ado::Connection> connection_;
  std::unique_ptr<jet::ado::Recordset> recordset_;
  bool writing_ = false;  // a transaction is open from CreateTable to CloseTable
  // The rows offered to WriteRecord and the values the columns could not
  // take, shown by CloseTable.
  uint64_t rowsOffered_ = 0;
  ValueLosses losses_;
};

// The column an ADO field of a type and description reads as.
FieldInfo ColumnOf(std::string_view name, int32_t adoType, int32_t definedSize, std::string_view description);

}  // namespace fl::plugins::mdb
