// Late-bound calls: a host, a facade or a property page reaches an object's
// properties and methods by name, as a Basic host does through a dispatch
// interface. An object describes its members once in a DispatchTable (name,
// getter, setter, method with its argument counts, help text); a
// DispatchObject binds a table to one object.
//
// Names compare ignoring ASCII case. An unknown name, a put on a member
// without a setter and a get of a method without a result raise ComError 438
// "Object doesn't support this property or method"; a wrong number of
// arguments raises ComError 450. Arguments are passed by reference: a method
// may change them, as a by-reference argument of a Basic method would. What
// a member raises itself reaches the caller unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/com/variant.h"

namespace fl::com {

inline constexpr int32_t kErrMemberNotFound = 438;  // "Object doesn't support this property or method"
inline constexpr int32_t kErrWrongArgumentCount = 450;  // "Wrong number of arguments or invalid property assignment"

enum class MemberKind : uint8_t { kProperty, kMethod };

struct MemberInfo {
  std::string name;
  MemberKind kind = MemberKind::kProperty;
  bool canGet = false;
  bool canPut = false;
  size_t minArgs = 0;  // methods only
  size_t maxArgs = 0;
  std::string help;
};

// What a late-bound caller sees of an object.
class Dispatch {
 public:
  virtual ~Dispatch() = default;
  virtual Variant Get(std::string_view name) = 0;
  virtual void Put(std::string_view name, const Variant& value) = 0;
  virtual Variant Call(std::string_view name, std::span<Variant> args) = 0;
  virtual const std::vector<MemberInfo>& Members() const = 0;
};

bool SameMemberName(std::string_view a, std::string_view b);
[[noreturn]] void ThrowMemberNotFound(std::string_view name);
[[noreturn]] void ThrowWrongArgumentCount(std::string_view name);

template <class T>
class DispatchTable {
 public:
  using Getter = std::function<Variant(T&)>;
  using Setter = std::function<void(T&, const Variant&)>;
  using Method = std::function<Variant(T&, std::span<Variant>)>;

  DispatchTable& Property(std::string name, Getter get, Setter put = nullptr, std::string help = {}) {
    MemberInfo info{name, MemberKind::kProperty, static_cast<bool>(get), static_cast<bool>(put), 0, 0,
                    std::move(help)};
    entries_.push_back({std::move(get), std::move(put), nullptr});
    infos_.push_back(std::move(info));
    return *this;
  }

  DispatchTable& Function(std::string name, size_t minArgs, size_t maxArgs, Method fn,
                          std::string help = {}) {
    MemberInfo info{name, MemberKind::kMethod, true, false, minArgs, maxArgs, std::move(help)};
    entries_.push_back({nullptr, nullptr, std::move(fn)});
    infos_.push_back(std::move(info));
    return *this;
  }

  const std::vector<MemberInfo>& Members() const { return infos_; }

  Variant Get(T& object, std::string_view name) const {
    const size_t i = IndexOf(name);
    if (infos_[i].kind == MemberKind::kMethod) {
      if (infos_[i].minArgs > 0) ThrowWrongArgumentCount(name);
      return entries_[i].method(object, {});
    }
    if (!entries_[i].get) ThrowMemberNotFound(name);
    return entries_[i].get(object);
  }

  void Put(T& object, std::string_view name, const Variant& value) const {
    const size_t i = IndexOf(name);
    if (!entries_[i].put) ThrowMemberNotFound(name);
    entries_[i].put(object, value);
  }

  Variant Call(T& object, std::string_view name, std::span<Variant> args) const {
    const size_t i = IndexOf(name);
    if (infos_[i].kind == MemberKind::kProperty) {
      if (!args.empty()) ThrowWrongArgumentCount(name);
      if (!entries_[i].get) ThrowMemberNotFound(name);
      return entries_[i].get(object);
    }
    if (args.size() < infos_[i].minArgs || args.size() > infos_[i].maxArgs) {
      ThrowWrongArgumentCount(name);
    }
    return entries_[i].method(object, args);
  }

 private:
  struct Entry {
    Getter get;
    Setter put;
    Method method;
  };

  size_t IndexOf(std::string_view name) const {
    for (size_t i = 0; i < infos_.size(); ++i) {
      if (SameMemberName(infos_[i].name, name)) return i;
    }
    ThrowMemberNotFound(name);
  }

  std::vector<Entry> entries_;
  std::vector<MemberInfo> infos_;
};

// One object seen through its table. The object and the table must outlive it.
template <class T>
class DispatchObject final : public Dispatch {
 public:
  DispatchObject(T& object, const DispatchTable<T>& table) : object_(object), table_(table) {}
  Variant Get(std::string_view name) override { return table_.Get(object_, name); }
  void Put(std::string_view name, const Variant& value) override { table_.Put(object_, name, value); }
  Variant Call(std::string_view name, std::span<Variant> args) override {
    return table_.Call(object_, name, args);
  }
  const std::vector<MemberInfo>& Members() const override { return table_.Members(); }

 private:
  T& object_;
  const DispatchTable<T>& table_;
};

// The value of an optional argument: the argument, or `fallback` when it was
// left out (absent or Missing).
inline Variant OptionalArg(std::span<Variant> args, size_t index, const Variant& fallback) {
  if (index >= args.size() || args[index].IsMissing()) return fallback;
  return args[index];
}

}  // namespace fl::com
