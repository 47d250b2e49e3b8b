/*
 * Converts the reader's data to the bytes sent through the pipe and back: definition snapshots and
 * row frames, with every integer in host byte order. Out appends to a string. In reads from a view
 * with a sticky ok flag: once any read fails, every later read returns zero or empty and ok stays
 * false, so callers check it once after a run of reads. RowFrame keeps four bytes at the front for
 * the frame length, which Seal fills in. DecodeSnapshot must read fields in exactly the order
 * EncodeSnapshot writes them, and it rejects any bytes left over.
 */
#include "platform/jet/jet_snapshot.h"

#include <cstring>

namespace fl::jet {

namespace {

// A number as the host holds it.
template <class T>
void Append(std::string& s, T v) {
  // Writes sizeof v raw bytes, so both ends must agree on each type's size.
  char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  s.append(b, sizeof v);
}

// A text or bytes: a u32 length, then the bytes.
void AppendText(std::string& s, std::string_view t) {
  // On a little-endian host, "ab" becomes 02 00 00 00 followed by the two bytes.
  Append(s, static_cast<uint32_t>(t.size()));
  s.append(t);
}

// The kind is stored as one byte holding the enum's numeric value.
void AppendKind(std::string& s, Value::Kind k) { s.push_back(static_cast<char>(k)); }

// A value: its kind, then what it holds (nothing for Empty and Null).
void AppendValue(std::string& s, const Value& v) {
  using K = Value::Kind;
  AppendKind(s, v.GetKind());
  switch (v.GetKind()) {
    case K::kEmpty:
    case K::kNull: break;
    case K::kBool: s.push_back(v.AsBool() ? 1 : 0); break;
    case K::kByte: s.push_back(static_cast<char>(v.AsByte())); break;
    case K::kInt16: Append(s, v.AsInt16()); break;
    case K::kInt32: Append(s, v.AsInt32()); break;
    case K::kCurrency: Append(s, v.AsCurrency().tenThousandths); break;
    case K::kSingle: Append(s, v.AsSingle()); break;
    case K::kDouble: Append(s, v.AsDouble()); break;
    case K::kDate: {
      const base::CivilTime& t = v.AsDate();
      // A date is six int32 values, 24 bytes after the kind byte.
      for (int32_t x : {t.year, t.month, t.day, t.hour, t.minute, t.second}) Append(s, x);
      break;
    }
    case K::kText: AppendText(s, v.AsText()); break;
    case K::kBytes:
      AppendText(s, std::string_view(reinterpret_cast<const char*>(v.AsBytes().data()), v.AsBytes().size()));
      break;
  }
}

class Out {
 public:
  template <class T>
  void Put(T v) {
    Append(s_, v);
  }
  void Text(std::string_view t) { AppendText(s_, t); }
  void Val(const Value& v) { AppendValue(s_, v); }
  void Props(const std::vector<Property>& props) {
    Put(static_cast<uint32_t>(props.size()));
    for (const Property& p : props) {
      Text(p.name);
      // The type is written with its own size; In::Props reads it back as int16.
      Put(p.type);
      Val(p.value);
    }
  }
  std::string& Bytes() { return s_; }

