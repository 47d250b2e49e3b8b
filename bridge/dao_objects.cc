/*
 * Wraps an open engine database as late-bound objects: DatabaseObject makes a Database dispatch
 * object, its TableDefs property makes a TableDefs collection, and that collection's Item makes a
 * TableDef. Each object keeps its own copy of the jet::Database handle and asks the engine again
 * on every member read, so once the handle is closed anywhere, later reads raise from the engine.
 * Each class builds its dispatch table once, in a function-local static, and all its instances
 * share it.
 */
#include "bridge/dao_objects.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/com/dispatch.h"
#include "platform/jet/error.h"

namespace fl::bridge {

namespace {

using com::Variant;
using Args = std::span<Variant>;

class TableDefObject final : public com::SelfDispatch<TableDefObject> {
 public:
  TableDefObject(jet::Database database, std::string name)
      : database_(std::move(database)), name_(std::move(name)) {}

  static const com::DispatchTable<TableDefObject>& Table() {
    static const com::DispatchTable<TableDefObject> table = [] {
      com::DispatchTable<TableDefObject> t("TableDef");
      t.Property("Name", [](TableDefObject& o) {
        // The definition is read anew on each call, so a closed database raises here instead of
        // answering the name held in name_.
        return Variant(o.database_.GetTableDef(o.name_).name);
      });
      return t;
    }();
    return table;
  }

 private:
  jet::Database database_;
  std::string name_;
};

class TableDefsObject final : public com::SelfDispatch<TableDefsObject> {
 public:
  explicit TableDefsObject(jet::Database database) : database_(std::move(database)) {}

  static const com::DispatchTable<TableDefsObject>& Table() {
    static const com::DispatchTable<TableDefsObject> table = [] {
      com::DispatchTable<TableDefsObject> t("TableDefs");
      t.Property("Count", [](TableDefsObject& o) {
        return Variant(static_cast<int32_t>(o.database_.TableNames().size()));
      });
      t.Function("Item", 1, 1, [](TableDefsObject& o, Args a) { return o.Item(a[0]); });
      return t;
    }();
    return table;
  }

 private:
  // By position (from 0) or by name, as DAO's collections are indexed.
  Variant Item(const Variant& index) {
    // Read before either branch, so a closed database raises even when the index is a name.
    const std::vector<std::string> names = database_.TableNames();
    std::string name;
    if (index.Type() == com::VarType::kText) {
      // The engine looks up a text index and returns the stored spelling, so the item "u" yields a
      // TableDef named "U".
      name = database_.GetTableDef(index.ToText()).name;
    } else {
      const int32_t i = index.ToInt32();
      // With tables T and U, index 1 gives U, while 2 or -1 raises not-found.
      if (i < 0 || static_cast<size_t>(i) >= names.size()) jet::Raise(jet::kErrNotFound);
      name = names[static_cast<size_t>(i)];
    }
    return Variant(std::make_shared<TableDefObject>(database_, name));
  }

  jet::Database database_;
};

class DatabaseDispatch final : public com::SelfDispatch<DatabaseDispatch> {
 public:
  explicit DatabaseDispatch(jet::Database database) : database_(std::move(database)) {}

  static const com::DispatchTable<DatabaseDispatch>& Table() {
    static const com::DispatchTable<DatabaseDispatch> table = [] {
      com::DispatchTable<DatabaseDispatch> t("Database");
      t.Property("Name", [](DatabaseDispatch& o) { return Variant(o.database_.Name().string()); });
      t.Property("Connect", [](DatabaseDispatch& o) { return Variant(o.database_.Connect()); });
      t.Property("Version", [](DatabaseDispatch& o) {
        const int generation = o.database_.Generation();
        // Generation 3 gives "3.0", 4 gives "4.0", and any other value gives an empty string.
        return Variant(generation == 3 ? "3.0" : generation == 4 ? "4.0" : "");
      });
      t.Property("Updatable",
                 [](DatabaseDispatch& o) { return Variant(!o.database_.ReadOnly()); });
      t.Property("TableDefs", [](DatabaseDispatch& o) {
        o.database_.TableNames();  // a closed database raises here, as DAO does
        return Variant(std::make_shared<TableDefsObject>(o.database_));
      });
      t.Function("Close", 0, 0, [](DatabaseDispatch& o, Args) {
        o.database_.Close();
        return Variant();
      });
      return t;
    }();
    return table;
  }

 private:
  jet::Database database_;
};

}  // namespace

com::Variant DatabaseObject(const jet::Database& database) {
  // A handle that is not open, such as the null one a failed open returns, becomes Nothing instead
  // of an object.
  if (!database.IsOpen()) return Variant::Nothing();
  return Variant(std::make_shared<DatabaseDispatch>(database));
}

}  // namespace fl::bridge
