// The ink and PDB-object controls as a host places them by name. The control
// library Kestramil.dll registers two classes in the class registry
// (ink_library.h): "Kestramil.Skribbel" and "Kestramil.Pdb". A host makes one
// with com::CreateInstanceAs<ISkribbel> or <IPdb>; the object lives in the
// library and goes with its last reference (com::ComPtr). Each is reached
// through its default dispatch interface, _Skribbel or _Pdb: every property
// and method of the control by name (Dispatch()). Both are dual interfaces:
// the object also answers QueryInterface for the dispatch interface
// (com::Dispatch::kIid), so a host that knows only names makes one by its
// ProgID and drives it through com::DispatchOf. A host loads a control it
// places through ReadProperties with its bag (an empty bag for a new one);
// the ink control keeps five keys, the PDB-object control none.
//
// The ink control also has its face (skribbel_face.h), through which a host
// that shows it passes on the person's pointer, keys and menu choices. A
// host needs only this header: it calls the objects through their virtual
// members and never links the controls' code.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "inkcontrol/skribbel_face.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "platform/com/property_bag.h"

namespace fl::ink {

// Not inline variables: a library that refers to one by address cannot be
// unloaded.
constexpr std::string_view kSkribbelProgId = "Kestramil.Skribbel";
constexpr std::string_view kPdbProgId = "Kestramil.Pdb";

// What a host does with any control of the library.
class PlacedControl : public com::Unknown {
 public:
  // The default dispatch interface: every member by name.
  virtual com::Dispatch& Dispatch() = 0;
  // A new control (InitProperties), a loaded one (ReadProperties), and its
  // save into a bag (WriteProperties).
  virtual void InitProperties() = 0;
  virtual void ReadProperties(const com::PropertyBag& bag) = 0;
  virtual void WriteProperties(com::PropertyBag& bag) = 0;
  // The container's change of the control's size, and the size the control
  // then has (twips).
  virtual void OnContainerResize(int32_t widthTwips, int32_t heightTwips) = 0;
  virtual int32_t WidthTwips() const = 0;
  virtual int32_t HeightTwips() const = 0;
  // The container's property-change notification (the ink control raises
  // "ShowTbox", "ShowPalette", "Skribbel", "RunTimeMenu", "CreateColorInk").
  virtual void SetPropertyChanged(std::function<void(std::string_view)> notify) = 0;

 protected:
  ~PlacedControl() = default;
};

// The ink control Skribbel.
class ISkribbel : public PlacedControl {
 public:
  static constexpr const char* kIid = "_Skribbel";
  virtual SkribbelFace& Face() = 0;

 protected:
  ~ISkribbel() = default;
};

// The PDB-object control Pdb: creating one shows its message box; any size
// the container gives it comes back as 32 x 32 pixels.
class IPdb : public PlacedControl {
 public:
  static constexpr const char* kIid = "_Pdb";

 protected:
  ~IPdb() = default;
};

}  // namespace fl::ink
