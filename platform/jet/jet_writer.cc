/*
 * Writes a whole Jet 3 or Jet 4 database into a new file and names it only when finished. The
 * constructor opens an unnamed O_TMPFILE file or a hidden temporary and reserves three pages that
 * Commit fills last. Tables follow one at a time through BeginTable, AddRow or AddStoredRow, and
 * EndTable. Data and long-value pages go out as they fill, while a table's definition pages are
 * allocated up front and written at EndTable, once the row count and usage maps are known. Commit
 * adds the MSysObjects catalog and the header pages, fsyncs, then links or renames the file over
 * its target.
 */
#include "platform/jet/jet_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "platform/base/journal_file.h"
#include "platform/base/recovery.h"
#include "platform/base/root.h"
#include "platform/base/temporaries.h"
#include "platform/base/win_error.h"
#include "platform/jet/error.h"
#include "platform/jet/jet_text.h"
#include "platform/jet/names.h"

namespace fl::jet {

namespace {

// 3043 naming the file and the system's cause.
[[noreturn]] void RaiseFileError(const std::filesystem::path& file, int err) {
  RaiseBecause(kErrDiskIo, file.string() + ": " + base::WinErrorFromErrno(err).text);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// Catalog ids: Commit puts the three containers under kContainerRoot, MSysDb under kDatabasesId,
// and MSysObjects and every user table under kTablesId.
constexpr uint32_t kContainerRoot = 0x0F000000;
constexpr uint32_t kTablesId = 0x0F000001;
constexpr uint32_t kDatabasesId = 0x0F000002;
constexpr uint32_t kRelationshipsId = 0x0F000003;
constexpr uint32_t kMsysDbId = 0x10000000;
constexpr uint32_t kSystemFlags = 0x80000000;
// Jet 4 keeps a number in each definition header and column entry that
// looks like a change counter; Access files show 0x659.
constexpr uint32_t kJet4DefinitionCounter = 0x659;

std::vector<uint8_t> TextBytes(int generation, const std::string& utf8, bool mayCompress) {
  return generation == 3 ? EncodeJet3Text(utf8) : EncodeJet4Text(utf8, mayCompress);
}

// A name with a prefix counting its bytes, one byte long in Jet 3 and two in Jet 4, where "Id"
// becomes 04 00 49 00 64 00. Names are never compressed.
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

// A usage map row for `pages`: type 0 (start page and bitmap) when they fit
// one window, else type 1 (pointers to 0x05 bitmap pages, written here).
std::vector<uint8_t> MapRow(PageFile& file, std::vector<uint32_t> pages) {
  const JetFormat& f = file.Format();
  const size_t bitmapBytes = f.generation == 3 ? 128 : 64;
  std::vector<uint8_t> row;
  std::sort(pages.begin(), pages.end());
  // One window covers bitmapBytes*8 pages, which is 512 in Jet 4. Pages 10 and 521 span 511 and
  // fit, so the start is 10 and page 521 sets bit 7 of bitmap byte 63. With no pages, the row
  // holds start 0 and an empty bitmap.
  if (pages.empty() || pages.back() - pages.front() < bitmapBytes * 8) {
    row.push_back(0x00);
    const uint32_t start = pages.empty() ? 0 : pages.front();
    Append32(row, start);
    row.resize(1 + 4 + bitmapBytes, 0);
    for (uint32_t p : pages) row[5 + (p - start) / 8] |= static_cast<uint8_t>(1u << ((p - start) % 8));
    return row;
  }
  // Each 0x05 page has a 4-byte header and a bitmap over the rest, so pointer k covers pages from
  // k*perPage on; a 4096-byte page covers 32736 pages. The row holds bitmapBytes/4+1 pointers, 17
  // in Jet 4.
  const size_t perPage = (f.pageSize - 4) * 8;
  const size_t entries = bitmapBytes / 4 + 1;
  std::vector<uint32_t> mapPages(entries, 0);
  for (uint32_t p : pages) {
    const size_t k = p / perPage;
    if (k >= entries) Raise(kErrRecordTooLarge);  // past the largest file of the generation
    // A map page is allocated only for a window that holds some page; the others stay 0 in the row
    // and are not released.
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
  for (uint32_t mp : mapPages) {
    Append32(row, mp);
    if (mp != 0) file.Release(mp);
  }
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
  // A name shared by several blocks is stored once, and each property refers to its name by its
  // position in the name chunk.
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
    // This is the block's name part: its own length (6 plus the name bytes), the 16-bit name
    // length, then the name, which is empty for the table's block.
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
        // Types 9 and 11 keep only a bytes value; a value of any other kind is stored empty.
        // Unlisted types become text of type 10.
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
      // Each property holds a 16-bit entry length (8 plus the value), the design flag, the type,
      // the name index, the value length, then the value.
      Append16(body, static_cast<uint32_t>(8 + value.size()));
      body.push_back(designProperty ? 1 : 0);
      body.push_back(type);
      Append16(body, static_cast<uint32_t>(nameIndex(p.name)));
      Append16(body, static_cast<uint32_t>(value.size()));
      body.insert(body.end(), value.begin(), value.end());
    }
    std::vector<uint8_t> chunk;
    Append32(chunk, static_cast<uint32_t>(6 + body.size()));
    // The first block, the table's, has type word 0 and field blocks have 1, so PropertyBlocks
    // must keep the table's block first.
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

// A field gets a block only if it has Required, AllowZeroLength or properties of its own; the two
// flags go ahead of the rest as booleans of type 1.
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
  // With no properties anywhere, the list is empty, so the table's catalog row gets Null in LvProp
  // rather than a blob of empty blocks.
  if (!any) blocks.clear();
  return blocks;
}

// These sizes must match the bytes Definition and ColumnEntry emit (Jet 4: 1+4+2+2+2+2+2+1+1+4+2+2
// = 25), because DefinitionSize counts pages from them before anything is written.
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

// For one Memo or OLE column: its number and the two rows that maps->Add returned for its used and
// free maps.
struct LongColumnMaps {
  uint16_t column;
  uint32_t used;
  uint32_t free;
};

// The definition as one stream: the first page whole, then what follows
// each continuation page's 8-byte header.
std::vector<uint8_t> Definition(int generation, const JetLayout& layout, bool system, uint32_t rows,
                                uint32_t usedMap, uint32_t freeMap, const std::vector<LongColumnMaps>& longMaps) {
  // A zero-filled header with fields at offsets set by the generation. Offset 4 stays 0 here
  // because PutDefinition writes the next-page pointer there.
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
  // After the names come one 10-byte record per long column, then a 10-byte terminator of 0xFFFF
  // and two zero words.
  for (const LongColumnMaps& m : longMaps) {
    Append16(d, m.column);
    Append32(d, m.used);
    Append32(d, m.free);
  }
  Append16(d, 0xFFFF);
  Append32(d, 0);
  Append32(d, 0);
  // Offset 8 holds the length past the first 8 bytes, so it is set last.
  Put32(&d[8], static_cast<uint32_t>(d.size() - 8));
  return d;
}

// Must equal the size Definition gives for the same layout: the 10 is the terminator, and each
// Memo or OLE column adds its 10-byte record. The size depends on the layout alone, so a table's
// pages can be counted when it begins.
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
  // The first page takes pageSize bytes and each further page pageSize-8. With 4096-byte pages, a
  // 5000-byte definition needs 1 + ceil(904/4088) = 2 pages.
  return 1 + (definition - pageSize + (pageSize - 8) - 1) / (pageSize - 8);
}

void PutDefinition(PageFile& file, const std::vector<uint32_t>& pages, const std::vector<uint8_t>& d) {
  const size_t ps = file.Format().pageSize;
  size_t at = 0;
  for (size_t k = 0; k < pages.size(); ++k) {
    uint8_t* p = file.Page(pages[k]);
    size_t used = 0;
    // The first page is the stream's first bytes whole, header included; each continuation page
    // gets its own 02 01 header and carries the stream from byte 8.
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
      // Jet 4 records the page's free bytes at offset 2, where Jet 3 writes 'VC'.
      Put16(p + 2, static_cast<uint32_t>(ps - used));
    }
    Put32(p + 4, k + 1 < pages.size() ? pages[k + 1] : 0);
  }
}

// RC4: the key schedule, then a keystream XORed over the data in place, so the same call both
// scrambles and restores.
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
  // Scrambles 126 bytes from 0x18 in Jet 3 and 128 in Jet 4, which covers the code page, key, mask
  // and date written above. The writer mark follows in plain form.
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

// Commit fills the catalog rows by position (0 Id, 1 ParentId, 2 Name, 3 Type, 4 and 5 the dates,
// 7 Flags, 14 LvProp), so this order must stay.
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

// The long values of one column, in data pages of their own ("LVAL").
class JetLongPages final : public LongValueStore {
 public:
  explicit JetLongPages(PageFile& file) : file_(file), pages_(file, kLvalOwner) {}
  // A value that fits one row is stored whole, with its length flagged by kLongOneRow. A longer
  // value becomes a chain of rows, each a 4-byte next pointer and up to maxRow-4 bytes.
  LongRef Store(size_t, std::span<const uint8_t> data) override {
    const size_t maxRow = file_.Format().MaxRow();
    if (data.size() <= maxRow) return LongRef{static_cast<uint32_t>(data.size()) | kLongOneRow, pages_.Add(data)};
    // A chain, written from its end so each row knows the next one.
    const size_t chunk = maxRow - 4;
    const size_t count = (data.size() + chunk - 1) / chunk;
    uint32_t next = 0;
    // With a maxRow of 4000, 10000 bytes take 3 rows of up to 3996 bytes each. The last row (2008
    // bytes, next 0) is added first, and the first row's pointer is returned.
    for (size_t k = count; k-- > 0;) {
      const size_t from = k * chunk;
      const size_t to = std::min(data.size(), from + chunk);
      row_.clear();
      Append32(row_, next);
      row_.insert(row_.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                  data.begin() + static_cast<std::ptrdiff_t>(to));
      next = pages_.Add(row_);
    }
    return LongRef{static_cast<uint32_t>(data.size()), next};
  }
  void Finish() { pages_.Finish(); }
  const std::vector<uint32_t>& Pages() const { return pages_.Pages(); }

