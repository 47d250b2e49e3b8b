// The objects the class factory makes: each holds its control and answers
// for its interface and for the dispatch interface (ink_objects.h).
#include "inkcontrol/ink_objects.h"

#include <cstring>
#include <string>

#include "inkcontrol/ink_library.h"
#include "inkcontrol/pdb_control.h"
#include "inkcontrol/skribbel.h"
#include "platform/base/text.h"

namespace fl::ink {
namespace {

class SkribbelObject final : public ISkribbel {
 public:
  // The dispatch interface is made with the object, so QueryInterface never
  // allocates.
  explicit SkribbelObject(std::string libraryFolder) : control_(std::move(libraryFolder)) {
    control_.Dispatch();
  }

  // _Skribbel is a dual interface: it also answers as the dispatch interface
  // a late-bound host asks for.
  void* QueryInterface(const char* iid) noexcept override {
    if (std::strcmp(iid, kIid) == 0) return static_cast<ISkribbel*>(this);
    if (std::strcmp(iid, com::Dispatch::kIid) == 0) return &control_.Dispatch();
    return nullptr;
  }
  void Release() noexcept override { delete this; }

  com::Dispatch& Dispatch() override { return control_.Dispatch(); }
  void InitProperties() override { control_.InitProperties(); }
  void ReadProperties(const com::PropertyBag& bag) override { control_.ReadProperties(bag); }
  void WriteProperties(com::PropertyBag& bag) override { control_.WriteProperties(bag); }
  void OnContainerResize(int32_t widthTwips, int32_t heightTwips) override {
    control_.OnContainerResize(widthTwips, heightTwips);
  }
  int32_t WidthTwips() const override { return control_.WidthTwips(); }
  int32_t HeightTwips() const override { return control_.HeightTwips(); }
  void SetPropertyChanged(std::function<void(std::string_view)> notify) override {
    control_.SetPropertyChanged(std::move(notify));
  }
  SkribbelFace& Face() override { return control_; }

 private:
  Skribbel control_;
};

class PdbObject final : public IPdb {
 public:
  // Sited in its container, the control takes its one size at once.
  PdbObject() {
    control_.OnResize(kTwipsPerPixel, kTwipsPerPixel);
    control_.Dispatch();
  }

  // _Pdb is a dual interface, as _Skribbel is.
  void* QueryInterface(const char* iid) noexcept override {
    if (std::strcmp(iid, kIid) == 0) return static_cast<IPdb*>(this);
    if (std::strcmp(iid, com::Dispatch::kIid) == 0) return &control_.Dispatch();
    return nullptr;
  }
  void Release() noexcept override { delete this; }

  com::Dispatch& Dispatch() override { return control_.Dispatch(); }
  // The control keeps nothing in a bag.
  void InitProperties() override {}
  void ReadProperties(const com::PropertyBag&) override {}
  void WriteProperties(com::PropertyBag&) override {}
  void OnContainerResize(int32_t, int32_t) override {
    control_.OnResize(kTwipsPerPixel, kTwipsPerPixel);
  }
  int32_t WidthTwips() const override { return control_.WidthTwips(); }
  int32_t HeightTwips() const override { return control_.HeightTwips(); }
  // The control raises no change notification.
  void SetPropertyChanged(std::function<void(std::string_view)>) override {}

 private:
  PdbControl control_;
};

}  // namespace

com::Unknown* NewControlObject(std::string_view progId, std::string libraryFolder) {
  if (base::EqualsIgnoringCase(progId, kSkribbelProgId)) {
    return static_cast<ISkribbel*>(new SkribbelObject(std::move(libraryFolder)));
  }
  if (base::EqualsIgnoringCase(progId, kPdbProgId)) return static_cast<IPdb*>(new PdbObject());
  return nullptr;
}

}  // namespace fl::ink
