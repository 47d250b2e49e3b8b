#include "platform/jet/access_mdb.h"

#include <fcntl.h>
#include <mdbtools.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <optional>

#include "platform/jet/error.h"
#include "platform/jet/jet_snapshot.h"
#include "platform/jet/jet_text.h"
#include "platform/jet/names.h"

namespace fl::jet {

namespace {

namespace fs = std::filesystem;

// The bound text libmdb hands out per value: enough for a Jet 3 text (255
// characters, at most 3 bytes each in UTF-8) and the printed forms of the
// other types. Memo, OLE, Binary and Jet 4 text values are read from their
// stored bytes, whatever their length. libmdb allocates this much for
// every text value, so it is kept small.
constexpr size_t kBindSize = 4096;

FieldType TypeOf(int mdbType) {
  switch (mdbType) {
    case MDB_BOOL: return FieldType::kBoolean;
    case MDB_BYTE: return FieldType::kByte;
    case MDB_INT: return FieldType::kInteger;
    case MDB_LONGINT: return FieldType::kLong;
    case MDB_MONEY: return FieldType::kCurrency;
    case MDB_FLOAT: return FieldType::kSingle;
    case MDB_DOUBLE:
    case MDB_NUMERIC: return FieldType::kDouble;
    case MDB_DATETIME: return FieldType::kDate;
    case MDB_BINARY: return FieldType::kBinary;
    case MDB_OLE: return FieldType::kLongBinary;
    case MDB_MEMO: return FieldType::kMemo;
    default: return FieldType::kText;
  }
}

// Currency text as libmdb prints it ("-12.7500") to ten-thousandths.
Value ParseCurrency(const char* text) {
  bool negative = *text == '-';
  if (negative) ++text;
  int64_t whole = 0, frac = 0;
  int digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text) whole = whole * 10 + (*text - '0');
  if (*text == '.') {
    for (++text; *text >= '0' && *text <= '9' && digits < 4; ++text, ++digits) frac = frac * 10 + (*text - '0');
  }
  for (; digits < 4; ++digits) frac *= 10;
  const int64_t v = whole * 10000 + frac;
  return Currency{negative ? -v : v};
}

// A Jet file read through libmdb: every write raises 3027, naming the file
// when Access wrote it; there are no transactions to keep.
class ReadOnlyJetFile : public Driver {
 public:
  ReadOnlyJetFile(fs::path file, int generation, bool ours)
      : file_(std::move(file)), generation_(generation), ours_(ours) {}

  bool ReadOnly() const override { return true; }
  int Generation() const override { return generation_; }

  void CreateTable(const TableDef&) override { Refuse(); }
  void DropTable(const TableDef&) override { Refuse(); }
  void SetProperty(const TableDef&, int, const Property&) override { Refuse(); }
  int64_t Insert(const TableDef&, const std::vector<Value>&) override { Refuse(); }
  void Update(const TableDef&, int64_t, const std::vector<Value>&) override { Refuse(); }
  void Delete(const TableDef&, int64_t) override { Refuse(); }
  void BeginTransaction() override {}
  void Commit() override {}
  void Rollback() override {}

 protected:
  [[noreturn]] void Refuse() const {
    if (ours_) Raise(kErrReadOnly);
    RaiseBecause(kErrReadOnly, "'" + file_.string() + "' was written by Access and is opened read-only.");
  }