 private:
  PageFile& file_;
  DataPages pages_;
  std::vector<uint8_t> row_;
};

struct JetCatalogEntry {
  uint32_t id;
  uint32_t parent;
  std::string name;
  int16_t type;
  uint32_t flags;
  std::vector<uint8_t> properties;  // empty: Null
};

// One table being written: its definition pages are held until its end,
// its data and long-value pages go out as they fill.
struct JetTableOut {
  // All definition pages are allocated here from the layout; the catalog passes {2} so that page 2
  // is its first. Only Memo and LongBinary fields get a long-value store, indexed by field
  // position.
  JetTableOut(PageFile& file, const TableDef& def, bool system, std::vector<uint32_t> definitionPages)
      : table(def), system(system), codec(file.Format().generation, def.fields, system ? 0x10 : 0),
        pages(std::move(definitionPages)) {
    const size_t count = PagesFor(DefinitionSize(file.Format().generation, codec.Layout()), file.Format().pageSize);
    while (pages.size() < count) pages.push_back(file.Allocate());
    data = std::make_unique<DataPages>(file, pages.front());
    longs.resize(def.fields.size());
    for (size_t i = 0; i < def.fields.size(); ++i) {
      if (def.fields[i].type == FieldType::kMemo || def.fields[i].type == FieldType::kLongBinary) {
        longs[i] = std::make_unique<JetLongPages>(file);
      }
    }
  }

