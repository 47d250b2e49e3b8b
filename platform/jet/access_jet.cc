#include "platform/jet/access_jet.h"

#include <climits>
#include <map>
#include <optional>
#include <utility>

#include "platform/base/clock.h"
#include "platform/jet/access_mdb.h"
#include "platform/jet/error.h"
#include "platform/jet/jet_rows.h"
#include "platform/jet/jet_writer.h"
#include "platform/jet/names.h"
#include "platform/jet/sqlite_statement.h"
#include "platform/jet/streamed_rows.h"

namespace fl::jet {

namespace {

namespace fs = std::filesystem;

// The working copy's SQLite tables of one Jet table: "r<n>" holds its rows
// (in the stored Jet form, rowid order = the table's order), "l<n>" the
// long values its rows keep outside them (the header's pointer is the
// rowid there).
std::string RowsOf(int64_t n) { return "\"r" + std::to_string(n) + "\""; }
std::string LongsOf(int64_t n) { return "\"l" + std::to_string(n) + "\""; }

struct WorkTable {
  TableDef def;
  int64_t number = 0;
  int64_t rows = 0;
  // The catalog's dates of a table read from the file; none for a new one.
  std::optional<ObjectDates> dates;
  bool changed = false;  // since the file was last written
};

class LongReader final : public LongValueSource {
 public:
  LongReader(sqlite3* db, int64_t number) : s_(db, "SELECT data FROM " + LongsOf(number) + " WHERE rowid = ?") {}
  bool Load(size_t, LongRef ref, std::vector<uint8_t>& out) override {
    s_.Reset();
    s_.Bind(1, int64_t{ref.pointer});
    if (!s_.Step()) return false;
    const std::span<const uint8_t> b = s_.Blob(0);
    out.assign(b.begin(), b.end());
    s_.Reset();
    return true;
  }

 private:
  Statement s_;
};

class LongWriter final : public LongValueStore {
 public:
  LongWriter(sqlite3* db, int64_t number)
      : db_(db), s_(db, "INSERT INTO " + LongsOf(number) + "(data) VALUES(?)") {}
  LongRef Store(size_t, std::span<const uint8_t> data) override {
    s_.Reset();
    s_.BindBlob(1, data).Run();
    s_.Reset();
    const int64_t id = sqlite3_last_insert_rowid(db_);
    if (id <= 0 || id > UINT32_MAX) Raise(kErrDiskIo);
    return LongRef{static_cast<uint32_t>(data.size()) | kLongOneRow, static_cast<uint32_t>(id)};
  }

 private:
  sqlite3* db_;
  Statement s_;
};

// A table's rows decoded from the working copy, through statements of its
// own (which keep the connection alive until they go).
class WorkCursor final : public RowCursor {
 public:
  WorkCursor(sqlite3* db, const WorkTable& t, int generation, int64_t skip)
      : s_(db, "SELECT rowid, row FROM " + RowsOf(t.number) + " ORDER BY rowid LIMIT -1 OFFSET ?", t.def.name),
        codec_(generation, t.def.fields),
        longs_(db, t.number),
        count_(std::max<int64_t>(t.rows - skip, 0)) {
    s_.Bind(1, std::max<int64_t>(skip, 0));
  }
  bool Next(Row& row) override {
    if (done_ || !s_.Step()) {
      done_ = true;
      return false;
    }
    row.id = s_.Int(0);
    if (!codec_.Decode(s_.Blob(1), row.values, longs_)) Raise(kErrDiskIo);
    return true;
  }
  int64_t Count() const override { return count_; }

