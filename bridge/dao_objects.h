// The DAO objects the Access bridge hands to late-bound callers: a Database
// and, through it, its TableDefs collection and each TableDef, each its own
// dispatch interface over the engine's shared database handle
// (platform/jet/dao.h).
//
// They answer as the engine's Database does: once the database is closed
// (by its Close, or by the bridge's next open of the same slot) every member
// but Name and Connect raises 3420 "Object invalid or no longer set.";
// nothing crashes. They never write anything but what Close writes.
#pragma once

#include "platform/com/variant.h"
#include "platform/jet/dao.h"

namespace fl::bridge {

// Members:
//   Database   Name, Connect (the path and connect string it was opened
//              with), Version ("3.0" or "4.0" for an Access file, "" for
//              another driver), Updatable, TableDefs, Close()
//   TableDefs  Count, Item(index from 0 | name) -> TableDef (3265 when no
//              such table)
//   TableDef   Name
// The database as a variant: its object, or Nothing when it is not open.
com::Variant DatabaseObject(const jet::Database& database);

}  // namespace fl::bridge