  // Stores long values in the column's pages.
  class ColumnStore final : public LongValueStore {
   public:
    explicit ColumnStore(JetTableOut& t) : t_(t) {}
    LongRef Store(size_t column, std::span<const uint8_t> data) override {
      // column is a field index from the codec and must name a column that has a store.
      return t_.longs[column]->Store(column, data);
    }

   private:
    JetTableOut& t_;
  };

  TableDef table;
  bool system;
  RowCodec codec;
  std::vector<uint32_t> pages;  // the definition's
  std::unique_ptr<DataPages> data;
  std::vector<std::unique_ptr<JetLongPages>> longs;  // per column, Memo and OLE only
  uint32_t rows = 0;
  std::vector<uint8_t> longBuffer;
};

struct JetWriter::State {
  int generation;
  base::CivilTime created;
  fs::path target;
  int fd = -1;
  bool unnamed = false;  // an O_TMPFILE file, named at Commit
  fs::path temp;         // the hidden name it has until Commit, if any
  std::optional<PageFile> file;
  std::optional<DataPages> maps;
  std::vector<JetCatalogEntry> catalog;
  std::vector<ObjectDates> kept;
  std::unique_ptr<JetTableOut> table;
  bool committed = false;

  // After a completed Commit, fd is -1 and temp is empty, so nothing is closed or removed.
  // Otherwise the unnamed file vanishes on close, or the hidden one is unlinked.
  ~State() {
    table.reset();
    if (fd >= 0) ::close(fd);
    if (!temp.empty()) ::unlink(temp.c_str());
  }

