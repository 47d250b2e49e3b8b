// The dispatch interface _Pdb: the PDB-object control's members by name, in
// the order of the interface. An indexed property takes its index as its
// first argument and, to be assigned, the value as its second.
#include "inkcontrol/pdb_control.h"

namespace fl::ink {
namespace {

using com::Variant;
using PdbTable = com::DispatchTable<PdbControl>;
using PdbArgs = std::span<Variant>;

// An indexed property: read with (index), assigned with (index, value).
template <class Get, class Let>
void Indexed(PdbTable& t, const char* name, Get get, Let let) {
  // Registered with one or two arguments: one reads and two assign. Both branches must return
  // Variant for the lambda's return type to be deduced, which is why each getter passed in wraps
  // its result in Variant.
  t.Function(name, 1, 2, [get, let](PdbControl& c, PdbArgs a) {
    if (a.size() == 1) return get(c, a[0].ToInt32());
    // The value arrives as a Variant, and the let lambda converts it to the type its setter takes.
    let(c, a[0].ToInt32(), a[1]);
    return Variant();
  });
}

// No entry captures a control: each lambda takes the control as an argument, so one table serves
// every PdbControl.
PdbTable MakePdbTable() {
  PdbTable t;
  Indexed(
      t, "Record", [](PdbControl& c, int32_t i) { return c.Record(i); },
      [](PdbControl& c, int32_t i, const Variant& v) { c.SetRecord(i, v); });
  // These three properties and DBCLose are the only table members that reach no RequireOpen or
  // RequireClosed check. They store whatever text the Variant converts to.
  t.Property("DbName", [](PdbControl& c) { return Variant(c.DbName()); },
             [](PdbControl& c, const Variant& v) { c.SetDbName(v.ToText()); });
  t.Property("DbType", [](PdbControl& c) { return Variant(c.DbType()); },
             [](PdbControl& c, const Variant& v) { c.SetDbType(v.ToText()); });
  t.Property("DbCreator", [](PdbControl& c) { return Variant(c.DbCreator()); },
             [](PdbControl& c, const Variant& v) { c.SetDbCreator(v.ToText()); });
  t.Property("DbCreationDate", [](PdbControl& c) { return Variant(c.DbCreationDate()); },
             [](PdbControl& c, const Variant& v) { c.SetDbCreationDate(v.ToDouble()); });
  t.Property("DbModificationDate", [](PdbControl& c) { return Variant(c.DbModificationDate()); },
             [](PdbControl& c, const Variant& v) { c.SetDbModificationDate(v.ToDouble()); });
  t.Function("RecCount", 0, 0, [](PdbControl& c, PdbArgs) { return Variant(c.RecCount()); });
  Indexed(
      t, "RecAttributes", [](PdbControl& c, int32_t i) { return Variant(c.RecAttributes(i)); },
      [](PdbControl& c, int32_t i, const Variant& v) { c.SetRecAttributes(i, v.ToInt32()); });
  Indexed(
      t, "RecCategory", [](PdbControl& c, int32_t i) { return Variant(c.RecCategory(i)); },
      [](PdbControl& c, int32_t i, const Variant& v) { c.SetRecCategory(i, v.ToInt16()); });
  Indexed(
      t, "RecUniqueID", [](PdbControl& c, int32_t i) { return Variant(c.RecUniqueID(i)); },
      [](PdbControl& c, int32_t i, const Variant& v) { c.SetRecUniqueID(i, v.ToInt32()); });
  t.Property("DbAttributes", [](PdbControl& c) { return Variant(c.DbAttributes()); },
             [](PdbControl& c, const Variant& v) { c.SetDbAttributes(v.ToInt32()); });
  t.Function("RecAddnew", 0, 0, [](PdbControl& c, PdbArgs) { return Variant(c.RecAddnew()); });
  // The file name is passed as text. While no database is open, the call returns NoError.
  t.Function("OpenPdbFile", 1, 1,
             [](PdbControl& c, PdbArgs a) { return Variant(c.OpenPdbFile(a[0].ToText())); });
  t.Function("SavePdbFile", 1, 1,
             [](PdbControl& c, PdbArgs a) { return Variant(c.SavePdbFile(a[0].ToText())); });
  t.Function("RecSwapRecords", 2, 2, [](PdbControl& c, PdbArgs a) {
    return Variant(c.RecSwapRecords(a[0].ToInt32(), a[1].ToInt32()));
  });
  t.Function("RecDelete", 1, 1,
             [](PdbControl& c, PdbArgs a) { return Variant(c.RecDelete(a[0].ToInt32())); });
  t.Function("RecInsert", 1, 1,
             [](PdbControl& c, PdbArgs a) { return Variant(c.RecInsert(a[0].ToInt32())); });
  t.Function("AppInfoSize", 0, 0, [](PdbControl& c, PdbArgs) { return Variant(c.AppInfoSize()); });
  t.Function("RecSize", 1, 1,
             [](PdbControl& c, PdbArgs a) { return Variant(c.RecSize(a[0].ToInt32())); });
  t.Function("DBCreateNew", 0, 0, [](PdbControl& c, PdbArgs) { return Variant(c.DBCreateNew()); });
  t.Function("DBCLose", 0, 0, [](PdbControl& c, PdbArgs) { return Variant(c.DBCLose()); });
  // AppInfo passes the Variant through unconverted in both directions.
  t.Property("AppInfo", [](PdbControl& c) { return c.AppInfo(); },
             [](PdbControl& c, const Variant& v) { c.SetAppInfo(v); });
  return t;
}

}  // namespace

com::Dispatch& PdbControl::Dispatch() {
  // The table is built once, on the first call from any control, and then shared. C++ runs this
  // initialisation only once even when threads race.
  static const PdbTable table = MakePdbTable();
  // The dispatch object is made on first use and kept in dispatch_, so later calls return the same
  // object. It refers to this control, which owns it and so outlives it.
  if (!dispatch_) dispatch_ = std::make_unique<com::DispatchObject<PdbControl>>(*this, table);
  return *dispatch_;
}

}  // namespace fl::ink