  fs::path file_;
  int generation_;
  bool ours_;
};

class AccessMdb final : public ReadOnlyJetFile {
 public:
  AccessMdb(MdbHandle* mdb, fs::path file, int generation, bool ours)
      : ReadOnlyJetFile(std::move(file), generation, ours), mdb_(mdb) {}
  ~AccessMdb() override {
    mdb_close(mdb_);
  }

  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    for (unsigned i = 0; i < mdb_->num_catalog; ++i) {
      auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
      if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) names.emplace_back(entry->object_name);
    }
    return names;
  }

  TableDef Describe(std::string_view table) override {
    MdbTableDef* t = OpenTable(table);
    TableDef def;
    def.name = t->name;
    for (unsigned i = 0; i < t->num_cols; ++i) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
      Field f;
      f.name = col->name;
      f.type = TypeOf(col->col_type);
      if (f.type == FieldType::kText) {
        // Jet 4 stores the size in bytes of UCS-2.
        f.size = generation_ == 4 && col->col_type == MDB_TEXT ? col->col_size / 2 : col->col_size;
      } else if (f.type == FieldType::kBinary) {
        f.size = col->col_size;
      } else {
        f.size = FixedSize(f.type);
      }
      // Access keeps Required, AllowZeroLength and Description as properties.
      auto flag = [&](const char* key) {
        const char* v = mdb_col_get_prop(col, key);
        return v != nullptr && (std::strcmp(v, "yes") == 0 || std::strcmp(v, "1") == 0 ||
                                std::strcmp(v, "True") == 0 || std::strcmp(v, "true") == 0);
      };
      f.required = flag("Required");
      f.allowZeroLength = flag("AllowZeroLength");
      if (ours_) {
        f.properties = AllProperties(col->props);
      } else if (const char* d = mdb_col_get_prop(col, "Description"); d != nullptr && *d != '\0') {
        f.properties.push_back(Property{"Description", 10, Value(std::string(d))});
      }
      def.fields.push_back(std::move(f));
    }
    if (ours_) {
      def.properties = AllProperties(t->props);
    } else if (const char* d = mdb_table_get_prop(t, "Description"); d != nullptr && *d != '\0') {
      def.properties.push_back(Property{"Description", 10, Value(std::string(d))});
    }
    mdb_free_tabledef(t);
    return def;
  }

  std::vector<Row> ReadRows(const TableDef& def) override {
    MdbTableDef* t = OpenTable(def.name);
    const unsigned n = t->num_cols;
    std::vector<std::vector<char>> bound(n, std::vector<char>(kBindSize + 1));  // NOLINT: one per column
    std::vector<int> lengths(n);
    // Only the values read from libmdb's text are bound: the rest are read
    // from their stored bytes, and binding them would cost a conversion each.
    std::vector<bool> raw(n);
    for (unsigned i = 0; i < n; ++i) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
      switch (col->col_type) {
        case MDB_INT:
        case MDB_LONGINT:
        case MDB_MONEY:
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_DATETIME:
        case MDB_BINARY:
        case MDB_OLE:
        case MDB_MEMO: raw[i] = true; break;
        case MDB_TEXT: raw[i] = generation_ == 4; break;
        default: break;
      }
      if (!raw[i]) mdb_bind_column(t, static_cast<int>(i) + 1, bound[i].data(), &lengths[i]);
    }
    mdb_rewind_table(t);
    std::vector<Row> rows;
    while (mdb_fetch_row(t)) {
      Row row;
      row.id = static_cast<int64_t>(rows.size());
      for (unsigned i = 0; i < n; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
        Value v = raw[i] ? Read(col, "", col->cur_value_len) : Read(col, bound[i].data(), lengths[i]);
        // An empty Text, Memo or Binary value and a Null both come with no
        // bytes: in our files the row's null mask tells them apart (an
        // Access file's empty values read as Null).
        if (ours_ && v.IsNull() && (col->col_type == MDB_TEXT || col->col_type == MDB_MEMO || col->col_type == MDB_BINARY) &&
            HoldsValue(t, col)) {
          v = col->col_type == MDB_BINARY ? Value(Bytes{}) : Value(std::string());
        }
        row.values.push_back(std::move(v));
      }
      rows.push_back(std::move(row));
    }
    mdb_free_tabledef(t);
    return rows;
  }

 private:
  // Every property but the two kept as flags, in name order.
  static std::vector<Property> AllProperties(const MdbProperties* props) {
    std::vector<Property> out;
    if (props == nullptr || props->hash == nullptr) return out;
    g_hash_table_foreach(
        props->hash,
        [](gpointer key, gpointer value, gpointer into) {
          const std::string name(static_cast<const char*>(key));
          if (name == "Required" || name == "AllowZeroLength") return;
          static_cast<std::vector<Property>*>(into)->push_back(
              Property{name, 10, Value(std::string(value ? static_cast<const char*>(value) : ""))});
        },
        &out);
    std::sort(out.begin(), out.end(), [](const Property& a, const Property& b) { return a.name < b.name; });
    return out;
  }

  MdbTableDef* OpenTable(std::string_view name) {
    for (unsigned i = 0; i < mdb_->num_catalog; ++i) {
      auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
      if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry) && SameName(entry->object_name, name)) {
        MdbTableDef* t = mdb_read_table(entry);
        if (t == nullptr || mdb_read_columns(t) == nullptr) {
          if (t != nullptr) mdb_free_tabledef(t);
          Raise(kErrUnrecognizedFormat, file_.string());
        }
        return t;
      }
    }
    Raise(kErrNotFound);
  }

  // A Memo or OLE value from its 12-byte header in the current row: kept in
  // the row, in one long-value row, or in a chain of them. Every length and
  // pointer is checked against what the pages hold; nothing for a header
  // that does not add up.
  std::optional<Bytes> ReadLongValue(const MdbColumn* col) {
    const auto page = static_cast<size_t>(mdb_->fmt->pg_size);
    if (col->cur_value_len < 12 || col->cur_value_start < 0 ||
        static_cast<size_t>(col->cur_value_start) + static_cast<size_t>(col->cur_value_len) > page) {
      return std::nullopt;
    }
    const uint8_t* header = mdb_->pg_buf + col->cur_value_start;  // read before any other page
    auto u32 = [](const uint8_t* p) {
      return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    };
    const uint32_t word = u32(header);
    const size_t size = word & 0x3FFFFFFF;
    uint32_t pointer = u32(header + 4);
    if (word & 0x80000000u) {
      if (size > static_cast<size_t>(col->cur_value_len) - 12) return std::nullopt;
      return Bytes(header + 12, header + 12 + size);
    }
    Bytes out;
    const bool single = (word & 0x40000000u) != 0;
    // A chain visits at most one row per stored page's worth of bytes.
    const size_t maxRows = single ? 1 : size / 16 + 2;
    for (size_t rows = 0; out.size() < size; ++rows) {
      if (pointer == 0 || rows >= maxRows) return std::nullopt;
      void* buf = nullptr;
      int offset = 0;
      size_t length = 0;
      if (mdb_find_pg_row(mdb_, static_cast<int>(pointer), &buf, &offset, &length) != 0 || buf == nullptr ||
          offset < 0 || static_cast<size_t>(offset) + length > page) {
        return std::nullopt;
      }
      const uint8_t* row = static_cast<const uint8_t*>(buf) + offset;
      if (single) {
        out.assign(row, row + std::min(length, size));
        break;
      }
      if (length < 4) return std::nullopt;
      pointer = u32(row);
      const size_t take = std::min(length - 4, size - out.size());
      out.insert(out.end(), row + 4, row + 4 + take);
    }
    if (out.size() != size) return std::nullopt;
    return out;
  }

  // Whether the current row's null mask marks the column as holding a
  // value; false when the row cannot be found on the page.
  bool HoldsValue(const MdbTableDef* t, const MdbColumn* col) const {
    const uint8_t* pg = mdb_->pg_buf;
    const auto ps = static_cast<size_t>(mdb_->fmt->pg_size);
    auto u16 = [&](size_t at) { return static_cast<size_t>(pg[at] | (pg[at + 1] << 8)); };
    const size_t countAt = generation_ == 3 ? 8 : 12;
    if (t->cur_row == 0) return false;
    const size_t row = t->cur_row - 1;
    if (countAt + 2 + 2 * (row + 1) > ps || row >= u16(countAt)) return false;
    // A row moved to another page (0x4000) or deleted (0x8000) is not here.
    if ((u16(countAt + 2 + 2 * row) & 0xC000) != 0) return false;
    const size_t start = u16(countAt + 2 + 2 * row) & 0x1FFF;
    const size_t end = row == 0 ? ps : u16(countAt + 2 * row) & 0x1FFF;
    if (start >= end || end > ps || end - start < 2) return false;
    const size_t columns = generation_ == 3 ? pg[start] : u16(start);
    const size_t maskBytes = (columns + 7) / 8;
    const auto bit = static_cast<size_t>(col->row_col_num);
    if (maskBytes > end - start || bit >= columns) return false;
    return ((pg[end - maskBytes + bit / 8] >> (bit % 8)) & 1) != 0;
  }

  Value Read(MdbColumn* col, const char* text, int length) {
    if (col->col_type == MDB_BOOL) return std::strcmp(text, "0") != 0;  // never Null in Jet
    if (length <= 0 && col->col_type != MDB_TEXT && col->col_type != MDB_MEMO && col->col_type != MDB_BINARY) {
      return Value::MakeNull();
    }
    switch (col->col_type) {
      case MDB_BYTE: return static_cast<uint8_t>(std::atoi(text));
      case MDB_INT:
        if (col->cur_value_len != 2) return static_cast<int16_t>(std::atoi(text));
        return static_cast<int16_t>(mdb_pg_get_int16(mdb_, col->cur_value_start));
      case MDB_LONGINT:
        if (col->cur_value_len != 4) return static_cast<int32_t>(std::atol(text));
        return static_cast<int32_t>(mdb_pg_get_int32(mdb_, col->cur_value_start));
      case MDB_MONEY: {
        if (col->cur_value_len != 8) return ParseCurrency(text);
        const auto low = static_cast<uint32_t>(mdb_pg_get_int32(mdb_, col->cur_value_start));
        const auto high = static_cast<uint32_t>(mdb_pg_get_int32(mdb_, col->cur_value_start + 4));
        return Currency{static_cast<int64_t>((uint64_t{high} << 32) | low)};
      }
      case MDB_FLOAT:
        if (col->cur_value_len != 4) return std::strtof(text, nullptr);
        return mdb_pg_get_single(mdb_, col->cur_value_start);
      case MDB_DOUBLE:
        if (col->cur_value_len != 8) return std::strtod(text, nullptr);
        return mdb_pg_get_double(mdb_, col->cur_value_start);
      case MDB_NUMERIC: return std::strtod(text, nullptr);
      case MDB_MEMO: {
        // The stored text itself, so a memo longer than the bound text
        // comes back whole.
        std::optional<Bytes> stored = ReadLongValue(col);
        if (!stored) return length <= 0 ? Value::MakeNull() : Value(std::string(text, std::strlen(text)));
        return DecodeJetText(generation_, stored->data(), stored->size());
      }
      case MDB_DATETIME: {
        if (col->cur_value_len != 8) return Value::MakeNull();
        const double serial = mdb_pg_get_double(mdb_, col->cur_value_start);
        if (!std::isfinite(serial) || serial < -657434.0 || serial >= 2958466.0) return Value::MakeNull();
        return base::FromDaySerial(serial);
      }
      case MDB_OLE: {
        std::optional<Bytes> stored = ReadLongValue(col);
        if (!stored) return Value::MakeNull();
        return std::move(*stored);
      }
      case MDB_TEXT:
        // Jet 4 text from its stored bytes: libmdb's copy loses characters
        // past U+FFFF.
        if (generation_ == 4 && col->cur_value_len > 0 && col->cur_value_start >= 0 &&
            static_cast<size_t>(col->cur_value_start) + static_cast<size_t>(col->cur_value_len) <=
                static_cast<size_t>(mdb_->fmt->pg_size)) {
          return DecodeJetText(4, mdb_->pg_buf + col->cur_value_start, static_cast<size_t>(col->cur_value_len));
        }
        if (length <= 0) return Value::MakeNull();
        return std::string(text, std::strlen(text));
      case MDB_BINARY: {
        // The stored bytes: libmdb's bound copy ends at a zero byte.
        const auto page = static_cast<size_t>(mdb_->fmt->pg_size);
        if (col->cur_value_start < 0 || col->cur_value_len < 0 ||
            static_cast<size_t>(col->cur_value_start) + static_cast<size_t>(col->cur_value_len) > page) {
          return Bytes(text, text + length);
        }
        if (col->cur_value_len == 0) return Value::MakeNull();
        const uint8_t* at = mdb_->pg_buf + col->cur_value_start;
        return Bytes(at, at + col->cur_value_len);
      }
      default:
        // Text and Memo: a null is a zero length with the null bit, which
        // libmdb shows as an empty text; an empty Jet text is rare and reads
        // as Null here as well.
        if (length <= 0) return Value::MakeNull();
        return std::string(text, std::strlen(text));
    }
  }

  MdbHandle* mdb_;
};


