#include "platform/jet/jet_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "platform/jet/error.h"
#include "platform/jet/jet_text.h"

namespace fl::jet {

namespace {

namespace fs = std::filesystem;

constexpr size_t kInlineLongValue = 64;
constexpr uint32_t kContainerRoot = 0x0F000000;
constexpr uint32_t kTablesId = 0x0F000001;
constexpr uint32_t kDatabasesId = 0x0F000002;
constexpr uint32_t kRelationshipsId = 0x0F000003;
constexpr uint32_t kMsysDbId = 0x10000000;
constexpr uint32_t kSystemFlags = 0x80000000;
// Jet 4 keeps a number in each definition header and column entry that
// looks like a change counter; Access files show 0x659.
constexpr uint32_t kJet4DefinitionCounter = 0x659;

uint8_t JetTypeOf(FieldType t) {
  switch (t) {
    case FieldType::kBoolean: return kJetBool;
    case FieldType::kByte: return kJetByte;
    case FieldType::kInteger: return kJetInt;
    case FieldType::kLong: return kJetLong;
    case FieldType::kCurrency: return kJetMoney;
    case FieldType::kSingle: return kJetSingle;
    case FieldType::kDouble: return kJetDouble;
    case FieldType::kDate: return kJetDate;
    case FieldType::kBinary: return kJetBinary;
    case FieldType::kText: return kJetText;
    case FieldType::kLongBinary: return kJetOle;
    case FieldType::kMemo: return kJetMemo;
  }
  return kJetText;
}

uint16_t LengthOf(int generation, const Field& f) {
  switch (f.type) {
    case FieldType::kText: return static_cast<uint16_t>(generation == 4 ? f.size * 2 : f.size);
    case FieldType::kBinary: return static_cast<uint16_t>(f.size);
    case FieldType::kMemo:
    case FieldType::kLongBinary: return 0;
    default: return static_cast<uint16_t>(FixedSize(f.type));
  }
}

JetLayout LayoutOf(int generation, const std::vector<Field>& fields, uint8_t extraFlags = 0) {
  std::vector<JetColumn> cols;
  for (const Field& f : fields) {
    JetColumn c;
    c.name = f.name;
    c.type = JetTypeOf(f.type);
    c.length = LengthOf(generation, f);
    c.flags = static_cast<uint8_t>(0x02 | extraFlags);
    c.compressible = generation == 4 && (f.type == FieldType::kText || f.type == FieldType::kMemo);
    cols.push_back(std::move(c));
  }
  return MakeLayout(std::move(cols));
}

std::vector<uint8_t> TextBytes(int generation, const std::string& utf8, bool mayCompress) {
  return generation == 3 ? EncodeJet3Text(utf8) : EncodeJet4Text(utf8, mayCompress);
}

std::vector<uint8_t> NameBytes(int generation, const std::string& name) {
  std::vector<uint8_t> out;
  const std::vector<uint8_t> b = TextBytes(generation, name, false);
  if (generation == 3) {
    out.push_back(static_cast<uint8_t>(b.size()));
  } else {
    Append16(out, static_cast<uint32_t>(b.size()));
  }
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

template <class T>
std::vector<uint8_t> RawBytes(T v) {
  std::vector<uint8_t> out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);  // little-endian host
  return out;
}

// Stores long values in data pages of their own ("LVAL"), one set per
// column; a null store only measures.
class LongValues {
 public:
  explicit LongValues(PageFile* file) : file_(file) {}
  std::vector<uint8_t> Store(std::vector<uint8_t> data) {
    if (data.size() > kMaxLongValue) Raise(kErrRecordTooLarge);
    std::vector<uint8_t> header;
    if (data.size() <= kInlineLongValue || file_ == nullptr) {
      Append32(header, static_cast<uint32_t>(data.size()) | 0x80000000u);
      Append32(header, 0);
      Append32(header, 0);
      if (data.size() <= kInlineLongValue) header.insert(header.end(), data.begin(), data.end());
      return header;
    }
    if (!pages_) pages_ = std::make_unique<DataPages>(*file_, kLvalOwner);
    const size_t maxRow = file_->Format().MaxRow();
    uint32_t pointer = 0;
    uint32_t flags = 0;
    if (data.size() <= maxRow) {
      pointer = pages_->Add(data);
      flags = 0x40000000u;
    } else {
      const size_t chunk = maxRow - 4;
      const size_t count = (data.size() + chunk - 1) / chunk;
      uint32_t next = 0;
      std::vector<uint8_t> row;
      for (size_t k = count; k-- > 0;) {
        const size_t from = k * chunk;
        const size_t to = std::min(data.size(), from + chunk);
        row.clear();
        Append32(row, next);
        row.insert(row.end(), data.begin() + from, data.begin() + to);
        next = pages_->Add(row);
      }
      pointer = next;
    }
    Append32(header, static_cast<uint32_t>(data.size()) | flags);
    Append32(header, pointer);
    Append32(header, 0);
    return header;
  }
  std::vector<uint32_t> Pages() const { return pages_ ? pages_->Pages() : std::vector<uint32_t>{}; }

