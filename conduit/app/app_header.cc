// The application file's header, its tables, text list, script tables and
// trailer, and the application-info block of the forms database built from
// them.
#include <algorithm>

#include "conduit/app/app_parts.h"
#include "platform/base/le_fields.h"
#include "platform/pdb/db_names.h"

namespace fl::qlapp {
namespace {

constexpr size_t kNameField = 32;       // a name of at most 31 characters, zero-padded
constexpr size_t kDirectoryStart = 116;
constexpr size_t kDirectoryEntry = 34;
constexpr size_t kTableRecord = 34;
constexpr size_t kFieldDescriptor = 44;
constexpr uint32_t kLbqe = 0x4C425145;  // "LBQE"

// Keeps at most 31 bytes of the name and reserves the full 32-byte field, so a 40-byte name is cut
// to its first 31 and the next field still starts at at + 32.
void PutName(RecordBuilder& b, size_t at, std::string_view bytes) {
  b.PutText(at, bytes.substr(0, std::min(bytes.size(), kNameField - 1)));
  b.Reserve(at + kNameField);
}

// Each field takes 32 + 2 + 2 + 2 + 6 = 44 bytes of the file, the figure handed to CheckCount
// before the loop. Its name and raw bytes are kept as they stand.
AppTable ReadTable(DudInput& in) {
  AppTable t;
  t.name = in.String();
  t.v0 = in.U32();
  t.v4 = in.U16();
  t.v6 = in.U32();
  t.v10 = in.U16();
  const uint16_t fields = in.U16();
  in.Skip(20);
  in.CheckCount(fields, 44, "fields");
  for (uint16_t i = 0; i < fields; ++i) {
    AppField f;
    const auto name = in.Bytes(32);
    std::copy(name.begin(), name.end(), f.name.begin());
    f.first = in.U16();
    const auto raw = in.Bytes(2);
    f.raw = {raw[0], raw[1]};
    f.second = in.U16();
    in.Skip(6);
    t.fields.push_back(f);
  }
  return t;
}

// The trailer: the file's last two bytes count the bytes before them that
// hold a string and a u32. It is read from its own position.
void ReadTrailer(const DudInput& in, AppHeader& h) {
  // A 100-byte file whose last two bytes hold 10 gives end 98 and a window of bytes 88 to 98; a
  // length of 99 would pass end and throw.
  if (in.Size() < 2) throw DudFileError("the file is too short for its trailer");
  const auto all = in.All();
  const size_t end = all.size() - 2;
  const size_t length = base::le::Get16(all.data() + end);
  if (length > end) {
    throw DudFileError("the trailer of " + std::to_string(length) + " bytes starts before the file");
  }
  // The window and the const parameter leave the position of `in` untouched.
  DudInput trailer = in.Window(end - length, end);
  h.trailerText = trailer.String();
  h.trailerValue = trailer.U32();
}

}  // namespace

// Each optional part is read only from the version that added it, in file order. A version 261
// file has the second-text flag, values C to E and the text list, but no F, G, script tables or
// trailer.
void ReadHeaderBody(DudInput& in, AppHeader& h) {
  const uint32_t v = h.version;
  h.valueA = in.U32();
  h.name = in.String();
  h.flags = in.U32();
  h.valueB = in.U16();
  if (v >= 258) {
    // A nonzero u16 announces the second text; zero leaves secondText empty, and then nothing is
    // written at 52 of the block.
    const uint16_t present = in.U16();
    if (present != 0) h.secondText = in.String();
  }
  if (v >= 260) {
    h.valueC = in.U16();
    h.valueD = in.U16();
    h.valueE = in.U16();
  }
  if (v >= 262) h.valueF = in.U16();
  if (v >= 272) h.valueG = in.U16();
  h.formCount = in.U32();
  h.menuBarCount = in.U32();
  const uint32_t tables = in.U32();
  in.CheckCount(tables, 36, "tables");
  for (uint32_t i = 0; i < tables; ++i) h.tables.push_back(ReadTable(in));
  if (v >= 261) {
    const uint16_t count = in.U16();
    in.CheckCount(count, 2, "texts");
    h.textList.emplace();
    for (uint16_t i = 0; i < count; ++i) h.textList->push_back(in.String());
  }
  if (v >= 277) h.script1 = ReadScriptTable(in, v);
  if (v >= 278) h.script2 = ReadScriptTable(in, v);
  // The trailer comes from the end of the file, so the position stays after the script tables,
  // where the forms begin.
  if (v >= 275) ReadTrailer(in, h);
}

// Lays out a 116-byte fixed part, a directory of 34-byte entries, each table's record with its
// 44-byte field descriptors, then the texts and scripts, whose positions go into 16-bit slots of
// the fixed part. With two tables, the first of three fields, the directory ends at 116 + 68 =
// 184; table 0 sits at 184 with fields at 218, 262 and 306, and table 1 starts at 350.
std::vector<uint8_t> BuildAppInfoBlock(const AppHeader& h, uint32_t creator, uint32_t major, uint32_t minor) {
  RecordBuilder b;
  b.PutText(0, "QLAP");
  PutName(b, 4, h.name);
  b.Put16(36, 560);
  // The u32 flags and counts keep only their low 16 bits.
  b.Put16(38, static_cast<uint16_t>(h.flags));
  b.Put16(40, static_cast<uint16_t>(h.formCount));
  b.Put16(42, static_cast<uint16_t>(h.menuBarCount));
  b.Put16(44, static_cast<uint16_t>(h.tables.size()));
  b.Put16(46, h.valueB);
  b.Put32(48, h.valueA);
  if (h.version >= 260) {
    b.Put8(54, static_cast<uint8_t>(h.valueC));
    b.Put8(55, static_cast<uint8_t>(h.valueD));
    b.Put8(56, static_cast<uint8_t>(h.valueE));
  }
  if (h.version >= 272) b.Put8(57, static_cast<uint8_t>(h.valueG));
  if (h.trailerText) {
    PutName(b, 58, *h.trailerText);
    b.Put32(90, h.trailerValue);
  }
  if (h.version >= 262) b.Put16(98, h.valueF);
  b.Reserve(kDirectoryStart);

  // The table directory, then each table's record.
  const uint32_t tableCreator = (h.flags & kFlagTablesUseLbqe) ? kLbqe : creator;
  size_t at = kDirectoryStart + kDirectoryEntry * h.tables.size();
  b.Reserve(at);
  for (size_t i = 0; i < h.tables.size(); ++i) {
    const AppTable& t = h.tables[i];
    const size_t entry = kDirectoryStart + kDirectoryEntry * i;
    PutName(b, entry, TableDbNameInCodePage(t.name, tableCreator, major, minor));
    b.PutOffset16(entry + 32, at);
    b.Put32(at, t.v0);
    b.Put16(at + 4, t.v4);
    b.Put32(at + 6, t.v6);
    b.Put16(at + 10, t.v10);
    b.Put16(at + 12, static_cast<uint16_t>(t.fields.size()));
    // The table's values fill 14 of its 34 bytes; the first field descriptor starts at at + 34.
    b.Reserve(at + kTableRecord);
    size_t field = at + kTableRecord;
    for (const AppField& f : t.fields) {
      b.PutBytes(field, f.name);
      b.Put16(field + 32, f.first);
      b.PutBytes(field + 34, f.raw);
      b.Put16(field + 36, f.second);
      b.Reserve(field + kFieldDescriptor);
      field += kFieldDescriptor;
    }
    at = field;
  }

  // The text list: a slot of four bytes per text holding the distance from
  // the slot to its text, the texts with their terminators, one more zero.
  if (h.textList) {
    at = Even(at);
    const auto& texts = *h.textList;
    b.Put16(94, static_cast<uint16_t>(texts.size()));
    b.PutOffset16(96, at);
    size_t text = at + 4 * texts.size();
    b.Reserve(text);
    for (size_t i = 0; i < texts.size(); ++i) {
      // With texts "A" and "BC" at 400, the slots are 400 and 404; "A" lands at 408, so slot 0
      // holds 8, and "BC" lands at 410, so slot 1 holds 6. The closing zero goes at 413.
      b.PutOffset16(at + 4 * i, text - (at + 4 * i));
      text = b.PutZText(text, texts[i]);
    }
    b.Put8(text, 0);
    at = Even(text + 1);
    b.Reserve(at);
  }
  if (h.secondText) {
    b.PutOffset16(52, at);
    at = b.PutZText(at, *h.secondText);
  }
  if (h.script1) {
    b.PutOffset16(100, at);
    const auto bytes = WriteScriptTable(*h.script1);
    b.PutBytes(at, bytes);
    // The second script table is the last part, so `at` is not moved past it.
    at += bytes.size();
  }
  if (h.script2) {
    b.PutOffset16(102, at);
    b.PutBytes(at, WriteScriptTable(*h.script2));
  }
  return b.Take();
}

}  // namespace fl::qlapp
