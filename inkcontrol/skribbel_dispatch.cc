// The dispatch interface _Skribbel: the ink control's ten members by name, in
// the order of the interface, as a host reaches them late-bound. Arguments
// arrive as variants and are converted to the member's types (overflow 6,
// type mismatch 13); a Boolean reads as True (-1) or False (0).
#include "inkcontrol/skribbel.h"

namespace fl::ink {
namespace {

using com::Variant;
using SkribbelTable = com::DispatchTable<Skribbel>;
using SkribbelArgs = std::span<Variant>;

SkribbelTable MakeSkribbelTable() {
  SkribbelTable t;
  t.Property("DataChanged", [](Skribbel& c) { return Variant(c.DataChanged()); },
             [](Skribbel& c, const Variant& v) { c.SetDataChanged(v.ToBool()); });
  t.Function("SaveBitmap", 1, 1,
             [](Skribbel& c, SkribbelArgs a) { return Variant(c.SaveBitmap(a[0].ToText())); },
             "Saves the pad to a bitmap file; True when it failed");
  t.Property("ShowTbox", [](Skribbel& c) { return Variant(c.ShowTbox()); },
             [](Skribbel& c, const Variant& v) { c.SetShowTbox(v.ToBool()); });
  t.Property("ShowPalette", [](Skribbel& c) { return Variant(c.ShowPalette()); },
             [](Skribbel& c, const Variant& v) { c.SetShowPalette(v.ToBool()); });
  t.Property("Skribbel", [](Skribbel& c) { return c.GetSkribbel(); },
             [](Skribbel& c, const Variant& v) { c.PutSkribbel(v); },
             "The pad as Palm bitmap bytes");
  t.Function("EraseInk", 0, 0, [](Skribbel& c, SkribbelArgs) {
    c.EraseInk();
    return Variant();
  });
  t.Property("RunTimeMenu", [](Skribbel& c) { return Variant(c.RunTimeMenu()); },
             [](Skribbel& c, const Variant& v) { c.SetRunTimeMenu(v.ToBool()); });
  t.Property("CreateColorInk", [](Skribbel& c) { return Variant(c.CreateColorInk()); },
             [](Skribbel& c, const Variant& v) { c.SetCreateColorInk(v.ToBool()); });
  t.Function("LoadBitmap", 1, 1,
             [](Skribbel& c, SkribbelArgs a) { return Variant(c.LoadBitmap(a[0].ToText())); },
             "Loads a picture file onto the pad; True when it failed");
  t.Function("ResizeInk", 2, 2, [](Skribbel& c, SkribbelArgs a) {
    c.ResizeInk(a[0].ToInt16(), a[1].ToInt16());
    return Variant();
  });
  return t;
}

}  // namespace

com::Dispatch& Skribbel::Dispatch() {
  static const SkribbelTable table = MakeSkribbelTable();
  if (!dispatch_) dispatch_ = std::make_unique<com::DispatchObject<Skribbel>>(*this, table);
  return *dispatch_;
}

}  // namespace fl::ink