 private:
  PageFile* file_;
  std::unique_ptr<DataPages> pages_;
};

Cell CellOf(int generation, const JetColumn& c, FieldType type, const Value& raw, LongValues& longs) {
  Cell cell;
  if (type == FieldType::kBoolean) {
    cell.present = !raw.IsNullOrEmpty() && raw.CoerceTo(type).AsBool();
    return cell;
  }
  if (raw.IsNullOrEmpty()) return cell;
  const Value v = raw.CoerceTo(type);
  if (v.IsNull()) return cell;
  cell.present = true;
  switch (type) {
    case FieldType::kBoolean: break;
    case FieldType::kByte: cell.bytes = {v.AsByte()}; break;
    case FieldType::kInteger: cell.bytes = RawBytes(v.AsInt16()); break;
    case FieldType::kLong: cell.bytes = RawBytes(v.AsInt32()); break;
    case FieldType::kCurrency: cell.bytes = RawBytes(v.AsCurrency().tenThousandths); break;
    case FieldType::kSingle: cell.bytes = RawBytes(v.AsSingle()); break;
    case FieldType::kDouble: cell.bytes = RawBytes(v.AsDouble()); break;
    case FieldType::kDate: cell.bytes = RawBytes(base::ToDaySerial(v.AsDate())); break;
    case FieldType::kBinary: cell.bytes = v.AsBytes(); break;
    case FieldType::kText: cell.bytes = TextBytes(generation, v.AsText(), c.compressible); break;
    case FieldType::kLongBinary: cell.bytes = longs.Store(v.AsBytes()); break;
    case FieldType::kMemo: {
      // Only short memos are compressed, as Access does (1,024 characters).
      const bool compress = c.compressible && v.AsText().size() <= 1024;
      cell.bytes = longs.Store(TextBytes(generation, v.AsText(), compress));
      break;
    }
  }
  return cell;
}

// A usage map row for `pages`: type 0 (start page and bitmap) when they fit
// one window, else type 1 (pointers to 0x05 bitmap pages).
std::vector<uint8_t> MapRow(PageFile& file, std::vector<uint32_t> pages) {
  const JetFormat& f = file.Format();
  const size_t bitmapBytes = f.generation == 3 ? 128 : 64;
  std::vector<uint8_t> row;
  std::sort(pages.begin(), pages.end());
  if (pages.empty() || pages.back() - pages.front() < bitmapBytes * 8) {
    row.push_back(0x00);
    const uint32_t start = pages.empty() ? 0 : pages.front();
    Append32(row, start);
    row.resize(1 + 4 + bitmapBytes, 0);
    for (uint32_t p : pages) row[5 + (p - start) / 8] |= static_cast<uint8_t>(1u << ((p - start) % 8));
    return row;
  }
  const size_t perPage = (f.pageSize - 4) * 8;
  const size_t entries = bitmapBytes / 4 + 1;
  std::vector<uint32_t> mapPages(entries, 0);
  for (uint32_t p : pages) {
    const size_t k = p / perPage;
    if (k >= entries) Raise(kErrRecordTooLarge);  // past the largest file of the generation
    if (mapPages[k] == 0) {
      mapPages[k] = file.Allocate();
      uint8_t* mp = file.Page(mapPages[k]);
      mp[0] = 0x05;
      mp[1] = 0x01;
    }
    const size_t bit = p - k * perPage;
    file.Page(mapPages[k])[4 + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  }
  row.push_back(0x01);
  for (uint32_t mp : mapPages) Append32(row, mp);
  return row;
}

struct PropertyBlock {
  std::string name;  // "" for the table's own block
  std::vector<Property> properties;
};

// The LvProp value: "KKD\0" (Jet 3) or "MR2\0" (Jet 4), a chunk of names,
// then a block for the table and one per field that has properties.
std::vector<uint8_t> PropertyBlob(int generation, const std::vector<PropertyBlock>& blocks) {
  std::vector<std::string> names;
  auto nameIndex = [&](const std::string& n) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == n) return i;
    }
    names.push_back(n);
    return names.size() - 1;
  };
  std::vector<std::vector<uint8_t>> chunks;
  for (size_t b = 0; b < blocks.size(); ++b) {
    std::vector<uint8_t> body;
    const std::vector<uint8_t> blockName = TextBytes(generation, blocks[b].name, false);
    Append32(body, static_cast<uint32_t>(6 + blockName.size()));
    Append16(body, static_cast<uint32_t>(blockName.size()));
    body.insert(body.end(), blockName.begin(), blockName.end());
    for (const Property& p : blocks[b].properties) {
      std::vector<uint8_t> value;
      uint8_t type = static_cast<uint8_t>(p.type);
      switch (p.type) {
        case 1: value = {static_cast<uint8_t>(!p.value.IsNullOrEmpty() && p.value.ToNumber() != 0 ? 1 : 0)}; break;
        case 2: value = {static_cast<uint8_t>(p.value.CoerceTo(FieldType::kByte).AsByte())}; break;
        case 3: value = RawBytes(p.value.CoerceTo(FieldType::kInteger).AsInt16()); break;
        case 4: value = RawBytes(p.value.CoerceTo(FieldType::kLong).AsInt32()); break;
        case 6: value = RawBytes(static_cast<float>(p.value.ToNumber())); break;
        case 7: value = RawBytes(p.value.ToNumber()); break;
        case 9:
        case 11:
          value = p.value.GetKind() == Value::Kind::kBytes ? p.value.AsBytes() : Bytes{};
          break;
        default:
          type = 10;
          value = TextBytes(generation, p.value.ToText(), false);
          break;
      }
      const bool designProperty = p.name == "Description" || p.name == "Required" || p.name == "AllowZeroLength";
      Append16(body, static_cast<uint32_t>(8 + value.size()));
      body.push_back(designProperty ? 1 : 0);
      body.push_back(type);
      Append16(body, static_cast<uint32_t>(nameIndex(p.name)));
      Append16(body, static_cast<uint32_t>(value.size()));
      body.insert(body.end(), value.begin(), value.end());
    }
    std::vector<uint8_t> chunk;
    Append32(chunk, static_cast<uint32_t>(6 + body.size()));
    Append16(chunk, b == 0 ? 0x0000 : 0x0001);
    chunk.insert(chunk.end(), body.begin(), body.end());
    chunks.push_back(std::move(chunk));
  }
  std::vector<uint8_t> nameBody;
  for (const std::string& n : names) {
    const std::vector<uint8_t> nb = TextBytes(generation, n, false);
    Append16(nameBody, static_cast<uint32_t>(nb.size()));
    nameBody.insert(nameBody.end(), nb.begin(), nb.end());
  }
  std::vector<uint8_t> blob = generation == 3 ? std::vector<uint8_t>{'K', 'K', 'D', 0}
                                              : std::vector<uint8_t>{'M', 'R', '2', 0};
  Append32(blob, static_cast<uint32_t>(6 + nameBody.size()));
  Append16(blob, 0x0080);
  blob.insert(blob.end(), nameBody.begin(), nameBody.end());
  for (const auto& c : chunks) blob.insert(blob.end(), c.begin(), c.end());
  return blob;
}

