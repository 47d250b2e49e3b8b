// DralvenCtl seen late-bound: its dispatch table (every member by name and
// by its fixed dispatch identifier). The three open methods return the
// Database as an object (dao_objects.h), Nothing when the open failed (a
// late-bound caller reads M_error, as every caller does right after the
// call).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "bridge/dralven.h"
#include "platform/com/dispatch.h"

namespace fl::bridge {

struct DispatchMember {
  int32_t dispid;
  std::string_view name;
};

// The members in the interface's order, with their identifiers.
inline constexpr DispatchMember kDispatchMembers[] = {
    {kDispMError, "M_error"},       {kDispMErrorStr, "M_errorStr"}, {kDispMTablename, "M_Tablename"},
    {kDispGetDB40, "GetDB40"},      {kDispGetDB40Old, "GetDB40Old"}, {kDispGetDB40DBF, "GetDB40DBF"},
    {kDispLetit, "Letit"},          {kDispMdbVersion, "MdbVersion"}, {kDispDbCreate, "DbCreate"},
};

// The member name of an identifier, or nullopt.
std::optional<std::string_view> MemberName(int32_t dispid);

const com::DispatchTable<DralvenCtl>& DralvenDispatchTable();

}  // namespace fl::bridge
