// Forms and their controls: one record of the forms database per form, a
// 36-byte header, the form's script table, then one entry per control (a
// 36-byte header and the data of its type).
#include "conduit/app/app_parts.h"

namespace fl::qlapp {
namespace {

constexpr size_t kFormHeader = 36;
constexpr size_t kControlHeader = 36;
constexpr uint32_t kAttrBitmapResource = 0x1;
constexpr uint32_t kAttrType9 = 0x4;

// Reads an object block and places it at 36 + g; the data size g + object.
size_t PlaceObject(DudInput& in, uint32_t version, RecordBuilder& b, size_t g) {
  const auto object = WriteObjectBlock(ReadObjectBlock(in, version), version);
  b.PutBytes(kControlHeader + g, object);
  return g + object.size();
}

// The data offset g of controls with a text at 42.
size_t TextGap(const std::string& text) { return (text.size() + 8) & ~size_t{1}; }

std::vector<uint8_t> CopyControl(DudInput& in, uint32_t version, const std::string& resourceDbName,
                                 std::vector<HeldBitmap>& bitmaps, uint16_t* typeOut) {
  const uint16_t type = in.U16();
  *typeOut = type;
  uint32_t attributes = in.U32();
  uint16_t values[6] = {};
  for (int i = 0; i < 5; ++i) values[i] = in.U16();
  if (version >= 263) values[5] = in.U16();

  RecordBuilder b;
  b.PutText(0, "CTRL");
  b.Put16(4, kControlHeader);
  b.Put16(8, type);
  for (int i = 0; i < 6; ++i) b.Put16(14 + 2 * i, values[i]);
  b.Reserve(kControlHeader);

  size_t data = 0;
  switch (type) {
    case 2:
    case 16:
      break;
    case 3:
    case 14: {
      b.Put16(26, in.U16());
      for (size_t at = 36; at <= 48; at += 2) b.Put16(at, in.U16());
      b.Put16(50, 16);
      data = PlaceObject(in, version, b, 16);
      break;
    }
    case 4:
    case 5: {
      const std::string text = in.String();
      b.PutZText(36, text);
      data = text.size() + 1;
      break;
    }
    case 6: {
      b.Put16(36, in.U16());
      b.Put16(26, in.U16());
      b.Put16(38, in.U16());
      data = 4;
      break;
    }
    case 7:
      if (attributes & kAttrBitmapResource) {
        HeldBitmap bitmap;
        bitmap.id = in.U16();
        const uint16_t size = in.U16();
        const auto bytes = in.Bytes(size);
        bitmap.bytes.assign(bytes.begin(), bytes.end());
        const std::string ref = "RSRC:" + resourceDbName + ":Tbmp:" + std::to_string(bitmap.id);
        b.Put16(26, 0xFFFF);
        b.Put8(36, 0xFF);
        b.PutOffset16(37, ref.size() + 5);
        b.Put8(39, 0);
        b.PutText(40, "QLRL");
        b.PutText(44, ref);
        data = ref.size() + 8;
        bitmaps.push_back(std::move(bitmap));
      } else {
        b.Put16(26, in.U16());
      }
      break;
    case 8: {
      const std::string text = in.String();
      const size_t g = (text.size() + 4) & ~size_t{1};
      b.PutZText(38, text);
      b.PutOffset16(36, g);
      data = PlaceObject(in, version, b, g);
      break;
    }
    case 9: {
      attributes |= kAttrType9;
      b.Put16(36, 1);
      b.Put16(26, in.U16());
      b.Put16(38, in.U16());
      data = 4;
      break;
    }
    case 10: {
      b.Put16(36, in.U16());
      const uint16_t groups = in.U16();
      in.CheckCount(groups, 12, "groups");
      b.Put16(38, groups);
      const size_t g = 6 + 12 * size_t{groups};
      b.PutOffset16(40, g);
      static constexpr size_t kPlace[6] = {0, 2, 10, 4, 6, 8};
      for (size_t i = 0; i < groups; ++i) {
        for (size_t k = 0; k < 6; ++k) b.Put16(42 + 12 * i + kPlace[k], in.U16());
      }
      data = PlaceObject(in, version, b, g);
      break;
    }
    case 11: {
      const std::string text = in.String();
      b.Reserve(40);
      b.PutZText(42, text);
      b.Put16(26, in.U16());
      b.PutOffset16(40, TextGap(text));
      data = PlaceObject(in, version, b, TextGap(text));
      break;
    }
    case 12: {
      const std::string text = in.String();
      b.PutZText(42, text);
      b.Put16(26, in.U16());
      b.Put16(36, in.U16());
      b.Put16(38, in.U16());
      b.PutOffset16(40, TextGap(text));
      data = PlaceObject(in, version, b, TextGap(text));
      break;
    }
    case 13:
      b.Put8(36, 0);
      b.Put16(26, in.U16());
      data = 1;
      break;
    case 15:
      b.Put16(26, in.U16());
      b.Put16(36, in.U16());
      b.Put16(38, in.U16());
      b.Put16(42, in.U16());
      data = 10;
      break;
    case 17: {
      b.Put16(36, in.U16());
      const auto script = WriteScript(ReadScript(in));
      b.Put16(38, 22);
      b.Reserve(58);
      b.PutBytes(58, script);
      data = 22 + script.size();
      if (version >= 273) {
        const size_t g = 22 + Even(script.size());
        b.PutOffset16(40, g);
        data = PlaceObject(in, version, b, g);
      }
      break;
    }
    default:
      throw FormFailure{AppMessage::kFormCopyFailed};
  }
  b.Put32(10, attributes);
  const size_t size = Even(kControlHeader + data);
  b.Reserve(size);
  b.PutOffset16(6, size);
  return b.Take();
}

}  // namespace

std::vector<uint8_t> CopyForm(DudInput& in, uint32_t version, const std::string& resourceDbName,
                              std::vector<HeldBitmap>& bitmaps, std::vector<ControlSummary>* controls) {
  if (in.Tag() != "FORM") throw FormFailure{AppMessage::kCorrupted};
  try {
    RecordBuilder b;
    b.PutText(0, "FORM");
    b.Put16(10, in.U16());
    b.Put16(12, in.U16());
    b.Put16(4, in.U16());
    b.Put16(14, in.U16());
    b.Reserve(kFormHeader);
    size_t at = kFormHeader;
    if (version >= 259) {
      const auto table = WriteScriptTable(ReadScriptTable(in, version));
      b.Put16(16, kFormHeader);
      b.PutBytes(at, table);
      at += table.size();
    }
    const uint32_t count = in.U32();
    b.Put16(6, static_cast<uint16_t>(count));
    b.Put16(8, static_cast<uint16_t>(count));
    b.PutOffset16(18, at);
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t type = 0;
      const auto entry = CopyControl(in, version, resourceDbName, bitmaps, &type);
      b.PutBytes(at, entry);
      at += entry.size();
      if (controls) controls->push_back({type, static_cast<uint16_t>(entry.size())});
    }
    return b.Take();
  } catch (const RecordOverflow&) {
    throw FormFailure{AppMessage::kFormCopyFailed};
  }
}

}  // namespace fl::qlapp