  void Open() {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) Raise(kErrBadPath, target.string());
    base::RecoverFolder(folder);
    // A new file in the root is the user's alone.
    const mode_t mode = base::IsInsideRoot(target) ? 0600 : 0644;
    // Unnamed where the file system and /proc allow naming it later.
    if (::access("/proc/self/fd", X_OK) == 0) {
      fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
      unnamed = fd >= 0;
    }
    if (fd < 0) {
      temp = base::TemporaryNameFor(target);
      // O_EXCL and O_NOFOLLOW refuse an existing name or a symbolic link.
      fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
      if (fd < 0) {
        const int err = errno;
        // Cleared before raising, so the destructor does not unlink a file this writer did not
        // create.
        temp.clear();
        Raise(err == EACCES || err == EROFS || err == EPERM ? kErrCannotOpen : kErrDiskIo, target.string());
      }
    }
    file.emplace(FormatOf(generation), fd);
    maps.emplace(*file, 0);
  }

  void EndTable() {
    JetTableOut& t = *table;
    PageFile& f = *file;
    // The data pages are finished first so their list is complete for the used map; each free map
    // is written empty.
    t.data->Finish();
    const uint32_t usedMap = maps->Add(MapRow(f, t.data->Pages()));
    const uint32_t freeMap = maps->Add(MapRow(f, {}));
    std::vector<LongColumnMaps> longMaps;
    for (size_t i = 0; i < t.longs.size(); ++i) {
      if (!t.longs[i]) continue;
      t.longs[i]->Finish();
      longMaps.push_back({t.codec.Layout().columns[i].number, maps->Add(MapRow(f, t.longs[i]->Pages())),
                          maps->Add(MapRow(f, {}))});
    }
    // The definition is written only now, when the row count and map rows are known; then its
    // pages are released.
    PutDefinition(f, t.pages, Definition(generation, t.codec.Layout(), t.system, t.rows, usedMap, freeMap, longMaps));
    for (uint32_t p : t.pages) f.Release(p);
    // Only user tables get a catalog entry here, with the first definition page as Id; MSysObjects
    // gets its own row in Commit.
    if (!t.system) {
      const std::vector<PropertyBlock> blocks = PropertyBlocks(t.table);
      catalog.push_back({t.pages.front(), kTablesId, t.table.name, 1, 0,
                         blocks.empty() ? std::vector<uint8_t>{} : PropertyBlob(generation, blocks)});
    }
    table.reset();
  }
};

JetWriter::JetWriter(int generation, base::CivilTime created, const fs::path& target)
    : s_(std::make_unique<State>()) {
  s_->generation = generation == 3 ? 3 : 4;
  s_->created = created;
  s_->target = target;
  s_->Open();
  for (int i = 0; i < 3; ++i) s_->file->Allocate();  // definition page, page map, catalog
}

JetWriter::~JetWriter() = default;

void JetWriter::BeginTable(const TableDef& table) {
  // Beginning a table ends any table still open.
  if (s_->table) EndTable();
  if (table.fields.size() > kMaxJetColumns) Raise(kErrTooManyFields);
  s_->table = std::make_unique<JetTableOut>(*s_->file, table, false, std::vector<uint32_t>{});
}

void JetWriter::AddRow(std::span<const Value> values) {
  // A table must be open. Encode stores Memo and OLE values through ColumnStore in the column's
  // own pages and puts their references in the row.
  JetTableOut& t = *s_->table;
  JetTableOut::ColumnStore store(t);
  t.data->Add(t.codec.Encode(values, store));
  ++t.rows;
}

void JetWriter::AddStoredRow(std::span<uint8_t> row, LongValueSource& source) {
  JetTableOut& t = *s_->table;
  if (row.size() > s_->file->Format().MaxRow()) Raise(kErrRecordTooLarge);
  // The row must already be encoded in the same layout. Each long-value header (word, pointer) is
  // replaced in place with the reference to this file's copy.
  const bool whole = t.codec.ForEachLongHeader(row, [&](size_t column, uint8_t* header) {
    const LongRef ref{Get32(header), Get32(header + 4)};
    // The loaded value must have exactly the length the header word gives under kMaxLongValue;
    // anything else is raised as a disk error.
    if (!source.Load(column, ref, t.longBuffer) || t.longBuffer.size() != (ref.word & kMaxLongValue)) {
      Raise(kErrDiskIo);
    }
    const LongRef stored = t.longs[column]->Store(column, t.longBuffer);
    Put32(header, stored.word);
    Put32(header + 4, stored.pointer);
  });
  if (!whole) Raise(kErrDiskIo);
  t.data->Add(row);
  ++t.rows;
}

void JetWriter::EndTable() {
  if (s_->table) s_->EndTable();
}