std::vector<PropertyBlock> PropertyBlocks(const TableDef& table) {
  std::vector<PropertyBlock> blocks;
  blocks.push_back({"", table.properties});
  bool any = !table.properties.empty();
  for (const Field& f : table.fields) {
    PropertyBlock b{f.name, {}};
    if (f.required) b.properties.push_back({"Required", 1, Value(true)});
    if (f.allowZeroLength) b.properties.push_back({"AllowZeroLength", 1, Value(true)});
    for (const Property& p : f.properties) b.properties.push_back(p);
    if (!b.properties.empty()) {
      any = true;
      blocks.push_back(std::move(b));
    }
  }
  if (!any) blocks.clear();
  return blocks;
}

size_t DefinitionHeaderSize(int generation) { return generation == 3 ? 43 : 63; }
size_t ColumnEntrySize(int generation) { return generation == 3 ? 18 : 25; }

std::vector<uint8_t> ColumnEntry(int generation, const JetColumn& c) {
  std::vector<uint8_t> e;
  e.push_back(c.type);
  if (generation == 4) Append32(e, kJet4DefinitionCounter);
  Append16(e, c.number);
  Append16(e, c.varIndex);
  Append16(e, c.number);
  if (generation == 4) {
    Append16(e, 0x409);  // sort order "General"
    Append16(e, 0);
    e.push_back(c.flags);
    e.push_back(c.compressible ? 0x01 : 0x00);
    Append32(e, 0);
  } else {
    Append16(e, 0);
    Append16(e, 0x409);
    Append16(e, 1252);
    e.push_back(c.flags);
  }
  Append16(e, c.fixedOffset);
  Append16(e, c.length);
  return e;
}

