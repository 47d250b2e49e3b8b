// Late-bound calls: a host, a facade or a property page reaches an object's
// properties and methods by name, as a Basic host does through a dispatch
// interface. An object describes its members once in a DispatchTable (name,
// getter, setter, method with its argument counts, help text, and the fixed
// dispatch identifier where callers bind to one); a DispatchObject binds a
// table to one object, and an object that is its own dispatch interface
// derives from SelfDispatch. A variant holds an object as a counted
// reference to its Dispatch (variant.h); WeakReference hands out one to an
// object whose owner may destroy it first.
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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"

namespace fl::com {

inline constexpr int32_t kErrMemberNotFound = 438;  // "Object doesn't support this property or method"
inline constexpr int32_t kErrWrongArgumentCount = 450;  // "Wrong number of arguments or invalid property assignment"
// "The object invoked has disconnected from its clients.": a call through a
// reference whose object is gone.
inline constexpr int32_t kErrObjectDisconnected = -2147417848;

enum class MemberKind : uint8_t { kProperty, kMethod };

struct MemberInfo {
  std::string name;
  MemberKind kind = MemberKind::kProperty;
  bool canGet = false;
  bool canPut = false;
  size_t minArgs = 0;  // methods only
  size_t maxArgs = 0;
  std::string help;
  std::optional<int32_t> dispid;  // the fixed identifier, where callers bind to one
};

// What a late-bound caller sees of an object. An object that a variant holds
// is owned by shared pointers (weak_from_this then names it).
class Dispatch : public std::enable_shared_from_this<Dispatch> {
 public:
  // The interface's name for QueryInterface (object.h).
  static constexpr const char* kIid = "IDispatch";

  virtual ~Dispatch() = default;
  virtual Variant Get(std::string_view name) = 0;
  virtual void Put(std::string_view name, const Variant& value) = 0;
  virtual Variant Call(std::string_view name, std::span<Variant> args) = 0;
  virtual const std::vector<MemberInfo>& Members() const = 0;
  // The object's class as a host's TypeName shows it ("Database").
  virtual std::string ClassName() const = 0;
};

bool SameMemberName(std::string_view a, std::string_view b);
[[noreturn]] void ThrowMemberNotFound(std::string_view name);
[[noreturn]] void ThrowWrongArgumentCount(std::string_view name);

// The name of the member with the fixed identifier `dispid`; ComError 438
// when the object has none.
std::string NameOfId(const Dispatch& object, int32_t dispid);

// A counted reference to `object` (owned by shared pointers) that does not
// keep it alive: while the object lives every call reaches it; once it is
// gone every call raises kErrObjectDisconnected and Members() is empty.
std::shared_ptr<Dispatch> WeakReference(Dispatch& object);

// The dispatch interface of an object a class library made, as a counted
// reference that releases the object when the last copy goes. ComError 430
// when the object has none (it is released).
std::shared_ptr<Dispatch> DispatchOf(ComPtr<Unknown> object);

template <class T>
class DispatchTable {
 public:
  explicit DispatchTable(std::string className = "Object") : className_(std::move(className)) {}

  const std::string& ClassName() const { return className_; }

  // Gives the member added last its fixed dispatch identifier.
  DispatchTable& WithId(int32_t dispid) {
    infos_.back().dispid = dispid;
    return *this;
  }

  using Getter = std::function<Variant(T&)>;
  using Setter = std::function<void(T&, const Variant&)>;
  using Method = std::function<Variant(T&, std::span<Variant>)>;

  DispatchTable& Property(std::string name, Getter get, Setter put = nullptr, std::string help = {}) {
    MemberInfo info{name, MemberKind::kProperty, static_cast<bool>(get), static_cast<bool>(put), 0, 0,
                    std::move(help), std::nullopt};
    entries_.push_back({std::move(get), std::move(put), nullptr});
    infos_.push_back(std::move(info));
    return *this;
  }

  DispatchTable& Function(std::string name, size_t minArgs, size_t maxArgs, Method fn,
                          std::string help = {}) {
    MemberInfo info{name, MemberKind::kMethod, true, false, minArgs, maxArgs, std::move(help),
                    std::nullopt};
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

  std::string className_;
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
  std::string ClassName() const override { return table_.ClassName(); }

 private:
  T& object_;
  const DispatchTable<T>& table_;
};

// An object that is its own dispatch interface: T derives from
// SelfDispatch<T> and gives its members in `static const DispatchTable<T>&
// Table()`.
template <class T>
class SelfDispatch : public Dispatch {
 public:
  Variant Get(std::string_view name) override { return T::Table().Get(Self(), name); }
  void Put(std::string_view name, const Variant& value) override {
    T::Table().Put(Self(), name, value);
  }
  Variant Call(std::string_view name, std::span<Variant> args) override {
    return T::Table().Call(Self(), name, args);
  }
  const std::vector<MemberInfo>& Members() const override { return T::Table().Members(); }
  std::string ClassName() const override { return T::Table().ClassName(); }

 private:
  T& Self() { return static_cast<T&>(*this); }
};

// The value of an optional argument: the argument, or `fallback` when it was
// left out (absent or Missing).
inline Variant OptionalArg(std::span<Variant> args, size_t index, const Variant& fallback) {
  if (index >= args.size() || args[index].IsMissing()) return fallback;
  return args[index];
}

}  // namespace fl::com