// Reads the whole file through libmdb, in this process.
Snapshot ReadWithLibmdb(const fs::path& file, int generation, bool ours) {
  Snapshot snapshot;
  MdbHandle* mdb = mdb_open(file.c_str(), MDB_NOFLAGS);
  if (mdb == nullptr) Raise(kErrUnrecognizedFormat, file.string());
  mdb_set_bind_size(mdb, kBindSize);
  mdb_set_boolean_fmt_numbers(mdb);
  // Every Jet file lists at least its own catalog table: an empty catalog
  // is one libmdb could not read.
  if (mdb_read_catalog(mdb, MDB_ANY) == nullptr || mdb->num_catalog == 0) {
    mdb_close(mdb);
    Raise(kErrUnrecognizedFormat, file.string());
  }
  AccessMdb reader(mdb, file, generation, ours);
  for (const std::string& name : reader.TableNames()) {
    TableSnapshot t;
    t.def = reader.Describe(name);
    t.rows = reader.ReadRows(t.def);
    snapshot.tables.push_back(std::move(t));
  }
  return snapshot;
}

// The tables read, behind the read-only face.
class SnapshotDriver final : public ReadOnlyJetFile {
 public:
  SnapshotDriver(Snapshot snapshot, fs::path file, int generation, bool ours)
      : ReadOnlyJetFile(std::move(file), generation, ours), snapshot_(std::move(snapshot)) {}

  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    for (const TableSnapshot& t : snapshot_.tables) names.push_back(t.def.name);
    return names;
  }
  TableDef Describe(std::string_view table) override { return Find(table).def; }
  std::vector<Row> ReadRows(const TableDef& def) override { return Find(def.name).rows; }

 private:
  const TableSnapshot& Find(std::string_view name) const {
    for (const TableSnapshot& t : snapshot_.tables) {
      if (SameName(t.def.name, name)) return t;
    }
    Raise(kErrNotFound);
  }

  Snapshot snapshot_;
};

