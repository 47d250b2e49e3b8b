// The object block that menu items and several control types carry: its
// header, entries, the entries' texts, then at even offsets the text block,
// the item list and the script.
#include "conduit/app/app_parts.h"

namespace fl::qlapp {
namespace {

constexpr uint16_t kObjectHasText = 0x0002;
constexpr uint16_t kEntryHasText = 0x8000;
constexpr size_t kHeaderSize = 26;
constexpr size_t kEntrySize = 16;

}  // namespace

// Reads fields in the file's order, which differs from the order WriteObjectBlock lays them out
// in. CheckCount gets each record's smallest size: an entry needs 4 + 2 + 2 + 2 + 2 = 12 bytes and
// an item 4 + 2 + 2 + 2 + 4 = 14.
ObjectBlock ReadObjectBlock(DudInput& in, uint32_t version) {
  ObjectBlock o;
  in.Skip(4);
  o.id = in.U16();
  o.flags = in.U16();
  o.x = in.U16();
  o.y = in.U16();
  o.s1 = in.String();
  o.s2 = in.String();
  o.w1 = in.U32();
  o.w2 = in.U32();
  o.z = in.U16();
  const uint16_t count = in.U16();
  in.CheckCount(count, 12, "object entries");
  for (uint16_t i = 0; i < count; ++i) {
    ObjectEntry e;
    in.Skip(4);
    e.e1 = in.U16();
    e.e2 = in.U16();
    e.flags = in.U16();
    // The top flag bit chooses a text in place of the third value; the writer tests the same bit.
    if (e.flags & kEntryHasText) {
      e.text = in.String();
    } else {
      e.e3 = in.U16();
    }
    o.entries.push_back(std::move(e));
  }
  // Items appear from version 257 and the script from 259; older files leave them empty.
  if (version >= 257) {
    const uint16_t items = in.U16();
    if (items > 0) {
      o.itemHead = in.U16();
      in.CheckCount(items, 14, "object items");
      for (uint16_t i = 0; i < items; ++i) {
        ObjectItem it;
        in.Skip(4);
        it.a = in.U16();
        it.b = in.U16();
        it.c = in.U16();
        it.d = in.U32();
        o.items.push_back(it);
      }
    }
  }
  if (version >= 259) o.script = ReadScript(in);
  return o;
}

std::vector<uint8_t> WriteObjectBlock(const ObjectBlock& o, uint32_t version) {
  RecordBuilder b;
  b.Put16(0, o.id);
  b.Put16(2, o.x);
  b.Put16(4, o.y);
  b.Put16(6, o.z);
  b.Put16(8, static_cast<uint16_t>(o.entries.size()));
  b.Put16(10, o.flags);
  // The whole entry table is sized first, so texts can start right after it: with 2 entries at 26
  // + 32 = 58.
  b.Reserve(kHeaderSize + kEntrySize * o.entries.size());

  size_t at = kHeaderSize + kEntrySize * o.entries.size();
  for (size_t i = 0; i < o.entries.size(); ++i) {
    const ObjectEntry& e = o.entries[i];
    const size_t slot = kHeaderSize + kEntrySize * i;
    b.Put16(slot, e.e1);
    b.Put16(slot + 2, e.e2);
    b.Put16(slot + 4, e.flags);
    if (e.flags & kEntryHasText) {
      b.PutOffset16(slot + 6, at);
      at = b.PutZText(at, e.text);
    } else {
      b.Put16(slot + 6, e.e3);
    }
  }
  // The text block starts at an even offset. Its 12-byte head gives the first text at 12, the
  // second at 12 + length + 1 (with s1 "x", at 14), then w1 and w2.
  if (o.flags & kObjectHasText) {
    at = Even(at);
    b.PutOffset16(12, at);
    b.Put16(at, 12);
    b.PutOffset16(at + 2, 12 + o.s1.size() + 1);
    b.Put32(at + 4, o.w1);
    b.Put32(at + 8, o.w2);
    at = b.PutZText(at + 12, o.s1);
    at = b.PutZText(at, o.s2);
  }
  // Item records are 10 bytes after a 4-byte head; header offsets 14 and 16 stay zero when there
  // are no items or no script.
  if (version >= 257 && !o.items.empty()) {
    at = Even(at);
    b.PutOffset16(14, at);
    b.Put16(at, static_cast<uint16_t>(o.items.size()));
    b.Put16(at + 2, o.itemHead);
    at += 4;
    for (const ObjectItem& it : o.items) {
      b.Put16(at, it.a);
      b.Put16(at + 2, it.b);
      b.Put16(at + 4, it.c);
      b.Put32(at + 6, it.d);
      at += 10;
    }
  }
  if (version >= 259 && !o.script.code.empty()) {
    at = Even(at);
    b.PutOffset16(16, at);
    b.PutBytes(at, WriteScript(o.script));
  }
  return b.Take();
}

}  // namespace fl::qlapp
