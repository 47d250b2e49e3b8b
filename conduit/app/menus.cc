// Menu bars: every item's object block goes into the forms database's MENU
// record; each bar becomes an MBAR resource laid out the way the handheld
// draws its menus, with the standard edit items added to the menus that ask
// for them.
#include <algorithm>

#include "conduit/app/app_parts.h"

namespace fl::qlapp {
namespace {

// A bar resource has a 32-byte header, then one 34-byte pull-down per menu, then one 8-byte entry
// per item, then the texts.
constexpr size_t kBarHeader = 32;
constexpr size_t kPullDown = 34;
constexpr size_t kItemEntry = 8;

struct EditItem {
  const char* text;
  const char* shortcut;
  uint16_t id;
};
// These are appended after a menu's own items, in this order. The "-" entry is drawn 5 high
// instead of 11.
constexpr EditItem kEditItems[] = {
    {"Undo", "U", 300},  {"Cut", "X", 301},        {"Copy", "C", 302},     {"Paste", "P", 303},
    {"Select All", "S", 304}, {"-", "", 305}, {"Keyboard", "K", 306}, {"Graffiti Help", "G", 307},
};

}  // namespace

MenuCopy CopyMenuBars(DudInput& in, uint32_t version, uint32_t count) {
  // Each bar needs at least its tag, id and menu count (10 bytes), so a false count fails before
  // the loop.
  in.CheckCount(count, 10, "menu bars");
  MenuCopy out;
  RecordBuilder record;
  record.PutText(0, "MENU");
  // The record has an 8-byte header; its item count goes at offset 4 once every bar is read.
  record.Reserve(8);
  size_t at = 8;
  size_t items = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (in.Tag() != "MBAR") throw FormFailure{AppMessage::kMenuBarCorrupted};
    MenuBar bar;
    bar.id = in.U32();
    const uint16_t menus = in.U16();
    for (uint16_t m = 0; m < menus; ++m) {
      if (in.Tag() != "MENU") throw FormFailure{AppMessage::kMenuCorrupted};
      Menu menu;
      menu.title = in.String();
      menu.id = in.U32();
      menu.editItems = in.U16() != 0;
      const uint16_t itemCount = in.U16();
      for (uint16_t k = 0; k < itemCount; ++k) {
        if (in.Tag() != "MITM") throw FormFailure{AppMessage::kMenuItemCorrupted};
        MenuItem item;
        item.text = in.String();
        item.shortcut = in.String();
        // The file stores a 32-bit id; only its low 16 bits are kept.
        item.id = static_cast<uint16_t>(in.U32());
        const auto object = WriteObjectBlock(ReadObjectBlock(in, version), version);
        record.Put16(at, item.id);
        // The stated length includes the 4-byte id and length before the object.
        record.PutOffset16(at + 2, object.size() + 4);
        record.PutBytes(at + 4, object);
        at += 4 + object.size();
        ++items;
        menu.items.push_back(std::move(item));
      }
      bar.menus.push_back(std::move(menu));
    }
    out.bars.push_back(std::move(bar));
  }
  record.PutOffset16(4, items);
  out.record = record.Take();
  return out;
}

std::vector<uint8_t> BuildMenuBarResource(const MenuBar& bar, const base::TextMeasurer& font) {
  // The bar is copied, so adding edit items leaves the caller's bar unchanged.
  std::vector<Menu> menus = bar.menus;
  size_t itemTotal = 0;
  for (Menu& menu : menus) {
    if (menu.editItems) {
      for (const EditItem& e : kEditItems) menu.items.push_back({e.text, e.shortcut, e.id});
    }
    itemTotal += menu.items.size();
  }

  RecordBuilder b;
  b.Put16(20, 0xFFFF);
  b.Put16(26, static_cast<uint16_t>(menus.size()));
  // With 2 menus and 5 items, the items start at 32 + 68 = 100 and the texts at 100 + 40 = 140.
  size_t array = kBarHeader + kPullDown * menus.size();
  size_t text = array + kItemEntry * itemTotal;
  b.Reserve(text);

  // x is the left edge of the next title, advanced by each title's width.
  int32_t x = 4;
  for (size_t i = 0; i < menus.size(); ++i) {
    const Menu& menu = menus[i];
    int32_t width = 0;
    int32_t height = 0;
    for (const MenuItem& item : menu.items) {
      // Each item is its text width plus 9, plus 36 more when it has a shortcut. The menu takes
      // its widest item.
      width = std::max(width, font.Width(item.text) + 9 + (item.shortcut.empty() ? 0 : 36));
      height += item.text == "-" ? 5 : 11;
    }
    int32_t left = x + 2;
    // A pull-down that would pass 156 is moved left: x = 120 and width 60 give 180 > 156, so left
    // is 158 - 60 = 98. It never goes below 0.
    if (x + width > 156) left = 158 - width;
    left = std::max(left, 0);
    const int32_t titleWidth = font.Width(menu.title) + 10;

    const size_t pd = kBarHeader + kPullDown * i;
    b.Put16(pd + 4, static_cast<uint16_t>(left));
    b.Put16(pd + 6, 14);
    b.Put16(pd + 8, static_cast<uint16_t>(width));
    b.Put16(pd + 10, static_cast<uint16_t>(height));
    b.Put16(pd + 16, static_cast<uint16_t>(x));
    b.Put16(pd + 18, 0);
    b.Put16(pd + 20, static_cast<uint16_t>(titleWidth));
    b.Put16(pd + 22, 12);
    b.Put32(pd + 24, static_cast<uint32_t>(text));
    b.Put16(pd + 28, static_cast<uint16_t>(menu.items.size()));
    b.Put32(pd + 30, static_cast<uint32_t>(array));
    x += titleWidth;

    // PutZText returns the offset just past the text it wrote. Each menu's title therefore
    // precedes its item texts, and the next text follows directly.
    text = b.PutZText(text, menu.title);
    for (const MenuItem& item : menu.items) {
      b.Put16(array, item.id);
      // Only the shortcut's first byte is stored; an empty shortcut stores 0.
      b.Put8(array + 2, item.shortcut.empty() ? 0 : static_cast<uint8_t>(item.shortcut[0]));
      b.Put8(array + 3, 0);
      b.Put32(array + 4, static_cast<uint32_t>(text));
      text = b.PutZText(text, item.text);
      array += kItemEntry;
    }
  }
  return b.Take();
}

}  // namespace fl::qlapp
