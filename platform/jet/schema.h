// Table definitions as the engine hands them out: a table's fields with
// their DAO type, size and flags, and the user-defined properties
// ("Description" and any other) of the table and of each field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/civil_time.h"
#include "platform/jet/value.h"

namespace fl::jet {

// DAO's property type numbers used here: dbText 10 (the usual one).
struct Property {
  std::string name;
  int16_t type = 10;
  Value value;
};

struct Field {
  std::string name;
  FieldType type = FieldType::kText;
  // Text: the largest count of characters (1..255); Binary: bytes (1..255);
  // others: the type's fixed size in bytes (Memo and OLE Object: 0).
  int32_t size = 50;
  bool required = false;
  bool allowZeroLength = false;
  std::vector<Property> properties{};

  const Property* FindProperty(std::string_view name) const;
};

// When an object of an Access file was made and last changed, as its
// catalog row keeps them (DateCreate, DateUpdate); `type` as the catalog
// has it: 1 a table, 2 the database, 3 a container.
struct ObjectDates {
  std::string name;
  int16_t type = 0;
  base::CivilTime created;
  base::CivilTime updated;
  bool operator==(const ObjectDates&) const = default;
};

struct TableDef {
  std::string name;
  std::vector<Field> fields;
  std::vector<Property> properties;

  // -1 when there is no field of that name (compared as names compare).
  int FieldIndex(std::string_view name) const;
  const Property* FindProperty(std::string_view name) const;
};

// The size DAO reports for a type: Boolean and Byte 1, Integer 2, Long and
// Single 4, Currency, Double and Date 8, Memo and OLE Object 0; the default
// size of a Text (50) and of a Binary (255) field.
int32_t FixedSize(FieldType type);

}  // namespace fl::jet
