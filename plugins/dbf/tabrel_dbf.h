// CTabrelDBF, the dBase plug-in: one object stands for one ".dbf" table and,
// when it has long text or binary columns, the dBase IV ".dbt" memo file
// beside it. It writes dBase III tables (0x03, or 0x8B with a memo file),
// marks the types dBase cannot express with a "QLM" tag in the descriptor
// (bytes 12-15: the FieldType, then "M", "L", "Q"; for a number widened
// past the handheld's size: the FieldType, "M", that size, "W"), and reads
// dBase III and IV tables with either memo form. The bytes are the codec's
// (platform/jet/dbf); this class holds the plug-in's own rules: column
// widths, text forms, names, messages.
//
// What it promises beyond the bare format:
// - A table written is never seen half-made: the table and memo file are
//   written under temporary names and renamed into place by CloseTable; an
//   object destroyed (or reset) before CloseTable leaves the old files as
//   they were.
// - Every record has one field per column: a row with fewer values writes
//   the missing ones in their null form, and a memo that cannot be read
//   reads as null (text) or empty (binary), so values never shift columns.
// - OpenTable without read appends to the existing table when its columns
//   match the caller's, and refuses otherwise.
// - Columns take the one plan of every dBase writer that starts from a
//   table PDB (platform/jet/dbf/table_pdb_columns.h), by the handheld's
//   letter that the table PDB reader hands over, and numbers the one form
//   of their digits (platform/jet/dbf/number_cells.h): every number its
//   type gives fits its cell in its exact digits, as the table converters
//   write it. Names keep all 11 bytes
//   of the descriptor, made unique within them.
// - Nothing is lost silently: a value a cell cannot hold is left empty (a
//   date that names no day of the years 1 to 9999 among them), a text is
//   written with "?" for a character the code page lacks or cut to its
//   column, and a number read past the 64-bit range, or with more digits
//   than a double gives back ("1234567890123.123456"), is read as Null;
//   each is counted and said in the value-loss box (value_losses.h) with
//   the first row and column when the table is closed, and WriteRecord
//   answers false for such a row (it is still written).
// - No file error leaves the object as an exception: operations report
//   false, status 1 or an empty row.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/dbf/dbf_codec.h"
#include "plugins/common/desktop_database.h"
#include "plugins/common/value_losses.h"

namespace fl::plugins::dbf {

namespace codec = fl::jet::dbf;

// The descriptor letter, width and decimals a column takes in a record.
struct ColumnLayout {
  char letter = 0;  // 0 for a type the plug-in cannot write
  uint8_t width = 0;
  uint8_t decimals = 0;
  bool memo = false;
  std::array<uint8_t, 4> tag{};  // descriptor bytes 12-15
};
ColumnLayout LayoutOf(const FieldInfo& field);

// The messages.
inline constexpr const char kMsgOutOfMemory[] = "Error: Out of memory while reading dBase field descriptors.";
inline constexpr const char kMsgCannotOpen[] = "Error: could not open dBase file \"%s\".";
// A table that cannot be written (the cause after the colon); the old table
// stays as it was.
inline constexpr const char kMsgCannotWrite[] = "Error: could not write dBase file \"%s\": %s.";
// A table whose header counts more records than the file holds.
inline constexpr const char kMsgCutShort[] =
    "Error: dBase file \"%s\" is cut short: its header counts %u records, the file holds %u; those are read.";
inline constexpr const char kMsgUnknownType[] = "Unknown type in CTabrelDBF::AddValue";
extern const char kMsgTableName[];

// Longest memo entry read.
inline constexpr size_t kMaxMemoRead = 64511;

class CTabrelDBF final : public CDesktopDatabase {
 public:
  CTabrelDBF();
  ~CTabrelDBF() override;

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
  const char* GetFileFilter() override { return "dBase V (*.dbf)"; }
  const char* GetExtension() override { return "DBF"; }
  bool GetFormatFlag() override { return false; }

 private:
  struct ReadColumn {
    codec::Column column;
    uint8_t type;  // FieldType
    bool wide;     // whole numbers read as 64-bit values
  };
  void Reset();
  void Discard();
  bool OpenForReading(const std::string& path);
  bool OpenForAppending(const std::string& path);
  bool AddValue(const uint8_t* bytes, size_t length, uint8_t type, uint8_t decimals, bool wide, bool countsZero);
  // A number cell of AddValue: a Double where the column has decimals, else
  // a whole number (Int64 for a wide column, Int32 otherwise); Null and
  // noted where the digits give none.
  void AddNumber(const uint8_t* bytes, size_t length, uint8_t decimals, bool wide, bool blank);
  void ReadMemoColumn(const codec::Column& column, const uint8_t* field, bool text);
  codec::MemoReader* Memo();
  // How a value went into its cell.
  enum class Fit { kKept, kLeftEmpty, kReplaced, kCut };
  Fit FormatField(const FieldInfo& field, const ColumnLayout& layout, const FieldValue* value, uint8_t* out);
  uint32_t AddMemo(std::span<const uint8_t> data);
  std::vector<codec::Column> LayoutColumns() const;

  FieldInfoList columns_;
  FieldValueList row_;
  bool memoFlag_ = false;
  std::string memoBaseName_;

  // Reading.
  std::unique_ptr<codec::TableReader> reader_;
  std::unique_ptr<codec::MemoReader> memoReader_;
  bool memoTried_ = false;
  std::vector<ReadColumn> readColumns_;
  std::vector<uint32_t> live_;  // indexes of the live records
  size_t current_ = 0;          // position in live_
  bool unread_ = false;         // AddValue met a number it could not read

  // Writing.
  std::unique_ptr<codec::TableWriter> writer_;
  std::unique_ptr<codec::MemoWriter> memoWriter_;
  bool memoCreateTried_ = false;
  bool newTable_ = false;  // CreateTable made it (an old table is replaced whole)
  std::string tablePath_;
  std::vector<ColumnLayout> layouts_;
  std::vector<uint8_t> record_;

  // The values written or read that did not arrive as they were, shown by
  // CloseTable.
  ValueLosses losses_;
};

}  // namespace fl::plugins::dbf
