// The DAO face of the database engine: an Engine of one generation opens or
// creates a Database; a Database hands out table definitions and
// recordsets. Every failure raises fl::com::ComError with Jet's number and
// text (error.h).
//
// Generations. The 3.5 engine reads and writes Jet 3 (Access 97) files and
// refuses a Jet 4 file with 3343 "Unrecognized database format"; the 3.6
// engine handles both and creates either (option 32 = Jet 3, 64 = Jet 4).
//
// Drivers (by the connect string of OpenDatabase):
//   ""            an Access file. A file this system wrote (Jet pages with
//                 its mark, access_jet.h, or the earlier SQLite form,
//                 access_sqlite.h) opens for writing; a file written by
//                 Access itself (real Jet 3 or Jet 4 pages) opens read-only
//                 through libmdb (access_mdb.h), and every write into it is
//                 refused with 3027 naming the file. A table holds at most
//                 255 fields (3190).
//   "Text;"       a folder of CSV files described by its schema.ini
//                 (text_driver.h); each file is a table ("orders.csv").
//   "Dbase 5.0;"  (and "dBase III;", "dBase IV;") a folder of DBF files
//                 (dbase_driver.h); "cust.dbf" is the table "cust".
//   "Excel 3.0;"  (and the other "Excel n.n;") a folder of worksheet files
//                 (excel_driver.h); each file is a table ("orders.xls").
//   anything else 3170 "Could not find installable ISAM.".
//
// Handles. A Database is a shared handle: copies name the same open
// database. Close() is idempotent; after it every use of the database or of
// a recordset opened from it raises 3420 "Object invalid or no longer set."
// (never a crash).
//
// Recordsets. A Recordset shows the table's rows in their stored order, with
// the rows added through it at the end, and reads them as the caller moves:
// it holds a window of at most 128 rows and about 4 MB of values around the
// current row (one row however large), whatever the table's size. Moving
// back before the window reads the table again up to there (from that row
// where the driver can seek: the SQLite forms; from the table's start for
// a Jet file, which a child process reads, jet_snapshot.h). Rows another
// recordset of the same database changes may show in rows not read yet.
// A driver that reads a table whole (dBase, Text, Excel today) hands its
// rows over at open, and the recordset then holds them all: that snapshot
// is bounded only by the table. A rollback sends a recordset back to the
// table as it then is (its current row stays where it was, if still there).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jet/driver.h"
#include "platform/jet/schema.h"
#include "platform/jet/value.h"

namespace fl::jet {

// CreateDatabase options.
inline constexpr int32_t kDbVersion30 = 32;  // Jet 3 (Access 97)
inline constexpr int32_t kDbVersion40 = 64;  // Jet 4 (Access 2000)
// This system's own option: the file is not made now but at the first
// Close, whole, with the tables made before it; a database discarded or
// never closed leaves no file. (DAO makes an empty file at once.)
inline constexpr int32_t kDbMadeAtClose = 0x10000;
// The locale every caller in the system passes.
inline constexpr std::string_view kLangGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";

struct DatabaseState;
class Recordset;

class Database {
 public:
  Database() = default;  // no database: every use raises 3420

  bool IsOpen() const;
  // Idempotent. The file drivers write out the rows they still gather here;
  // when that fails Close raises their error (3043, 3274) and the database
  // stays open, its old files whole (those rows are not tried again).
  void Close();
  // Closes without writing out anything not yet written (Driver::Discard):
  // the file stays byte for byte as it was, or, for a database that
  // CreateDatabase made with kDbMadeAtClose and nothing closed yet, is
  // never made.
  void Discard();
  const std::filesystem::path& Name() const;
  const std::string& Connect() const;
  // 3 or 4 for an Access file, 0 for the other drivers.
  int Generation() const;
  bool ReadOnly() const;

  // TableDefs: names in the order the tables were made.
  std::vector<std::string> TableNames() const;
  bool HasTable(std::string_view name) const;
  // 3265 when missing.
  TableDef GetTableDef(std::string_view name) const;
  // Appends a new table: 3125 for an invalid table or field name, 3264 for
  // no fields, 3191 for a field named twice, 3010 when the table exists,
  // 3001 for a type or size out of range; 3027 on a read-only database.
  void AppendTableDef(const TableDef& table);
  // 3265 when missing.
  void DeleteTableDef(std::string_view name);
  void Refresh() const;
  // Sets a user-defined property of a table (field "") or of one of its
  // fields: 3265 when the table or field is missing.
  void SetProperty(std::string_view table, std::string_view field, const Property& property);

  // Opens a recordset on a table (type 1 table, 2 dynaset, 4 snapshot; all
  // three are served alike): 3078 when the table does not exist.
  std::unique_ptr<Recordset> OpenRecordset(std::string_view table, int32_t type = 1);