// CPU seconds the reading process may use before it is stopped: a file that
// sends libmdb round in circles ends as unreadable.
constexpr rlim_t kReaderCpuSeconds = 120;

}  // namespace

std::unique_ptr<Driver> OpenAccessMdb(const fs::path& file, int generation, bool ours) {
  // libmdb trusts what it reads: it runs in a child process, so a file that
  // crashes it costs that process only, and the tables come back whole
  // through a pipe.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) Raise(kErrDiskIo);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    Raise(kErrDiskIo);
  }
  if (pid == 0) {
    ::close(fds[0]);
    const rlimit cpu{kReaderCpuSeconds, kReaderCpuSeconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
    Snapshot snapshot;
    try {
      snapshot = ReadWithLibmdb(file, generation, ours);
    } catch (const com::ComError& e) {
      snapshot = Snapshot{e.Number(), e.Description(), {}};
    } catch (...) {
      ::_exit(1);
    }
    const std::string bytes = EncodeSnapshot(snapshot);
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(1);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Raise(kErrUnrecognizedFormat, file.string());
  std::optional<Snapshot> snapshot = DecodeSnapshot(bytes);
  if (!snapshot) Raise(kErrUnrecognizedFormat, file.string());
  if (snapshot->error != 0) {
    throw com::ComError(snapshot->error, "DAO.Database", snapshot->errorText);
  }
  return std::make_unique<SnapshotDriver>(std::move(*snapshot), file, generation, ours);
}

}  // namespace fl::jet
