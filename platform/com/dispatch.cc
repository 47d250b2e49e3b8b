/*
 * Holds the name helpers shared by every DispatchTable, a weak dispatch wrapper, and DispatchOf,
 * which adapts a class library's object into a shared Dispatch. WeakDispatch forwards each call to
 * its target only while the target still lives.
 */
#include "platform/com/dispatch.h"

#include "platform/base/text.h"
#include "platform/com/class_registry.h"

namespace fl::com {

bool SameMemberName(std::string_view a, std::string_view b) { return base::EqualsIgnoringCase(a, b); }

void ThrowMemberNotFound(std::string_view name) {
  throw ComError(kErrMemberNotFound, std::string(name),
                 "Object doesn't support this property or method");
}

void ThrowWrongArgumentCount(std::string_view name) {
  throw ComError(kErrWrongArgumentCount, std::string(name),
                 "Wrong number of arguments or invalid property assignment");
}

// A linear scan that returns the first member with this identifier. For an unknown 7, it raises
// 438 with source "#7".
std::string NameOfId(const Dispatch& object, int32_t dispid) {
  for (const MemberInfo& m : object.Members()) {
    if (m.dispid == dispid) return m.name;
  }
  ThrowMemberNotFound("#" + std::to_string(dispid));
}

namespace {

class WeakDispatch final : public Dispatch {
 public:
  // weak_from_this is empty unless the object is already owned by a shared_ptr; in that case every
  // call raises kErrObjectDisconnected. The class name is copied now so that the error can still
  // name the class after the object is gone.
  explicit WeakDispatch(Dispatch& object)
      : object_(object.weak_from_this()), className_(object.ClassName()) {}

  Variant Get(std::string_view name) override { return Live()->Get(name); }
  void Put(std::string_view name, const Variant& value) override { Live()->Put(name, value); }
  Variant Call(std::string_view name, std::span<Variant> args) override {
    return Live()->Call(name, args);
  }
  const std::vector<MemberInfo>& Members() const override {
    static const std::vector<MemberInfo> kNone;
    const std::shared_ptr<Dispatch> object = object_.lock();
    return object ? object->Members() : kNone;
  }
  std::string ClassName() const override { return className_; }

 private:
  // The returned shared_ptr keeps the object alive for the whole forwarded call, even if its last
  // owner lets go meanwhile.
  std::shared_ptr<Dispatch> Live() const {
    std::shared_ptr<Dispatch> object = object_.lock();
    if (!object) {
      throw ComError(kErrObjectDisconnected, className_,
                     "The object invoked has disconnected from its clients.");
    }
    return object;
  }

  std::weak_ptr<Dispatch> object_;
  std::string className_;
};

}  // namespace

std::shared_ptr<Dispatch> WeakReference(Dispatch& object) {
  return std::make_shared<WeakDispatch>(object);
}

std::shared_ptr<Dispatch> DispatchOf(ComPtr<Unknown> object) {
  Dispatch* dispatch = QueryAs<Dispatch>(object.get());
  if (dispatch == nullptr) {
    throw ComError(kErrNoInterface, "",
                   "Class does not support Automation or does not support expected interface");
  }
  // Detach moves the reference held by `object` into the deleter, which releases the owning object
  // once, when the last shared_ptr copy goes. On the throw above, `object` still holds that
  // reference and releases it.
  Unknown* owner = object.Detach();
  return std::shared_ptr<Dispatch>(dispatch, [owner](Dispatch*) { owner->Release(); });
}

}  // namespace fl::com
