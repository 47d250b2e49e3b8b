/*
 * Looks up a table's fields and the user-defined properties of tables and fields by name,
 * returning the first entry that SameName matches, and gives the size DAO reports for each field
 * type.
 */
#include "platform/jet/schema.h"

#include "platform/jet/names.h"

namespace fl::jet {

namespace {
// Scans in stored order, so of two properties that SameName treats as equal the earlier one wins;
// nullptr when none matches.
const Property* Find(const std::vector<Property>& props, std::string_view name) {
  for (const Property& p : props) {
    if (SameName(p.name, name)) return &p;
  }
  return nullptr;
}
}  // namespace

const Property* Field::FindProperty(std::string_view name) const { return Find(properties, name); }
const Property* TableDef::FindProperty(std::string_view name) const { return Find(properties, name); }

// Same first-match rule as Find, but gives the position in `fields`, which is also the field's
// column index in a recordset.
int TableDef::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (SameName(fields[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

int32_t FixedSize(FieldType type) {
  switch (type) {
    case FieldType::kBoolean:
    case FieldType::kByte: return 1;
    case FieldType::kInteger: return 2;
    case FieldType::kLong:
    case FieldType::kSingle: return 4;
    case FieldType::kCurrency:
    case FieldType::kDouble:
    case FieldType::kDate: return 8;
    case FieldType::kText: return 50;
    case FieldType::kBinary: return 255;
    case FieldType::kLongBinary:
    case FieldType::kMemo: return 0;
  }
  // Reached only for a value outside the enumerators listed above, which then reports 0 like Memo.
  return 0;
}

}  // namespace fl::jet