struct LongColumnMaps {
  uint16_t column;
  uint32_t used;
  uint32_t free;
};

// The definition as one stream: the first page whole, then what follows
// each continuation page's 8-byte header.
std::vector<uint8_t> Definition(int generation, const JetLayout& layout, bool system, uint32_t rows,
                                uint32_t usedMap, uint32_t freeMap, const std::vector<LongColumnMaps>& longMaps) {
  std::vector<uint8_t> d(DefinitionHeaderSize(generation), 0);
  d[0] = 0x02;
  d[1] = 0x01;
  const uint8_t type = system ? 0x53 : 0x4E;
  const auto cols = static_cast<uint16_t>(layout.columns.size());
  if (generation == 4) {
    Put32(&d[12], kJet4DefinitionCounter);
    Put32(&d[16], rows);
    d[24] = 0x01;
    d[40] = type;
    Put16(&d[41], cols);
    Put16(&d[43], layout.varCount);
    Put16(&d[45], cols);
    Put32(&d[55], usedMap);
    Put32(&d[59], freeMap);
  } else {
    d[2] = 'V';
    d[3] = 'C';
    Put32(&d[12], rows);
    d[20] = type;
    Put16(&d[21], cols);
    Put16(&d[23], layout.varCount);
    Put16(&d[25], cols);
    Put32(&d[35], usedMap);
    Put32(&d[39], freeMap);
  }
  for (const JetColumn& c : layout.columns) {
    const std::vector<uint8_t> e = ColumnEntry(generation, c);
    d.insert(d.end(), e.begin(), e.end());
  }
  for (const JetColumn& c : layout.columns) {
    const std::vector<uint8_t> n = NameBytes(generation, c.name);
    d.insert(d.end(), n.begin(), n.end());
  }
  for (const LongColumnMaps& m : longMaps) {
    Append16(d, m.column);
    Append32(d, m.used);
    Append32(d, m.free);
  }
  Append16(d, 0xFFFF);
  Append32(d, 0);
  Append32(d, 0);
  Put32(&d[8], static_cast<uint32_t>(d.size() - 8));
  return d;
}

