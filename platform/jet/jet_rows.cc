/*
 * Turns a table's fields into Jet columns and converts one row of values to and from its stored
 * bytes. The RowCodec constructor settles the generation (any value but 3 becomes 4), builds the
 * format and layout once, and records each field's type and which fields are Memo or OLE. Encode
 * fills the RowBuilder field by field and checks the finished row against MaxRow. Only after that
 * check does it hand long values that leave the row to the LongValueStore, then writes the
 * returned references into their headers. Decode runs ParseRow and rebuilds each Value, loading
 * out-of-row long values from the LongValueSource. The buffers scratch_, pending_, cells_ and
 * longScratch_ are reused from call to call.
 */
#include "platform/jet/jet_rows.h"

#include <cmath>
#include <cstring>

#include "platform/jet/error.h"
#include "platform/jet/jet_text.h"

namespace fl::jet {

namespace {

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
  // Reached only for a value outside FieldType's listed cases.
  return kJetText;
}

uint16_t LengthOf(int generation, const Field& f) {
  switch (f.type) {
    // Jet 4 Text takes two bytes per character, so a Text field of size 50 gives length 100 there
    // and 50 in Jet 3; Memo and OLE get 0 because their in-row part varies.
    case FieldType::kText: return static_cast<uint16_t>(generation == 4 ? f.size * 2 : f.size);
    case FieldType::kBinary: return static_cast<uint16_t>(f.size);
    case FieldType::kMemo:
    case FieldType::kLongBinary: return 0;
    default: return static_cast<uint16_t>(FixedSize(f.type));
  }
}

// The kind of value a field of the type holds.
Value::Kind KindOf(FieldType t) {
  // Encode compares a value's kind with this to decide whether it must be coerced first.
  switch (t) {
    case FieldType::kBoolean: return Value::Kind::kBool;
    case FieldType::kByte: return Value::Kind::kByte;
    case FieldType::kInteger: return Value::Kind::kInt16;
    case FieldType::kLong: return Value::Kind::kInt32;
    case FieldType::kCurrency: return Value::Kind::kCurrency;
    case FieldType::kSingle: return Value::Kind::kSingle;
    case FieldType::kDouble: return Value::Kind::kDouble;
    case FieldType::kDate: return Value::Kind::kDate;
    case FieldType::kText:
    case FieldType::kMemo: return Value::Kind::kText;
    case FieldType::kBinary:
    case FieldType::kLongBinary: return Value::Kind::kBytes;
  }
  return Value::Kind::kText;
}

template <class T>
void PutNumber(RowBuilder& b, size_t column, T v) {
  // Copies the host's bytes as they are, which gives Jet's little-endian order only on a
  // little-endian host.
  std::memcpy(b.Put(column, sizeof v), &v, sizeof v);  // little-endian host
}

template <class T>
T GetNumber(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

JetLayout LayoutOf(int generation, const std::vector<Field>& fields, uint8_t extraFlags) {
  std::vector<JetColumn> cols;
  cols.reserve(fields.size());
  for (const Field& f : fields) {
    JetColumn c;
    c.name = f.name;
    c.type = JetTypeOf(f.type);
    c.length = LengthOf(generation, f);
    // Every column gets flag 0x02 on top of `extraFlags`.
    c.flags = static_cast<uint8_t>(0x02 | extraFlags);
    c.compressible = generation == 4 && (f.type == FieldType::kText || f.type == FieldType::kMemo);
    cols.push_back(std::move(c));
  }
  return MakeLayout(std::move(cols));
}

// Members are built in declaration order, so format_ and layout_ already use the settled
// generation_. builder_ keeps a pointer to layout_, and copying is deleted so that pointer stays
// valid.
RowCodec::RowCodec(int generation, const std::vector<Field>& fields, uint8_t extraFlags)
    : generation_(generation == 3 ? 3 : 4),
      format_(FormatOf(generation_)),
      layout_(LayoutOf(generation_, fields, extraFlags)),
      builder_(format_, layout_),
      scratch_(fields.size()) {
  types_.reserve(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    types_.push_back(fields[i].type);
    // longColumns_ is in ascending column order, which ForEachLongHeader relies on.
    if (fields[i].type == FieldType::kMemo || fields[i].type == FieldType::kLongBinary) longColumns_.push_back(i);
  }
}

std::span<const uint8_t> RowCodec::LongBytes(size_t column, const Value& v) {
  // OLE bytes are the value's own, so the span lives only as long as `v`; Memo text is encoded
  // into the column's scratch buffer.
  if (types_[column] == FieldType::kLongBinary) return v.AsBytes();
  // Only short memos are compressed, as Access does (1,024 characters).
  std::vector<uint8_t>& s = scratch_[column];
  s.clear();
  // The 1024 limit is tested against the text's size() as AsText returns it.
  const bool compress = layout_.columns[column].compressible && v.AsText().size() <= 1024;
  AppendJetText(generation_, v.AsText(), compress, s);
  return s;
}

std::span<uint8_t> RowCodec::Encode(std::span<const Value> values, LongValueStore& longs) {
  builder_.Start();
  pending_.clear();
  Value coerced;
  for (size_t i = 0; i < types_.size(); ++i) {
    const FieldType type = types_[i];
    const Value* v = i < values.size() ? &values[i] : nullptr;
    // A missing, Null or Empty value is skipped, so its null-mask bit stays clear and it reads
    // back as Null.
    if (v == nullptr || v->IsNullOrEmpty()) continue;
    if (v->GetKind() != KindOf(type)) {
      coerced = v->CoerceTo(type);
      v = &coerced;
      // A coercion that gives Null also leaves the column Null.
      if (v->IsNull()) continue;
    }
    switch (type) {
      case FieldType::kBoolean: builder_.PutBool(i, v->AsBool()); break;
      case FieldType::kByte: *builder_.Put(i, 1) = v->AsByte(); break;
      case FieldType::kInteger: PutNumber(builder_, i, v->AsInt16()); break;
      case FieldType::kLong: PutNumber(builder_, i, v->AsInt32()); break;
      case FieldType::kCurrency: PutNumber(builder_, i, v->AsCurrency().tenThousandths); break;
      case FieldType::kSingle: PutNumber(builder_, i, v->AsSingle()); break;
      case FieldType::kDouble: PutNumber(builder_, i, v->AsDouble()); break;
      case FieldType::kDate: PutNumber(builder_, i, base::ToDaySerial(v->AsDate())); break;
      case FieldType::kBinary: builder_.Put(i, v->AsBytes()); break;
      case FieldType::kText: {
        std::vector<uint8_t>& s = scratch_[i];
        s.clear();
        // Text is compressed whenever the column is compressible, with no length limit as Memo
        // has.
        AppendJetText(generation_, v->AsText(), layout_.columns[i].compressible, s);
        builder_.Put(i, s);
        break;
      }
      case FieldType::kMemo:
      case FieldType::kLongBinary: {
        const std::span<const uint8_t> data = LongBytes(i, *v);
        if (data.size() > kMaxLongValue) Raise(kErrRecordTooLarge);
        // A value of 64 bytes or fewer goes inside the header's 12 bytes. For example, 40 bytes
        // takes 52 bytes of the row with first word 0x80000028, while 100 bytes takes only the
        // 12-byte header with word 100 and its last two words left 0 until the value is stored.
        const bool inRow = data.size() <= kInlineLongValue;
        uint8_t* h = builder_.Put(i, 12 + (inRow ? data.size() : 0));
        Put32(h, static_cast<uint32_t>(data.size()) | (inRow ? kLongInRow : 0));
        Put32(h + 4, 0);
        Put32(h + 8, 0);
        if (inRow) {
          if (!data.empty()) std::memcpy(h + 12, data.data(), data.size());
        } else if (v == &coerced) {
          // A coerced value goes with the next coercion: keep its bytes.
          scratch_[i].assign(data.begin(), data.end());
          pending_.push_back({i, scratch_[i]});
        } else {
          // An uncoerced value's bytes belong to the caller's values or to scratch_, and both
          // outlive the Store calls below.
          pending_.push_back({i, data});
        }
        break;
      }
    }
  }
  std::span<uint8_t> row = builder_.Finish();
  // The size check comes before any long value is stored, so a refused row leaves nothing in the
  // store.
  if (row.size() > format_.MaxRow()) Raise(kErrRecordTooLarge);
  if (!pending_.empty()) {
    size_t next = 0;
    // Headers arrive in ascending column order, and pending_ was filled in that order too, so one
    // forward cursor pairs each header with its data.
    ForEachLongHeader(row, [&](size_t column, uint8_t* header) {
      while (next < pending_.size() && pending_[next].column != column) ++next;
      if (next == pending_.size()) return;
      const LongRef ref = longs.Store(column, pending_[next].data);
      Put32(header, ref.word);
      Put32(header + 4, ref.pointer);
    });
  }
  return row;
}

bool RowCodec::Decode(std::span<const uint8_t> row, std::vector<Value>& out, LongValueSource& longs) {
  if (!ParseRow(format_, layout_, row, cells_)) return false;
  out.resize(types_.size());
  for (size_t i = 0; i < types_.size(); ++i) {
    const CellSpan& c = cells_[i];
    const FieldType type = types_[i];
    if (type == FieldType::kBoolean) {
      // A Boolean is only its null-mask bit: present is true and absent is false, never Null.
      out[i] = c.present;
      continue;
    }
    if (!c.present) {
      out[i] = Value::MakeNull();
      continue;
    }
    const uint8_t* p = row.data() + c.offset;
    const size_t n = c.length;
    switch (type) {
      case FieldType::kBoolean: break;
      case FieldType::kByte: out[i] = p[0]; break;
      case FieldType::kInteger: out[i] = GetNumber<int16_t>(p); break;
      case FieldType::kLong: out[i] = GetNumber<int32_t>(p); break;
      case FieldType::kCurrency: out[i] = Currency{GetNumber<int64_t>(p)}; break;
      case FieldType::kSingle: out[i] = GetNumber<float>(p); break;
      case FieldType::kDouble: out[i] = GetNumber<double>(p); break;
      case FieldType::kDate: {
        const double serial = GetNumber<double>(p);
        // A serial that is not finite or falls outside this range decodes as Null rather than
        // failing the row.
        if (!std::isfinite(serial) || serial < -657434.0 || serial >= 2958466.0) {
          out[i] = Value::MakeNull();
        } else {
          out[i] = base::FromDaySerial(serial);
        }
        break;
      }
      case FieldType::kBinary: out[i] = Bytes(p, p + n); break;
      case FieldType::kText: out[i] = DecodeJetText(generation_, p, n); break;
      case FieldType::kMemo:
      case FieldType::kLongBinary: {
        // Every long value starts with a 12-byte header. The mask strips the two form bits, so
        // word 0x80000028 gives size 40 held in the row, which then needs n of at least 52.
        if (n < 12) return false;
        const uint32_t word = Get32(p);
        const uint8_t* data = nullptr;
        size_t size = word & kMaxLongValue;
        if (word & kLongInRow) {
          if (size > n - 12) return false;
          data = p + 12;
        } else {
          // A loaded value must match the length its header records, or the row is refused.
          if (!longs.Load(i, LongRef{word, Get32(p + 4)}, longScratch_) || longScratch_.size() != size) {
            return false;
          }
          data = longScratch_.data();
        }
        if (type == FieldType::kMemo) {
          out[i] = DecodeJetText(generation_, data, size);
        } else {
          out[i] = Bytes(data, data + size);
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace fl::jet
