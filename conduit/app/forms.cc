// Forms and their controls: one record of the forms database per form, a
// 36-byte header, the form's script table, then one entry per control (a
// 36-byte header and the data of its type).
#include "conduit/app/app_parts.h"

#include <cassert>
#include <initializer_list>
#include <iterator>
#include <optional>

namespace fl::qlapp {
namespace {

constexpr size_t kFormHeader = 36;

// A control entry: a 36-byte header, then the data of its type.
constexpr size_t kTagAt = 0;         // "CTRL"
constexpr size_t kHeaderSizeAt = 4;  // 36
constexpr size_t kEntrySizeAt = 6;   // header + data, rounded up to even
constexpr size_t kTypeAt = 8;
constexpr size_t kAttributesAt = 10;
constexpr size_t kValuesAt = 14;     // six 16-bit values; the sixth from version 263
constexpr size_t kTypeValueAt = 26;  // one 16-bit value of most types, else 0
constexpr size_t kControlHeader = 36;
constexpr size_t kData = kControlHeader;
// Where a type with an object block stores the object's offset g in its
// data (the object itself stands at kData + g).
constexpr size_t kGapAtFirst = kData;      // the text-and-object type
constexpr size_t kGapAfterTwo = kData + 4;  // the types whose data opens with two values

constexpr uint32_t kAttrBitmapResource = 0x1;
// Added to the attributes of the two-value type with its fixed first value.
constexpr uint32_t kAttrFixedPair = 0x4;
// From this version a control carries its sixth value, and the script type
// its object block.
constexpr uint32_t kVersionSixValues = 263;
constexpr uint32_t kVersionScriptObject = 273;

// What the conduit knows of a control type: the layout of its data. What the
// control is on the handheld is the forms engine's business, not ours.
enum class ControlLayout {
  kNone,              // 2, 16: no data
  kValuesAndObject,   // 3, 14: a value at 26, seven values, the object at g = 16
  kText,              // 4, 5: a text
  kThreeValues,       // 6: values at 36, 26, 38
  kBitmap,            // 7: a bitmap resource reference, or one value at 26
  kTextAndObject,     // 8: g, the text, the object
  kFixedPair,         // 9: 1, then values at 26 and 38; attribute 0x4 added
  kGroups,            // 10: a value, m, g, m groups of six values, the object
  kTitledObject,      // 11: zeros, g, the text at 42, a value at 26, the object
  kTitledValues,      // 12: values at 36 and 38, g, the text at 42, a value at 26, the object
  kFlagByte,          // 13: a zero byte, a value at 26
  kFourValues,        // 15: values at 26, 36, 38, 42
  kScript,            // 17: a value, 22, a script at 58, from version 273 the object
};

std::optional<ControlLayout> LayoutOf(uint16_t type) {
  // Types 2 to 17 in order.
  static constexpr ControlLayout kByType[] = {
      ControlLayout::kNone,          ControlLayout::kValuesAndObject, ControlLayout::kText,
      ControlLayout::kText,          ControlLayout::kThreeValues,     ControlLayout::kBitmap,      // 2-7
      ControlLayout::kTextAndObject, ControlLayout::kFixedPair,       ControlLayout::kGroups,
      ControlLayout::kTitledObject,  ControlLayout::kTitledValues,    ControlLayout::kFlagByte,    // 8-13
      ControlLayout::kValuesAndObject, ControlLayout::kFourValues,    ControlLayout::kNone,
      ControlLayout::kScript,                                                                      // 14-17
  };
  constexpr uint16_t kFirst = 2;
  if (type < kFirst || type >= kFirst + std::size(kByType)) return std::nullopt;
  return kByType[type - kFirst];
}

// The offset g of the object behind a text stored at kData + 6: the six
// bytes before the text, the text and its terminator, rounded up to even.
size_t TitledGap(const std::string& text) { return (text.size() + 8) & ~size_t{1}; }

// Copies one control's data from the application file into its entry; each
// layout returns the size of the data it wrote behind the header.
class ControlCopy {
 public:
  ControlCopy(DudInput& in, uint32_t version, const std::string& resourceDbName, std::vector<HeldBitmap>& bitmaps,
              RecordBuilder& b, uint32_t& attributes)
      : in_(in), version_(version), resourceDbName_(resourceDbName), bitmaps_(bitmaps), b_(b),
        attributes_(attributes) {}

  size_t Data(ControlLayout layout) {
    switch (layout) {
      case ControlLayout::kNone: return 0;
      case ControlLayout::kValuesAndObject: return ValuesAndObject();
      case ControlLayout::kText: return Text();
      case ControlLayout::kThreeValues: return Values({kData, kTypeValueAt, kData + 2}, 4);
      case ControlLayout::kBitmap: return Bitmap();
      case ControlLayout::kTextAndObject: return TextAndObject();
      case ControlLayout::kFixedPair:
        attributes_ |= kAttrFixedPair;
        b_.Put16(kData, 1);
        return Values({kTypeValueAt, kData + 2}, 4);
      case ControlLayout::kGroups: return Groups();
      case ControlLayout::kTitledObject: return Titled({});
      case ControlLayout::kTitledValues: return Titled({kData, kData + 2});
      case ControlLayout::kFlagByte:
        b_.Put8(kData, 0);
        return Values({kTypeValueAt}, 1);
      case ControlLayout::kFourValues: return Values({kTypeValueAt, kData, kData + 2, kData + 6}, 10);
      case ControlLayout::kScript: return Script();
    }
    return 0;
  }