 private:
  std::string s_;
};

class In {
 public:
  explicit In(std::string_view s, size_t at = 0) : s_(s), at_(at) {}
  bool ok = true;
  template <class T>
  T Get() {
    T v{};
    // Comparing against what is left, instead of adding to at_, cannot overflow, and at_ never
    // passes the end because it only advances after a check.
    if (!ok || s_.size() - at_ < sizeof v) {
      ok = false;
      return v;
    }
    std::memcpy(&v, s_.data() + at_, sizeof v);
    at_ += sizeof v;
    return v;
  }
  std::string Text() {
    const auto n = Get<uint32_t>();
    if (!ok || s_.size() - at_ < n) {
      ok = false;
      return {};
    }
    std::string t(s_.substr(at_, n));
    at_ += n;
    return t;
  }
  // A count of items each at least `least` bytes long, checked against what is left.
  uint32_t Count(size_t least) {
    const auto n = Get<uint32_t>();
    // Refuses a count that could not fit in the bytes left, so a corrupt count never causes a huge
    // resize. With 20 bytes left and least 7, at most 2 items are allowed.
    if (!ok || n > (s_.size() - at_) / least) ok = false;
    return ok ? n : 0;
  }
  // Into `v`: a text or bytes value reuses nothing but costs one copy.
  void ValInto(Value& v) {
    using K = Value::Kind;
    const auto kind = static_cast<K>(Get<uint8_t>());
    if (!ok) return;
    switch (kind) {
      case K::kNull: v = Value::MakeNull(); return;
      case K::kText: {
        std::string t = Text();
        // On a failed read, the Text case leaves `v` as it was.
        if (ok) v = std::move(t);
        return;
      }
      case K::kInt32: v = Get<int32_t>(); return;
      case K::kDouble: v = Get<double>(); return;
      default:
        // Steps back over the kind byte just read, so Val reads it again; this happens only after
        // a successful read.
        --at_;
        v = Val();
        return;
    }
  }
  size_t At() const { return at_; }
  Value Val() {
    using K = Value::Kind;
    const auto kind = static_cast<K>(Get<uint8_t>());
    switch (kind) {
      case K::kEmpty: return Value();
      case K::kNull: return Value::MakeNull();
      case K::kBool: return Get<uint8_t>() != 0;
      case K::kByte: return Get<uint8_t>();
      case K::kInt16: return Get<int16_t>();
      case K::kInt32: return Get<int32_t>();
      case K::kCurrency: return Currency{Get<int64_t>()};
      case K::kSingle: return Get<float>();
      case K::kDouble: return Get<double>();
      case K::kDate: {
        base::CivilTime t;
        for (int32_t* x : {&t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second}) *x = Get<int32_t>();
        return t;
      }
      case K::kText: return Text();
      case K::kBytes: {
        const std::string b = Text();
        return fl::jet::Bytes(b.begin(), b.end());
      }
    }
    // An unknown kind byte fails the whole read and returns Empty.
    ok = false;
    return Value();
  }
  std::vector<Property> Props() {
    // The minimum of 7 bytes per property is a 4-byte name length, a 2-byte type and a kind byte.
    std::vector<Property> props(Count(7));
    for (Property& p : props) {
      p.name = Text();
      p.type = Get<int16_t>();
      p.value = Val();
    }
    return props;
  }
  bool AtEnd() const { return at_ == s_.size(); }