 private:
  Statement s_;
  RowCodec codec_;
  LongReader longs_;
  int64_t count_;
  bool done_ = false;
};

class AccessJet final : public Driver {
 public:
  // `unnamed`: the file is made by the first Close (a new database).
  AccessJet(fs::path file, int generation, bool unnamed = false)
      : file_(std::move(file)), generation_(generation), unnamed_(unnamed), dirty_(unnamed) {
    db_ = OpenSqlite("", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Private and thrown away: no waiting for the disk, the undo log in
    // memory, and one transaction from start to end (the caller's
    // transactions are savepoints inside it).
    try {
      Exec("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; PRAGMA cache_size = -4096; BEGIN");
    } catch (...) {
      sqlite3_close_v2(db_);
      throw;
    }
  }
  ~AccessJet() override {
    try {
      Close();
    } catch (...) {
      // The file stays as it was last written; the working copy goes.
    }
    prepared_.clear();
    sqlite3_close_v2(db_);
  }

  // Fills the working copy from the tables of a database, with the dates
  // its catalog keeps.
  void Load(Driver& from, std::vector<ObjectDates> dates) {
    for (const std::string& name : from.TableNames()) {
      const TableDef def = from.Describe(name);
      CreateTable(def);
      const std::unique_ptr<RowCursor> rows = from.OpenRows(def, 0);
      for (Row r; rows->Next(r);) Insert(def, r.values);
      WorkTable& t = tables_.back();
      t.changed = false;
      for (const ObjectDates& d : dates) {
        if (d.type == kTableObject && SameName(d.name, name)) t.dates = d;
      }
    }
    // The other objects (the database, the containers, the catalog) keep
    // theirs as they are.
    for (ObjectDates& d : dates) {
      bool user = false;
      for (const WorkTable& t : tables_) user = user || (d.type == kTableObject && SameName(d.name, t.def.name));
      if (!user) others_.push_back(std::move(d));
    }
    dirty_ = false;
    lost_ = 0;
  }

  bool ReadOnly() const override { return false; }
  int Generation() const override { return generation_; }

  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    for (const WorkTable& t : tables_) names.push_back(t.def.name);
    return names;
  }
  TableDef Describe(std::string_view table) override { return Find(table).def; }

  std::vector<Row> ReadRows(const TableDef& table) override { return ReadAllRows(*this, table); }
  std::unique_ptr<RowCursor> OpenRows(const TableDef& table, int64_t skip) override {
    return std::make_unique<WorkCursor>(db_, Find(table.name), generation_, skip);
  }
  int64_t CountRows(const TableDef& table) override { return Find(table.name).rows; }

  void CreateTable(const TableDef& table) override {
    if (table.fields.size() > kMaxJetColumns) Raise(kErrTooManyFields);
    const int64_t number = next_++;
    Savepoint step = Step();
    Exec(("CREATE TABLE " + RowsOf(number) + "(row BLOB NOT NULL); CREATE TABLE " + LongsOf(number) +
          "(data BLOB NOT NULL)").c_str());
    step.Done();
    tables_.push_back(WorkTable{table, number, 0, std::nullopt, true});
    dirty_ = true;
  }

  void DropTable(const TableDef& table) override {
    const auto it = tables_.begin() + (&Find(table.name) - tables_.data());
    Savepoint step = Step();
    Exec(("DROP TABLE " + RowsOf(it->number) + "; DROP TABLE " + LongsOf(it->number)).c_str());
    step.Done();
    prepared_.erase(it->number);
    tables_.erase(it);
    dirty_ = true;
  }

  void SetProperty(const TableDef& table, int field, const Property& property) override {
    WorkTable& t = Find(table.name);
    std::vector<Property>& props = field < 0 ? t.def.properties : t.def.fields.at(static_cast<size_t>(field)).properties;
    bool replaced = false;
    for (Property& p : props) {
      if (SameName(p.name, property.name)) {
        p = property;
        replaced = true;
      }
    }
    if (!replaced) props.push_back(property);
    t.changed = true;
    dirty_ = true;
  }

  int64_t Insert(const TableDef& table, const std::vector<Value>& values) override {
    WorkTable& t = Find(table.name);
    Prepared& p = PreparedFor(t);
    const std::span<const uint8_t> row = p.codec->Encode(values, *p.longWriter);
    p.insertRow->Reset();
    p.insertRow->BindBlob(1, row).Run();
    p.insertRow->Reset();
    ++t.rows;
    CountLost(values);
    t.changed = true;
    dirty_ = true;
    return sqlite3_last_insert_rowid(db_);
  }