void JetWriter::KeepDates(std::vector<ObjectDates> dates) { s_->kept = std::move(dates); }

void JetWriter::Commit(bool replace) {
  State& s = *s_;
  EndTable();
  PageFile& f = *s.file;
  // The catalog: the containers, the database object, itself, the tables.
  std::vector<JetCatalogEntry> entries = {
      {kTablesId, kContainerRoot, "Tables", 3, kSystemFlags, {}},
      {kDatabasesId, kContainerRoot, "Databases", 3, kSystemFlags, {}},
      {kRelationshipsId, kContainerRoot, "Relationships", 3, kSystemFlags, {}},
      {kMsysDbId, kDatabasesId, "MSysDb", 2, kSystemFlags, {}},
      {2, kTablesId, "MSysObjects", 1, kSystemFlags, {}},
  };
  // User tables follow the fixed system entries, in the order they were ended.
  entries.insert(entries.end(), s.catalog.begin(), s.catalog.end());
  TableDef catalog;
  catalog.name = "MSysObjects";
  catalog.fields = CatalogFields();
  // The catalog is a system table on page 2, the page the constructor reserved, which matches the
  // Id 2 of its own row.
  s.table = std::make_unique<JetTableOut>(f, catalog, true, std::vector<uint32_t>{2});
  const auto keptFor = [&s](std::string_view name, int16_t type) -> const ObjectDates* {
    for (const ObjectDates& d : s.kept) {
      if (d.type == type && SameName(d.name, name)) return &d;
    }
    return nullptr;
  };
  base::CivilTime fileCreated = s.created;
  std::vector<Value> values;
  for (const JetCatalogEntry& e : entries) {
    const ObjectDates* kept = keptFor(e.name, e.type);
    // A kept creation date on the MSysDb row also becomes the date in the header page.
    if (kept && e.id == kMsysDbId) fileCreated = kept->created;
    // Unset columns stay Null; without kept dates, DateCreate and DateUpdate take the writer's
    // creation time.
    values.assign(catalog.fields.size(), Value::MakeNull());
    values[0] = static_cast<int32_t>(e.id);
    values[1] = static_cast<int32_t>(e.parent);
    values[2] = e.name;
    values[3] = e.type;
    values[4] = Value(kept ? kept->created : s.created);
    values[5] = Value(kept ? kept->updated : s.created);
    values[7] = static_cast<int32_t>(e.flags);
    if (!e.properties.empty()) values[14] = Bytes(e.properties);
    AddRow(values);
  }
  // As a system table, the catalog ends without adding an entry for itself; its usage maps are
  // added before maps->Finish.
  s.EndTable();
  s.maps->Finish();
  PutDefinitionPage(f.Page(0), s.generation, fileCreated);
  {
    uint8_t* p = f.Page(1);
    p[0] = 0x01;
    p[1] = 0x01;
    Put16(p + 2, static_cast<uint32_t>(f.Format().pageSize - f.Format().dataHeader));
  }
  f.Release(0);
  f.Release(1);
  // The contents are flushed before the file gets its name, so a name is given only to synced
  // data.
  if (::fsync(s.fd) != 0) RaiseFileError(s.target, errno);
  base::testing::CommitStep("jet file written");

  // Into place: an unnamed file is linked under its final name (or, to
  // replace a file, under a hidden one first, which the rename moves).
  const fs::path& target = s.target;
  if (s.unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(s.fd);
    if (!replace) {
      // Linking the /proc path with AT_SYMLINK_FOLLOW links the open file itself. It fails with
      // EEXIST rather than overwrite, and that is reported as kErrDatabaseExists.
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST) Raise(kErrDatabaseExists);
        RaiseFileError(target, errno);
      }
    } else {
      // To replace, the file is linked under a hidden name, and the rename below moves it over the
      // target in one step.
      const fs::path temp = base::TemporaryNameFor(target);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        RaiseFileError(target, errno);
      }
      s.temp = temp;
    }
  }
  if (!s.temp.empty()) {
    // renameat2 with RENAME_NOREPLACE keeps an existing target when replace is false, whereas
    // rename replaces it.
    const int rc = replace ? ::rename(s.temp.c_str(), target.c_str())
                           : ::renameat2(AT_FDCWD, s.temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EEXIST) Raise(kErrDatabaseExists);
    if (rc != 0) RaiseFileError(target, errno);
    s.temp.clear();
  }
  base::testing::CommitStep("jet file named");
  ::close(s.fd);
  s.fd = -1;
  s.committed = true;
  // The name itself made durable.
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace fl::jet
