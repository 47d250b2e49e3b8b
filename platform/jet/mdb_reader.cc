#include "platform/jet/mdb_reader.h"

#include <mdbtools.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/base/le_fields.h"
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
// Rows go to the reading process in frames of about this many bytes.
constexpr size_t kFrameBytes = size_t{128} << 10;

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

class LibmdbReader final : public MdbReader {
 public:
  LibmdbReader(MdbHandle* mdb, fs::path file, int generation, bool ours)
      : file_(std::move(file)), generation_(generation), ours_(ours), mdb_(mdb) {}
  ~LibmdbReader() override { mdb_close(mdb_); }

  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    for (unsigned i = 0; i < mdb_->num_catalog; ++i) {
      auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
      if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) names.emplace_back(entry->object_name);
    }
    return names;
  }

  TableDef Describe(std::string_view table, int64_t* rows) override {
    MdbTableDef* t = OpenTable(table);
    if (rows != nullptr) *rows = t->num_rows;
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

  void Stream(const TableDef& def, int64_t skip, const std::function<void(std::string_view)>& send) override {
    MdbTableDef* t = OpenTable(def.name);
    const unsigned n = t->num_cols;
    std::vector<std::vector<char>> bound(n);
    std::vector<int> lengths(n);
    // Only the values read from libmdb's text are bound: the rest are read
    // from their stored bytes, and binding them would cost a conversion each.
    std::vector<bool> raw(n);
    for (unsigned i = 0; i < n; ++i) {
      auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
      switch (col->col_type) {
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
        case MDB_MONEY:
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_DATETIME:
        case MDB_BINARY:
        case MDB_OLE:
        case MDB_MEMO: raw[i] = true; break;
        // Jet 3 text in the file's code page: ours is always Windows-1252.
        case MDB_TEXT: raw[i] = generation_ == 4 || ours_; break;
        default: break;
      }
      if (!raw[i]) {
        bound[i].resize(kBindSize + 1);
        mdb_bind_column(t, static_cast<int>(i) + 1, bound[i].data(), &lengths[i]);
      }
    }
    mdb_rewind_table(t);
    int64_t read = 0;
    while (read < skip && mdb_fetch_row(t)) ++read;
    RowFrame frame;
    for (; mdb_fetch_row(t); ++read) {
      for (unsigned i = 0; i < n; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
        if (raw[i]) {
          Emit(t, col, "", col->cur_value_len, frame);
        } else {
          Emit(t, col, bound[i].data(), lengths[i], frame);
        }
      }
      if (frame.Size() >= kFrameBytes) {
        send(frame.Seal());
        frame.Clear();
      }
    }
    const int64_t counted = t->num_rows;
    mdb_free_tabledef(t);
    if (frame.Size() > 4) send(frame.Seal());
    // Our writer counts a table's rows in its definition: rows that end
    // before that count are a damaged file, never a shorter table.
    if (ours_ && read != counted) Raise(kErrUnrecognizedFormat, file_.string());
  }

  std::vector<ObjectDates> CatalogDates() override {
    std::vector<ObjectDates> out;
    MdbTableDef* t = mdb_read_table_by_name(mdb_, const_cast<char*>("MSysObjects"), MDB_TABLE);
    if (t == nullptr) return out;
    if (mdb_read_columns(t) == nullptr) {
      mdb_free_tabledef(t);
      return out;
    }
    int name = -1, type = -1, created = -1, updated = -1;
    for (unsigned i = 0; i < t->num_cols; ++i) {
      const std::string_view n(static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i))->name);
      int* which = n == "Name" ? &name : n == "Type" ? &type : n == "DateCreate" ? &created : n == "DateUpdate" ? &updated : nullptr;
      if (which) *which = static_cast<int>(i);
    }
    if (name < 0 || type < 0 || created < 0 || updated < 0) {
      mdb_free_tabledef(t);
      return out;
    }
    std::vector<char> nameText(kBindSize + 1), typeText(kBindSize + 1);
    int nameLength = 0, typeLength = 0;
    mdb_bind_column(t, name + 1, nameText.data(), &nameLength);
    mdb_bind_column(t, type + 1, typeText.data(), &typeLength);
    const auto page = static_cast<size_t>(mdb_->fmt->pg_size);
    const auto dateOf = [&](int column, base::CivilTime& at) {
      const auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, static_cast<unsigned>(column)));
      if (col->cur_value_len != 8 || col->cur_value_start < 0 || static_cast<size_t>(col->cur_value_start) + 8 > page) {
        return false;
      }
      const double serial = mdb_pg_get_double(mdb_, col->cur_value_start);
      if (!std::isfinite(serial) || serial < -657434.0 || serial >= 2958466.0) return false;
      at = base::FromDaySerial(serial);
      return true;
    };
    mdb_rewind_table(t);
    while (mdb_fetch_row(t)) {
      ObjectDates d;
      d.name.assign(nameText.data(), static_cast<size_t>(std::max(nameLength, 0)));
      d.type = static_cast<int16_t>(std::atoi(typeText.data()));
      if (dateOf(created, d.created) && dateOf(updated, d.updated)) out.push_back(std::move(d));
    }
    mdb_free_tabledef(t);
    return out;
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
    const uint32_t word = base::le::Get32(header);
    const size_t size = word & 0x3FFFFFFF;
    uint32_t pointer = base::le::Get32(header + 4);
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
      pointer = base::le::Get32(row);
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
    auto u16 = [&](size_t at) { return static_cast<size_t>(base::le::Get16(pg + at)); };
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

  // One value of the current row into the frame. An empty Text, Memo or
  // Binary value and a Null both come with no bytes: in our files the row's
  // null mask tells them apart (an Access file's empty values read as Null).
  void Emit(const MdbTableDef* t, MdbColumn* col, const char* text, int length, RowFrame& out) {
    const int type = col->col_type;
    const bool empty = col->cur_value_len <= 0;
    if (ours_ && empty && (type == MDB_TEXT || type == MDB_MEMO || type == MDB_BINARY) && HoldsValue(t, col)) {
      if (type == MDB_BINARY) {
        out.PutBytes(nullptr, 0);
      } else {
        out.PutText("");
      }
      return;
    }
    if (type == MDB_BOOL) return out.PutBool(std::strcmp(text, "0") != 0);  // never Null in Jet
    if (length <= 0 && type != MDB_TEXT && type != MDB_MEMO && type != MDB_BINARY) return out.PutNull();
    const auto page = static_cast<size_t>(mdb_->fmt->pg_size);
    const bool inPage = col->cur_value_start >= 0 && col->cur_value_len >= 0 &&
                        static_cast<size_t>(col->cur_value_start) + static_cast<size_t>(col->cur_value_len) <= page;
    const uint8_t* at = mdb_->pg_buf + (inPage ? col->cur_value_start : 0);
    switch (type) {
      case MDB_BYTE:
        if (col->cur_value_len != 1 || !inPage) return out.PutNull();
        return out.PutByte(at[0]);
      case MDB_INT:
        if (col->cur_value_len != 2 || !inPage) return out.PutInt16(static_cast<int16_t>(std::atoi(text)));
        return out.PutInt16(static_cast<int16_t>(mdb_pg_get_int16(mdb_, col->cur_value_start)));
      case MDB_LONGINT:
        if (col->cur_value_len != 4 || !inPage) return out.PutInt32(static_cast<int32_t>(std::atol(text)));
        return out.PutInt32(static_cast<int32_t>(mdb_pg_get_int32(mdb_, col->cur_value_start)));
      case MDB_MONEY: {
        if (col->cur_value_len != 8 || !inPage) return out.PutCurrency(ParseCurrency(text).AsCurrency().tenThousandths);
        const auto low = static_cast<uint32_t>(mdb_pg_get_int32(mdb_, col->cur_value_start));
        const auto high = static_cast<uint32_t>(mdb_pg_get_int32(mdb_, col->cur_value_start + 4));
        return out.PutCurrency(static_cast<int64_t>((uint64_t{high} << 32) | low));
      }
      case MDB_FLOAT:
        if (col->cur_value_len != 4 || !inPage) return out.PutSingle(std::strtof(text, nullptr));
        return out.PutSingle(mdb_pg_get_single(mdb_, col->cur_value_start));
      case MDB_DOUBLE:
        if (col->cur_value_len != 8 || !inPage) return out.PutDouble(std::strtod(text, nullptr));
        return out.PutDouble(mdb_pg_get_double(mdb_, col->cur_value_start));
      case MDB_NUMERIC: return out.PutDouble(std::strtod(text, nullptr));
      case MDB_MEMO: {
        // The stored text itself, so a memo longer than the bound text
        // comes back whole.
        std::optional<Bytes> stored = ReadLongValue(col);
        if (!stored) return length <= 0 ? out.PutNull() : out.PutText(text);
        return out.PutText(DecodeJetText(generation_, stored->data(), stored->size()));
      }
      case MDB_DATETIME: {
        if (col->cur_value_len != 8 || !inPage) return out.PutNull();
        const double serial = mdb_pg_get_double(mdb_, col->cur_value_start);
        if (!std::isfinite(serial) || serial < -657434.0 || serial >= 2958466.0) return out.PutNull();
        return out.PutDate(base::FromDaySerial(serial));
      }
      case MDB_OLE: {
        std::optional<Bytes> stored = ReadLongValue(col);
        if (!stored) return out.PutNull();
        return out.PutBytes(stored->data(), stored->size());
      }
      case MDB_TEXT:
        // Text from its stored bytes: libmdb's copy loses characters past
        // U+FFFF (Jet 4).
        if ((generation_ == 4 || ours_) && col->cur_value_len > 0 && inPage) {
          return out.PutText(DecodeJetText(generation_, at, static_cast<size_t>(col->cur_value_len)));
        }
        if (length <= 0 || (generation_ == 4 || ours_)) return out.PutNull();
        return out.PutText(text);
      case MDB_BINARY:
        // The stored bytes: libmdb's bound copy ends at a zero byte.
        if (!inPage || col->cur_value_len == 0) return out.PutNull();
        return out.PutBytes(at, static_cast<size_t>(col->cur_value_len));
      default:
        // Text and Memo: a null is a zero length with the null bit, which
        // libmdb shows as an empty text; an empty Jet text is rare and reads
        // as Null here as well.
        if (length <= 0) return out.PutNull();
        return out.PutText(text);
    }
  }

  fs::path file_;
  int generation_;
  bool ours_;
  MdbHandle* mdb_;
};


}  // namespace

std::unique_ptr<MdbReader> OpenMdbReader(const std::string& path, const fs::path& file, int generation, bool ours) {
  MdbHandle* mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
  if (mdb == nullptr) Raise(kErrUnrecognizedFormat, file.string());
  mdb_set_bind_size(mdb, kBindSize);
  mdb_set_boolean_fmt_numbers(mdb);
  // Every Jet file lists at least its own catalog table: an empty catalog
  // is one libmdb could not read.
  if (mdb_read_catalog(mdb, MDB_TABLE) == nullptr || mdb->num_catalog == 0) {
    mdb_close(mdb);
    Raise(kErrUnrecognizedFormat, file.string());
  }
  return std::make_unique<LibmdbReader>(mdb, file, generation, ours);
}


}  // namespace fl::jet