  void Update(const TableDef& table, int64_t id, const std::vector<Value>& values) override {
    WorkTable& t = Find(table.name);
    Prepared& p = PreparedFor(t);
    Savepoint step = Step();
    const std::span<const uint8_t> row = p.codec->Encode(values, *p.longWriter);
    ForgetLongValues(p, id);
    p.updateRow->Reset();
    p.updateRow->BindBlob(1, row).Bind(2, id).Run();
    p.updateRow->Reset();
    step.Done();
    CountLost(values);
    t.changed = true;
    dirty_ = true;
  }

  void Delete(const TableDef& table, int64_t id) override {
    WorkTable& t = Find(table.name);
    Prepared& p = PreparedFor(t);
    Savepoint step = Step();
    ForgetLongValues(p, id);
    p.deleteRow->Reset();
    p.deleteRow->Bind(1, id).Run();
    p.deleteRow->Reset();
    const bool gone = sqlite3_changes(db_) > 0;
    step.Done();
    if (gone) --t.rows;
    t.changed = true;
    dirty_ = true;
  }

  void BeginTransaction() override {
    if (saved_) return;
    Exec("SAVEPOINT caller");
    saved_ = tables_;
    savedLost_ = lost_;
    savedDirty_ = dirty_;
  }
  void Commit() override {
    if (!saved_) return;
    Exec("RELEASE caller");
    saved_.reset();
  }
  void Rollback() override {
    if (!saved_) return;
    prepared_.clear();
    Exec("ROLLBACK TO caller; RELEASE caller");
    tables_ = std::move(*saved_);
    saved_.reset();
    lost_ = savedLost_;
    // What was undone needs no writing out.
    dirty_ = savedDirty_;
  }

  void Discard() override {
    Rollback();
    dirty_ = false;
    lost_ = 0;
  }

  void Close() override {
    if (!dirty_) return;
    Rollback();  // what no transaction committed is not kept
    const base::CivilTime now = base::DefaultClock().LocalNow();
    JetWriter writer(generation_, now, file_);
    // Every object keeps its dates but a table made or changed since the
    // file was last written.
    std::vector<ObjectDates> dates = others_;
    std::vector<WorkTable> written = tables_;
    for (WorkTable& t : written) {
      if (!t.dates) t.dates = ObjectDates{t.def.name, kTableObject, now, now};
      if (t.changed) t.dates->updated = now;
      t.dates->name = t.def.name;
      t.changed = false;
      dates.push_back(*t.dates);
    }
    writer.KeepDates(std::move(dates));
    std::vector<uint8_t> row;
    for (const WorkTable& t : tables_) {
      writer.BeginTable(t.def);
      LongReader longs(db_, t.number);
      Statement s(db_, "SELECT row FROM " + RowsOf(t.number) + " ORDER BY rowid", t.def.name);
      while (s.Step()) {
        const std::span<const uint8_t> stored = s.Blob(0);
        row.assign(stored.begin(), stored.end());
        writer.AddStoredRow(row, longs);
      }
      writer.EndTable();
    }
    // A new database never replaces a file that appeared meanwhile.
    writer.Commit(!unnamed_);
    tables_ = std::move(written);
    unnamed_ = false;
    dirty_ = false;
    WarnReplaced(file_.string(), std::exchange(lost_, 0));
  }

 private:
  // The statements and the row codec of one table, made on first use.
  struct Prepared {
    std::unique_ptr<RowCodec> codec;
    std::unique_ptr<LongWriter> longWriter;
    std::unique_ptr<Statement> insertRow;
    std::unique_ptr<Statement> selectRow;
    std::unique_ptr<Statement> updateRow;
    std::unique_ptr<Statement> deleteRow;
    std::unique_ptr<Statement> deleteLong;
  };

  // Several statements as one: a savepoint of their own.
  Savepoint Step() { return Savepoint(db_, "step", file_.string()); }

  void Exec(const char* sql) { ExecSqlite(db_, sql, file_.string()); }

  WorkTable& Find(std::string_view name) {
    if (last_ < tables_.size() && tables_[last_].def.name == name) return tables_[last_];
    for (size_t i = 0; i < tables_.size(); ++i) {
      if (SameName(tables_[i].def.name, name)) {
        last_ = i;
        return tables_[i];
      }
    }
    Raise(kErrNotFound);
  }