size_t DefinitionSize(int generation, const JetLayout& layout) {
  size_t n = DefinitionHeaderSize(generation) + layout.columns.size() * ColumnEntrySize(generation) + 10;
  for (const JetColumn& c : layout.columns) {
    n += NameBytes(generation, c.name).size();
    if (c.type == kJetMemo || c.type == kJetOle) n += 10;
  }
  return n;
}

size_t PagesFor(size_t definition, size_t pageSize) {
  if (definition <= pageSize) return 1;
  return 1 + (definition - pageSize + (pageSize - 8) - 1) / (pageSize - 8);
}

void PutDefinition(PageFile& file, const std::vector<uint32_t>& pages, const std::vector<uint8_t>& d) {
  const size_t ps = file.Format().pageSize;
  size_t at = 0;
  for (size_t k = 0; k < pages.size(); ++k) {
    uint8_t* p = file.Page(pages[k]);
    size_t used = 0;
    if (k == 0) {
      used = std::min(ps, d.size());
      std::copy(d.begin(), d.begin() + used, p);
      at = used;
    } else {
      p[0] = 0x02;
      p[1] = 0x01;
      const size_t n = std::min(ps - 8, d.size() - at);
      std::copy(d.begin() + at, d.begin() + at + n, p + 8);
      at += n;
      used = 8 + n;
    }
    if (file.Format().generation == 3) {
      p[2] = 'V';
      p[3] = 'C';
    } else {
      Put16(p + 2, static_cast<uint32_t>(ps - used));
    }
    Put32(p + 4, k + 1 < pages.size() ? pages[k + 1] : 0);
  }
}

void Rc4(const uint8_t* key, size_t keyLen, uint8_t* data, size_t n) {
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % keyLen]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  for (size_t k = 0, i = 0, j = 0; k < n; ++k) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    data[k] ^= s[(s[i] + s[j]) & 0xFF];
  }
}

void PutDefinitionPage(uint8_t* p, int generation, base::CivilTime created) {
  static const uint8_t kStart[] = {0x00, 0x01, 0x00, 0x00};
  std::memcpy(p, kStart, 4);
  std::memcpy(p + 4, "Standard Jet DB", 16);
  Put32(p + 0x14, generation == 3 ? 0 : 1);
  // The scrambled block, in plain form first. Its first 24 bytes are as
  // Access writes them in both generations (their meaning is not known).
  static const uint8_t kPrefix[24] = {0, 1, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
  std::memcpy(p + 0x18, kPrefix, sizeof kPrefix);
  Put16(p + 0x3C, 1252);  // code page
  Put32(p + 0x3E, 0);     // database key: pages are not scrambled
  const double serial = base::ToDaySerial(created);
  if (generation == 3) {
    Put16(p + 0x3A, 0x409);
  } else {
    // The empty password is stored as its mask alone, a word of the
    // creation date repeated; the date itself follows the sort order.
    const auto day = static_cast<uint32_t>(std::floor(serial));
    for (size_t k = 0; k < 40; k += 4) Put16(p + 0x42 + k + 2, day & 0xFFFF);
    Put32(p + 0x6E, 0x409);
    std::memcpy(p + 0x72, &serial, 8);
  }
  static const uint8_t kKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
  Rc4(kKey, sizeof kKey, p + 0x18, generation == 3 ? 126 : 128);
  std::memcpy(p + kWriterMarkAt, kWriterMark, 16);
}

Field MakeField(const char* name, FieldType type, int32_t size = 0) {
  Field f;
  f.name = name;
  f.type = type;
  f.size = size == 0 ? FixedSize(type) : size;
  return f;
}

std::vector<Field> CatalogFields() {
  return {MakeField("Id", FieldType::kLong),           MakeField("ParentId", FieldType::kLong),
          MakeField("Name", FieldType::kText, 255),     MakeField("Type", FieldType::kInteger),
          MakeField("DateCreate", FieldType::kDate),    MakeField("DateUpdate", FieldType::kDate),
          MakeField("Owner", FieldType::kBinary, 255),  MakeField("Flags", FieldType::kLong),
          MakeField("Database", FieldType::kMemo),      MakeField("Connect", FieldType::kMemo),
          MakeField("ForeignName", FieldType::kText, 255), MakeField("RmtInfoShort", FieldType::kBinary, 255),
          MakeField("RmtInfoLong", FieldType::kLongBinary), MakeField("Lv", FieldType::kLongBinary),
          MakeField("LvProp", FieldType::kLongBinary),  MakeField("LvModule", FieldType::kLongBinary),
          MakeField("LvExtra", FieldType::kLongBinary)};
}


}  // namespace

