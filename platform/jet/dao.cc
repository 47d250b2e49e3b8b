/*
 * Implements the DAO-style engine. Engine opens or creates a database by choosing a driver from
 * the file's kind or from the connect string. Database checks each table, property and transaction
 * call, then forwards it to that driver. Database handles and their recordsets share one
 * DatabaseState: every call tests its open flag through Live, and its list of recordsets lets
 * Close and Rollback reach them. A Recordset reads rows through a driver cursor into a bounded
 * sliding window, learns the true row count as it reads, and stages AddNew and Edit values in a
 * buffer that Update writes to the driver.
 */
#include "platform/jet/dao.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/jet/access_jet.h"
#include "platform/jet/access_mdb.h"
#include "platform/jet/access_sqlite.h"
#include "platform/jet/dbase_driver.h"
#include "platform/jet/error.h"
#include "platform/jet/excel_driver.h"
#include "platform/jet/file_kind.h"
#include "platform/jet/jet_pages.h"
#include "platform/jet/names.h"
#include "platform/jet/text_driver.h"

namespace fl::jet {

namespace fs = std::filesystem;

// Owned jointly through shared_ptr by Database handles and recordsets, so a recordset can still
// find it, closed, after its database handle is gone.
struct DatabaseState {
  std::unique_ptr<Driver> driver;
  fs::path name;
  std::string connect;
  bool open = true;
  // The driver's warnings as they stood when the database was closed.
  std::vector<ReadWarning> warnings;
  // The recordsets open on it, told when their rows are stale (a rollback)
  // or gone (the database closed).
  std::vector<Recordset*> recordsets;
};

namespace {

// Returned by reference when there is no state, so they need static storage.
const fs::path kNoName;
const std::string kNoConnect;

// The size of a field of the given type as the engine keeps it; 3001 for a
// Text or Binary size outside 1..255.
void NormalizeField(Field& f) {
  // Text and Binary take their default size for a size of 0 and must otherwise lie in 1..255;
  // every other type gets its fixed size whatever was asked.
  if (!IsValidFieldType(static_cast<int32_t>(f.type))) Raise(kErrInvalidArgument);
  if (f.type == FieldType::kText || f.type == FieldType::kBinary) {
    if (f.size == 0) f.size = FixedSize(f.type);
    if (f.size < 1 || f.size > 255) Raise(kErrInvalidArgument);
  } else {
    f.size = FixedSize(f.type);
  }
}

size_t CountChars(const std::string& utf8) {
  size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes, which is the number of characters:
  // "héllo" is 6 bytes and 5 characters.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

// ---------------------------------------------------------------- Database

DatabaseState& Database::Live() const {
  // A default-constructed or closed Database raises kErrObjectInvalid; every call that needs the
  // driver passes through here.
  if (!state_ || !state_->open) Raise(kErrObjectInvalid);
  return *state_;
}

bool Database::IsOpen() const { return state_ && state_->open; }

void Database::Close() {
  if (!state_ || !state_->open) return;
  // The driver closes first, so when it raises, open stays true and the driver stays usable.
  state_->driver->Close();  // raises with the database still open
  // Warnings are copied out before the driver is destroyed, so Warnings() still answers after
  // Close.
  state_->warnings = state_->driver->Warnings();
  state_->open = false;
  // Recordsets let go of their cursors before driver.reset, since those cursors were opened from
  // the driver.
  for (Recordset* rs : state_->recordsets) rs->DropRows();
  state_->driver.reset();
}

// The driver drops its changes first, then the database closes as Close does.
void Database::Discard() {
  if (!state_ || !state_->open) return;
  state_->driver->Discard();
  Close();
}

// Name and Connect skip Live, so they answer on a closed or default handle too.
const fs::path& Database::Name() const { return state_ ? state_->name : kNoName; }
const std::string& Database::Connect() const { return state_ ? state_->connect : kNoConnect; }
int Database::Generation() const { return Live().driver->Generation(); }
bool Database::ReadOnly() const { return Live().driver->ReadOnly(); }

std::vector<std::string> Database::TableNames() const { return Live().driver->TableNames(); }

std::vector<ReadWarning> Database::Warnings() const {
  if (!state_) return {};
  if (!state_->open) return state_->warnings;
  return state_->driver->Warnings();
}

bool Database::HasTable(std::string_view name) const {
  // Goes through Live by way of TableNames, so it raises on a closed database.
  for (const std::string& t : TableNames()) {
    if (SameName(t, name)) return true;
  }
  return false;
}

TableDef Database::GetTableDef(std::string_view name) const {
  DatabaseState& s = Live();
  for (const std::string& t : s.driver->TableNames()) {
    // Describes the table under its stored name, so the def carries the table's own spelling
    // rather than the caller's.
    if (SameName(t, name)) return s.driver->Describe(t);
  }
  Raise(kErrNotFound);
}

void Database::AppendTableDef(const TableDef& table) {
  DatabaseState& s = Live();
  // On a read-only driver, CreateTable is called only for the error it raises, and the checks
  // below never run.
  if (s.driver->ReadOnly()) s.driver->CreateTable(table);  // raises the driver's refusal
  if (!s.driver->IsValidTableName(table.name)) Raise(kErrNameInvalid, table.name);
  if (table.fields.empty()) Raise(kErrNoFields);
  // The column limit applies only to drivers whose generation is above 0.
  if (s.driver->Generation() > 0 && table.fields.size() > kMaxJetColumns) Raise(kErrTooManyFields);
  // Checks and normalizes a copy, leaving the caller's TableDef as passed.
  TableDef def = table;
  for (size_t i = 0; i < def.fields.size(); ++i) {
    if (!IsValidName(def.fields[i].name)) Raise(kErrNameInvalid, def.fields[i].name);
    // Each field is compared with every earlier one, so a second name that SameName matches raises
    // kErrFieldTwice.
    for (size_t j = 0; j < i; ++j) {
      if (SameName(def.fields[i].name, def.fields[j].name)) Raise(kErrFieldTwice);
    }
    NormalizeField(def.fields[i]);
  }
  // The existence test runs only after every field has passed.
  if (HasTable(def.name)) Raise(kErrTableExists, def.name);
  s.driver->CreateTable(def);
}

void Database::DeleteTableDef(std::string_view name) {
  DatabaseState& s = Live();
  // Looking up the def first makes a missing table raise kErrNotFound and gives the driver the
  // stored name.
  const TableDef def = GetTableDef(name);
  s.driver->DropTable(def);
}

// Only tests that the database is open.
void Database::Refresh() const { Live(); }

void Database::SetProperty(std::string_view table, std::string_view field, const Property& property) {
  DatabaseState& s = Live();
  const TableDef def = GetTableDef(table);
  int index = -1;
  // An empty field name sets a property of the table itself, which reaches the driver as index -1.
  if (!field.empty()) {
    index = def.FieldIndex(field);
    if (index < 0) Raise(kErrNotFound);
  }
  if (!IsValidName(property.name)) Raise(kErrNameInvalid, property.name);
  s.driver->SetProperty(def, index, property);
}

std::unique_ptr<Recordset> Database::OpenRecordset(std::string_view table, int32_t type) {
  DatabaseState& s = Live();
  // Only types 1, 2 and 4 are accepted.
  if (type != 1 && type != 2 && type != 4) Raise(kErrInvalidArgument);
  TableDef def;
  try {
    def = GetTableDef(table);
  } catch (const com::ComError& e) {
    // A missing table becomes kErrNoTable carrying its name; every other error passes through
    // unchanged.
    if (e.Number() == kErrNotFound) Raise(kErrNoTable, table);
    throw;
  }
  (void)s;
  // The constructor registers the recordset with the shared state; Begin then counts its rows and
  // positions it.
  std::unique_ptr<Recordset> rs(new Recordset(state_, def));
  Begin(*rs);
  return rs;
}

void Database::BeginTrans() { Live().driver->BeginTransaction(); }
void Database::CommitTrans() { Live().driver->Commit(); }
void Database::Rollback() {
  DatabaseState& s = Live();
  // No reader of the recordsets stays open across the rollback.
  for (Recordset* rs : s.recordsets) rs->DropRows();
  s.driver->Rollback();
  // Each recordset rereads the table as the rollback left it.
  for (Recordset* rs : s.recordsets) rs->Reread();
}

// ---------------------------------------------------------------- Recordset

namespace {

// The window's bounds: rows, and bytes of values (one row always fits).
constexpr size_t kWindowRows = 128;
// Fill keeps a tail of at most half this many bytes when the window slides on.
constexpr size_t kWindowBytes = size_t{4} << 20;
// Rows of the window kept when it slides on, so a step back stays in it.
constexpr size_t kKeptRows = 32;

// An estimate: the Row and its Value slots, plus the payload of text and byte values; other kinds
// count only their slot.
size_t RowBytes(const Row& row) {
  size_t n = sizeof(Row) + row.values.size() * sizeof(Value);
  for (const Value& v : row.values) {
    if (v.GetKind() == Value::Kind::kText) n += v.AsText().size();
    if (v.GetKind() == Value::Kind::kBytes) n += v.AsBytes().size();
  }
  return n;
}

// True when the value already has the field's storage kind, so Set stores it without CoerceTo.
// Text and Memo both take text values; Binary and LongBinary both take byte values.
bool HoldsKind(const Value& v, FieldType type) {
  switch (type) {
    case FieldType::kByte: return v.GetKind() == Value::Kind::kByte;
    case FieldType::kInteger: return v.GetKind() == Value::Kind::kInt16;
    case FieldType::kLong: return v.GetKind() == Value::Kind::kInt32;
    case FieldType::kCurrency: return v.GetKind() == Value::Kind::kCurrency;
    case FieldType::kSingle: return v.GetKind() == Value::Kind::kSingle;
    case FieldType::kDouble: return v.GetKind() == Value::Kind::kDouble;
    case FieldType::kDate: return v.GetKind() == Value::Kind::kDate;
    case FieldType::kText:
    case FieldType::kMemo: return v.GetKind() == Value::Kind::kText;
    case FieldType::kBinary:
    case FieldType::kLongBinary: return v.GetKind() == Value::Kind::kBytes;
    case FieldType::kBoolean: return v.GetKind() == Value::Kind::kBool;
  }
  return false;
}

}  // namespace

Recordset::Recordset(std::shared_ptr<DatabaseState> state, TableDef table)
    : state_(std::move(state)), table_(std::move(table)) {
  // The state keeps a raw pointer; the destructor takes it out again, so the list never names a
  // destroyed recordset.
  state_->recordsets.push_back(this);
}

Recordset::~Recordset() { std::erase(state_->recordsets, this); }

DatabaseState& Recordset::Live() const {
  // A closed recordset raises even while its database stays open.
  if (closed_ || !state_ || !state_->open) Raise(kErrObjectInvalid, "", "DAO.Recordset");
  return *state_;
}

// count_ and pos_ are kept, and so is the window's storage, so later reads reuse the Row
// allocations.
void Recordset::DropRows() {
  cursor_.reset();
  windowSize_ = 0;
  windowStart_ = 0;
}

// Counts the rows, and settles on the first.
void Database::Begin(Recordset& rs) const {
  DatabaseState& s = Live();
  // A count of 0 or more from the driver is a figure that reading may correct, so countExact_
  // stays false. A negative count means unknown: the cursor's own count is asked, and failing that
  // every row is read once.
  rs.count_ = s.driver->CountRows(rs.table_);
  rs.countExact_ = false;
  if (rs.count_ < 0) {
    rs.countExact_ = true;
    rs.cursor_ = s.driver->OpenRows(rs.table_, 0);
    rs.cursorAt_ = 0;
    rs.resident_ = rs.cursor_->Resident();
    rs.count_ = rs.cursor_->Count();
    if (rs.count_ < 0) {
      // Counted by reading them once.
      Row row;
      int64_t n = 0;
      while (rs.cursor_->Next(row)) ++n;
      rs.count_ = n;
      // The counting pass used the cursor up, so it is dropped and Load opens a fresh one.
      rs.cursor_.reset();
    }
  }
  rs.pos_ = 0;
  // Settle loads the first row; an empty table leaves pos_ at -1, so the recordset is both Bof and
  // Eof.
  rs.Settle();
  if (rs.count_ == 0) rs.pos_ = -1;
}

// After a rollback: the table as it now is, the current row kept where it
// was if it is still there.
void Recordset::Reread() {
  DropRows();
  // An Edit is dropped because its row may be gone; an AddNew buffer is kept, since it names no
  // row.
  if (mode_ == EditMode::kEdit) mode_ = EditMode::kNone;
  try {
    Driver& driver = *state_->driver;
    count_ = driver.CountRows(table_);
    countExact_ = false;
    if (count_ < 0) {
      countExact_ = true;
      cursor_ = driver.OpenRows(table_, 0);
      cursorAt_ = 0;
      resident_ = cursor_->Resident();
      count_ = std::max<int64_t>(cursor_->Count(), 0);
    }
    // The position is kept but never past the end, so a recordset whose row fell off the end is
    // left at Eof.
    pos_ = std::min(pos_, count_);
    if (count_ == 0) pos_ = -1;
    Settle();
  } catch (const com::ComError&) {
    // The rows cannot be read now: none are shown until a move reads them.
    count_ = 0;
    countExact_ = false;
    pos_ = -1;
  }
}

// Loads the current row, and learns the true count when the driver's figure
// was wrong (a row that is not there ends the rows; one past it extends them).
void Recordset::Settle() {
  if (pos_ < 0) return;
  if (pos_ < count_ || !countExact_) {
    // A failed load puts the position at count_, which Fill has just corrected. If the driver
    // claimed 10 rows and there are 7, a move to position 9 ends at 7, Eof.
    if (!Load(pos_)) pos_ = count_;
  }
}

bool Recordset::Load(int64_t position) {
  if (InWindow(position)) return true;
  if (position < 0 || (countExact_ && position >= count_)) return false;
  const int64_t windowEnd = windowStart_ + static_cast<int64_t>(windowSize_);
  // The cheap case: the cursor stands just after the window, so the window slides on and keeps its
  // tail.
  if (windowSize_ > 0 && position == windowEnd && cursor_ && cursorAt_ == windowEnd) {
    return Fill(windowEnd, position, true);  // the next rows, the window sliding on
  }
  // The cursor has not yet passed the position, so reading on from it reaches the row.
  if (cursor_ && position >= cursorAt_) return Fill(cursorAt_, position, false);
  // Back before the window (or no reader): read again from a row before it,
  // so that steps back from here stay in the window.
  const int64_t back = resident_ ? 0 : static_cast<int64_t>(kWindowRows - kKeptRows) - 1;
  // Example, not resident: position 500 gives back = 128 - 32 - 1 = 95, so rows are read from 405.
  // Fill then holds rows 405 to 532, and steps back from 500 stay in the window. A resident cursor
  // reopens at 0.
  const int64_t from = std::max<int64_t>(0, position - back);
  cursor_ = state_->driver->OpenRows(table_, from);
  cursorAt_ = from;
  resident_ = cursor_->Resident();
  return Fill(from, position, false);
}

// Reads rows from the cursor (at `from`) into the window until `position`
// is in it and the window is full. `keepTail` keeps the last rows of the
// old window, which ends at `from`; rows far before `position` are read and
// let go, and the oldest rows make room when the window is over its bounds.
bool Recordset::Fill(int64_t from, int64_t position, bool keepTail) {
  size_t keep = 0;
  size_t bytes = 0;
  if (keepTail) {
    // The kept tail is the window's last rows, at most 32 of them and at most half the byte bound,
    // or all of them when resident.
    while (keep < windowSize_ && (resident_ || (keep < kKeptRows &&
                                                bytes + windowBytes_[windowSize_ - 1 - keep] <= kWindowBytes / 2))) {
      bytes += windowBytes_[windowSize_ - 1 - keep];
      ++keep;
    }
  }
  const auto moveToFront = [&](size_t first, size_t n) {
    std::rotate(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(first),
                window_.begin() + static_cast<std::ptrdiff_t>(first + n));
    std::rotate(windowBytes_.begin(), windowBytes_.begin() + static_cast<std::ptrdiff_t>(first),
                windowBytes_.begin() + static_cast<std::ptrdiff_t>(first + n));
  };
  // Rotation brings the kept tail and its byte counts to the front, leaving the other slots'
  // storage in place for reuse.
  moveToFront(windowSize_ - keep, keep);
  windowStart_ = from - static_cast<int64_t>(keep);
  windowSize_ = keep;
  Row scratch;
  for (int64_t at = from;; ++at) {
    // Rows up to position are always read. Past it, reading goes on only while the window is under
    // both bounds; a resident cursor has no bound.
    const bool needed = at <= position;
    if (!resident_ && !needed && (windowSize_ >= kWindowRows || bytes >= kWindowBytes)) break;
    // Rows 128 or more before position are read into scratch and let go, moving windowStart_ on.
    // Example: reading from 0 to position 300 lets go of rows 0 to 172 and keeps rows 173 to 300,
    // 128 rows.
    const bool skip = !resident_ && position - at >= static_cast<int64_t>(kWindowRows);
    if (!skip && windowSize_ == window_.size()) {
      window_.emplace_back();
      windowBytes_.push_back(0);
    }
    Row& slot = skip ? scratch : window_[windowSize_];
    if (!cursor_->Next(slot)) {
      cursor_.reset();
      // The rows end here: the count follows them.
      if (at < count_ || !countExact_) count_ = at;
      // From here the count is exact. If fewer rows exist than count_ claimed, it has just been
      // cut to the rows actually read.
      countExact_ = true;
      break;
    }
    cursorAt_ = at + 1;
    // A row beyond an inexact count extends the count.
    if (!countExact_ && at >= count_) count_ = at + 1;
    if (skip) {
      windowStart_ = at + 1;
      continue;
    }
    windowBytes_[windowSize_] = RowBytes(slot);
    bytes += windowBytes_[windowSize_];
    ++windowSize_;
    // Rows before the one wanted make room for it.
    size_t drop = 0;
    // Dropping happens only while a bound is exceeded, and stops when one row is left or when the
    // oldest row kept is the wanted one.
    while (!resident_ && windowSize_ - drop > 1 && windowStart_ + static_cast<int64_t>(drop) < position &&
           (windowSize_ - drop > kWindowRows || bytes > kWindowBytes)) {
      bytes -= windowBytes_[drop];
      ++drop;
    }
    if (drop > 0) {
      moveToFront(drop, windowSize_ - drop);
      windowStart_ += static_cast<int64_t>(drop);
      windowSize_ -= drop;
    }
    // With an exact count, reading stops at the last row, so the cursor is never asked for a row
    // past it.
    if (!resident_ && countExact_ && at + 1 >= count_) break;  // the last row
  }
  if (windowSize_ == 0) windowStart_ = from;
  return InWindow(position);
}

Row& Recordset::AppendSlot() {
  // A full window keeps only its last 32 rows before taking the new one; the caller sets the byte
  // count of the slot returned.
  if (!resident_ && windowSize_ >= kWindowRows) {
    const size_t keep = kKeptRows;
    std::rotate(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(windowSize_ - keep),
                window_.begin() + static_cast<std::ptrdiff_t>(windowSize_));
    std::rotate(windowBytes_.begin(), windowBytes_.begin() + static_cast<std::ptrdiff_t>(windowSize_ - keep),
                windowBytes_.begin() + static_cast<std::ptrdiff_t>(windowSize_));
    windowStart_ += static_cast<int64_t>(windowSize_ - keep);
    windowSize_ = keep;
  }
  if (windowSize_ == window_.size()) {
    window_.emplace_back();
    windowBytes_.push_back(0);
  }
  return window_[windowSize_++];
}

const Field& Recordset::FieldAt(int index) const {
  if (index < 0 || index >= FieldCount()) Raise(kErrNotFound, "", "DAO.Fields");
  return table_.fields[index];
}

int Recordset::FieldIndex(std::string_view name) const {
  const int i = table_.FieldIndex(name);
  if (i < 0) Raise(kErrNotFound, "", "DAO.Fields");
  return i;
}

int32_t Recordset::RecordCount() const {
  Live();
  // Clamped to INT32_MAX. Until reading reaches the end, this may be the driver's figure rather
  // than the rows actually found.
  return static_cast<int32_t>(std::min<int64_t>(count_, INT32_MAX));
}

bool Recordset::Bof() const {
  Live();
  // An empty recordset is both Bof and Eof.
  return count_ == 0 || pos_ < 0;
}

bool Recordset::Eof() const {
  Live();
  return count_ == 0 || pos_ >= count_;
}

void Recordset::MoveFirst() {
  Live();
  // Every move drops any pending AddNew or Edit without writing it.
  mode_ = EditMode::kNone;
  if (count_ == 0) Raise(kErrNoCurrentRecord, "", "DAO.Recordset");
  pos_ = 0;
  Settle();
}

void Recordset::MoveLast() {
  Live();
  mode_ = EditMode::kNone;
  if (count_ == 0) Raise(kErrNoCurrentRecord, "", "DAO.Recordset");
  // A count that is the driver's figure is learned by reading to the end.
  while (!countExact_ && Load(count_)) {
  }
  // The loop above raised count_ with each successful Load of the row at it, and ends when Fill
  // meets the end, which makes the count exact, or when a Load fails.
  pos_ = count_ - 1;
  Settle();
  // Reading may show there are no rows at all.
  if (count_ == 0) pos_ = -1;
}

void Recordset::MoveNext() {
  Live();
  // Raises only at Eof; from the last row, the step lands on pos_ == count_, which is Eof with no
  // current row.
  if (Eof()) Raise(kErrNoCurrentRecord, "", "DAO.Recordset");
  mode_ = EditMode::kNone;
  ++pos_;
  Settle();
}

void Recordset::MovePrevious() {
  Live();
  // Likewise, from the first row the step lands on -1, which is Bof.
  if (Bof()) Raise(kErrNoCurrentRecord, "", "DAO.Recordset");
  mode_ = EditMode::kNone;
  --pos_;
  Settle();
}

void Recordset::RequireCurrent() const {
  // Also raises when the row is not in the window, as after a Reread that could not read the rows.
  if (Bof() || Eof() || !InWindow(pos_)) Raise(kErrNoCurrentRecord, "", "DAO.Recordset");
}

// Called for every cell read: the checks of Live, FieldAt and RequireCurrent
// made inline, in their order, each failure raised by its own function.
const Value& Recordset::At(int index) const {
  if (closed_ || !state_ || !state_->open) [[unlikely]] Live();
  if (index < 0 || index >= FieldCount()) [[unlikely]] FieldAt(index);
  // While adding or editing, reads come from the buffer, so set values can be read back even with
  // no current row.
  if (mode_ != EditMode::kNone) return buffer_[index];
  if (count_ == 0 || pos_ < 0 || pos_ >= count_ || !InWindow(pos_)) [[unlikely]] RequireCurrent();
  return Current().values[index];
}

Value Recordset::Get(int index) const { return At(index); }

void Recordset::AddNew() {
  DatabaseState& s = Live();
  // On a read-only driver, Insert is called only for the refusal it raises.
  if (s.driver->ReadOnly()) s.driver->Insert(table_, {});  // raises the driver's refusal
  buffer_.assign(table_.fields.size(), Value::MakeNull());
  // A Yes/No field holds no Null: a new row starts at No.
  for (size_t i = 0; i < table_.fields.size(); ++i) {
    // Every other value starts Null.
    if (table_.fields[i].type == FieldType::kBoolean) buffer_[i] = false;
  }
  mode_ = EditMode::kAdd;
}

void Recordset::Edit() {
  DatabaseState& s = Live();
  // On a read-only driver, Update with row id 0 is called only for its refusal.
  if (s.driver->ReadOnly()) s.driver->Update(table_, 0, {});
  RequireCurrent();
  // Copies the current row's values; Update later swaps them back in.
  buffer_ = Current().values;
  mode_ = EditMode::kEdit;
}

// Keeps a value already of the field's type in the edit buffer.
void Recordset::Store(int index, Value&& value) {
  const Field& f = table_.fields[index];
  // An Empty value becomes Null, or No for a Yes/No field.
  if (f.type == FieldType::kBoolean && value.IsNullOrEmpty()) value = false;  // a Yes/No field holds no Null
  if (value.IsEmpty()) value = Value::MakeNull();
  // Text is measured in characters and Binary in bytes: a Text field of size 5 accepts "héllo",
  // which is 6 bytes and 5 characters.
  if (f.type == FieldType::kText && !value.IsNull() && CountChars(value.AsText()) > static_cast<size_t>(f.size)) {
    Raise(kErrFieldTooSmall, "", "DAO.Field");
  }
  if (f.type == FieldType::kBinary && !value.IsNull() && value.AsBytes().size() > static_cast<size_t>(f.size)) {
    Raise(kErrFieldTooSmall, "", "DAO.Field");
  }
  buffer_[index] = std::move(value);
}

void Recordset::Set(int index, const Value& value) {
  Live();
  const Field& f = FieldAt(index);
  if (mode_ == EditMode::kNone) Raise(kErrUpdateWithoutAddNew, "", "DAO.Field");
  // The value is copied when it already has the field's kind and converted by CoerceTo otherwise;
  // the rvalue overload below moves it instead.
  Store(index, HoldsKind(value, f.type) ? Value(value) : value.CoerceTo(f.type));
}

void Recordset::Set(int index, Value&& value) {
  Live();
  const Field& f = FieldAt(index);
  if (mode_ == EditMode::kNone) Raise(kErrUpdateWithoutAddNew, "", "DAO.Field");
  Store(index, HoldsKind(value, f.type) ? std::move(value) : value.CoerceTo(f.type));
}

void Recordset::Update() {
  DatabaseState& s = Live();
  if (mode_ == EditMode::kNone) Raise(kErrUpdateWithoutAddNew, "", "DAO.Recordset");
  for (size_t i = 0; i < table_.fields.size(); ++i) {
    const Field& f = table_.fields[i];
    // Required fields are checked before the driver is called. A raise here or from the driver
    // leaves the mode and buffer as they were, so values can be set again and Update called again.
    if (f.required && buffer_[i].IsNull()) Raise(kErrRequired, table_.name + "." + f.name, "DAO.Recordset");
  }
  if (mode_ == EditMode::kAdd) {
    const int64_t id = s.driver->Insert(table_, buffer_);
    // The new row comes last and becomes current. A reader opened before
    // need not show it: the next one will.
    cursor_.reset();
    // The new row takes position count_, after the last row. A window that does not end there is
    // restarted empty at that position, so window positions stay contiguous.
    const int64_t position = count_++;
    if (windowStart_ + static_cast<int64_t>(windowSize_) != position) {
      windowStart_ = position;
      windowSize_ = 0;
    }
    Row& slot = AppendSlot();
    slot.id = id;
    std::swap(slot.values, buffer_);  // the slot's old storage serves the next AddNew
    windowBytes_[windowSize_ - 1] = RowBytes(slot);
    pos_ = position;
  } else {
    Row& row = Current();
    // The driver writes by the row's id before the window changes, so a failed write leaves the
    // row as it was.
    s.driver->Update(table_, row.id, buffer_);
    std::swap(row.values, buffer_);
    windowBytes_[static_cast<size_t>(pos_ - windowStart_)] = RowBytes(row);
  }
  mode_ = EditMode::kNone;
}

void Recordset::CancelUpdate() {
  Live();
  if (mode_ == EditMode::kNone) Raise(kErrUpdateWithoutAddNew, "", "DAO.Recordset");
  mode_ = EditMode::kNone;
}

void Recordset::Delete() {
  DatabaseState& s = Live();
  RequireCurrent();
  s.driver->Delete(table_, Current().id);
  // The deleted row is rotated to the window's end and the window shortened, so the rows after it
  // close up by one.
  const auto at = static_cast<std::ptrdiff_t>(pos_ - windowStart_);
  std::rotate(window_.begin() + at, window_.begin() + at + 1,
              window_.begin() + static_cast<std::ptrdiff_t>(windowSize_));
  std::rotate(windowBytes_.begin() + at, windowBytes_.begin() + at + 1,
              windowBytes_.begin() + static_cast<std::ptrdiff_t>(windowSize_));
  --windowSize_;
  --count_;
  // When the cursor had passed the deleted row, its position moves back by one with them.
  if (cursor_ && cursorAt_ > pos_) --cursorAt_;
  mode_ = EditMode::kNone;
  // pos_ now names the row that followed the deleted one; Settle loads it, or leaves the recordset
  // at Eof when it was the last.
  Settle();
}

void Recordset::Close() {
  // After Close, every call raises through Live and the window storage is freed; the recordset
  // stays in the state's list until it is destroyed.
  closed_ = true;
  DropRows();
  window_.clear();
  windowBytes_.clear();
}

// ---------------------------------------------------------------- Engine

Database Engine::OpenDatabase(const fs::path& name, bool exclusive, bool readOnly,
                              std::string_view connect) const {
  (void)exclusive;
  auto state = std::make_shared<DatabaseState>();
  state->connect = std::string(connect);
  // An empty connect string means a database file. Otherwise name must be a folder, and the
  // connect string picks the driver.
  if (connect.empty()) {
    // The file is found ignoring case in its name and must be a regular file.
    const auto found = base::ResolveIgnoringCase(name);
    std::error_code ec;
    if (!found || !fs::is_regular_file(*found, ec)) Raise(kErrFileNotFound, name.string());
    state->name = *found;
    // The driver follows the kind of file ClassifyFile reports; under DAO 3.5, every generation-4
    // kind is refused as unrecognized.
    switch (ClassifyFile(*found)) {
      case FileKind::kOurJet3: state->driver = OpenAccessSqlite(*found, readOnly); break;
      case FileKind::kOurJet4:
        if (version_ == Version::kDao35) Raise(kErrUnrecognizedFormat, name.string());
        state->driver = OpenAccessSqlite(*found, readOnly);
        break;
      case FileKind::kRealJet3: state->driver = OpenAccessMdb(*found, 3); break;
      case FileKind::kRealJet4:
        if (version_ == Version::kDao35) Raise(kErrUnrecognizedFormat, name.string());
        state->driver = OpenAccessMdb(*found, 4);
        break;
      case FileKind::kWrittenJet3: state->driver = OpenAccessJet(*found, 3, readOnly); break;
      case FileKind::kWrittenJet4:
        if (version_ == Version::kDao35) Raise(kErrUnrecognizedFormat, name.string());
        state->driver = OpenAccessJet(*found, 4, readOnly);
        break;
      case FileKind::kOther: Raise(kErrUnrecognizedFormat, name.string());
    }
    return Database(state);
  }
  std::error_code ec;
  if (!fs::is_directory(name, ec)) Raise(kErrBadPath, name.string());
  state->name = name;
  // The driver is named by the text before the first ';', lowered: "dBASE IV;" gives "dbase iv",
  // which matches the "dbase " prefix.
  const std::string kind = base::ToLowerAscii(connect.substr(0, connect.find(';')));
  if (kind == "text") {
    state->driver = OpenTextFolder(name, readOnly);
  } else if (kind.rfind("dbase ", 0) == 0) {
    state->driver = OpenDbaseFolder(name, readOnly);
  } else if (kind.rfind("excel ", 0) == 0) {
    state->driver = OpenExcelFolder(name, readOnly);
  } else {
    Raise(kErrNoIsam);
  }
  return Database(state);
}

Database Engine::CreateDatabase(const fs::path& name, std::string_view locale, int32_t options) const {
  // Without a version flag, the generation follows the engine version. kDbVersion40 is tested
  // before kDbVersion30 and is refused under DAO 3.5.
  int generation = version_ == Version::kDao35 ? 3 : 4;
  if (options & kDbVersion40) {
    if (version_ == Version::kDao35) Raise(kErrInvalidArgument);
    generation = 4;
  } else if (options & kDbVersion30) {
    generation = 3;
  }
  std::error_code ec;
  // symlink_status also catches a link whose target is missing, and ResolveIgnoringCase catches a
  // file differing only in case; either one refuses the name.
  if (fs::exists(fs::symlink_status(name, ec)) || base::ResolveIgnoringCase(name)) {
    Raise(kErrDatabaseExists);
  }
  auto state = std::make_shared<DatabaseState>();
  state->name = name;
  // The connect string stays empty; the locale, and whether the file is made at close, go to the
  // driver.
  state->driver = CreateAccessJet(name, generation, locale, (options & kDbMadeAtClose) != 0);
  return Database(state);
}

}  // namespace fl::jet