 private:
  // The next values of the file at these offsets, in file order.
  size_t Values(std::initializer_list<size_t> offsets, size_t dataSize) {
    for (size_t at : offsets) b_.Put16(at, in_.U16());
    return dataSize;
  }
  // Reads an object block and places it at kData + g; the data size is g +
  // the object's.
  size_t Object(size_t g) {
    const auto object = WriteObjectBlock(ReadObjectBlock(in_, version_), version_);
    b_.PutBytes(kData + g, object);
    return g + object.size();
  }
  size_t ValuesAndObject() {
    constexpr size_t kGap = 16;
    b_.Put16(kTypeValueAt, in_.U16());
    for (size_t at = kData; at < kData + 14; at += 2) b_.Put16(at, in_.U16());
    b_.Put16(kData + 14, kGap);
    return Object(kGap);
  }
  size_t Text() {
    const std::string text = in_.String();
    b_.PutZText(kData, text);
    return text.size() + 1;
  }
  // A bitmap resource: its reference "QLRL" "RSRC:<resource database>:Tbmp:<id>"
  // in the entry, its bytes held for the resource database.
  size_t Bitmap() {
    if (!(attributes_ & kAttrBitmapResource)) return Values({kTypeValueAt}, 0);
    HeldBitmap bitmap;
    bitmap.id = in_.U16();
    const uint16_t size = in_.U16();
    const auto bytes = in_.Bytes(size);
    bitmap.bytes.assign(bytes.begin(), bytes.end());
    const std::string ref = "RSRC:" + resourceDbName_ + ":Tbmp:" + std::to_string(bitmap.id);
    b_.Put16(kTypeValueAt, 0xFFFF);
    b_.Put8(kData, 0xFF);
    b_.PutOffset16(kData + 1, ref.size() + 5);
    b_.Put8(kData + 3, 0);
    b_.PutText(kData + 4, "QLRL");
    b_.PutText(kData + 8, ref);
    bitmaps_.push_back(std::move(bitmap));
    return ref.size() + 8;
  }
  size_t TextAndObject() {
    const std::string text = in_.String();
    const size_t g = (text.size() + 4) & ~size_t{1};
    b_.PutZText(kData + 2, text);
    b_.PutOffset16(kGapAtFirst, g);
    return Object(g);
  }
  size_t Groups() {
    b_.Put16(kData, in_.U16());
    const uint16_t groups = in_.U16();
    in_.CheckCount(groups, 12, "groups");
    b_.Put16(kData + 2, groups);
    const size_t g = 6 + 12 * size_t{groups};
    b_.PutOffset16(kGapAfterTwo, g);
    // The six values of a group in file order, by their place in its 12 bytes.
    static constexpr size_t kPlace[6] = {0, 2, 10, 4, 6, 8};
    for (size_t i = 0; i < groups; ++i) {
      for (size_t k = 0; k < 6; ++k) b_.Put16(kData + 6 + 12 * i + kPlace[k], in_.U16());
    }
    return Object(g);
  }
  // A text at kData + 6, a value at 26, then `values`, then the object.
  size_t Titled(std::initializer_list<size_t> values) {
    const std::string text = in_.String();
    b_.Reserve(kData + 4);
    b_.PutZText(kData + 6, text);
    b_.Put16(kTypeValueAt, in_.U16());
    Values(values, 0);
    b_.PutOffset16(kGapAfterTwo, TitledGap(text));
    return Object(TitledGap(text));
  }
  size_t Script() {
    constexpr size_t kScriptAt = 22;
    b_.Put16(kData, in_.U16());
    const auto script = WriteScript(ReadScript(in_));
    b_.Put16(kData + 2, kScriptAt);
    b_.Reserve(kData + kScriptAt);
    b_.PutBytes(kData + kScriptAt, script);
    if (version_ < kVersionScriptObject) return kScriptAt + script.size();
    const size_t g = kScriptAt + Even(script.size());
    b_.PutOffset16(kGapAfterTwo, g);
    return Object(g);
  }

  DudInput& in_;
  const uint32_t version_;
  const std::string& resourceDbName_;
  std::vector<HeldBitmap>& bitmaps_;
  RecordBuilder& b_;
  uint32_t& attributes_;
};

std::vector<uint8_t> CopyControl(DudInput& in, uint32_t version, const std::string& resourceDbName,
                                 std::vector<HeldBitmap>& bitmaps, uint16_t* typeOut) {
  const uint16_t type = in.U16();
  *typeOut = type;
  uint32_t attributes = in.U32();
  uint16_t values[6] = {};
  for (int i = 0; i < 5; ++i) values[i] = in.U16();
  if (version >= kVersionSixValues) values[5] = in.U16();

  RecordBuilder b;
  b.PutText(kTagAt, "CTRL");
  b.Put16(kHeaderSizeAt, kControlHeader);
  b.Put16(kTypeAt, type);
  for (int i = 0; i < 6; ++i) b.Put16(kValuesAt + 2 * i, values[i]);
  b.Reserve(kControlHeader);

  const std::optional<ControlLayout> layout = LayoutOf(type);
  if (!layout) throw FormFailure{AppMessage::kFormCopyFailed};
  const size_t data = ControlCopy(in, version, resourceDbName, bitmaps, b, attributes).Data(*layout);
  b.Put32(kAttributesAt, attributes);
  const size_t size = Even(kControlHeader + data);
  // The layout wrote nothing past the size the entry states: a byte beyond
  // it would be taken for the next control.
  assert(b.Size() <= size);
  b.Reserve(size);
  b.PutOffset16(kEntrySizeAt, size);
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
