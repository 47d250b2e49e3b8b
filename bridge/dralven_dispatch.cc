/*
 * Builds the control's dispatch table, registering each member both under its identifier and under
 * the name kDispatchMembers gives that identifier, and answers the reverse lookup from identifier
 * to name. Each open function converts its argument to text, calls the control and wraps the
 * result with DatabaseObject. A failed open therefore yields Nothing while the error stays in
 * M_error.
 */
#include "bridge/dralven_dispatch.h"

#include "bridge/dao_objects.h"

namespace fl::bridge {

// A linear scan of the nine entries. An identifier that is not listed, such as 0x60030002, gives
// nullopt.
std::optional<std::string_view> MemberName(int32_t dispid) {
  for (const DispatchMember& m : kDispatchMembers) {
    if (m.dispid == dispid) return m.name;
  }
  return std::nullopt;
}

namespace {

// The table takes its names from kDispatchMembers, so the two never differ.
std::string Name(int32_t dispid) { return std::string(*MemberName(dispid)); }

}  // namespace

const com::DispatchTable<DralvenCtl>& DralvenDispatchTable() {
  // Built once, on first call, and shared by every DispatchObject that uses it. Members are added
  // in kDispatchMembers order, which the tests compare entry by entry.
  static const com::DispatchTable<DralvenCtl> table = [] {
    using com::Variant;
    com::DispatchTable<DralvenCtl> t("DralvenCtl");
    // Every put converts the variant through ToInt32 or ToText before it reaches the control's
    // setter.
    t.Property(
        Name(kDispMError), [](DralvenCtl& c) { return Variant(c.M_error()); },
        [](DralvenCtl& c, const Variant& v) { c.PutM_error(v.ToInt32()); }, "error number of the last open")
        .WithId(kDispMError);
    t.Property(
        Name(kDispMErrorStr), [](DralvenCtl& c) { return Variant(c.M_errorStr()); },
        [](DralvenCtl& c, const Variant& v) { c.PutM_errorStr(v.ToText()); }, "error text of the last open")
        .WithId(kDispMErrorStr);
    t.Property(
        Name(kDispMTablename), [](DralvenCtl& c) { return Variant(c.M_Tablename()); },
        [](DralvenCtl& c, const Variant& v) { c.PutM_Tablename(v.ToText()); },
        "table GetDB40Old drops after an open")
        .WithId(kDispMTablename);
    t.Function(Name(kDispGetDB40), 1, 1, [](DralvenCtl& c, std::span<Variant> a) {
      return DatabaseObject(c.GetDB40(a[0].ToText()));
    }).WithId(kDispGetDB40);
    t.Function(Name(kDispGetDB40Old), 1, 1, [](DralvenCtl& c, std::span<Variant> a) {
      return DatabaseObject(c.GetDB40Old(a[0].ToText()));
    }).WithId(kDispGetDB40Old);
    t.Function(Name(kDispGetDB40DBF), 1, 1, [](DralvenCtl& c, std::span<Variant> a) {
      return DatabaseObject(c.GetDB40DBF(a[0].ToText()));
    }).WithId(kDispGetDB40DBF);
    // Letit returns an empty Variant, as the Database's Close does.
    t.Function(Name(kDispLetit), 0, 0, [](DralvenCtl& c, std::span<Variant>) {
      c.Letit();
      return Variant();
    }).WithId(kDispLetit);
    // Property puts convert through 32 bits, so a value outside 16 bits
    // reaches the setter and raises Overflow there.
    t.Property(
        Name(kDispMdbVersion), [](DralvenCtl& c) { return Variant(c.MdbVersion()); },
        [](DralvenCtl& c, const Variant& v) { c.PutMdbVersion(v.ToInt32()); }, "0 Access 2000, else Access 97")
        .WithId(kDispMdbVersion);
    t.Property(
        Name(kDispDbCreate), [](DralvenCtl& c) { return Variant(c.DbCreate()); },
        [](DralvenCtl& c, const Variant& v) { c.PutDbCreate(v.ToInt32()); }, "nonzero: GetDB40 may create")
        .WithId(kDispDbCreate);
    return t;
  }();
  return table;
}

}  // namespace fl::bridge