struct JetCatalogEntry {
  uint32_t id;
  uint32_t parent;
  std::string name;
  int16_t type;
  uint32_t flags;
  std::vector<uint8_t> properties;  // empty: Null
};

struct JetWriter::State {
  int generation;
  base::CivilTime created;
  PageFile file;
  DataPages maps;
  std::vector<JetCatalogEntry> catalog;

  State(int g, base::CivilTime c) : generation(g), created(c), file(FormatOf(g)), maps(file, 0) {}

  // Writes one table's pages; returns its first definition page.
  uint32_t PutTable(const std::vector<Field>& fields, const std::vector<Row>& rows, bool system,
                    std::vector<uint32_t> definitionPages = {}) {
    const JetFormat& f = file.Format();
    const JetLayout layout = LayoutOf(generation, fields, system ? 0x10 : 0);
    const size_t count = PagesFor(DefinitionSize(generation, layout), f.pageSize);
    while (definitionPages.size() < count) definitionPages.push_back(file.Allocate());
    DataPages data(file, definitionPages.front());
    std::vector<std::unique_ptr<LongValues>> longs(layout.columns.size());
    for (size_t i = 0; i < layout.columns.size(); ++i) longs[i] = std::make_unique<LongValues>(&file);
    std::vector<Cell> cells(layout.columns.size());
    for (const Row& r : rows) {
      for (size_t i = 0; i < layout.columns.size(); ++i) {
        const Value& v = i < r.values.size() ? r.values[i] : Value();
        cells[i] = CellOf(generation, layout.columns[i], fields[i].type, v, *longs[i]);
      }
      const std::vector<uint8_t> row = EncodeRow(f, layout, cells);
      if (row.size() > f.MaxRow()) Raise(kErrRecordTooLarge);
      data.Add(row);
    }
    const uint32_t usedMap = maps.Add(MapRow(file, data.Pages()));
    const uint32_t freeMap = maps.Add(MapRow(file, {}));
    std::vector<LongColumnMaps> longMaps;
    for (size_t i = 0; i < layout.columns.size(); ++i) {
      const uint8_t t = layout.columns[i].type;
      if (t != kJetMemo && t != kJetOle) continue;
      longMaps.push_back({layout.columns[i].number, maps.Add(MapRow(file, longs[i]->Pages())),
                          maps.Add(MapRow(file, {}))});
    }
    PutDefinition(file, definitionPages,
                  Definition(generation, layout, system, static_cast<uint32_t>(rows.size()), usedMap, freeMap,
                             longMaps));
    return definitionPages.front();
  }
};

JetWriter::JetWriter(int generation, base::CivilTime created)
    : s_(std::make_unique<State>(generation == 3 ? 3 : 4, created)) {
  for (int i = 0; i < 3; ++i) s_->file.Allocate();  // definition page, page map, catalog
}