 private:
  std::string_view s_;
  size_t at_ = 0;
};

}  // namespace

// Each Put writes the same kind byte and payload as AppendValue, so DecodeRow reads them back
// through In.
void RowFrame::PutNull() { AppendKind(bytes_, Value::Kind::kNull); }
void RowFrame::PutBool(bool v) {
  AppendKind(bytes_, Value::Kind::kBool);
  bytes_.push_back(v ? 1 : 0);
}
void RowFrame::PutByte(uint8_t v) {
  AppendKind(bytes_, Value::Kind::kByte);
  bytes_.push_back(static_cast<char>(v));
}
void RowFrame::PutInt16(int16_t v) {
  AppendKind(bytes_, Value::Kind::kInt16);
  Append(bytes_, v);
}
void RowFrame::PutInt32(int32_t v) {
  AppendKind(bytes_, Value::Kind::kInt32);
  Append(bytes_, v);
}
void RowFrame::PutCurrency(int64_t v) {
  AppendKind(bytes_, Value::Kind::kCurrency);
  Append(bytes_, v);
}
void RowFrame::PutSingle(float v) {
  AppendKind(bytes_, Value::Kind::kSingle);
  Append(bytes_, v);
}
void RowFrame::PutDouble(double v) {
  AppendKind(bytes_, Value::Kind::kDouble);
  Append(bytes_, v);
}
void RowFrame::PutDate(const base::CivilTime& t) {
  AppendKind(bytes_, Value::Kind::kDate);
  for (int32_t x : {t.year, t.month, t.day, t.hour, t.minute, t.second}) Append(bytes_, x);
}
void RowFrame::PutText(std::string_view utf8) {
  AppendKind(bytes_, Value::Kind::kText);
  AppendText(bytes_, utf8);
}
void RowFrame::PutBytes(const uint8_t* data, size_t size) {
  AppendKind(bytes_, Value::Kind::kBytes);
  AppendText(bytes_, std::string_view(reinterpret_cast<const char*>(data), size));
}
void RowFrame::Put(const Value& v) {
  // A row holds no Empty: a field that was never set reads as Null.
  if (v.IsEmpty()) {
    PutNull();
    return;
  }
  AppendValue(bytes_, v);
}

std::string_view RowFrame::Seal() {
  // The length excludes the four reserved bytes: a frame holding one Int32 has 5 bytes after its
  // length, so n is 5. The returned view points into bytes_ and is valid only until the next Put
  // or Clear.
  const auto n = static_cast<uint32_t>(bytes_.size() - 4);
  std::memcpy(bytes_.data(), &n, 4);
  return bytes_;
}

// Keeps the four reserved length bytes for the next Seal.
void RowFrame::Clear() { bytes_.resize(4); }

std::string EndFrame(int32_t error, std::string_view text) {
  std::string s;
  // A length word of 0 marks this as the end frame rather than a frame of rows.
  Append(s, uint32_t{0});
  Append(s, error);
  Append(s, static_cast<uint32_t>(text.size()));
  s.append(text);
  return s;
}

bool DecodeRow(std::string_view frame, size_t& at, size_t fields, std::vector<Value>& values) {
  In in(frame, at);
  values.resize(fields);
  for (size_t i = 0; i < fields && in.ok; ++i) in.ValInto(values[i]);
  if (!in.ok) return false;
  // `at` moves only when a whole row is read; after a failure, `values` may already be partly
  // overwritten.
  at = in.At();
  return true;
}

std::string EncodeSnapshot(const Snapshot& snapshot) {
  Out o;
  o.Put(snapshot.error);
  o.Text(snapshot.errorText);
  o.Put(static_cast<uint32_t>(snapshot.tables.size()));
  for (const TableSnapshot& t : snapshot.tables) {
    o.Text(t.def.name);
    o.Props(t.def.properties);
    o.Put(static_cast<uint32_t>(t.def.fields.size()));
    for (const Field& f : t.def.fields) {
      o.Text(f.name);
      o.Put(static_cast<int16_t>(f.type));
      o.Put(f.size);
      o.Put(static_cast<uint8_t>(f.required));
      o.Put(static_cast<uint8_t>(f.allowZeroLength));
      o.Props(f.properties);
    }
    o.Put(t.rows);
  }
  o.Put(static_cast<uint32_t>(snapshot.objects.size()));
  for (const ObjectDates& d : snapshot.objects) {
    o.Text(d.name);
    o.Put(d.type);
    for (const base::CivilTime& t : {d.created, d.updated}) {
      for (int32_t v : {t.year, t.month, t.day, t.hour, t.minute, t.second}) o.Put(v);
    }
  }
  // The order here must match DecodeSnapshot's reads exactly.
  return std::move(o.Bytes());
}

std::optional<Snapshot> DecodeSnapshot(std::string_view bytes) {
  In in(bytes);
  Snapshot s;
  s.error = in.Get<int32_t>();
  s.errorText = in.Text();
  s.tables.resize(in.Count(4));
  for (TableSnapshot& t : s.tables) {
    t.def.name = in.Text();
    t.def.properties = in.Props();
    t.def.fields.resize(in.Count(14));
    for (Field& f : t.def.fields) {
      f.name = in.Text();
      const auto type = in.Get<int16_t>();
      // A bad type only clears ok here; the per-table check below then returns nothing.
      if (!IsValidFieldType(type)) in.ok = false;
      f.type = static_cast<FieldType>(type);
      f.size = in.Get<int32_t>();
      f.required = in.Get<uint8_t>() != 0;
      f.allowZeroLength = in.Get<uint8_t>() != 0;
      f.properties = in.Props();
    }
    t.rows = in.Get<int64_t>();
    if (t.rows < 0) in.ok = false;
    // Stops at the first bad table instead of reading on with zeroed fields.
    if (!in.ok) return std::nullopt;
  }
  // An object needs at least 54 bytes: a 4-byte name length, a 2-byte type and twelve int32 date
  // parts.
  s.objects.resize(in.Count(54));
  for (ObjectDates& d : s.objects) {
    d.name = in.Text();
    d.type = in.Get<int16_t>();
    for (base::CivilTime* t : {&d.created, &d.updated}) {
      for (int32_t* v : {&t->year, &t->month, &t->day, &t->hour, &t->minute, &t->second}) *v = in.Get<int32_t>();
    }
    if (!in.ok) return std::nullopt;
  }
  // Trailing bytes make the whole snapshot invalid.
  if (!in.ok || !in.AtEnd()) return std::nullopt;
  return s;
}

}  // namespace fl::jet
