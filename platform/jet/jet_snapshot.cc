#include "platform/jet/jet_snapshot.h"

#include <cstring>

namespace fl::jet {

namespace {

class Out {
 public:
  template <class T>
  void Put(T v) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    s_.append(b, sizeof v);
  }
  void Text(std::string_view t) {
    Put(static_cast<uint32_t>(t.size()));
    s_.append(t);
  }
  void Val(const Value& v) {
    using K = Value::Kind;
    Put(static_cast<uint8_t>(v.GetKind()));
    switch (v.GetKind()) {
      case K::kEmpty:
      case K::kNull: break;
      case K::kBool: Put(static_cast<uint8_t>(v.AsBool())); break;
      case K::kByte: Put(v.AsByte()); break;
      case K::kInt16: Put(v.AsInt16()); break;
      case K::kInt32: Put(v.AsInt32()); break;
      case K::kCurrency: Put(v.AsCurrency().tenThousandths); break;
      case K::kSingle: Put(v.AsSingle()); break;
      case K::kDouble: Put(v.AsDouble()); break;
      case K::kDate: {
        const base::CivilTime& t = v.AsDate();
        for (int32_t x : {t.year, t.month, t.day, t.hour, t.minute, t.second}) Put(x);
        break;
      }
      case K::kText: Text(v.AsText()); break;
      case K::kBytes:
        Text(std::string_view(reinterpret_cast<const char*>(v.AsBytes().data()), v.AsBytes().size()));
        break;
    }
  }
  void Props(const std::vector<Property>& props) {
    Put(static_cast<uint32_t>(props.size()));
    for (const Property& p : props) {
      Text(p.name);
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
  explicit In(std::string_view s) : s_(s) {}
  bool ok = true;
  template <class T>
  T Get() {
    T v{};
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
    if (!ok || n > (s_.size() - at_) / least) ok = false;
    return ok ? n : 0;
  }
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
    ok = false;
    return Value();
  }
  std::vector<Property> Props() {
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
    o.Put(static_cast<uint32_t>(t.rows.size()));
    for (const Row& r : t.rows) {
      for (size_t i = 0; i < t.def.fields.size(); ++i) o.Val(i < r.values.size() ? r.values[i] : Value::MakeNull());
    }
  }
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
      if (!IsValidFieldType(type)) in.ok = false;
      f.type = static_cast<FieldType>(type);
      f.size = in.Get<int32_t>();
      f.required = in.Get<uint8_t>() != 0;
      f.allowZeroLength = in.Get<uint8_t>() != 0;
      f.properties = in.Props();
    }
    const size_t width = t.def.fields.empty() ? 1 : t.def.fields.size();
    t.rows.resize(in.Count(width));
    for (size_t r = 0; r < t.rows.size() && in.ok; ++r) {
      t.rows[r].id = static_cast<int64_t>(r);
      t.rows[r].values.reserve(t.def.fields.size());
      for (size_t i = 0; i < t.def.fields.size(); ++i) t.rows[r].values.push_back(in.Val());
    }
    if (!in.ok) return std::nullopt;
  }
  if (!in.ok || !in.AtEnd()) return std::nullopt;
  return s;
}

}  // namespace fl::jet