JetWriter::~JetWriter() = default;

void JetWriter::AddTable(const TableDef& table, const std::vector<Row>& rows) {
  const uint32_t page = s_->PutTable(table.fields, rows, false);
  const std::vector<PropertyBlock> blocks = PropertyBlocks(table);
  s_->catalog.push_back({page, kTablesId, table.name, 1, 0,
                         blocks.empty() ? std::vector<uint8_t>{} : PropertyBlob(s_->generation, blocks)});
}

void CheckRowFits(int generation, const TableDef& table, const std::vector<Value>& values) {
  const JetFormat f = FormatOf(generation);
  const JetLayout layout = LayoutOf(generation, table.fields);
  LongValues measure(nullptr);
  std::vector<Cell> cells(layout.columns.size());
  for (size_t i = 0; i < layout.columns.size(); ++i) {
    const Value& v = i < values.size() ? values[i] : Value();
    cells[i] = CellOf(generation, layout.columns[i], table.fields[i].type, v, measure);
  }
  if (EncodeRow(f, layout, cells).size() > f.MaxRow()) Raise(kErrRecordTooLarge);
}

void JetWriter::WriteTo(const fs::path& target, bool replace) {
  State& s = *s_;
  // The catalog: the containers, the database object, itself, the tables.
  std::vector<JetCatalogEntry> entries = {
      {kTablesId, kContainerRoot, "Tables", 3, kSystemFlags, {}},
      {kDatabasesId, kContainerRoot, "Databases", 3, kSystemFlags, {}},
      {kRelationshipsId, kContainerRoot, "Relationships", 3, kSystemFlags, {}},
      {kMsysDbId, kDatabasesId, "MSysDb", 2, kSystemFlags, {}},
      {2, kTablesId, "MSysObjects", 1, kSystemFlags, {}},
  };
  entries.insert(entries.end(), s.catalog.begin(), s.catalog.end());
  const std::vector<Field> fields = CatalogFields();
  std::vector<Row> rows;
  const Value now(s.created);
  for (const JetCatalogEntry& e : entries) {
    Row r;
    r.values.assign(fields.size(), Value::MakeNull());
    r.values[0] = static_cast<int32_t>(e.id);
    r.values[1] = static_cast<int32_t>(e.parent);
    r.values[2] = e.name;
    r.values[3] = e.type;
    r.values[4] = now;
    r.values[5] = now;
    r.values[7] = static_cast<int32_t>(e.flags);
    if (!e.properties.empty()) r.values[14] = Bytes(e.properties);
    rows.push_back(std::move(r));
  }
  s.PutTable(fields, rows, true, {2});
  PutDefinitionPage(s.file.Page(0), s.generation, s.created);
  {
    uint8_t* p = s.file.Page(1);
    p[0] = 0x01;
    p[1] = 0x01;
    Put16(p + 2, static_cast<uint32_t>(s.file.Format().pageSize - s.file.Format().dataHeader));
  }

  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) Raise(kErrBadPath, target.string());
  std::random_device rd;
  const fs::path temp = folder / ("." + target.filename().string() + ".tmp-" + std::to_string(rd() % 1000000));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) Raise(errno == EACCES || errno == EROFS ? kErrCannotOpen : kErrDiskIo, target.string());
  bool ok = true;
  const size_t ps = s.file.Format().pageSize;
  for (uint32_t pg = 0; pg < s.file.Count() && ok; ++pg) {
    const uint8_t* p = s.file.Page(pg);
    size_t done = 0;
    while (done < ps) {
      const ssize_t n = ::write(fd, p + done, ps - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    Raise(kErrDiskIo);
  }
  const int rc = replace ? ::rename(temp.c_str(), target.c_str())
                         : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (rc != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    if (err == EEXIST) Raise(kErrDatabaseExists);
    Raise(kErrDiskIo);
  }
}

}  // namespace fl::jet