  // What the drivers noticed about the tables read or written through this
  // database that did not fail the read or the write, as DAO's Errors
  // collection lists what a call met: a dBase table whose header counts
  // more records than its file holds gives the records present, and says
  // so here ("<file>", "cut short: ..."); a Windows-1252 file (Jet 3,
  // dBase, Text, Excel) that values were written to with characters it
  // cannot hold says how many, once per file, when they reached it
  // ("<file>", "3 values held characters Windows-1252 cannot hold; each
  // such character was written as \"?\""). An Access file is written at
  // Close, so its warning comes then. Each once, in the order noticed;
  // after Close those it had then; empty for no database.
  std::vector<ReadWarning> Warnings() const;

  // One transaction around many writes (Access files only; the others
  // write at once and ignore these).
  void BeginTrans();
  void CommitTrans();
  void Rollback();

 private:
  friend class Engine;
  explicit Database(std::shared_ptr<DatabaseState> state) : state_(std::move(state)) {}
  DatabaseState& Live() const;
  void Begin(Recordset& rs) const;
  std::shared_ptr<DatabaseState> state_;
};

class Recordset {
 public:
  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  const TableDef& Definition() const { return table_; }
  int FieldCount() const { return static_cast<int>(table_.fields.size()); }
  const Field& FieldAt(int index) const;  // 3265 out of range
  int FieldIndex(std::string_view name) const;  // 3265 when missing

  int32_t RecordCount() const;
  bool Bof() const;
  bool Eof() const;
  void MoveFirst();
  void MoveLast();
  void MoveNext();      // 3021 at Eof
  void MovePrevious();  // 3021 at Bof

  // The current row's value (the edit buffer's during AddNew/Edit); 3021
  // when there is no current row.
  Value Get(int index) const;
  Value Get(std::string_view name) const { return Get(FieldIndex(name)); }
  // The same without a copy: valid until the recordset moves or changes.
  const Value& At(int index) const;

  void AddNew();
  void Edit();
  // Sets a value of the edit buffer, coerced to the field's type (3421; a
  // Yes/No field holds no Null: Null there is No, and a new row starts at No),
  // 3163 for a text longer than the field; 3020 outside AddNew/Edit.
  void Set(int index, const Value& value);
  void Set(std::string_view name, const Value& value) { Set(FieldIndex(name), value); }
  void Set(int index, Value&& value);
  // Writes the edit buffer: 3314 when a Required field is Null; 3020
  // outside AddNew/Edit. After AddNew the new row becomes current.
  void Update();
  void CancelUpdate();
  // Deletes the current row.
  void Delete();
  void Close();

 private:
  friend class Database;
  Recordset(std::shared_ptr<DatabaseState> state, TableDef table);
  DatabaseState& Live() const;
  void RequireCurrent() const;

  void Store(int index, Value&& value);
  // Brings the row at `position` into the window; false when there is none
  // (the count then ends there).
  bool Load(int64_t position);
  bool Fill(int64_t from, int64_t position, bool keepTail);
  void Settle();
  void DropRows();
  Row& Current() { return window_[static_cast<size_t>(pos_ - windowStart_)]; }
  const Row& Current() const { return window_[static_cast<size_t>(pos_ - windowStart_)]; }
  bool InWindow(int64_t position) const {
    return position >= windowStart_ && position < windowStart_ + static_cast<int64_t>(windowSize_);
  }
  // A slot for the row after the window's last, the window slid on when full.
  Row& AppendSlot();
  void Reread();

  std::shared_ptr<DatabaseState> state_;
  TableDef table_;
  // The rows: position p is the driver's p-th row of the table. The window
  // holds rows [windowStart_, windowStart_ + windowSize_) in its first
  // slots; its other slots keep their storage for the next rows.
  std::unique_ptr<RowCursor> cursor_;
  int64_t cursorAt_ = 0;  // the position of the row the cursor gives next
  bool resident_ = false;  // the driver hands rows over whole: all are kept
  std::vector<Row> window_;
  std::vector<size_t> windowBytes_;
  size_t windowSize_ = 0;
  int64_t windowStart_ = 0;
  int64_t count_ = 0;
  bool countExact_ = true;  // false: the driver's figure, which the rows correct
  int64_t pos_ = 0;  // -1 = Bof, count_ = Eof
  enum class EditMode { kNone, kAdd, kEdit } mode_ = EditMode::kNone;
  std::vector<Value> buffer_;
  bool closed_ = false;
};

class Engine {
 public:
  enum class Version { kDao35, kDao36 };
  explicit Engine(Version version) : version_(version) {}
  Version GetVersion() const { return version_; }

  // Opens a database. 3024 when an Access file does not exist, 3343 for a
  // file that is no Access file of this engine's reach (or a real Jet file
  // that cannot be read), 3044 for a folder that does not exist, 3170 for
  // an unknown connect string. `readOnly` opens an Access file this system
  // wrote without writing.
  Database OpenDatabase(const std::filesystem::path& name, bool exclusive = false,
                        bool readOnly = false, std::string_view connect = "") const;
  // Creates an Access file: 3204 "Database already exists." when anything
  // exists at the path (it is never touched), 3001 for an option outside
  // this engine's reach. The new file is written under a temporary name and
  // renamed into place when whole.
  Database CreateDatabase(const std::filesystem::path& name, std::string_view locale,
                          int32_t options = 0) const;

 private:
  Version version_;
};

}  // namespace fl::jet