  Prepared& PreparedFor(const WorkTable& t) {
    Prepared& p = prepared_[t.number];
    if (!p.codec) {
      p.codec = std::make_unique<RowCodec>(generation_, t.def.fields);
      p.longWriter = std::make_unique<LongWriter>(db_, t.number);
      p.insertRow = std::make_unique<Statement>(db_, "INSERT INTO " + RowsOf(t.number) + "(row) VALUES(?)", t.def.name);
      p.selectRow = std::make_unique<Statement>(db_, "SELECT row FROM " + RowsOf(t.number) + " WHERE rowid = ?", t.def.name);
      p.updateRow = std::make_unique<Statement>(db_, "UPDATE " + RowsOf(t.number) + " SET row = ? WHERE rowid = ?", t.def.name);
      p.deleteRow = std::make_unique<Statement>(db_, "DELETE FROM " + RowsOf(t.number) + " WHERE rowid = ?", t.def.name);
      p.deleteLong = std::make_unique<Statement>(db_, "DELETE FROM " + LongsOf(t.number) + " WHERE rowid = ?", t.def.name);
    }
    return p;
  }

  // Jet 3 keeps text in Windows-1252: counts the texts of a row written
  // with "?" for a character.
  void CountLost(const std::vector<Value>& values) {
    if (generation_ != 3) return;
    for (const Value& v : values) lost_ += v.GetKind() == Value::Kind::kText && LosesInAnsi(v.AsText());
  }

  // Removes the long values a stored row keeps outside it.
  void ForgetLongValues(Prepared& p, int64_t id) {
    p.selectRow->Reset();
    p.selectRow->Bind(1, id);
    if (!p.selectRow->Step()) return;
    const std::span<const uint8_t> stored = p.selectRow->Blob(0);
    std::vector<uint8_t> row(stored.begin(), stored.end());
    p.selectRow->Reset();
    p.codec->ForEachLongHeader(row, [&](size_t, uint8_t* header) {
      p.deleteLong->Reset();
      p.deleteLong->Bind(1, int64_t{Get32(header + 4)}).Run();
    });
  }

  fs::path file_;
  int generation_;
  sqlite3* db_ = nullptr;
  // A table's type in the catalog.
  static constexpr int16_t kTableObject = 1;

  std::vector<WorkTable> tables_;
  std::vector<ObjectDates> others_;  // the catalog's dates of the objects that are no user table
  std::optional<std::vector<WorkTable>> saved_;  // the tables at the caller's BeginTransaction
  std::map<int64_t, Prepared> prepared_;
  int64_t next_ = 1;
  size_t last_ = 0;
  bool unnamed_ = false;
  bool dirty_ = false;
  bool savedDirty_ = false;
  // The values written with "?" for a character since the file was last
  // written, and their number at the caller's BeginTransaction.
  size_t lost_ = 0;
  size_t savedLost_ = 0;
};

}  // namespace

std::unique_ptr<Driver> CreateAccessJet(const fs::path& file, int generation, std::string_view locale,
                                        bool atClose) {
  (void)locale;
  if (!atClose) {
    auto driver = std::make_unique<AccessJet>(file, generation);
    JetWriter(generation, base::DefaultClock().LocalNow(), file).Commit(false);
    return driver;
  }
  // The folder is checked now (a writer started and dropped leaves
  // nothing); the file itself appears whole at the first Close, with the
  // tables made before it, so a run killed before then leaves no file.
  JetWriter(generation, base::DefaultClock().LocalNow(), file);
  return std::make_unique<AccessJet>(file, generation, true);
}

std::unique_ptr<Driver> OpenAccessJet(const fs::path& file, int generation, bool readOnly) {
  std::vector<ObjectDates> dates;
  std::unique_ptr<Driver> stored = OpenAccessMdb(file, generation, true, &dates);
  if (readOnly) return stored;
  auto driver = std::make_unique<AccessJet>(file, generation);
  driver->Load(*stored, std::move(dates));
  return driver;
}

}  // namespace fl::jet
